// Our blocking HTTP/1.0 client for the two service requests over a plain or a
// TLS connection, direct or through an optional proxy. The request builder is
// service/http_request.h, the reply reader service/http_reply.h.
//
// PostServiceForm is also what the backup run uses: take one access from its
// settings snapshot, build BackupForm(access), hold the exchange guard
// (service/exchange_guard.h) and call
// PostServiceForm(access, "/db_zaloha.php", form, stream); the reply body is
// written into the stream piece by piece as it arrives, from the stream's
// position on. A reply's content codings (gzip, deflate) are undone on the
// way, as far as what the caller expects allows (ExpectedBody): a poll sees
// what is inside them, a backup the gzip member. Every failure is an
// HttpError, a ConnectionError (service/failure_wording.h) or a
// SecureChannelError (service/tls_wording.h), all OperationError kinds whose
// what() is the message to store.
#pragma once

#include <string>

#include "common/errors.h"
#include "common/stream.h"
#include "service/http_reply.h"
#include "service/http_request.h"
#include "service/service_access.h"

namespace vellamont {

inline constexpr char kReplyTookTooLong[] = "The reply took too long.";

// How long a connection attempt, and a wait for the next reply bytes, may
// take; and how long a poll may take in all (connect, TLS handshake, send and
// reply), so that a server trickling a byte now and then cannot hold the
// exchange guard. A backup has no overall limit: it may run as long as its
// bytes keep coming.
inline constexpr int kDefaultConnectTimeoutMs = 20000;
inline constexpr int kDefaultReadTimeoutMs = 60000;
inline constexpr int kDefaultPollDeadlineMs = 120000;
// Changes the time-outs for the exchanges that start afterwards (tests use
// short ones); any thread.
void SetExchangeTimeouts(int connectTimeoutMs, int readTimeoutMs, int pollDeadlineMs = kDefaultPollDeadlineMs);

// One exchange with access.ServiceUrl + suffix, through the proxy the same
// access names; returns the reply body, one character per byte. A poll: the
// body is bounded and the whole exchange ends at the poll deadline. The form
// should come from the same access.
std::string PostServiceForm(const ServiceAccess& access, const std::string& suffix, const ServiceForm& form);
// The same, writing the reply body into the stream from its position on as it
// arrives; neither size nor overall time is limited (a backup, whose body is
// one gzip member unless told otherwise).
void PostServiceForm(const ServiceAccess& access, const std::string& suffix, const ServiceForm& form, Stream& stream,
                     ExpectedBody expected = ExpectedBody::GzipMember);
// The same, handing the body to the sink as it arrives; the exchange ends,
// with success, as soon as the sink says it has enough (a backup that has
// its whole dump does not read what a server sends after it).
void PostServiceForm(const ServiceAccess& access, const std::string& suffix, const ServiceForm& form,
                     const BodySink& sink, ExpectedBody expected = ExpectedBody::GzipMember);

}  // namespace vellamont
