// Reading one HTTP reply (status line, headers, body by its length, its chunks
// or up to the close, its content codings undone) from bytes handed out piece
// by piece; the failure kinds of the exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/errors.h"

namespace vellamont {

// A failure of the exchange that is not a socket or TLS error: a reply that is
// not a success (the message is its status line), a close before the headers
// end ("Connection Closed Gracefully."), an address we cannot use.
class HttpError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

inline constexpr char kConnectionClosedGracefully[] = "Connection Closed Gracefully.";
inline constexpr char kReplyTooLarge[] = "The reply is too large.";
inline constexpr char kConflictingLengths[] = "The reply has conflicting Content-Length headers.";
inline constexpr char kMalformedHeader[] = "Malformed reply header.";

// A poll reply is a few hundred bytes; a body over this is refused as soon as
// it passes it. A backup reply has no limit: it goes to its stream as it comes.
inline constexpr size_t kMaxPollReplyBytes = 1024 * 1024;

// Hands out up to size bytes of a reply per call, 0 once the peer has closed;
// failures are thrown as the transport throws them.
using ReceiveBytes = std::function<size_t(char* buffer, size_t size)>;

// A test seam: when set, called before each piece of a reply body is
// delivered, so a test can make an exchange fail mid-reply with a failure of
// any kind (std::bad_alloc) and see where it ends up. Null in the program.
using ReplyPieceHook = void (*)();
void SetReplyPieceHook(ReplyPieceHook hook);

// What a body sink says after each piece: go on, or it has all it needs and
// the rest of the reply is not to be read (the exchange then ends at once).
enum class BodyNeed { More, Enough };

// Receives the reply body piece by piece, in order.
using BodySink = std::function<BodyNeed(const char* data, size_t size)>;

// What the exchange expects the body to be once its content codings are
// undone. A poll takes any text. A backup takes one gzip member: a coding
// layer is undone only while what it leaves still opens with the gzip magic,
// so a service that labels its gzip dump "Content-Encoding: gzip" still hands
// over the dump's member, and a server that compresses that member once more
// hands over the member inside.
enum class ExpectedBody { Any, GzipMember };

// A reply whose Content-Encoding names a coding we cannot undo (br, compress,
// an unknown name, too many layers), or whose coded body is damaged or cut.
// what() is a plain description; the exchange words it for the user.
class ContentCodingError : public HttpError {
public:
    enum class Kind { Unsupported, Damaged };
    ContentCodingError(Kind kind, const std::string& coding, const std::string& detail);
    Kind CodingKind() const { return kind_; }
    // The coding as the server named it (printable ASCII, at most 32 bytes).
    const std::string& Coding() const { return coding_; }
    // For a damaged body, zlib's word for what went wrong.
    const std::string& Detail() const { return detail_; }

private:
    Kind kind_;
    std::string coding_;
    std::string detail_;
};

// Reads one reply the way PostServiceForm reads it from its connection (status
// line and headers, a 100 passed over, then the body by its length, its chunks
// or up to the close) and hands the body to the sink as it arrives, with the
// content codings the reply names (gzip, x-gzip, deflate, identity) undone
// as far as `expected` allows. Reading stops early, with success, as soon as
// the sink says Enough. Throws HttpError for a reply that is not a success,
// is malformed, or ends before its Content-Length; ContentCodingError for a
// coding it cannot undo.
void ReadReply(const ReceiveBytes& receive, const BodySink& sink, ExpectedBody expected = ExpectedBody::Any);
// The same, collecting the body as a poll does (at most kMaxPollReplyBytes).
std::string ReadReplyBody(const ReceiveBytes& receive);
// A sink that collects a poll's body, refused as soon as it passes the limit.
BodySink BoundedText(std::string& text);

// Reads the proxy's answer to CONNECT up to the end of its head, taking not a
// byte more (what follows belongs to the tunnel); a status outside 200 to 299
// throws HttpError with the status line.
void ReadConnectReply(const ReceiveBytes& receive);

}  // namespace vellamont
