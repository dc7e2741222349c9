// Protected registry values: the stored layout, round trips, the reading
// rules for short, long and wrongly typed values, and the plain-string form.
#include "settings/protected_value.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "build_config.h"
#include "settings/rc4.h"
#include "platform/tests/scratch_key.h"
#include "testing/codecs/hex.h"

namespace vellamont {
namespace {

using test_support::FromHex;
using test_support::ToHex;

// Tests the reader and the writer of protected values separately as well as together.
// HandMadeValue builds a stored value and HandDecipher opens one using just the digest and the
// cipher, so a mistake made alike in both directions would still show. The text sits between two
// fillers of 16 characters, and the ciphered whole follows an 8-byte salt; most of the sizes below
// come from those numbers. The registry tests work on a scratch key, while the last group runs the
// in-place cipher on memory streams.
const std::string kUser = "novak";
const std::string kFiller1 = "0123456789ABCDEF";
const std::string kFiller2 = "FEDCBA9876543210";
const std::string kSalt = FromHex("a1b2c3d4e5f60718");

// A stored value made by hand from the layout: salt, then RC4 keyed with
// HAVAL(salt + prefix + user name) over the plaintext.
std::string HandMadeValue(const std::string& plaintext, const std::string& userName = kUser,
                          const std::string& salt = kSalt) {
    // The user name goes in whole here, whereas BuildPassphrase cuts it at 40 characters, so the
    // hand-made helpers agree with the real code only for names up to that length.
    const HavalDigest key = ComputeHaval(salt + kPassphrasePrefix + userName);
    std::string data = plaintext;
    if (!data.empty())
        Rc4(key.data(), key.size()).Apply(reinterpret_cast<uint8_t*>(&data[0]), data.size());
    return salt + data;
}

// The plaintext of a stored value, deciphered by hand.
std::string HandDecipher(const std::string& stored, const std::string& userName = kUser) {
    const std::string salt = stored.substr(0, kSaltLength);
    const HavalDigest key = ComputeHaval(salt + kPassphrasePrefix + userName);
    // Throws std::out_of_range if the stored value is shorter than the salt.
    std::string data = stored.substr(kSaltLength);
    // RC4 combines the data with a key stream by XOR, so the call that enciphers also deciphers.
    if (!data.empty())
        Rc4(key.data(), key.size()).Apply(reinterpret_cast<uint8_t*>(&data[0]), data.size());
    return data;
}

// Also true for an empty string, so the length has to be checked separately.
bool IsUpperHex(const std::string& text) {
    return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

using ProtectedValueTest = ScratchKeyTest;

// The limit of 44 covers the prefix too: 4 characters of it leave 40 for the name, which is why 40
// and 50 letters give the same passphrase.
TEST(PassphraseTest, PrefixThenUserNameCutTo44) {
    EXPECT_EQ(std::string(kPassphrasePrefix).size(), 4u);
    EXPECT_EQ(BuildPassphrase(""), kPassphrasePrefix);
    EXPECT_EQ(BuildPassphrase("novak"), std::string(kPassphrasePrefix) + "novak");
    EXPECT_EQ(BuildPassphrase(std::string(40, 'u')), std::string(kPassphrasePrefix) + std::string(40, 'u'));
    EXPECT_EQ(BuildPassphrase(std::string(50, 'u')), std::string(kPassphrasePrefix) + std::string(40, 'u'));
}

TEST_F(ProtectedValueTest, RoundTripsWithStoredLength40PlusTextLength) {
    // The literal is split before "e" because that letter is a hex digit and would be read as part
    // of the \xF8 escape. No text holds a NUL, as reading stops there.
    const std::string texts[] = {
        "",
        "0123456789012345678901234567890123456789",  // 40, the password capacity
        "\x9A" "koda \x9Alo \x9A\xED\xF8" "e",                           // "škoda šlo šíře"
        "p\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2",           // "příliš žluťoučký kůň"
        std::string(68, 'x'),                         // the most that fits
        std::string("\x01\x7F\x80\xFF", 4),
    };
    auto key = Create();
    for (const std::string& text : texts) {
        WriteProtected(*key, "pas", text, kUser);
        const RegistryValueInfo info = key->QueryValue("pas");
        EXPECT_EQ(info.type, kRegBinary);
        // 8 bytes of salt and two fillers of 16 make the 40, so the longest text, 68, is stored as
        // 108 bytes.
        EXPECT_EQ(info.size, 40 + text.size()) << ToHex(text);
        EXPECT_EQ(ReadProtected(*key, "pas", kUser), text) << ToHex(text);
    }
}

TEST_F(ProtectedValueTest, StoredValueIsSaltThenCipheredHexFillersAroundTheText) {
    auto key = Create();
    WriteProtected(*key, "pas", "heslo", kUser);
    const std::string plain = HandDecipher(key->ReadRaw("pas"));
    // 16 + 5 + 16. Asserted, since the substr calls below rely on the length.
    ASSERT_EQ(plain.size(), 37u);
    EXPECT_TRUE(IsUpperHex(plain.substr(0, 16))) << plain;
    EXPECT_EQ(plain.substr(16, 5), "heslo");
    EXPECT_TRUE(IsUpperHex(plain.substr(21))) << plain;
}

TEST_F(ProtectedValueTest, ReadsAValueMadeByHandFromTheLayout) {
    auto key = Create();
    key->WriteBinary("pas", HandMadeValue(kFiller1 + "tajne \x9A" + kFiller2));
    EXPECT_EQ(ReadProtected(*key, "pas", kUser), "tajne \x9A");
}

TEST_F(ProtectedValueTest, TwoWritesOfOneValueDifferButReadTheSame) {
    auto key = Create();
    WriteProtected(*key, "a", "heslo", kUser);
    WriteProtected(*key, "b", "heslo", kUser);
    const std::string first = key->ReadRaw("a");
    const std::string second = key->ReadRaw("b");
    EXPECT_NE(first.substr(0, kSaltLength), second.substr(0, kSaltLength));
    // Compares the deciphered fillers, because differing salts alone would already make the stored
    // bytes differ.
    EXPECT_NE(HandDecipher(first).substr(0, 16), HandDecipher(second).substr(0, 16));
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadProtected(*key, "a", kUser), "heslo");
    EXPECT_EQ(ReadProtected(*key, "b", kUser), "heslo");
}

TEST_F(ProtectedValueTest, ValuesOfEightBytesOrFewerReadEmpty) {
    auto key = Create();
    // Eight bytes are no more than the salt, which leaves nothing to decipher.
    for (size_t length = 0; length <= 8; ++length) {
        key->WriteBinary("pas", std::string(length, '\x41'));
        EXPECT_EQ(ReadProtected(*key, "pas", kUser), "") << length;
    }
}

TEST_F(ProtectedValueTest, MissingValueReadsEmpty) {
    auto key = Create();
    EXPECT_EQ(ReadProtected(*key, "pas", kUser), "");
    EXPECT_EQ(ReadProtectedOrPlain(*key, "pax", kUser), "");
}

TEST_F(ProtectedValueTest, DecryptedTextOf32CharactersOrFewerReadsEmpty) {
    auto key = Create();
    // Two fillers with nothing between them: exactly 32 characters, the longest plaintext that
    // still reads as empty. The 33 characters of the last case give one character of text.
    key->WriteBinary("pas", HandMadeValue(kFiller1 + kFiller2));
    EXPECT_EQ(ReadProtected(*key, "pas", kUser), "");
    key->WriteBinary("pas", HandMadeValue(std::string(20, 'Z')));
    EXPECT_EQ(ReadProtected(*key, "pas", kUser), "");
    key->WriteBinary("pas", HandMadeValue(kFiller1 + "q" + kFiller2));
    EXPECT_EQ(ReadProtected(*key, "pas", kUser), "q");
}

TEST_F(ProtectedValueTest, DecryptedTextEndsAtTheFirstNul) {
    auto key = Create();
    // The explicit length keeps the NUL, at which a plain literal would end. The cut leaves 16 + 3
    // + 16 = 35 characters, and without the fillers "abc" remains.
    key->WriteBinary("pas", HandMadeValue(kFiller1 + "abc" + kFiller2 + std::string("\0tail", 5)));
    EXPECT_EQ(ReadProtected(*key, "pas", kUser), "abc");
    // A NUL inside the fillers leaves too little text: empty.
    key->WriteBinary("pas", HandMadeValue(kFiller1 + std::string("\0", 1) + "abc" + kFiller2));
    EXPECT_EQ(ReadProtected(*key, "pas", kUser), "");
}

TEST_F(ProtectedValueTest, OnlyTheFirst101DecryptedBytesCount) {
    auto key = Create();
    std::string text;
    for (int n = 0; n < 150; ++n) text.push_back(static_cast<char>('a' + n % 26));
    key->WriteBinary("pas", HandMadeValue(kFiller1 + text + kFiller2));  // 8 + 182 bytes
    // The first 101 bytes are the filler and 85 letters. The last 16 of those are dropped as if
    // they were the closing filler, leaving 101 - 32 = 69.
    EXPECT_EQ(ReadProtected(*key, "pas", kUser), text.substr(0, 69));
}

TEST_F(ProtectedValueTest, WrongTypesAndOversizedValuesAreInvalidDataType) {
    auto key = Create();
    // Shaped like a valid plaintext, so it is the type that gets it refused and not the content.
    key->WriteString("sz", "0123456789ABCDEFheslo0123456789ABCDEF");
    key->WriteExpandString("expand", "x");
    key->WriteInteger("dword", 1);
    // One byte over the accepted size.
    key->WriteBinary("big", std::string(201, 'A'));
    for (const char* name : {"sz", "expand", "dword", "big"})
        EXPECT_EQ(RegistryErrorOf([&] { ReadProtected(*key, name, kUser); }),
                  std::string("Invalid data type for '") + name + "'");
    // 200 bytes is still accepted.
    key->WriteBinary("limit", std::string(200, 'A'));
    // Only acceptance is checked; an empty string from RegistryErrorOf means that nothing was
    // thrown.
    EXPECT_EQ(RegistryErrorOf([&] { ReadProtected(*key, "limit", kUser); }), "");
}

TEST_F(ProtectedValueTest, OtherTypesAreTakenAsPlainBytes) {
    auto key = Create();
    const std::string stored = HandMadeValue(kFiller1 + "jiny typ" + kFiller2);
    for (uint32_t type : {kRegNone, 11u}) {
        key->WriteRaw("pas", type, stored);
        EXPECT_EQ(ReadProtected(*key, "pas", kUser), "jiny typ") << type;
    }
    // The system may add terminators to REG_MULTI_SZ data, so only the
    // acceptance of the type is certain.
    key->WriteRaw("pas", kRegMultiSz, stored);
    EXPECT_EQ(RegistryErrorOf([&] { ReadProtected(*key, "pas", kUser); }), "");
}

TEST_F(ProtectedValueTest, ReadProtectedOrPlainTakesStringsAsTheyAre) {
    auto key = Create();
    key->WriteString("sz", "proxy \x9Aheslo");
    // Expected back with the variable unexpanded.
    key->WriteExpandString("expand", "%TEMP%");
    WriteProtected(*key, "bin", "sifra", kUser);
    // Accepting plain strings does not extend to integers, which are still refused.
    key->WriteInteger("dword", 3);
    EXPECT_EQ(ReadProtectedOrPlain(*key, "sz", kUser), "proxy \x9Aheslo");
    EXPECT_EQ(ReadProtectedOrPlain(*key, "expand", kUser), "%TEMP%");
    EXPECT_EQ(ReadProtectedOrPlain(*key, "bin", kUser), "sifra");
    EXPECT_EQ(RegistryErrorOf([&] { ReadProtectedOrPlain(*key, "dword", kUser); }),
              "Invalid data type for 'dword'");
}

TEST_F(ProtectedValueTest, AnotherUserNameReadsGarbageWithoutError) {
    auto key = Create();
    const std::string password = "0123456789012345678901234567890123456789";
    WriteProtected(*key, "pas", password, "novak");
    std::string garbage;
    // The other name gives another key, and the reader does not notice: it strips 16 characters
    // from each end of whatever comes out.
    EXPECT_EQ(RegistryErrorOf([&] { garbage = ReadProtected(*key, "pas", "svoboda"); }), "");
    EXPECT_NE(garbage, password);
    // 72 deciphered bytes less 32 leave at most 40, and fewer if a NUL turns up among them.
    EXPECT_LE(garbage.size(), password.size());
    EXPECT_EQ(ReadProtected(*key, "pas", "novak"), password);
}

TEST_F(ProtectedValueTest, TextsLongerThan68AreRefusedAndTheOldValueKept) {
    auto key = Create();
    WriteProtected(*key, "pas", "stare", kUser);
    // The raw bytes are kept for comparison because rewriting even the same text would bring a new
    // salt, so equality proves that nothing was written.
    const std::string before = key->ReadRaw("pas");
    EXPECT_EQ(RegistryErrorOf([&] { WriteProtected(*key, "pas", std::string(69, 'x'), kUser); }),
              "Failed to set data for 'pas'");
    EXPECT_EQ(key->ReadRaw("pas"), before);
}

TEST_F(ProtectedValueTest, WriteReplacesAPlainStringOfTheSameName) {
    auto key = Create();
    key->WriteString("pax", "plain");
    // A key holds one value per name, so the binary value takes the string's place and no plain
    // copy stays behind.
    WriteProtected(*key, "pax", "plain", kUser);
    EXPECT_EQ(key->QueryValue("pax").type, kRegBinary);
    EXPECT_EQ(ReadProtectedOrPlain(*key, "pax", kUser), "plain");
}

TEST_F(ProtectedValueTest, WriteToAKeyOpenedForReadingFails) {
    // Called just to make the key exist, so that Open has something to open.
    Create();
    auto key = Open();
    EXPECT_EQ(RegistryErrorOf([&] { WriteProtected(*key, "pas", "x", kUser); }), "Failed to set data for 'pas'");
    EXPECT_FALSE(key->ValueExists("pas"));
}

TEST(CipherStreamTest, DecryptRefusesStreamsShorterThanTheSaltAndKeepsThem) {
    // Lengths 0 to 7. A refused stream must come back with its bytes unchanged.
    for (size_t length = 0; length < kSaltLength; ++length) {
        MemoryStream stream(std::string(length, 'k'));
        EXPECT_FALSE(DecryptInPlace(stream, kUser));
        EXPECT_EQ(stream.Bytes(), std::string(length, 'k'));
    }
    // A bare salt is the shortest stream accepted, and it deciphers to nothing.
    MemoryStream saltOnly(std::string(kSaltLength, 'k'));
    EXPECT_TRUE(DecryptInPlace(saltOnly, kUser));
    EXPECT_EQ(saltOnly.Size(), 0u);
}

TEST(CipherStreamTest, EncryptThenDecryptRestoresAnyBytesAndRewinds) {
    // The length is given because the data starts and ends with a NUL; it comes to 11 bytes.
    const std::string data("\0\x01 binary\xFF\0", 11);
    MemoryStream stream(data);
    // Moved off the start on purpose: the whole stream must be processed wherever the position
    // stands, and the position must end at 0.
    stream.Seek(5);
    ASSERT_TRUE(EncryptInPlace(stream, kUser));
    // No fillers are added at this level, so 11 bytes become 19.
    EXPECT_EQ(stream.Size(), kSaltLength + data.size());
    EXPECT_EQ(stream.Position(), 0u);
    EXPECT_EQ(HandDecipher(stream.Bytes()), data);
    stream.Seek(3);
    ASSERT_TRUE(DecryptInPlace(stream, kUser));
    EXPECT_EQ(stream.Bytes(), data);
    EXPECT_EQ(stream.Position(), 0u);
}

TEST(CipherStreamTest, SaltsDoNotRepeat) {
    std::set<std::string> salts;
    for (int n = 0; n < 50; ++n) {
        MemoryStream stream(std::string("x"));
        ASSERT_TRUE(EncryptInPlace(stream, kUser));
        salts.insert(stream.Bytes().substr(0, kSaltLength));
    }
    // The set drops duplicates, so a single repeated salt would bring the count below 50.
    EXPECT_EQ(salts.size(), 50u);
}

}  // namespace
}  // namespace vellamont
