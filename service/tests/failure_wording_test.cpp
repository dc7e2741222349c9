// The words of the exchange's lower failures: each kind the sockets report,
// with its number, in the client's English socket messages; the content codings'
// failures in the program's.
#include <gtest/gtest.h>

#include <string>

#include "service/failure_wording.h"

namespace vellamont {
namespace {

TEST(SocketWording, EveryKindSaysItsNumberAndDescription) {
    struct Case {
        SocketError failure;
        std::string message;
    };
    const Case cases[] = {
        {SocketError(kWsaConnectionRefused), "Socket Error # 10061\r\nConnection refused."},
        {SocketError(10054), "Socket Error # 10054\r\nConnection reset by peer."},
        {SocketError(kWsaConnectionTimedOut), "Socket Error # 10060\r\nConnection timed out."},
        {SocketError(kWsaHostNotFound), "Socket Error # 11001\r\nHost not found."},
        {SocketError(11004), "Socket Error # 11004\r\nValid name, no data record of requested type."},
        {SocketError(10004), "Socket Error # 10004\r\nInterrupted system call."},
        // A number outside the table still says its number.
        {SocketError(10100), "Socket Error # 10100\r\nUnknown socket error."},
        {SocketError(0), "Socket Error # 0\r\nUnknown socket error."},
        // A native error without a Windows counterpart keeps the system's own
        // number and description.
        {SocketError(SocketFailure::SystemNumber, 5, "Input/output error"), "Socket Error # 5\r\nInput/output error"},
        // A read that waited too long carries 10060 but says so in its own words.
        {SocketError(SocketFailure::ReadTimedOut, kWsaConnectionTimedOut), "Read timed out."},
    };
    for (const Case& c : cases) EXPECT_EQ(SocketErrorMessage(c.failure), c.message) << c.failure.what();
}

TEST(ContentCodingWording, EachKindNamesTheCodingAndDetail) {
    struct Case {
        ContentCodingError failure;
        std::string message;
    };
    const Case cases[] = {
        {ContentCodingError(ContentCodingError::Kind::Unsupported, "br", ""),
         "Server poslal odpov\xEC\xEF v nepodporovan\xE9m k\xF3" "dov\xE1n\xED br."},
        // The detail of an unsupported coding is not shown.
        {ContentCodingError(ContentCodingError::Kind::Unsupported, "x-custom", "too many layers"),
         "Server poslal odpov\xEC\xEF v nepodporovan\xE9m k\xF3" "dov\xE1n\xED x-custom."},
        {ContentCodingError(ContentCodingError::Kind::Damaged, "gzip", "data error"),
         "Odpov\xEC\xEF serveru v k\xF3" "dov\xE1n\xED gzip je po\x9Akozen\xE1 (data error)."},
        // A coding holding "%s" is not filled again.
        {ContentCodingError(ContentCodingError::Kind::Damaged, "a%sb", "buffer error"),
         "Odpov\xEC\xEF serveru v k\xF3" "dov\xE1n\xED a%sb je po\x9Akozen\xE1 (buffer error)."},
    };
    for (const Case& c : cases) EXPECT_EQ(ContentCodingMessage(c.failure), c.message) << c.failure.what();
}

}  // namespace
}  // namespace vellamont
