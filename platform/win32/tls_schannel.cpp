// TLS sessions over the system's SChannel (SSPI): the credentials for the
// system's version, the handshake, and the records. The server's certificate
// is checked (tls_certificate_check_win32.cpp) after the handshake and before
// any byte of ours is sent.
#include "platform/tls.h"

#define SECURITY_WIN32
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "common/secure_wipe.h"
#include "platform/deadline.h"
#include "platform/tls_system_rules.h"
#include "platform/win32/system_probe.h"
#include "platform/win32/tls_certificate_check.h"

namespace vellamont {

namespace {

// SCH_CREDENTIALS and TLS_PARAMETERS as Microsoft's schannel.h lays them out
// (Windows 10 1809 and later); mingw-w64 declares them only together with
// types this file does not otherwise need, so they are spelt out here.
struct TlsParametersLayout {
    DWORD cAlpnIds;
    void* rgstrAlpnIds;
    DWORD grbitDisabledProtocols;
    DWORD cDisabledCrypto;
    void* pDisabledCrypto;
    DWORD dwFlags;
};
struct SchCredentialsLayout {
    DWORD dwVersion;
    DWORD dwCredFormat;
    DWORD cCreds;
    PCCERT_CONTEXT* paCred;
    HCERTSTORE hRootStore;
    DWORD cMappers;
    void** aphMappers;
    DWORD dwSessionLifespan;
    DWORD dwFlags;
    DWORD cTlsParameters;
    TlsParametersLayout* pTlsParameters;
};
constexpr DWORD kSchCredentialsVersion = 5;       // SCH_CREDENTIALS_VERSION
constexpr DWORD kUseStrongCrypto = 0x00400000;    // SCH_USE_STRONG_CRYPTO

constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;
constexpr size_t kReceivePiece = 16384;
// A record is at most 16 KiB plus its overhead; more than a few of them
// unprocessed means the peer is not speaking TLS.
constexpr size_t kMaxIncoming = 256 * 1024;
// TLS alerts a server sends when it takes none of the offered versions or
// suites: protocol_version, handshake_failure, insufficient_security.
constexpr unsigned char kAlertProtocolVersion = 70;
constexpr unsigned char kAlertHandshakeFailure = 40;
constexpr unsigned char kAlertInsufficientSecurity = 71;

SECURITY_STATUS AcquireCredentials(const TlsProtocolChoice& choice, CredHandle& handle) {
    // The certificate is checked here, not by SChannel's own automatic
    // validation, so that each fault has its own message.
    DWORD flags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    if (choice.strongCrypto) flags |= kUseStrongCrypto;
    SCHANNEL_CRED old{};
    TlsParametersLayout parameters{};
    SchCredentialsLayout modern{};
    void* data = &old;
    if (choice.layout == TlsCredentialLayout::SchCredentials) {
        parameters.grbitDisabledProtocols = choice.disabledProtocols;
        modern.dwVersion = kSchCredentialsVersion;
        modern.dwFlags = flags;
        modern.cTlsParameters = 1;
        modern.pTlsParameters = &parameters;
        data = &modern;
    } else {
        old.dwVersion = SCHANNEL_CRED_VERSION;
        old.grbitEnabledProtocols = choice.enabledProtocols;
        old.dwFlags = flags;
    }
    return AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr, data,
                                     nullptr, nullptr, &handle, nullptr);
}


}  // namespace

struct TlsSession::State {
    TcpConnection* connection = nullptr;
    std::string host;
    CredHandle credentials{};
    bool haveCredentials = false;
    CtxtHandle context{};
    bool haveContext = false;
    DWORD contextFlags = kContextFlags;
    SecPkgContext_StreamSizes sizes{};
    DWORD protocol = 0;    // SP_PROT_* of the agreed version
    unsigned postHandshakeMessages = 0;
    std::string incoming;  // received, not yet processed
    std::string plain;     // decrypted, not yet handed out
    size_t plainAt = 0;
    bool closed = false;   // the server's close_notify came
    bool lastRecordEmpty = false;
    bool sawFirstByte = false;
    bool firstByteIsTls = true;
    bool serverOpenedWithAlert = false;  // its first record is an alert...
    unsigned char openingAlert = 0;      // ...with this description

    ~State() {
        if (haveContext) DeleteSecurityContext(&context);
        if (haveCredentials) FreeCredentialsHandle(&credentials);
        SecureWipe(plain);
    }

