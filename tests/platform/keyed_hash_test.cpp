#include "platform/keyed_hash.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "common/ascii.h"
#include "platform/random.h"

namespace vantorel::platform {
namespace {

std::string bytes_of(const char* hex) { return decode_hex(hex).value_or("<not hex>"); }

// RFC 4231's test cases for HMAC-SHA-256 (case 5, a truncated output, has
// nothing to check here), and the empty key and message.
TEST(KeyedHash, Rfc4231Vectors) {
    struct Case {
        const char* what;
        std::string key;
        std::string message;
        const char* mac;
    };
    const Case cases[] = {
        {"case 1", std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"case 2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"case 3", std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"case 4", bytes_of("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"case 6", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"case 7", std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"empty key and message", "", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const Case& c : cases) {
        const Result<std::string> mac = hmac_sha256(c.key, c.message);
        ASSERT_TRUE(mac.ok()) << c.what << ": " << mac.error();
        EXPECT_EQ(mac->size(), hmac_sha256_size) << c.what;
        EXPECT_EQ(to_hex(*mac), c.mac) << c.what;
    }
}

TEST(RandomBytes, GivesTheAskedCountOfUnpredictableBytes) {
    for (const std::size_t count : {0u, 1u, 32u, 1000u}) {
        const Result<std::string> bytes = random_bytes(count);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        EXPECT_EQ(bytes->size(), count);
    }
    // Sixteen draws of 32 bytes are all different.
    std::set<std::string> draws;
    for (int i = 0; i < 16; ++i) draws.insert(*random_bytes(32));
    EXPECT_EQ(draws.size(), 16u);
    // Every byte value turns up in 16 KiB (a value is missing with odds
    // below 1e-25 from a uniform source).
    const Result<std::string> many = random_bytes(16 * 1024);
    ASSERT_TRUE(many.ok());
    std::array<bool, 256> seen{};
    for (const char c : *many) seen[static_cast<unsigned char>(c)] = true;
    for (std::size_t value = 0; value < seen.size(); ++value) EXPECT_TRUE(seen[value]) << value;
}

}  // namespace
}  // namespace vantorel::platform
