// The per-address budget of requests that change rooms, on the test's clock.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "server/request_rate.h"

namespace vantorel::server {
namespace {

using namespace std::chrono_literals;

TEST(RequestRate, EachAddressGetsItsBurstThenItsRate) {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    RateLimiter limiter(RateLimit{.per_second = 2, .burst = 10}, [now] { return *now; });
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(limiter.take("198.51.100.1")) << i;
    EXPECT_FALSE(limiter.take("198.51.100.1")) << "the burst is spent";
    EXPECT_TRUE(limiter.take("198.51.100.2")) << "another address has its own";
    EXPECT_TRUE(limiter.take("2001:db8:1:2::/64"));

    *now += 499ms;
    EXPECT_FALSE(limiter.take("198.51.100.1")) << "not yet half a second";
    *now += 1ms;
    EXPECT_TRUE(limiter.take("198.51.100.1")) << "one more each half second";
    EXPECT_FALSE(limiter.take("198.51.100.1"));

    // Filled up again, a bucket is forgotten: memory follows the addresses
    // active in the last seconds. The other two took one each half a
    // second ago and are full again.
    EXPECT_EQ(limiter.tracked(), 1u);
    *now += 5s;
    EXPECT_EQ(limiter.tracked(), 0u);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(limiter.take("198.51.100.1")) << "a full burst again, " << i;
    EXPECT_FALSE(limiter.take("198.51.100.1"));

    RateLimiter unlimited(RateLimit{.per_second = 0, .burst = 1});
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(unlimited.take("198.51.100.1"));
}

}  // namespace
}  // namespace vantorel::server
