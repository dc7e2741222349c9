// The system's AES-256, HMAC-SHA1 and PBKDF2 against published test vectors
// (FIPS-197, RFC 2202, RFC 6070), natively and on Windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_crypto.h"
#include "testing/codecs/hex.h"

namespace vellamont {
namespace {

using test_support::ToHex;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(SystemCrypto, IsAvailableWhereTheTestsRun) { EXPECT_TRUE(SystemCryptoAvailable()); }

TEST(SystemCrypto, Aes256EnciphersTheFips197BlockAlsoInPlaceAndInRuns) {
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i);
    uint8_t block[16];
    for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i * 0x11);
    Aes256Encryptor aes(key);
    aes.EncryptBlocks(block, block, 1);
    EXPECT_EQ(ToHex(block, 16), "8ea2b7ca516745bfeafc49904b496089");

    // Blocks are enciphered each on its own: three equal blocks give three
    // equal results, whether in one call or one by one.
    uint8_t three[48];
    for (int i = 0; i < 48; ++i) three[i] = static_cast<uint8_t>((i % 16) * 0x11);
    uint8_t out[48];
    aes.EncryptBlocks(three, out, 3);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(ToHex(out + 16 * b, 16), "8ea2b7ca516745bfeafc49904b496089") << b;
}

TEST(SystemCrypto, HmacSha1MatchesRfc2202WholeOrInPieces) {
    struct Case {
        std::vector<uint8_t> key;
        std::string data;
        const char* code;
    };
    const Case cases[] = {
        {std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {Bytes("Jefe"), "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        // A key longer than SHA-1's block is hashed first.
        {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    };
    for (const Case& c : cases) {
        uint8_t code[HmacSha1::kSize];
        HmacSha1 whole(c.key.data(), c.key.size());
        whole.Update(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size());
        whole.Finish(code);
        EXPECT_EQ(ToHex(code, sizeof code), c.code) << c.data;

        HmacSha1 pieces(c.key.data(), c.key.size());
        for (char ch : c.data) pieces.Update(reinterpret_cast<const uint8_t*>(&ch), 1);
        pieces.Update(nullptr, 0);
        pieces.Finish(code);
        EXPECT_EQ(ToHex(code, sizeof code), c.code) << c.data << " in pieces";
    }
}

TEST(SystemCrypto, Pbkdf2HmacSha1MatchesRfc6070) {
    struct Case {
        std::string password;
        std::string salt;
        uint32_t iterations;
        size_t size;
        const char* key;
    };
    const Case cases[] = {
        {"password", "salt", 1, 20, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {"password", "salt", 2, 20, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {"password", "salt", 4096, 20, "4b007901b765489abead49d926f721d065a429c1"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> key(c.size);
        Pbkdf2HmacSha1(c.password, reinterpret_cast<const uint8_t*>(c.salt.data()), c.salt.size(), c.iterations,
                       key.data(), key.size());
        EXPECT_EQ(ToHex(key.data(), key.size()), c.key) << c.password << " " << c.iterations;
    }
}

}  // namespace
}  // namespace vellamont
