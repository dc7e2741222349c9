// The choices a TLS backend makes from what the system is: which protocol
// versions and which credential layout to ask SChannel for on each Windows
// version, and when an empty record may stand for the server's close_notify.
// Plain numbers in and out, so the rules are tested on every build.
#pragma once

#include <cstdint>
#include <string>

namespace vellamont {

// The protocol bits of SChannel's credentials (client side), as Microsoft's
// schannel.h defines them.
inline constexpr uint32_t kTlsProtocolSsl2Client = 0x00000008;
inline constexpr uint32_t kTlsProtocolSsl3Client = 0x00000020;
inline constexpr uint32_t kTlsProtocolTls10Client = 0x00000080;
inline constexpr uint32_t kTlsProtocolTls11Client = 0x00000200;
inline constexpr uint32_t kTlsProtocolTls12Client = 0x00000800;
inline constexpr uint32_t kTlsProtocolTls13Client = 0x00002000;

// The Windows version as the kernel reports it (not the compatibility
// version an unmanifested program is told).
struct WindowsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};

// What AcquireCredentialsHandle refused on an earlier try with this system.
struct TlsCredentialRefusals {
    bool modernLayout = false;  // SCH_CREDENTIALS
    bool strongCrypto = false;  // SCH_USE_STRONG_CRYPTO
};

enum class TlsCredentialLayout {
    SchannelCred,    // SCHANNEL_CRED: the protocols to enable, by bit
    SchCredentials,  // SCH_CREDENTIALS: the system's protocols, TLS 1.3 included, less those disabled
};

struct TlsProtocolChoice {
    TlsCredentialLayout layout = TlsCredentialLayout::SchannelCred;
    // SCHANNEL_CRED: grbitEnabledProtocols; SCH_CREDENTIALS: the protocols in
    // TLS_PARAMETERS' grbitDisabledProtocols.
    uint32_t enabledProtocols = 0;
    uint32_t disabledProtocols = 0;
    bool strongCrypto = false;  // SCH_USE_STRONG_CRYPTO in dwFlags
};

// The first build of Windows 10 (1809, Server 2019) that takes SCH_CREDENTIALS.
inline constexpr uint32_t kFirstBuildWithSchCredentials = 17763;

// The credentials to ask for on the given Windows, after the given refusals.
// Never SSL 2 or 3: XP and Vista (NT 5.x, 6.0) get TLS 1.0 named alone, since
// their defaults include SSL 3 and they have nothing newer; NT 6.1 to the
// builds before 17763 get TLS 1.0, 1.1 and 1.2 named (6.1's defaults leave
// 1.1 and 1.2 off, later ones still include SSL 3); from build 17763 on,
// SCH_CREDENTIALS keeps the system's own set (TLS 1.3 where it is enabled)
// with SSL 2 and 3 disabled. SCH_USE_STRONG_CRYPTO from 6.1 on (6.1 has it
// after an update) unless the system refused it.
TlsProtocolChoice ChooseTlsProtocols(const WindowsVersion& version, const TlsCredentialRefusals& refused);

// Whether the connection's end right after an empty application record is
// the server's close_notify. Wine's SChannel reports the server's
// close_notify as a record that decrypts to nothing (not as
// SEC_I_CONTEXT_EXPIRED); real Windows reports it properly, and there an
// empty record is legitimate data (OpenSSL sends one before each write under
// TLS 1.0 with CBC), so a cut after it is a cut. Records are authenticated,
// so under wine only the server can have sent the empty one.
bool EmptyRecordEndsStream(bool underWine, bool lastRecordEmpty, bool bytesPending);

// The bytes of a literal address in network order: 4 for dotted IPv4
// ("127.0.0.1"), 16 for IPv6 ("::1", "fe80::1:2", "::ffff:1.2.3.4", without
// brackets); empty when host is a name (or no valid address), as a
// certificate's iPAddress names hold them.
std::string AddressBytes(const std::string& host);

}  // namespace vellamont
