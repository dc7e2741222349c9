// The SChannel protocol choice for each Windows version, and the close rule
// that holds only under wine.
#include "platform/tls_system_rules.h"

#include <gtest/gtest.h>

namespace vellamont {
namespace {

constexpr uint32_t kTls10 = kTlsProtocolTls10Client;
constexpr uint32_t kTls10To12 = kTlsProtocolTls10Client | kTlsProtocolTls11Client | kTlsProtocolTls12Client;
constexpr uint32_t kNoSsl = kTlsProtocolSsl2Client | kTlsProtocolSsl3Client;
constexpr auto kOld = TlsCredentialLayout::SchannelCred;
constexpr auto kNew = TlsCredentialLayout::SchCredentials;

TEST(TlsProtocolChoice, EachWindowsVersionGetsItsCredentials) {
    const struct {
        const char* system;
        WindowsVersion version;
        TlsCredentialRefusals refused;
        TlsCredentialLayout layout;
        uint32_t enabled;
        uint32_t disabled;
        bool strongCrypto;
    } cases[] = {
        {"XP", {5, 1, 2600}, {}, kOld, kTls10, 0, false},
        {"XP x64 / Server 2003", {5, 2, 3790}, {}, kOld, kTls10, 0, false},
        {"Vista / Server 2008", {6, 0, 6002}, {}, kOld, kTls10, 0, false},
        {"7 / Server 2008 R2", {6, 1, 7601}, {}, kOld, kTls10To12, 0, true},
        {"7 without the strong-crypto update", {6, 1, 7601}, {false, true}, kOld, kTls10To12, 0, false},
        {"8.1", {6, 3, 9600}, {}, kOld, kTls10To12, 0, true},
        {"10 1607", {10, 0, 14393}, {}, kOld, kTls10To12, 0, true},
        {"10 1803, the last build before SCH_CREDENTIALS", {10, 0, 17134}, {}, kOld, kTls10To12, 0, true},
        {"10 1809 / Server 2019", {10, 0, 17763}, {}, kNew, 0, kNoSsl, true},
        {"10 1809 refusing SCH_CREDENTIALS", {10, 0, 17763}, {true, false}, kOld, kTls10To12, 0, true},
        {"Server 2022", {10, 0, 20348}, {}, kNew, 0, kNoSsl, true},
        {"11", {10, 0, 22631}, {}, kNew, 0, kNoSsl, true},
        {"11 refusing both", {10, 0, 22631}, {true, true}, kOld, kTls10To12, 0, false},
    };
    for (const auto& c : cases) {
        const TlsProtocolChoice choice = ChooseTlsProtocols(c.version, c.refused);
        EXPECT_EQ(choice.layout, c.layout) << c.system;
        EXPECT_EQ(choice.enabledProtocols, c.enabled) << c.system;
        EXPECT_EQ(choice.disabledProtocols, c.disabled) << c.system;
        EXPECT_EQ(choice.strongCrypto, c.strongCrypto) << c.system;
        // SSL 2 and 3 are never asked for, and TLS 1.3 only through the
        // system's own set.
        EXPECT_EQ(choice.enabledProtocols & (kNoSsl | kTlsProtocolTls13Client), 0u) << c.system;
        // Zero enabled bits would mean the system's defaults, SSL 3 among
        // them on the older systems: the old layout always names its set.
        if (choice.layout == kOld) {
            EXPECT_NE(choice.enabledProtocols, 0u) << c.system;
        }
    }
}

TEST(TlsEmptyRecordClose, OnlyWineTakesAnEmptyLastRecordAsTheEnd) {
    const struct {
        bool underWine, lastRecordEmpty, bytesPending, ends;
    } cases[] = {
        {true, true, false, true},    // wine's way of reporting close_notify
        {true, true, true, false},    // a partial record after it: cut
        {true, false, false, false},  // data, then the close: cut
        {false, true, false, false},  // real Windows: an empty record is data
        {false, false, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmptyRecordEndsStream(c.underWine, c.lastRecordEmpty, c.bytesPending), c.ends)
            << c.underWine << c.lastRecordEmpty << c.bytesPending;
}

// The address a certificate's iPAddress name is compared with.
TEST(TlsAddressBytes, LiteralAddressesAndNothingElse) {
    const struct {
        const char* host;
        std::string bytes;
    } cases[] = {
        {"127.0.0.1", std::string("\x7F\0\0\x01", 4)},
        {"255.255.255.255", "\xFF\xFF\xFF\xFF"},
        {"::1", std::string(15, '\0') + "\x01"},
        {"::", std::string(16, '\0')},
        {"fe80::1:2", "\xFE\x80" + std::string(10, '\0') + std::string("\0\x01\0\x02", 4)},
        {"2001:DB8:0:0:0:0:0:1", "\x20\x01\x0D\xB8" + std::string(11, '\0') + "\x01"},
        {"::ffff:192.0.2.1", std::string(10, '\0') + "\xFF\xFF\xC0" + std::string("\0\x02\x01", 3)},
        {"1::", std::string("\0\x01", 2) + std::string(14, '\0')},
        // Names, and text that only looks like an address.
        {"localhost", ""},
        {"upominky.example.cz", ""},
        {"256.0.0.1", ""},
        {"1.2.3", ""},
        {"1.2.3.4.5", ""},
        {"01.2.3.4", ""},
        {"1.2.3.4 ", ""},
        {"1:2:3:4:5:6:7", ""},
        {"1:2:3:4:5:6:7:8:9", ""},
        {"1::2::3", ""},
        {"12345::1", ""},
        {"1:", ""},
        {":1", ""},
        {"g::1", ""},
        {"[::1]", ""},
        {"1:2:3:4:5:6:7::8", ""},
        {"::1.2.3.4.5", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AddressBytes(c.host), c.bytes) << c.host;
}

}  // namespace
}  // namespace vellamont