    // Reads more from the peer; false when it closed.
    bool Feed(int waitMs) {
        if (incoming.size() > kMaxIncoming) throw TlsError(TlsFailure::Protocol, host, "record");
        char buffer[kReceivePiece];
        const size_t got = connection->Receive(buffer, sizeof buffer, waitMs);
        if (got == 0) return false;
        if (!sawFirstByte) {
            // Every TLS record a server opens with is a handshake or an alert.
            sawFirstByte = true;
            firstByteIsTls = buffer[0] == 0x16 || buffer[0] == 0x15;
            serverOpenedWithAlert = buffer[0] == 0x15;
            // A plain alert: type, version (2), length (2), level, description.
            if (serverOpenedWithAlert && got >= 7) openingAlert = static_cast<unsigned char>(buffer[6]);
        }
        incoming.append(buffer, got);
        return true;
    }

    void SendToken(SecBuffer& token) {
        if (token.pvBuffer == nullptr) return;
        const std::string bytes(static_cast<const char*>(token.pvBuffer), token.cbBuffer);
        FreeContextBuffer(token.pvBuffer);
        token.pvBuffer = nullptr;
        if (!bytes.empty()) connection->SendAll(bytes.data(), bytes.size());
    }

    // The alert that goes with a failure: sent if the connection still takes
    // it, for a socket error here must not hide the failure itself.
    void SendAlert(SecBuffer& token) {
        try {
            SendToken(token);
        } catch (const SocketError&) {
        }
    }

    // Whether the server turned our hello down for its versions or suites:
    // its first record is an alert saying so (or one too short to say).
    bool ServerRefusedHello() const {
        return serverOpenedWithAlert &&
               (openingAlert == kAlertProtocolVersion || openingAlert == kAlertHandshakeFailure ||
                openingAlert == kAlertInsufficientSecurity || openingAlert == 0);
    }

    [[noreturn]] void ThrowHandshakeFailure(SECURITY_STATUS status) {
        if (!firstByteIsTls) throw TlsError(TlsFailure::Handshake, host, TlsReason::NotTls);
        // A system that offers only protocol versions the server no longer
        // takes (XP or Vista against a TLS 1.2 server) ends here: SChannel
        // says so itself, or reports the server's alert to our hello as an
        // illegal message (Windows) or an internal error (wine).
        if (status == SEC_E_ALGORITHM_MISMATCH || status == SEC_E_UNSUPPORTED_FUNCTION || ServerRefusedHello())
            throw TlsError(TlsFailure::Handshake, host, TlsReason::NoCommonVersion);
        throw TlsError(TlsFailure::Handshake, host, StatusHex(status));
    }

    [[noreturn]] void ThrowClosedInHandshake() {
        if (!firstByteIsTls) throw TlsError(TlsFailure::Handshake, host, TlsReason::NotTls);
        // Servers that take none of the offered versions may close the
        // connection at once instead of answering with an alert.
        if (!sawFirstByte) throw TlsError(TlsFailure::Handshake, host, TlsReason::NoCommonVersion);
        throw TlsError(TlsFailure::Handshake, host, TlsReason::ClosedEarly);
    }

