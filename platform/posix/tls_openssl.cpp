// TLS sessions over OpenSSL's libssl with the system's trust store. The
// session talks to memory buffers and this file moves the bytes through the
// TcpConnection, so every wait has the connection's time-outs.
#include "platform/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>

#include "platform/deadline.h"

namespace vellamont {

struct TlsSession::State {
    TcpConnection* connection = nullptr;
    std::string host;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    BIO* incoming = nullptr;  // owned by ssl once attached
    BIO* outgoing = nullptr;
    bool sawFirstByte = false;
    bool firstByteIsTls = true;
    bool handshakeDone = false;
    unsigned postHandshakeMessages = 0;

    ~State() {
        if (ssl != nullptr) SSL_free(ssl);
        if (context != nullptr) SSL_CTX_free(context);
    }

    // Sends what the session has written (handshake records, alerts, data).
    void Flush() {
        char buffer[16384];
        while (BIO_ctrl_pending(outgoing) > 0) {
            const int n = BIO_read(outgoing, buffer, sizeof buffer);
            if (n <= 0) break;
            connection->SendAll(buffer, static_cast<size_t>(n));
        }
    }

    // Hands the session the next bytes from the peer; false when it closed.
    bool Feed(int waitMs) {
        char buffer[16384];
        const size_t got = connection->Receive(buffer, sizeof buffer, waitMs);
        if (got == 0) return false;
        if (!sawFirstByte) {
            // Every TLS record a server opens with is a handshake or an alert.
            sawFirstByte = true;
            firstByteIsTls = buffer[0] == 0x16 || buffer[0] == 0x15;
        }
        BIO_write(incoming, buffer, static_cast<int>(got));
        return true;
    }

    // Sends the alert of a failure if the connection still takes it: a
    // socket error here must not hide the failure being reported.
    void FlushAlert() {
        try {
            Flush();
        } catch (const SocketError&) {
        }
    }

    // A failure of the given kind with OpenSSL's reason, or "not TLS" when
    // the server never spoke TLS.
    [[noreturn]] void Fail(TlsFailure kind) const {
        if (!firstByteIsTls) throw TlsError(kind, host, TlsReason::NotTls);
        const unsigned long code = ERR_peek_last_error();
        const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
        throw TlsError(kind, host, reason != nullptr ? reason : "SSL");
    }
};

namespace {

[[noreturn]] void ThrowVerifyFailure(long result, const std::string& host) {
    switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED: throw TlsError(TlsFailure::Expired, host);
    case X509_V_ERR_CERT_NOT_YET_VALID: throw TlsError(TlsFailure::NotYetValid, host);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: throw TlsError(TlsFailure::WrongName, host);
    case X509_V_ERR_INVALID_PURPOSE: throw TlsError(TlsFailure::WrongUsage, host);
    default: throw TlsError(TlsFailure::Untrusted, host);
    }
}

// Counts the handshake messages the server sends once the handshake is done.
void CountMessage(int writing, int, int contentType, const void*, size_t, SSL*, void* arg) {
    auto* s = static_cast<TlsSession::State*>(arg);
    if (!writing && contentType == SSL3_RT_HANDSHAKE && s->handshakeDone) ++s->postHandshakeMessages;
}

}  // namespace

TlsSession::TlsSession() : state_(new State) {}
TlsSession::~TlsSession() = default;

