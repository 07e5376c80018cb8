#include "api/player_key.h"

#include <gtest/gtest.h>

#include <set>

#include "api/server_address.h"

namespace vantorel::api {
namespace {

TEST(PlayerKey, MadeKeysAreKeysAndDiffer) {
    std::set<std::string> keys;
    for (int i = 0; i < 8; ++i) {
        const Result<std::string> key = make_player_key();
        ASSERT_TRUE(key.ok()) << key.error();
        EXPECT_TRUE(is_player_key(*key)) << *key;
        keys.insert(*key);
    }
    EXPECT_EQ(keys.size(), 8u);
}

TEST(PlayerKey, WhatIsAKey) {
    struct Case {
        std::string text;
        bool key;
    };
    const Case cases[] = {
        {std::string(64, '0'), true},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", true},
        {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", false},
        {std::string(63, 'a'), false},
        {std::string(65, 'a'), false},
        {std::string(64, 'g'), false},
        {" " + std::string(63, 'a'), false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_player_key(c.text), c.key) << c.text;
}

// HMAC-SHA-256 with the key's 32 bytes over the normalised address; the
// figures are those of an independent HMAC implementation.
TEST(PlayerKey, EachServerGetsItsOwnKey) {
    const std::string player = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    struct Case {
        std::string typed;
        std::string derived;
    };
    const Case cases[] = {
        {"http://127.0.0.1:9001/", "4ad547f263b97814c2aa723e321cb0f0952c9aad04057d2235e1074d7d6d1216"},
        {"127.0.0.1", "4ad547f263b97814c2aa723e321cb0f0952c9aad04057d2235e1074d7d6d1216"},
        {"lobby.example:9001", "979738394cff2e9d7b0691a75d98b6d9cfcd33c64a3f0100fc0ed84b939e3784"},
    };
    for (const Case& c : cases) {
        const Result<std::string> address = normalize_server_address(c.typed);
        ASSERT_TRUE(address.ok()) << c.typed;
        EXPECT_EQ(derive_server_key(player, *address), c.derived) << c.typed;
    }
    EXPECT_NE(derive_server_key(player, "127.0.0.1:9002"), derive_server_key(player, "127.0.0.1:9001"));
    const std::string other = std::string(63, '0') + "1";
    EXPECT_NE(derive_server_key(other, "127.0.0.1:9001"), derive_server_key(player, "127.0.0.1:9001"));
    // Never the player key itself, nor a key from anything else.
    EXPECT_EQ(derive_server_key(std::string(64, 'A'), "127.0.0.1:9001"), "");
    EXPECT_EQ(derive_server_key("", "127.0.0.1:9001"), "");
}

}  // namespace
}  // namespace vantorel::api
