// The operator's log: one line per event (start, end, backups, retries, poll
// state changes) in a UTF-8 text file the operator can read, kept small.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace vellamont {

inline constexpr char kLogFileName[] = "Vellamont.log";
// The log before the last roll-over.
inline constexpr char kPreviousLogFileName[] = "Vellamont.1.log";
// A line that would take the log past this size first moves it to
// kPreviousLogFileName (replacing the one there) and starts a new one.
inline constexpr uint64_t kLogLimitBytes = 1024 * 1024;

// The folder the log is written to, created (one level) at the first line
// when missing; empty: nothing is logged. Set at start, before any thread
// logs.
void SetLogFolder(const std::string& folder);

// Appends "yyyy-mm-dd hh:nn:ss <line>" in local time; line is Windows-1250
// text, written as UTF-8, its line breaks turned into spaces so that one event
// stays one line. Any thread. A log that cannot be written loses the line and
// nothing else happens: it never throws. Callers never pass a password, a
// digest or a reminder text.
void LogEvent(const std::string& line);

// "yyyy-mm-dd hh:nn:ss".
std::string LogStamp(const LocalDateTime& when);

}  // namespace vellamont
