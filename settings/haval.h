// HAVAL with 5 passes and a 256-bit digest, in the variant the protected
// registry values use: the byte after the message is 0x80 instead of 0x01.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vellamont {

using HavalDigest = std::array<uint8_t, 32>;

class Haval256 {
public:
    Haval256();
    ~Haval256();  // clears the state
    Haval256(const Haval256&) = delete;
    Haval256& operator=(const Haval256&) = delete;

    void Update(const void* data, size_t count);
    // Pads, finishes and returns the digest; the object is spent afterwards.
    HavalDigest Final();

private:
    void Compress(const uint8_t* block);

    uint32_t state_[8];
    uint8_t block_[128];
    size_t blockUsed_ = 0;
    uint64_t messageBytes_ = 0;
};

HavalDigest ComputeHaval(const std::string& message);

}  // namespace vellamont
