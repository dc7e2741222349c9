// MD5 (RFC 1321) and the password digest the service receives instead of the password.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vellamont {

// Incremental MD5. The state is wiped when the object goes away.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Update(const void* data, size_t size);
    // Finishes the digest; the object must not be updated afterwards.
    std::array<uint8_t, 16> Final();

private:
    void Transform(const uint8_t block[64]);

    uint32_t state_[4];
    uint64_t bitCount_ = 0;
    uint8_t buffer_[64];
    size_t buffered_ = 0;
};

// The MD5 of the text's bytes as 32 lower-case hexadecimal digits.
std::string PasswordDigest(const std::string& text);

}  // namespace vellamont
