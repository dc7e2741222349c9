// MD5 against the RFC 1321 test suite and the password digest's byte handling.
#include <gtest/gtest.h>

#include <string>

#include "service/md5.h"

namespace vellamont {
namespace {

struct DigestCase {
    std::string input;
    const char* digest;
};

TEST(PasswordDigest, MatchesRfc1321SuiteAndSingleByteTexts) {
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"heslo", "955db0b81ef1989b4a4dfeae8061a9a6"},
        // Windows-1250 bytes are hashed as they are, with no conversion.
        {"P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2", "ce11a458ec58da96d08601be7898b729"},
    };
    for (const DigestCase& c : cases) EXPECT_EQ(PasswordDigest(c.input), c.digest) << c.input;
}

TEST(PasswordDigest, HashesNulAndEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(PasswordDigest(all), "e2c865db4162bed963bfaa9ef6ac18f0");
}

TEST(Md5, SplitUpdatesAcrossBlockBoundariesGiveTheOneShotDigest) {
    std::string message;
    for (int i = 0; i < 200; ++i) message += static_cast<char>('a' + i % 26);
    Md5 whole;
    whole.Update(message.data(), message.size());
    const auto expected = whole.Final();
    for (size_t split = 0; split <= message.size(); split += 7) {
        Md5 parts;
        parts.Update(message.data(), split);
        parts.Update(message.data() + split, message.size() - split);
        EXPECT_EQ(parts.Final(), expected) << "split at " << split;
    }
}

}  // namespace
}  // namespace vellamont
