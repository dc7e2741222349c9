// The gzip reader: unpacks the one gzip member of a backup reply (RFC 1952)
// with zlib's raw inflate and checks its trailer.
#pragma once

#include <string>

#include "common/errors.h"
#include "common/stream.h"

namespace vellamont {

// A zlib failure: carries zlib's result code and the message of that code.
class EZLibError : public PlatformError {
public:
    explicit EZLibError(int code);
    int ErrorCode() const { return code_; }

    // The message text of a zlib result code ("data error" for -3, ...).
    static std::string MessageFor(int code);

private:
    int code_;
};

// Raised by the gzip reader for a damaged member or an inflate failure.
class EZDecompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

struct GzipMemberInfo {
    std::string fileName;  // FNAME, empty if absent
    std::string comment;   // FCOMMENT, empty if absent
    double dateTime = 0;   // days since 30 December 1899; 0 when MTIME is 0
};

// Reads one member from input's current position and appends its data to
// output from output's current position. On success output stands at its end
// and input just after the member's trailer; anything after it is not read.
// After a header failure output is untouched; after an inflate failure it
// holds what was inflated before; after a trailer failure all inflated data.
GzipMemberInfo ReadGzipMember(Stream& input, Stream& output);

// ReadGzipMember without the header's name, comment and time.
void GunzipStream(Stream& input, Stream& output);

}  // namespace vellamont
