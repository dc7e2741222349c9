// The operator's log: one line per event (start, end, backups, retries, poll
// state changes) in a UTF-8 text file the operator can read, kept small.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace vellamont {

inline constexpr char kLogFileName[] = "Vellamont.log";
// The log before the last roll-over.
inline constexpr char kPreviousLogFileName[] = "Vellamont.1.log";
// A line that would take the log past this size first moves it to
// kPreviousLogFileName, replacing the one there in the same move, and starts
// a new one. When the move is refused (a viewer holds either file without
// delete sharing) nothing is deleted or cut: the line goes on the end of the
// log as it is, and the next line tries the move again.
inline constexpr uint64_t kLogLimitBytes = 1024 * 1024;
// Writers of every process of the user take turns on a lock held on this file
// beside the log, from the size check through the roll-over to the append:
// two processes deciding on a roll-over at once would otherwise move the
// new, small log over the generation the other has just made.
inline constexpr char kLogLockFileName[] = "Vellamont.log.lock";
// Lines kept in memory while the log cannot be opened at all (another
// program holds it without write sharing); they go first into the next line
// that can be written. Beyond this many bytes the oldest are dropped.
inline constexpr size_t kLogPendingLimitBytes = 64 * 1024;

// The folder the log is written to, created (one level) at the first line
// when missing; empty: nothing is logged. Set at start, before any thread
// logs.
void SetLogFolder(const std::string& folder);

// Appends "yyyy-mm-dd hh:nn:ss+hh:mm <line>" in local time with its offset; line is Windows-1250
// text, written as UTF-8, its line breaks turned into spaces so that one event
// stays one line. Any thread, and any number of processes of the same user:
// the file is opened for appending with every sharing allowed, each line is
// one append, and an open refused for sharing is tried again for a moment.
// A log that cannot be written keeps the line for the next one (up to
// kLogPendingLimitBytes) and nothing else happens: it never throws. Callers
// never pass a password, a digest or a reminder text.
void LogEvent(const std::string& line);

// Marks the calling thread as one that must never wait for another process
// (the window's thread): its LogEvent tries the log once and, when another
// process has its turn or the file is busy, leaves the lines to a writer
// thread of the log's own, which writes them, in order, as soon as it can.
void LogWithoutWaitingOnThisThread();

// Waits up to `wait` for lines left to the writer thread to be written (at
// the program's end, so that none is lost); false when some are still
// waiting then.
bool FlushLog(std::chrono::milliseconds wait);

// "yyyy-mm-dd hh:nn:ss".
std::string LogStamp(const LocalDateTime& when);

// The stamp that opens each line of the log: LogStamp with the UTC offset,
// ISO 8601's "+01:00", so that the hour repeated when summer time ends reads
// apart from its first run.
std::string LogLineStamp(const LocalDateTime& when);

}  // namespace vellamont
