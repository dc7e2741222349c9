// TLS sessions over the system's SChannel (SSPI) with the system's certificate
// store. The server's chain, name, validity and purpose are checked through
// CryptoAPI after the handshake and before any byte of ours is sent.
#include "platform/tls.h"

#define SECURITY_WIN32
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/secure_wipe.h"
#include "platform/win32/wide_text.h"

namespace vellamont {

namespace {

constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;
constexpr size_t kReceivePiece = 16384;
// A record is at most 16 KiB plus its overhead; more than a few of them
// unprocessed means the peer is not speaking TLS.
constexpr size_t kMaxIncoming = 256 * 1024;

std::string Hex(SECURITY_STATUS status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point end) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

struct TlsSession::State {
    TcpConnection* connection = nullptr;
    std::string host;
    CredHandle credentials{};
    bool haveCredentials = false;
    CtxtHandle context{};
    bool haveContext = false;
    SecPkgContext_StreamSizes sizes{};
    std::string incoming;  // received, not yet processed
    std::string plain;     // decrypted, not yet handed out
    size_t plainAt = 0;
    bool closed = false;   // the server's close_notify came
    // The last record decrypted to nothing: wine's SChannel reports the
    // server's close_notify so instead of SEC_I_CONTEXT_EXPIRED. Records are
    // authenticated, so only the server can have sent it.
    bool lastRecordEmpty = false;
    bool sawFirstByte = false;
    bool firstByteIsTls = true;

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

    [[noreturn]] void ThrowHandshakeFailure(SECURITY_STATUS status) {
        if (!firstByteIsTls || status == SEC_E_ILLEGAL_MESSAGE || status == SEC_E_INVALID_TOKEN)
            throw firstByteIsTls ? TlsError(TlsFailure::Handshake, host, Hex(status))
                                 : TlsError(TlsFailure::Handshake, host, TlsReason::NotTls);
        // A system that offers only protocol versions the server no longer
        // takes (an old Windows against a TLS 1.2 server) ends here.
        if (status == SEC_E_ALGORITHM_MISMATCH || status == SEC_E_UNSUPPORTED_FUNCTION)
            throw TlsError(TlsFailure::Handshake, host, TlsReason::NoCommonVersion);
        throw TlsError(TlsFailure::Handshake, host, Hex(status));
    }

    // Drives InitializeSecurityContext until the handshake is done, from the
    // first call (no context yet) or from a renegotiation whose first bytes
    // are in incoming.
    void RunHandshake(const TlsWaitLimit& waitLimit) {
        SECURITY_STATUS status;
        if (!haveContext) {
            SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
            ULONG attributes = 0;
            status = InitializeSecurityContextA(&credentials, nullptr, const_cast<char*>(host.c_str()), kContextFlags,
                                                0, 0, nullptr, 0, &context, &outDesc, &attributes, nullptr);
            if (status != SEC_I_CONTINUE_NEEDED && status != SEC_E_OK) {
                if (out.pvBuffer != nullptr) FreeContextBuffer(out.pvBuffer);
                ThrowHandshakeFailure(status);
            }
            haveContext = true;
            SendToken(out);
            if (status == SEC_E_OK) return;
        }
        bool needMore = incoming.empty();
        for (;;) {
            if (needMore && !Feed(waitLimit()))
                throw TlsError(TlsFailure::Handshake, host,
                               firstByteIsTls ? TlsReason::ClosedEarly : TlsReason::NotTls);
            needMore = false;
            SecBuffer in[2] = {{static_cast<unsigned long>(incoming.size()), SECBUFFER_TOKEN, &incoming[0]},
                               {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
            SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
            ULONG attributes = 0;
            status = InitializeSecurityContextA(&credentials, &context, const_cast<char*>(host.c_str()),
                                                kContextFlags, 0, 0, &inDesc, 0, nullptr, &outDesc, &attributes,
                                                nullptr);
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                if (out.pvBuffer != nullptr) FreeContextBuffer(out.pvBuffer);
                needMore = true;
                continue;
            }
            // A token goes out also with a failure: it is the alert that
            // tells the server why.
            SendToken(out);
            if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED || status == SEC_I_INCOMPLETE_CREDENTIALS) {
                if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0)
                    incoming.erase(0, incoming.size() - in[1].cbBuffer);
                else if (status != SEC_I_INCOMPLETE_CREDENTIALS)
                    incoming.clear();
                if (status == SEC_E_OK) return;
                // The server asked for a client certificate: we have none and
                // go on without (the credentials say so).
                needMore = status == SEC_I_CONTINUE_NEEDED && incoming.empty();
                continue;
            }
            ThrowHandshakeFailure(status);
        }
    }

