// One lobby request on a fresh loopback connection: our transport against
// libcurl doing the same GET, both against the same local server. Prints the
// median and 90th percentile latency of each and their ratio.

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "api/http_transport.h"
#include "protocol/wire_records.h"
#include "common/client_version.h"
#include "support/script_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rounds = 2000;

const std::string answer_body = R"({"rooms":[]})";

struct Figures {
    double median_us;
    double p90_us;
};

template <typename Request>
Figures measure(Request request) {
    std::vector<double> samples;
    samples.reserve(rounds);
    for (int round = 0; round < rounds + 100; ++round) {
        const auto started = Clock::now();
        if (!request()) {
            std::fprintf(stderr, "request failed\n");
            std::exit(1);
        }
        const double took = std::chrono::duration<double, std::micro>(Clock::now() - started).count();
        if (round >= 100) samples.push_back(took);  // the first rounds warm up
    }
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10]};
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

}  // namespace

int main() {
    using vantorel::test::ScriptServer;
    ScriptServer server(ScriptServer::answer(ScriptServer::http_answer("HTTP/1.1 200 OK", answer_body)));
    const std::string address = server.address();

    const Figures ours = measure([&] {
        return vantorel::api::perform_request(address, "GET", "/api/rooms", "", vantorel::protocol::decode_rooms_response)
            .ok();
    });

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    const std::string url = "http://" + address + "/api/rooms";
    curl_slist* headers = nullptr;
    const std::string version_header = "X-Client-Version: " + std::string(vantorel::client_version);
    headers = curl_slist_append(headers, version_header.c_str());
    headers = curl_slist_append(headers, "Accept: application/json");
    headers = curl_slist_append(headers, "Content-Type: application/json; charset=utf-8");
    headers = curl_slist_append(headers, "Connection: close");
    std::string received;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    const Figures theirs = measure([&] {
        received.clear();
        return curl_easy_perform(curl) == CURLE_OK && received == answer_body;
    });
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    curl_global_cleanup();

    std::printf("one GET /api/rooms on a fresh loopback connection, %d rounds each\n", rounds);
    std::printf("%-12s %12s %12s\n", "", "median (us)", "p90 (us)");
    std::printf("%-12s %12.1f %12.1f\n", "vantorel", ours.median_us, ours.p90_us);
    std::printf("%-12s %12.1f %12.1f\n", "libcurl", theirs.median_us, theirs.p90_us);
    std::printf("median ratio vantorel/libcurl: %.2fx\n", ours.median_us / theirs.median_us);
    return 0;
}
