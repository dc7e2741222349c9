// Traditional PKWARE encryption (APPNOTE 6.1): the three-key stream cipher and
// the 12-byte encryption header that starts every enciphered entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/random.h"

namespace vellamont {

inline constexpr size_t kEncryptionHeaderSize = 12;

class PkwareCipher {
public:
    explicit PkwareCipher(const std::string& password);
    // Clears the keys.
    ~PkwareCipher();
    PkwareCipher(const PkwareCipher&) = delete;
    PkwareCipher& operator=(const PkwareCipher&) = delete;

    // Starts over from the password.
    void Reset(const std::string& password);

    uint8_t Encipher(uint8_t plain);
    void Encipher(const uint8_t* in, uint8_t* out, size_t count);
    uint8_t Decipher(uint8_t secret);
    void Decipher(const uint8_t* in, uint8_t* out, size_t count);

    // The encryption header: 10 bytes drawn from random and the check bytes
    // (the low and high byte of checkValue), enciphered twice over as APPNOTE
    // describes; afterwards the cipher is ready for the entry's data.
    void MakeHeader(const std::string& password, const RandomSource& random, uint16_t checkValue,
                    uint8_t header[kEncryptionHeaderSize]);

private:
    void Update(uint8_t plain);
    uint8_t KeyByte() const;

    uint32_t keys_[3];
};

}  // namespace vellamont
