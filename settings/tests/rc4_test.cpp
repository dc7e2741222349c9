// RC4 against the published keystreams (RFC 6229) and classic vectors.
#include "settings/rc4.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/codecs/hex.h"

namespace vellamont {
namespace {

using test_support::FromHex;
using test_support::ToHex;

std::string Keystream(const std::string& key, size_t offset, size_t count) {
    Rc4 cipher(reinterpret_cast<const uint8_t*>(key.data()), key.size());
    std::string stream(offset + count, '\0');
    cipher.Apply(reinterpret_cast<uint8_t*>(&stream[0]), stream.size());
    return stream.substr(offset);
}

struct KeystreamCase {
    const char* keyHex;
    size_t offset;
    const char* streamHex;
};

// RFC 6229, section 2: key 0x0102...; the 256-bit key is the length our
// protected values use.
const KeystreamCase kRfc6229[] = {
    {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
    {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
    {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
    {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 16, "cfa45c9f7e714b54bdfa80027cb14380"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 240, "114ae344ded71b35f2e60febad727fd8"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 256, "02e1e7056b0f623900496422943e97b6"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 1520, "40f250b26d1f096a4afd4c340a588815"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 1536, "3e34135c79db010200767651cf263073"},
};

TEST(Rc4Test, KeystreamMatchesRfc6229) {
    for (const KeystreamCase& c : kRfc6229)
        EXPECT_EQ(ToHex(Keystream(FromHex(c.keyHex), c.offset, 16)), c.streamHex)
            << "key " << c.keyHex << " offset " << c.offset;
}

TEST(Rc4Test, EncryptsTextVectorsAndDecryptsBack) {
    struct {
        const char* key;
        const char* plaintext;
        const char* cipherHex;
    } const cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
    };
    for (const auto& c : cases) {
        const std::string key = c.key;
        std::string data = c.plaintext;
        Rc4(reinterpret_cast<const uint8_t*>(key.data()), key.size()).Apply(reinterpret_cast<uint8_t*>(&data[0]), data.size());
        EXPECT_EQ(ToHex(data), c.cipherHex);
        Rc4(reinterpret_cast<const uint8_t*>(key.data()), key.size()).Apply(reinterpret_cast<uint8_t*>(&data[0]), data.size());
        EXPECT_EQ(data, c.plaintext);
    }
}

TEST(Rc4Test, SplitApplyContinuesOneKeystream) {
    const std::string key = FromHex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
    Rc4 cipher(reinterpret_cast<const uint8_t*>(key.data()), key.size());
    std::string first(5, '\0'), second(27, '\0');
    cipher.Apply(reinterpret_cast<uint8_t*>(&first[0]), first.size());
    cipher.Apply(reinterpret_cast<uint8_t*>(&second[0]), second.size());
    EXPECT_EQ(ToHex(first + second), "eaa6bd25880bf93d3f5d1e4ca2611d91cfa45c9f7e714b54bdfa80027cb14380");
}

}  // namespace
}  // namespace vellamont
