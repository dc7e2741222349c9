// HAVAL-256/5 (Zheng, Pieprzyk and Seberry, 1992), with the 0x80 byte after
// the message that the stored values were keyed with.
#include "settings/haval.h"

#include <cstring>

#include "common/secure_wipe.h"

namespace vellamont {

namespace {

inline uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The five boolean functions, arguments in the paper's order x6 ... x0.
inline uint32_t F1(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0) {
    return (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x1) ^ x0;
}
inline uint32_t F2(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0) {
    return (x1 & x2 & x3) ^ (x2 & x4 & x5) ^ (x1 & x2) ^ (x1 & x4) ^ (x2 & x6) ^ (x3 & x5) ^ (x4 & x5) ^
           (x0 & x2) ^ x0;
}
inline uint32_t F3(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0) {
    return (x1 & x2 & x3) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x3) ^ x0;
}
inline uint32_t F4(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0) {
    return (x1 & x2 & x3) ^ (x2 & x4 & x5) ^ (x3 & x4 & x6) ^ (x1 & x4) ^ (x2 & x6) ^ (x3 & x4) ^ (x3 & x5) ^
           (x3 & x6) ^ (x4 & x5) ^ (x4 & x6) ^ (x0 & x4) ^ x0;
}
inline uint32_t F5(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0) {
    return (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x1 & x2 & x3) ^ (x0 & x5) ^ x0;
}

// Each pass applies its function to the state words in the 5-pass permutation.
inline uint32_t Phi(int pass, const uint32_t* x) {
    switch (pass) {
        case 0: return F1(x[3], x[4], x[1], x[0], x[5], x[2], x[6]);
        case 1: return F2(x[6], x[2], x[1], x[0], x[3], x[4], x[5]);
        case 2: return F3(x[2], x[6], x[0], x[4], x[3], x[1], x[5]);
        case 3: return F4(x[1], x[5], x[3], x[2], x[0], x[4], x[6]);
        default: return F5(x[2], x[5], x[0], x[6], x[4], x[3], x[1]);
    }
}

// Order in which each pass takes the 32 message words.
constexpr uint8_t kWordOrder[5][32] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {5, 14, 26, 18, 11, 28, 7, 16, 0, 23, 20, 22, 1, 10, 4, 8, 30, 3, 21, 9, 17, 24, 29, 6, 19, 12, 15, 13, 2, 25, 31, 27},
    {19, 9, 4, 20, 28, 17, 8, 22, 29, 14, 25, 12, 24, 30, 16, 26, 31, 15, 7, 3, 1, 0, 18, 27, 13, 6, 21, 10, 23, 11, 5, 2},
    {24, 4, 0, 14, 2, 7, 28, 23, 26, 6, 30, 20, 18, 25, 19, 3, 22, 11, 31, 21, 8, 27, 12, 9, 1, 29, 5, 15, 17, 10, 16, 13},
    {27, 3, 21, 26, 17, 11, 20, 29, 19, 0, 12, 7, 13, 8, 31, 10, 5, 9, 14, 30, 18, 6, 28, 24, 2, 23, 16, 22, 4, 1, 25, 15},
};

// Constants added in passes 2 to 5: the fractional part of pi continued
// after the eight words of the initial state.
constexpr uint32_t kPassConstants[4][32] = {
    {
        0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C,
        0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917,
        0x9216D5D9, 0x8979FB1B, 0xD1310BA6, 0x98DFB5AC,
        0x2FFD72DB, 0xD01ADFB7, 0xB8E1AFED, 0x6A267E96,
        0xBA7C9045, 0xF12C7F99, 0x24A19947, 0xB3916CF7,
        0x0801F2E2, 0x858EFC16, 0x636920D8, 0x71574E69,
        0xA458FEA3, 0xF4933D7E, 0x0D95748F, 0x728EB658,
        0x718BCD58, 0x82154AEE, 0x7B54A41D, 0xC25A59B5,
    },
    {
        0x9C30D539, 0x2AF26013, 0xC5D1B023, 0x286085F0,
        0xCA417918, 0xB8DB38EF, 0x8E79DCB0, 0x603A180E,
        0x6C9E0E8B, 0xB01E8A3E, 0xD71577C1, 0xBD314B27,
        0x78AF2FDA, 0x55605C60, 0xE65525F3, 0xAA55AB94,
        0x57489862, 0x63E81440, 0x55CA396A, 0x2AAB10B6,
        0xB4CC5C34, 0x1141E8CE, 0xA15486AF, 0x7C72E993,
        0xB3EE1411, 0x636FBC2A, 0x2BA9C55D, 0x741831F6,
        0xCE5C3E16, 0x9B87931E, 0xAFD6BA33, 0x6C24CF5C,
    },
    {
        0x7A325381, 0x28958677, 0x3B8F4898, 0x6B4BB9AF,
        0xC4BFE81B, 0x66282193, 0x61D809CC, 0xFB21A991,
        0x487CAC60, 0x5DEC8032, 0xEF845D5D, 0xE98575B1,
        0xDC262302, 0xEB651B88, 0x23893E81, 0xD396ACC5,
        0x0F6D6FF3, 0x83F44239, 0x2E0B4482, 0xA4842004,
        0x69C8F04A, 0x9E1F9B5E, 0x21C66842, 0xF6E96C9A,
        0x670C9C61, 0xABD388F0, 0x6A51A0D2, 0xD8542F68,
        0x960FA728, 0xAB5133A3, 0x6EEF0B6C, 0x137A3BE4,
    },
    {
        0xBA3BF050, 0x7EFB2A98, 0xA1F1651D, 0x39AF0176,
        0x66CA593E, 0x82430E88, 0x8CEE8619, 0x456F9FB4,
        0x7D84A5C3, 0x3B8B5EBE, 0xE06F75D8, 0x85C12073,
        0x401A449F, 0x56C16AA6, 0x4ED3AA62, 0x363F7706,
        0x1BFEDF72, 0x429B023D, 0x37D0D724, 0xD00A1248,
        0xDB0FEAD3, 0x49F1C09B, 0x075372C9, 0x80991B7B,
        0x25D479D8, 0xF6E8DEF7, 0xE3FE501A, 0xB6794C3B,
        0x976CE0BD, 0x04C006BA, 0xC1A94FB6, 0x409F60C4,
    },
};

