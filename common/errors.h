// Failure kinds raised by the platform layers and parsers; each carries the
// message text that a poll or backup stores unchanged as its last error.
#pragma once

#include <stdexcept>
#include <string>

namespace vellamont {

// Base of every failure that an operation catches and turns into a message
// (registry, HTTP, streams, gzip reader, archive writer). Anything else is a
// programming fault and is not stored as the last error.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const std::string& message) : std::runtime_error(message) {}
};

// Registry failures ("Invalid data type for '%s'" and the like).
class RegistryError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// Stream and file failures ("Stream write error", "Cannot create file ...").
class StreamError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

}  // namespace vellamont