    // Drives InitializeSecurityContext until the handshake is done: from the
    // first call (no context yet), or after DecryptMessage reported a
    // handshake message, whose bytes are in incoming and go into the call at
    // once. Every pass asks waitLimit, so the caller's deadline holds even
    // when no wait is due.
    void RunHandshake(const TlsWaitLimit& waitLimit) {
        SECURITY_STATUS status;
        if (!haveContext) {
            SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
            ULONG attributes = 0;
            status = InitializeSecurityContextA(&credentials, nullptr, const_cast<char*>(host.c_str()), contextFlags,
                                                0, 0, nullptr, 0, &context, &outDesc, &attributes, nullptr);
            if (status != SEC_I_CONTINUE_NEEDED && status != SEC_E_OK) {
                if (out.pvBuffer != nullptr) FreeContextBuffer(out.pvBuffer);
                ThrowHandshakeFailure(status);
            }
            haveContext = true;
            SendToken(out);
            if (status == SEC_E_OK) return;
        }
        // The first handshake waits for the server's answer to our hello; a
        // later message is in incoming already (or comes in pieces).
        bool needMore = !sawFirstByte;
        bool askedForCredentials = false;
        for (;;) {
            const int wait = waitLimit();
            if (needMore && !Feed(wait)) ThrowClosedInHandshake();
            needMore = false;
            SecBuffer in[2] = {{static_cast<unsigned long>(incoming.size()), SECBUFFER_TOKEN,
                                incoming.empty() ? nullptr : &incoming[0]},
                               {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
            SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
            ULONG attributes = 0;
            status = InitializeSecurityContextA(&credentials, &context, const_cast<char*>(host.c_str()),
                                                contextFlags, 0, 0, &inDesc, 0, nullptr, &outDesc, &attributes,
                                                nullptr);
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                if (out.pvBuffer != nullptr) FreeContextBuffer(out.pvBuffer);
                needMore = true;
                continue;
            }
            if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
                // The server asked for a client certificate. We have none:
                // the same bytes once more, going on without. A second ask
                // would loop for ever.
                if (out.pvBuffer != nullptr) FreeContextBuffer(out.pvBuffer);
                if (askedForCredentials) throw TlsError(TlsFailure::Handshake, host, StatusHex(status));
                askedForCredentials = true;
                contextFlags |= ISC_REQ_USE_SUPPLIED_CREDS;
                continue;
            }
            if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
                // A token that goes out with a failure is the alert that
                // tells the server why.
                SendAlert(out);
                ThrowHandshakeFailure(status);
            }
            SendToken(out);
            if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0)
                incoming.erase(0, incoming.size() - in[1].cbBuffer);
            else
                incoming.clear();
            if (status == SEC_E_OK) return;
            needMore = incoming.empty();
        }
    }

    // The server's certificate against the system's trust and revocation,
    // the host's name or address, its validity period and its purpose.
    void VerifyServer(int retrievalMs) {
        PCCERT_CONTEXT received = nullptr;
        if (QueryContextAttributesA(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &received) != SEC_E_OK ||
            received == nullptr)
            throw TlsError(TlsFailure::Untrusted, host);
        VerifyServerCertificate(received, host, retrievalMs);
    }

    // The record sizes and the agreed version, after a handshake.
    void QuerySession() {
        const SECURITY_STATUS sized = QueryContextAttributesA(&context, SECPKG_ATTR_STREAM_SIZES, &sizes);
        if (sized != SEC_E_OK) throw TlsError(TlsFailure::Handshake, host, StatusHex(sized));
        SecPkgContext_ConnectionInfo info{};
        if (QueryContextAttributesA(&context, SECPKG_ATTR_CONNECTION_INFO, &info) == SEC_E_OK)
            protocol = info.dwProtocol;
    }

    bool AtTls13() const { return (protocol & SP_PROT_TLS1_3_CLIENT) != 0; }
};

TlsSession::TlsSession() : state_(new State) {}
TlsSession::~TlsSession() = default;

void TlsSession::Handshake(TcpConnection& connection, const std::string& host, const TlsWaitLimit& waitLimit) {
    State& s = *state_;
    s.connection = &connection;
    s.host = host;
    // The protocols this Windows can offer, never SSL; a system that turns
    // the newer credential layout or strong crypto down gets the next choice.
    const WindowsVersion version = RunningWindows();
    TlsCredentialRefusals refused;
    for (;;) {
        const TlsProtocolChoice choice = ChooseTlsProtocols(version, refused);
        const SECURITY_STATUS acquired = AcquireCredentials(choice, s.credentials);
        if (acquired == SEC_E_OK) break;
        if (choice.layout == TlsCredentialLayout::SchCredentials) {
            refused.modernLayout = true;
        } else if (choice.strongCrypto) {
            refused.strongCrypto = true;
        } else {
            throw TlsError(TlsFailure::Handshake, host, StatusHex(acquired));
        }
    }
    s.haveCredentials = true;
    s.RunHandshake(waitLimit);
    s.VerifyServer(waitLimit());
    s.QuerySession();
}