// The first eight words of the fractional part of pi.
constexpr uint32_t kInitialState[8] = {0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344,
                                       0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89};

// Version 1, 5 passes, and the low bits of the 256-bit output length, packed
// as the paper packs them; then the output length shifted right by 2.
constexpr uint8_t kVersionPassesByte = 0x29;
constexpr uint8_t kOutputLengthByte = 0x40;
// The byte after the message: published HAVAL uses 0x01.
constexpr uint8_t kPaddingStartByte = 0x80;

}  // namespace

Haval256::Haval256() { std::memcpy(state_, kInitialState, sizeof state_); }

Haval256::~Haval256() {
    SecureWipe(state_, sizeof state_);
    SecureWipe(block_, sizeof block_);
    SecureWipe(&messageBytes_, sizeof messageBytes_);
}

void Haval256::Compress(const uint8_t* block) {
    uint32_t w[32];
    for (int n = 0; n < 32; ++n)
        w[n] = static_cast<uint32_t>(block[4 * n]) | static_cast<uint32_t>(block[4 * n + 1]) << 8 |
               static_cast<uint32_t>(block[4 * n + 2]) << 16 | static_cast<uint32_t>(block[4 * n + 3]) << 24;
    uint32_t t[8];
    std::memcpy(t, state_, sizeof t);
    for (int pass = 0; pass < 5; ++pass) {
        for (int step = 0; step < 32; ++step) {
            // The roles x0 ... x7 move one word down the state at every step;
            // x7 is the word that receives the result.
            uint32_t x[8];
            for (int role = 0; role < 8; ++role) x[role] = t[(role - step) & 7];
            uint32_t r = RotateRight(Phi(pass, x), 7) + RotateRight(x[7], 11) + w[kWordOrder[pass][step]];
            if (pass > 0) r += kPassConstants[pass - 1][step];
            t[(7 - step) & 7] = r;
            SecureWipe(x, sizeof x);
        }
    }
    for (int n = 0; n < 8; ++n) state_[n] += t[n];
    SecureWipe(w, sizeof w);
    SecureWipe(t, sizeof t);
}

void Haval256::Update(const void* data, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    messageBytes_ += count;
    while (count > 0) {
        size_t take = sizeof block_ - blockUsed_;
        if (take > count) take = count;
        std::memcpy(block_ + blockUsed_, bytes, take);
        blockUsed_ += take;
        bytes += take;
        count -= take;
        if (blockUsed_ == sizeof block_) {
            Compress(block_);
            blockUsed_ = 0;
        }
    }
}

HavalDigest Haval256::Final() {
    const uint64_t messageBits = messageBytes_ * 8;
    block_[blockUsed_++] = kPaddingStartByte;
    if (blockUsed_ > 118) {
        std::memset(block_ + blockUsed_, 0, sizeof block_ - blockUsed_);
        Compress(block_);
        blockUsed_ = 0;
    }
    std::memset(block_ + blockUsed_, 0, 118 - blockUsed_);
    block_[118] = kVersionPassesByte;
    block_[119] = kOutputLengthByte;
    for (int n = 0; n < 8; ++n) block_[120 + n] = static_cast<uint8_t>(messageBits >> (8 * n));
    Compress(block_);
    blockUsed_ = 0;

    HavalDigest digest;
    for (int n = 0; n < 8; ++n)
        for (int b = 0; b < 4; ++b) digest[static_cast<size_t>(4 * n + b)] = static_cast<uint8_t>(state_[n] >> (8 * b));
    return digest;
}

HavalDigest ComputeHaval(const std::string& message) {
    Haval256 haval;
    haval.Update(message.data(), message.size());
    return haval.Final();
}

}  // namespace vellamont
