#include "protocol/version.h"

#include <gtest/gtest.h>

namespace vantorel::protocol {
namespace {

TEST(IsNewerVersion, AgainstTheClientVersion) {
    for (const char* same_or_older :
         {"0.8.2", "v0.8.2", "vvv0.8.2", "  0.8.2 \t", "0.8.2.0", "0.8.2-beta", "0.8.1", "abc", "", "0.8"}) {
        EXPECT_FALSE(is_newer_version(same_or_older, "0.8.2")) << same_or_older;
    }
    for (const char* newer : {"0.8.3", "v0.9", "0.8.10", "0.8.2.1", "1.0rc1", "\u30000.9\u3000", "1", "V0.9"}) {
        EXPECT_TRUE(is_newer_version(newer, "0.8.2")) << newer;
    }
}

TEST(IsNewerVersion, PiecesTooLargeFor64BitsCountAsZero) {
    EXPECT_TRUE(is_newer_version("18446744073709551615", "0.8.2"));
    EXPECT_FALSE(is_newer_version("18446744073709551616", "0.8.2"));
    EXPECT_FALSE(is_newer_version("0..1", "0.0.1"));
    EXPECT_TRUE(is_newer_version("0..2", "0.0.1"));
}

}  // namespace
}  // namespace vantorel::protocol
