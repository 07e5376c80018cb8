// What one room password costs the lobby: a hash at its creation or change,
// and a comparison on each join that carries one (PBKDF2-HMAC-SHA-256,
// 100,000 rounds). The request limits bound how many a client gets.

#include <benchmark/benchmark.h>

#include "server/room_password.h"

namespace {

void hash_room_password(benchmark::State& state) {
    for (auto _ : state) {
        auto hashed = vantorel::server::hash_password("雪原 Pass-7");
        if (!hashed) state.SkipWithError(hashed.error().c_str());
        benchmark::DoNotOptimize(hashed);
    }
}
BENCHMARK(hash_room_password)->Unit(benchmark::kMillisecond);

void compare_room_password(benchmark::State& state) {
    const auto stored = vantorel::server::hash_password("雪原 Pass-7");
    if (!stored) {
        state.SkipWithError(stored.error().c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(vantorel::server::password_matches("雪原 pass-7", *stored));
}
BENCHMARK(compare_room_password)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
