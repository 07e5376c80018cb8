// Decoding a room list with every strict check, against the JSON reader's
// plain parse of the same body into a document tree.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "protocol/wire_records.h"

namespace {

std::string rooms_body(int count) {
    std::string body = R"({"rooms":[)";
    for (int index = 0; index < count; ++index) {
        if (index > 0) body += ',';
        const std::string id = std::to_string(index);
        body += R"({"id":"room-)" + id + R"(","name":"新房间 )" + id +
                R"(","game":"红色警戒2","mod_name":"共和国之辉","mod_version":"1.0","map_name":"随机地图",)"
                R"("map_file":"2_snow_valley.map","host":"玩家)" +
                id +
                R"(","players":2,"max_players":4,"status":"等待中","region":"自动","require_password":false,)"
                R"("state":"waiting","members":[)"
                R"({"name":"玩家)" +
                id +
                R"(","team":1,"side":0,"color":3,"ready":true,"host":true},)"
                R"({"name":"042917","team":2,"side":1,"color":5,"ready":false,"host":false}],)"
                R"("start_payload":null})";
    }
    return body + "]}";
}

void decode_rooms(benchmark::State& state) {
    const std::string body = rooms_body(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto rooms = vantorel::protocol::decode_rooms_response(body);
        if (!rooms) state.SkipWithError(rooms.error().c_str());
        benchmark::DoNotOptimize(rooms);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void plain_parse(benchmark::State& state) {
    const std::string body = rooms_body(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto document = nlohmann::json::parse(body);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

BENCHMARK(decode_rooms)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(plain_parse)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then how our decoding compares with the plain parse.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nrooms    decode (us)   plain parse (us)   ratio\n");
        for (const char* size : {"10", "1000", "10000"}) {
            const double ours = times_["decode_rooms/" + std::string(size)];
            const double plain = times_["plain_parse/" + std::string(size)];
            if (plain > 0) std::printf("%-8s %11.1f %18.1f %7.2fx\n", size, ours, plain, ours / plain);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
