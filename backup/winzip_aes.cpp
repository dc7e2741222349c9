// WinZip AES (AE-2): key derivation, the counter mode and the code.
#include "backup/winzip_aes.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"
#include "common/secure_wipe.h"

namespace vellamont {

std::string AesExtraField(uint16_t realMethod) {
    std::string field;
    PutLe16(field, kAesExtraId);
    PutLe16(field, 7);
    PutLe16(field, kAesVendorVersion);
    field += "AE";
    field += static_cast<char>(kAes256Strength);
    PutLe16(field, realMethod);
    return field;
}

WinZipAesCipher::WinZipAesCipher(const std::string& password, const uint8_t salt[kAesSaltSize]) {
    // PBKDF2 gives the encryption key, the authentication key and the
    // verifier, one after the other.
    constexpr size_t kKeys = 2 * Aes256Encryptor::kKeySize + kAesVerifierSize;
    uint8_t keys[kKeys];
    try {
        Pbkdf2HmacSha1(password, salt, kAesSaltSize, kAesIterations, keys, kKeys);
        aes_ = std::make_unique<Aes256Encryptor>(keys);
        mac_ = std::make_unique<HmacSha1>(keys + Aes256Encryptor::kKeySize, Aes256Encryptor::kKeySize);
    } catch (...) {
        SecureWipe(keys, sizeof keys);
        throw;
    }
    std::memcpy(verifier_, keys + 2 * Aes256Encryptor::kKeySize, kAesVerifierSize);
    SecureWipe(keys, sizeof keys);
}

WinZipAesCipher::~WinZipAesCipher() { SecureWipe(stream_, sizeof stream_); }

// The next keystream: the counter blocks (the block number in the first 8
// bytes, little-endian, the rest 0) enciphered in one call.
void WinZipAesCipher::Refill() {
    std::memset(stream_, 0, sizeof stream_);
    for (size_t block = 0; block < kStreamBlocks; ++block) {
        ++counter_;
        uint8_t* at = stream_ + block * Aes256Encryptor::kBlockSize;
        for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(counter_ >> (8 * i));
    }
    aes_->EncryptBlocks(stream_, stream_, kStreamBlocks);
    used_ = 0;
}

void WinZipAesCipher::Apply(const uint8_t* in, uint8_t* out, size_t count) {
    while (count > 0) {
        if (used_ == sizeof stream_) Refill();
        const size_t n = std::min(count, sizeof stream_ - used_);
        for (size_t i = 0; i < n; ++i) out[i] = in[i] ^ stream_[used_ + i];
        used_ += n;
        in += n;
        out += n;
        count -= n;
    }
}

void WinZipAesCipher::Encipher(const uint8_t* in, uint8_t* out, size_t count) {
    Apply(in, out, count);
    mac_->Update(out, count);
}

void WinZipAesCipher::Decipher(const uint8_t* in, uint8_t* out, size_t count) {
    mac_->Update(in, count);
    Apply(in, out, count);
}

void WinZipAesCipher::AuthCode(uint8_t code[kAesAuthCodeSize]) {
    uint8_t full[HmacSha1::kSize];
    mac_->Finish(full);
    std::memcpy(code, full, kAesAuthCodeSize);
}

}  // namespace vellamont