void TlsSession::SendAll(const void* data, size_t size) {
    State& s = *state_;
    const auto* bytes = static_cast<const char*>(data);
    std::string record;
    while (size > 0) {
        const size_t piece = size < s.sizes.cbMaximumMessage ? size : s.sizes.cbMaximumMessage;
        record.assign(s.sizes.cbHeader + piece + s.sizes.cbTrailer, '\0');
        std::memcpy(&record[s.sizes.cbHeader], bytes, piece);
        SecBuffer buffers[4] = {
            {s.sizes.cbHeader, SECBUFFER_STREAM_HEADER, &record[0]},
            {static_cast<unsigned long>(piece), SECBUFFER_DATA, &record[s.sizes.cbHeader]},
            {s.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, &record[s.sizes.cbHeader + piece]},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = EncryptMessage(&s.context, 0, &desc, 0);
        if (status != SEC_E_OK) {
            SecureWipe(record);
            throw TlsError(TlsFailure::Protocol, s.host, StatusHex(status));
        }
        s.connection->SendAll(record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
        bytes += piece;
        size -= piece;
    }
    SecureWipe(record);
}

size_t TlsSession::Receive(void* buffer, size_t size, int readTimeoutMs) {
    State& s = *state_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(readTimeoutMs);
    const auto waitLimit = [&end]() -> int {
        const int wait = MillisecondsLeft(end);
        if (wait == 0) throw SocketError(SocketFailure::ReadTimedOut, kWsaConnectionTimedOut);
        return wait;
    };
    for (;;) {
        if (s.plainAt < s.plain.size()) {
            const size_t take = size < s.plain.size() - s.plainAt ? size : s.plain.size() - s.plainAt;
            std::memcpy(buffer, s.plain.data() + s.plainAt, take);
            s.plainAt += take;
            return take;
        }
        if (s.closed) return 0;
        if (!s.incoming.empty()) {
            SecBuffer buffers[4] = {{static_cast<unsigned long>(s.incoming.size()), SECBUFFER_DATA, &s.incoming[0]},
                                    {0, SECBUFFER_EMPTY, nullptr},
                                    {0, SECBUFFER_EMPTY, nullptr},
                                    {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = DecryptMessage(&s.context, &desc, 0, nullptr);
            if (status == SEC_E_OK || status == SEC_I_RENEGOTIATE || status == SEC_I_CONTEXT_EXPIRED) {
                SecureWipe(s.plain);
                s.plain.clear();
                s.plainAt = 0;
                std::string extra;
                for (const SecBuffer& b : buffers) {
                    if (b.BufferType == SECBUFFER_DATA) s.plain.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
                    if (b.BufferType == SECBUFFER_EXTRA) extra.assign(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
                }
                s.incoming.swap(extra);
                s.lastRecordEmpty = status == SEC_E_OK && s.plain.empty();
                // The server's close_notify: the end of the data, cleanly.
                if (status == SEC_I_CONTEXT_EXPIRED) s.closed = true;
                if (status == SEC_I_RENEGOTIATE) {
                    // Under TLS 1.3 a handshake message after the handshake
                    // (a session ticket, a key update) goes into
                    // InitializeSecurityContext at once; it brings no new
                    // certificate. Under TLS 1.2 and before it is a
                    // renegotiation, which the program does not take: the
                    // server could change its certificate mid-reply.
                    if (!s.AtTls13()) throw TlsError(TlsFailure::Protocol, s.host, "renegotiation");
                    ++s.postHandshakeMessages;
                    s.RunHandshake(waitLimit);
                    s.QuerySession();
                }
                continue;
            }
            if (status != SEC_E_INCOMPLETE_MESSAGE) throw TlsError(TlsFailure::Protocol, s.host, StatusHex(status));
        }
        if (!s.Feed(waitLimit())) {
            if (EmptyRecordEndsStream(RunningUnderWine(), s.lastRecordEmpty, !s.incoming.empty())) return 0;
            throw TlsError(TlsFailure::Cut, s.host);
        }
        s.lastRecordEmpty = false;
    }
}

std::string TlsSession::Protocol() const {
    const DWORD p = state_->protocol;
    if ((p & SP_PROT_TLS1_3_CLIENT) != 0) return "TLS 1.3";
    if ((p & SP_PROT_TLS1_2_CLIENT) != 0) return "TLS 1.2";
    if ((p & SP_PROT_TLS1_1_CLIENT) != 0) return "TLS 1.1";
    if ((p & SP_PROT_TLS1_0_CLIENT) != 0) return "TLS 1.0";
    return p == 0 ? "" : "SSL";
}

unsigned TlsSession::PostHandshakeMessages() const {
    return state_->postHandshakeMessages;
}


}  // namespace vellamont