void TlsSession::Handshake(TcpConnection& connection, const std::string& host, const TlsWaitLimit& waitLimit) {
    State& s = *state_;
    s.connection = &connection;
    s.host = host;
    s.context = SSL_CTX_new(TLS_client_method());
    if (s.context == nullptr) throw TlsError(TlsFailure::Handshake, host, "SSL_CTX_new");
    // The protocol versions and ciphers are the system's configuration; the
    // trust is the system's store (SSL_CERT_FILE and SSL_CERT_DIR as OpenSSL
    // reads them).
    if (SSL_CTX_set_default_verify_paths(s.context) != 1)
        throw TlsError(TlsFailure::Handshake, host, "trust store");
    SSL_CTX_set_verify(s.context, SSL_VERIFY_PEER, nullptr);
    // TLS 1.2 at least, as the services of today, and no renegotiation: a
    // server's request for one is answered with a no_renegotiation alert.
    if (SSL_CTX_set_min_proto_version(s.context, TLS1_2_VERSION) != 1)
        throw TlsError(TlsFailure::Handshake, host, "protocol version");
    SSL_CTX_set_options(s.context, SSL_OP_NO_RENEGOTIATION);
    s.ssl = SSL_new(s.context);
    if (s.ssl == nullptr) throw TlsError(TlsFailure::Handshake, host, "SSL_new");
    X509_VERIFY_PARAM* param = SSL_get0_param(s.ssl);
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // A literal address is matched against the certificate's IP addresses and
    // is not sent as a server name; a name is both matched and sent.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
        if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1 ||
            SSL_set_tlsext_host_name(s.ssl, host.c_str()) != 1)
            throw TlsError(TlsFailure::Handshake, host, "server name");
    }
    s.incoming = BIO_new(BIO_s_mem());
    s.outgoing = BIO_new(BIO_s_mem());
    if (s.incoming == nullptr || s.outgoing == nullptr) {
        BIO_free(s.incoming);
        BIO_free(s.outgoing);
        throw TlsError(TlsFailure::Handshake, host, "BIO");
    }
    SSL_set_bio(s.ssl, s.incoming, s.outgoing);
    SSL_set_connect_state(s.ssl);
    SSL_set_msg_callback(s.ssl, CountMessage);
    SSL_set_msg_callback_arg(s.ssl, &s);

    for (;;) {
        ERR_clear_error();
        const int r = SSL_do_handshake(s.ssl);
        const int error = r == 1 ? SSL_ERROR_NONE : SSL_get_error(s.ssl, r);
        // The records of this round, or the alert of a failure, go out first.
        if (r == 1 || error == SSL_ERROR_WANT_READ)
            s.Flush();
        else
            s.FlushAlert();
        if (r == 1) break;
        if (error == SSL_ERROR_WANT_READ) {
            if (!s.Feed(waitLimit()))
                throw TlsError(TlsFailure::Handshake, host,
                               s.firstByteIsTls ? TlsReason::ClosedEarly : TlsReason::NotTls);
            continue;
        }
        const long verify = SSL_get_verify_result(s.ssl);
        if (verify != X509_V_OK) ThrowVerifyFailure(verify, host);
        s.Fail(TlsFailure::Handshake);
    }
    // The handshake only completes with a verified peer; checked once more so
    // that no configuration slip can let an unverified one through.
    if (SSL_get_verify_result(s.ssl) != X509_V_OK) ThrowVerifyFailure(SSL_get_verify_result(s.ssl), host);
    X509* peer = SSL_get1_peer_certificate(s.ssl);
    if (peer == nullptr) throw TlsError(TlsFailure::Untrusted, host);
    X509_free(peer);
    s.handshakeDone = true;
}

void TlsSession::SendAll(const void* data, size_t size) {
    State& s = *state_;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const int piece = size > 65536 ? 65536 : static_cast<int>(size);
        ERR_clear_error();
        const int r = SSL_write(s.ssl, bytes, piece);
        if (r <= 0) {
            s.FlushAlert();
            s.Fail(TlsFailure::Protocol);
        }
        s.Flush();
        bytes += r;
        size -= static_cast<size_t>(r);
    }
}

size_t TlsSession::Receive(void* buffer, size_t size, int readTimeoutMs) {
    State& s = *state_;
    // One record may come in several pieces: the whole call keeps to the limit.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(readTimeoutMs);
    const int piece = size > 1 << 30 ? 1 << 30 : static_cast<int>(size);
    for (;;) {
        ERR_clear_error();
        const int r = SSL_read(s.ssl, buffer, piece);
        if (r > 0) return static_cast<size_t>(r);
        const int error = SSL_get_error(s.ssl, r);
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (error != SSL_ERROR_WANT_READ) {
            s.FlushAlert();
            s.Fail(TlsFailure::Protocol);
        }
        // A key update may have something to answer.
        s.Flush();
        const int wait = MillisecondsLeft(end);
        if (wait == 0) throw SocketError(SocketFailure::ReadTimedOut, kWsaConnectionTimedOut);
        if (!s.Feed(wait)) throw TlsError(TlsFailure::Cut, s.host);
    }
}

std::string TlsSession::Protocol() const {
    if (!state_->handshakeDone) return "";
    switch (SSL_version(state_->ssl)) {
    case TLS1_2_VERSION: return "TLS 1.2";
    case TLS1_3_VERSION: return "TLS 1.3";
    default: return SSL_get_version(state_->ssl);
    }
}

unsigned TlsSession::PostHandshakeMessages() const {
    return state_->postHandshakeMessages;
}

int TlsChainChecksInBackground() {
    return 0;
}

}  // namespace vellamont
