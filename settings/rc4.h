// RC4 as published: the key schedule over the 256-byte state, then the
// keystream from its first byte (nothing discarded, no IV).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellamont {

class Rc4 {
public:
    // keyLength 1 to 256 bytes; the key repeats over the state.
    Rc4(const uint8_t* key, size_t keyLength);
    ~Rc4();  // clears the state
    Rc4(const Rc4&) = delete;
    Rc4& operator=(const Rc4&) = delete;

    // Exclusive-or with the next count keystream bytes: encrypts and decrypts.
    void Apply(uint8_t* data, size_t count);

private:
    uint8_t s_[256];
    uint8_t i_ = 0;
    uint8_t j_ = 0;
};

}  // namespace vellamont
