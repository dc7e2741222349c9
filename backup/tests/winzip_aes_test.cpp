// WinZip AES (AE-2) of an entry: the verifier, the counter mode with its
// little-endian counter across the keystream's refills, and the code, against
// a vector worked out from the format's description; deciphering undoes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backup/winzip_aes.h"
#include "testing/codecs/hex.h"

namespace vellamont {
namespace {

using test_support::ToHex;

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    return data;
}

const uint8_t kSalt[kAesSaltSize] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

TEST(WinZipAes, EnciphersTheVectorInAnyPiecesAcrossKeystreamRefills) {
    const std::vector<uint8_t> plain = Pattern(5000);
    // One call, and pieces of sizes that straddle blocks and the 4 KiB refill.
    for (size_t piece : {size_t{5000}, size_t{1}, size_t{15}, size_t{4095}}) {
        WinZipAesCipher cipher("heslo", kSalt);
        EXPECT_EQ(ToHex(cipher.Verifier(), kAesVerifierSize), "c723");
        std::vector<uint8_t> secret(plain.size());
        for (size_t at = 0; at < plain.size(); at += piece)
            cipher.Encipher(plain.data() + at, secret.data() + at, std::min(piece, plain.size() - at));
        uint8_t code[kAesAuthCodeSize];
        cipher.AuthCode(code);
        EXPECT_EQ(ToHex(secret.data(), 16), "74446d838d027eeb40e5a8262044bf82") << piece;
        EXPECT_EQ(ToHex(secret.data() + 4090, 16), "4c0689f41ab8e0375d8aa5c3260977c7") << piece;
        EXPECT_EQ(ToHex(secret.data() + 4992, 8), "0288294b2d937f95") << piece;
        EXPECT_EQ(ToHex(code, sizeof code), "d26814c2fcf71cd9dd92") << piece;
    }
}

TEST(WinZipAes, DecipheringRestoresTheDataAndGivesTheSameCode) {
    const std::vector<uint8_t> plain = Pattern(10000);
    std::vector<uint8_t> secret(plain.size());
    uint8_t written[kAesAuthCodeSize];
    {
        WinZipAesCipher cipher("heslo", kSalt);
        cipher.Encipher(plain.data(), secret.data(), plain.size());
        cipher.AuthCode(written);
    }
    WinZipAesCipher reader("heslo", kSalt);
    std::vector<uint8_t> back(plain.size());
    reader.Decipher(secret.data(), back.data(), secret.size());
    uint8_t read[kAesAuthCodeSize];
    reader.AuthCode(read);
    EXPECT_EQ(back, plain);
    EXPECT_EQ(ToHex(read, sizeof read), ToHex(written, sizeof written));

    // One flipped bit in the enciphered data changes the code.
    secret[6789] ^= 0x10;
    WinZipAesCipher flipped("heslo", kSalt);
    flipped.Decipher(secret.data(), back.data(), secret.size());
    flipped.AuthCode(read);
    EXPECT_NE(ToHex(read, sizeof read), ToHex(written, sizeof written));
}

TEST(WinZipAes, AnotherPasswordOrSaltGivesAnotherVerifier) {
    uint8_t otherSalt[kAesSaltSize] = {};
    WinZipAesCipher base("heslo", kSalt);
    WinZipAesCipher otherPassword("Heslo", kSalt);
    WinZipAesCipher otherSaltCipher("heslo", otherSalt);
    EXPECT_NE(ToHex(base.Verifier(), 2), ToHex(otherPassword.Verifier(), 2));
    EXPECT_NE(ToHex(base.Verifier(), 2), ToHex(otherSaltCipher.Verifier(), 2));
}

TEST(WinZipAes, ExtraFieldNamesVersionStrengthAndTheRealMethod) {
    EXPECT_EQ(AesExtraField(8), std::string("\x01\x99\x07\x00\x02\x00" "AE" "\x03\x08\x00", 11));
    EXPECT_EQ(AesExtraField(0), std::string("\x01\x99\x07\x00\x02\x00" "AE" "\x03\x00\x00", 11));
}

}  // namespace
}  // namespace vellamont
