// The traditional PKWARE stream cipher: keys driven by CRC-32 steps over the
// plain bytes.
#include "backup/pkware_cipher.h"

#include <zlib.h>

#include "common/secure_wipe.h"

namespace vellamont {

namespace {

uint32_t CrcStep(uint32_t crc, uint8_t byte) {
    static const z_crc_t* const table = get_crc_table();
    return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

}  // namespace

PkwareCipher::PkwareCipher(const std::string& password) { Reset(password); }

PkwareCipher::~PkwareCipher() { SecureWipe(keys_, sizeof keys_); }

void PkwareCipher::Reset(const std::string& password) {
    keys_[0] = 0x12345678;
    keys_[1] = 0x23456789;
    keys_[2] = 0x34567890;
    for (unsigned char c : password) Update(c);
}

void PkwareCipher::Update(uint8_t plain) {
    keys_[0] = CrcStep(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = CrcStep(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

uint8_t PkwareCipher::KeyByte() const {
    const uint32_t temp = (keys_[2] | 2) & 0xFFFF;
    return static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
}

uint8_t PkwareCipher::Encipher(uint8_t plain) {
    const uint8_t out = static_cast<uint8_t>(plain ^ KeyByte());
    Update(plain);
    return out;
}

void PkwareCipher::Encipher(const uint8_t* in, uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = Encipher(in[i]);
}

uint8_t PkwareCipher::Decipher(uint8_t secret) {
    const uint8_t plain = static_cast<uint8_t>(secret ^ KeyByte());
    Update(plain);
    return plain;
}

void PkwareCipher::Decipher(const uint8_t* in, uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = Decipher(in[i]);
}

void PkwareCipher::MakeHeader(const std::string& password, const RandomSource& random, uint16_t checkValue,
                              uint8_t header[kEncryptionHeaderSize]) {
    uint8_t seed[10];
    random(seed, sizeof seed);
    Reset(password);
    Encipher(seed, header, 10);
    SecureWipe(seed, sizeof seed);
    Reset(password);
    Encipher(header, header, 10);
    header[10] = Encipher(static_cast<uint8_t>(checkValue & 0xFF));
    header[11] = Encipher(static_cast<uint8_t>(checkValue >> 8));
}

}  // namespace vellamont
