#pragma once

// A throwaway ECDSA P-256 key pair, made fresh by each test that needs one,
// and signatures by it: OpenSSL on Linux, CNG on Windows. Only tests sign;
// the program itself only verifies (platform/signature.h).

#include <memory>
#include <string>
#include <string_view>

namespace vantorel::test {

class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // The uncompressed curve point, 130 lowercase hexadecimal digits.
    std::string public_key_hex() const;
    // r then s, 128 lowercase hexadecimal digits.
    std::string sign_hex(std::string_view message) const;

private:
    struct Pair;
    std::unique_ptr<Pair> pair_;
};

}  // namespace vantorel::test
