// WinZip's AES encryption of a ZIP entry (AE-2): the keys drawn from the
// password and the entry's salt, AES-256 in counter mode with a little-endian
// counter, and the HMAC-SHA1 authentication code over the enciphered data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/system_crypto.h"

namespace vellamont {

inline constexpr uint16_t kAesMethod = 99;          // the entry's method field
inline constexpr uint16_t kAesExtraId = 0x9901;     // the AES extra field's header ID
inline constexpr uint16_t kAesVendorVersion = 2;    // AE-2: the CRC field holds 0
inline constexpr uint8_t kAes256Strength = 3;
inline constexpr uint16_t kAesVersionNeeded = 51;
inline constexpr size_t kAesSaltSize = 16;          // for AES-256
inline constexpr size_t kAesVerifierSize = 2;
inline constexpr size_t kAesAuthCodeSize = 10;
inline constexpr uint32_t kAesIterations = 1000;
// What the encryption adds to the entry's data: salt and verifier before it,
// the authentication code after it.
inline constexpr size_t kAesOverhead = kAesSaltSize + kAesVerifierSize + kAesAuthCodeSize;

// The AES extra field (ID, size, vendor version, "AE", strength, the real
// compression method), 11 bytes.
std::string AesExtraField(uint16_t realMethod);

// The cipher of one entry. Enciphering and deciphering both feed the
// enciphered bytes to the authentication code.
class WinZipAesCipher {
public:
    WinZipAesCipher(const std::string& password, const uint8_t salt[kAesSaltSize]);
    ~WinZipAesCipher();
    WinZipAesCipher(const WinZipAesCipher&) = delete;
    WinZipAesCipher& operator=(const WinZipAesCipher&) = delete;

    // The password verifier stored after the salt.
    const uint8_t* Verifier() const { return verifier_; }

    void Encipher(const uint8_t* in, uint8_t* out, size_t count);
    void Decipher(const uint8_t* in, uint8_t* out, size_t count);
    // The first 10 bytes of the HMAC-SHA1 over every enciphered byte; once.
    void AuthCode(uint8_t code[kAesAuthCodeSize]);

private:
    void Apply(const uint8_t* in, uint8_t* out, size_t count);
    void Refill();

    static constexpr size_t kStreamBlocks = 256;  // keystream made 4 KiB at a time

    std::unique_ptr<Aes256Encryptor> aes_;
    std::unique_ptr<HmacSha1> mac_;
    uint8_t verifier_[kAesVerifierSize] = {};
    uint64_t counter_ = 0;  // the last block number used; the first is 1
    uint8_t stream_[kStreamBlocks * Aes256Encryptor::kBlockSize] = {};
    size_t used_ = sizeof stream_;
};

}  // namespace vellamont