    // The server's certificate against the system's trust, the host's name or
    // address, its validity period and its purpose.
    void VerifyServer() {
        PCCERT_CONTEXT certificate = nullptr;
        if (QueryContextAttributesA(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK ||
            certificate == nullptr)
            throw TlsError(TlsFailure::Untrusted, host);
        LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
        CERT_CHAIN_PARA chainPara{};
        chainPara.cbSize = sizeof chainPara;
        chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
        chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
        chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
        PCCERT_CHAIN_CONTEXT chain = nullptr;
        if (!CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainPara, 0, nullptr,
                                     &chain)) {
            CertFreeCertificateContext(certificate);
            throw TlsError(TlsFailure::Untrusted, host);
        }
        std::wstring wideHost = Cp1250ToWide(host);
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.pwszServerName = &wideHost[0];
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS result{};
        result.cbSize = sizeof result;
        const BOOL checked = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &result);
        DWORD error = checked ? result.dwError : static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
        // The chain's own findings as well, in case a policy implementation
        // lets one of them pass: a chain that does not end at a trusted root,
        // is out of date or not meant for servers is refused whatever it says.
        const DWORD trust = chain->TrustStatus.dwErrorStatus;
        if (error == 0 && (trust & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                                    CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_CYCLIC |
                                    CERT_TRUST_IS_REVOKED | CERT_TRUST_INVALID_BASIC_CONSTRAINTS)) != 0)
            error = static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
        if (error == 0 && (trust & CERT_TRUST_IS_NOT_TIME_VALID) != 0) error = static_cast<DWORD>(CERT_E_EXPIRED);
        if (error == 0 && (trust & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0)
            error = static_cast<DWORD>(CERT_E_WRONG_USAGE);
        const LONG time = CertVerifyTimeValidity(nullptr, certificate->pCertInfo);
        CertFreeCertificateChain(chain);
        CertFreeCertificateContext(certificate);
        switch (static_cast<HRESULT>(error)) {
        case 0: return;
        case CERT_E_EXPIRED:
            throw TlsError(time < 0 ? TlsFailure::NotYetValid : TlsFailure::Expired, host);
        case CERT_E_CN_NO_MATCH: throw TlsError(TlsFailure::WrongName, host);
        case CERT_E_WRONG_USAGE: throw TlsError(TlsFailure::WrongUsage, host);
        default: throw TlsError(TlsFailure::Untrusted, host);
        }
    }
};

TlsSession::TlsSession() : state_(new State) {}
TlsSession::~TlsSession() = default;

void TlsSession::Handshake(TcpConnection& connection, const std::string& host, const TlsWaitLimit& waitLimit) {
    State& s = *state_;
    s.connection = &connection;
    s.host = host;
    // The system's protocol versions and ciphers; the certificate is checked
    // here, not by SChannel's own automatic validation, so that each fault
    // has its own message.
    SCHANNEL_CRED credentials{};
    credentials.dwVersion = SCHANNEL_CRED_VERSION;
    credentials.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    const SECURITY_STATUS acquired =
        AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr,
                                  &credentials, nullptr, nullptr, &s.credentials, nullptr);
    if (acquired != SEC_E_OK) throw TlsError(TlsFailure::Handshake, host, Hex(acquired));
    s.haveCredentials = true;
    s.RunHandshake(waitLimit);
    s.VerifyServer();
    const SECURITY_STATUS sized = QueryContextAttributesA(&s.context, SECPKG_ATTR_STREAM_SIZES, &s.sizes);
    if (sized != SEC_E_OK) throw TlsError(TlsFailure::Handshake, host, Hex(sized));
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
            throw TlsError(TlsFailure::Protocol, s.host, Hex(status));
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
        if (wait == 0) throw SocketError(kWsaConnectionTimedOut, kReadTimedOut);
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
                    // A renegotiation (or, with TLS 1.3, a ticket or a key
                    // update): its bytes go back into the handshake, and a
                    // new certificate is checked like the first.
                    s.RunHandshake(waitLimit);
                    s.VerifyServer();
                    QueryContextAttributesA(&s.context, SECPKG_ATTR_STREAM_SIZES, &s.sizes);
                }
                continue;
            }
            if (status != SEC_E_INCOMPLETE_MESSAGE) throw TlsError(TlsFailure::Protocol, s.host, Hex(status));
        }
        if (!s.Feed(waitLimit())) {
            if (s.lastRecordEmpty && s.incoming.empty()) return 0;
            throw TlsError(TlsFailure::Cut, s.host);
        }
        s.lastRecordEmpty = false;
    }
}

}  // namespace vellamont
