// The operator's log file: append, roll over at the size limit, never throw.
#include "log/operator_log.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "common/cp1250.h"
#include "platform/files.h"

namespace vellamont {

namespace {

// An open refused for sharing (another process moving the log, or a program
// holding it for a moment) is tried again this often, this many times.
constexpr int kBusyTries = 25;
constexpr auto kBusyPause = std::chrono::milliseconds(20);
// Another process's turn on the log takes milliseconds; one that is still
// not over after this long is stuck (a network folder that hangs), and our
// lines wait in memory for the next one instead.
constexpr auto kTurnWait = std::chrono::seconds(10);
constexpr auto kTurnPause = std::chrono::milliseconds(2);

// The process's log state. Never destroyed: the writer thread may still
// wait on it while the process ends.
struct LogShared {
    // Memory only, never held over a file operation: a thread that must not
    // wait only ever waits for this.
    std::mutex queueLock;
    std::string folder;   // under queueLock
    std::string pending;  // lines not yet written, oldest first, under queueLock
    bool writerWanted = false;   // under queueLock
    bool writerStarted = false;  // under queueLock
    std::condition_variable writerWake;
    // One writer of this process at a time, held over the file operations.
    std::mutex writeLock;
};

LogShared& Shared() {
    static LogShared* const shared = new LogShared;
    return *shared;
}

// Set on threads that must never wait for another process (the window's).
thread_local bool tNeverWait = false;

// The writer thread tries lines kept from a thread that could not wait
// again this often while they stay unwritten.
constexpr auto kWriterRetryPause = std::chrono::seconds(1);

std::unique_ptr<AppendFile> OpenForAppend(const std::string& path, bool wait) {
    for (int attempt = 0;; ++attempt) {
        AppendFile::OpenError error = AppendFile::OpenError::None;
        if (auto file = AppendFile::Open(path, error)) return file;
        if (!wait || error != AppendFile::OpenError::Busy || attempt + 1 >= kBusyTries) return nullptr;
        std::this_thread::sleep_for(kBusyPause);
    }
}

// This process's turn on the log among all processes of the user. nullptr
// with `busy` false when the lock file cannot be made at all (a folder we
// may append to but not create files in): then the log is written without
// turns, as best it can be. Without `wait`, one try.
std::unique_ptr<FileLock> TakeTurn(const std::string& folder, bool wait, bool& busy) {
    const std::string path = folder + kPathDelimiter + kLogLockFileName;
    const auto giveUp = std::chrono::steady_clock::now() + kTurnWait;
    for (;;) {
        FileLock::TryError error = FileLock::TryError::None;
        if (auto lock = FileLock::TryTake(path, error)) return lock;
        busy = error == FileLock::TryError::Busy;
        if (!wait || !busy || std::chrono::steady_clock::now() >= giveUp) return nullptr;
        std::this_thread::sleep_for(kTurnPause);
    }
}

// The log file open for appending, after a roll-over when `bytes` more would
// take it past the limit; nullptr when it cannot be opened or created. Called
// in this process's turn, so no other process rolls the log over between the
// size read here and the move.
std::unique_ptr<AppendFile> OpenForLines(const std::string& folder, size_t bytes, bool wait) {
    const std::string path = folder + kPathDelimiter + kLogFileName;
    auto file = OpenForAppend(path, wait);
    if (!file) return nullptr;
    const uint64_t size = file->Size();
    if (size == 0 || size + bytes <= kLogLimitBytes) return file;
    // The old generation is replaced only by the move itself. Our handle
    // shares delete access, so it does not stand in the way; after the move
    // it points at the previous log, and the new log is opened by name.
    if (!RenameReplacing(path, folder + kPathDelimiter + kPreviousLogFileName)) return file;
    file.reset();
    return OpenForAppend(path, wait);
}

// Appends `lines` to the log in `folder` in one write; false when they could
// not be written (the caller keeps them). Called with writeLock held.
bool WriteLines(const std::string& folder, const std::string& lines, bool wait) {
    try {
        if (!DirectoryExists(folder) && !MakeDirectory(folder)) return false;
        bool busy = false;
        const auto turn = TakeTurn(folder, wait, busy);
        if (!turn && busy) return false;
        auto file = OpenForLines(folder, lines.size(), wait);
        if (!file) return false;
        // One append: the lines land whole, after any other writer's.
        file->Append(lines.data(), lines.size());
        return true;
    } catch (...) {
        return false;
    }
}

// Keeps the newest kLogPendingLimitBytes of `lines`. Called with queueLock held.
void KeepPending(std::string lines) {
    if (lines.size() > kLogPendingLimitBytes) {
        const size_t from = lines.find("\r\n", lines.size() - kLogPendingLimitBytes);
        lines.erase(0, from == std::string::npos ? lines.size() : from + 2);
    }
    Shared().pending = std::move(lines);
}

// Writes every pending line, in order; false when some are still pending
// (kept at the front of the queue, before lines logged meanwhile). Called
// with writeLock held.
bool WritePending(bool wait) {
    LogShared& shared = Shared();
    for (;;) {
        std::string folder;
        std::string lines;
        {
            std::lock_guard<std::mutex> queue(shared.queueLock);
            if (shared.pending.empty() || shared.folder.empty()) return true;
            lines.swap(shared.pending);
            folder = shared.folder;
        }
        if (WriteLines(folder, lines, wait)) continue;
        std::lock_guard<std::mutex> queue(shared.queueLock);
        // The folder changed meanwhile: what was meant for the old one goes.
        if (shared.folder == folder) KeepPending(lines + shared.pending);
        return false;
    }
}

// The writer thread: writes the lines that a thread which could not wait
// left pending, waiting for the other processes' turns itself, and tries
// again while any stay unwritten.
void WriterThread() {
    LogShared& shared = Shared();
    for (;;) {
        {
            std::unique_lock<std::mutex> queue(shared.queueLock);
            shared.writerWake.wait_for(queue, kWriterRetryPause, [&] { return shared.writerWanted; });
            if (shared.pending.empty()) {
                shared.writerWanted = false;
                continue;
            }
        }
        std::lock_guard<std::mutex> writer(shared.writeLock);
        const bool written = WritePending(true);
        std::lock_guard<std::mutex> queue(shared.queueLock);
        // Lines still pending are tried again after the pause.
        if (written && shared.pending.empty()) shared.writerWanted = false;
    }
}

// Hands the pending lines to the writer thread, started at the first need.
void WakeWriter() {
    LogShared& shared = Shared();
    std::lock_guard<std::mutex> queue(shared.queueLock);
    shared.writerWanted = true;
    if (!shared.writerStarted) {
        try {
            std::thread(WriterThread).detach();
            shared.writerStarted = true;
        } catch (...) {
            // No thread to be had: the lines wait for the next line logged.
        }
    }
    shared.writerWake.notify_one();
}

}  // namespace

std::string LogStamp(const LocalDateTime& when) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", when.year % 10000, when.month % 100,
                  when.day % 100, when.hour % 100, when.minute % 100, when.second % 100);
    return stamp;
}

std::string LogLineStamp(const LocalDateTime& when) {
    const int offset = when.utcOffsetMinutes;
    const int size = offset < 0 ? -offset : offset;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', size / 60 % 100, size % 60);
    return LogStamp(when) + zone;
}

void SetLogFolder(const std::string& folder) {
    LogShared& shared = Shared();
    std::lock_guard<std::mutex> queue(shared.queueLock);
    shared.folder = folder;
    shared.pending.clear();
}

void LogWithoutWaitingOnThisThread() {
    tNeverWait = true;
}

bool FlushLog(std::chrono::milliseconds wait) {
    LogShared& shared = Shared();
    const auto giveUp = std::chrono::steady_clock::now() + wait;
    for (;;) {
        {
            std::lock_guard<std::mutex> queue(shared.queueLock);
            if (shared.pending.empty() || shared.folder.empty()) return true;
        }
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        WakeWriter();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void LogEvent(const std::string& line) {
    try {
        std::string text = LogLineStamp(LocalNow()) + ' ' + line;
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        text = Cp1250ToUtf8(text);
        // CR LF: the log is read with Windows' own editors.
        text += "\r\n";
        LogShared& shared = Shared();
        {
            std::lock_guard<std::mutex> queue(shared.queueLock);
            if (shared.folder.empty()) return;
            KeepPending(shared.pending + text);
        }
        if (tNeverWait) {
            // One try, without waiting for anything: another thread writing,
            // another process's turn or a busy file leaves the lines to the
            // writer thread.
            std::unique_lock<std::mutex> writer(shared.writeLock, std::try_to_lock);
            if (writer.owns_lock() && WritePending(false)) return;
            if (writer.owns_lock()) writer.unlock();
            WakeWriter();
            return;
        }
        std::lock_guard<std::mutex> writer(shared.writeLock);
        // A log that cannot be written keeps the lines for the next one.
        WritePending(true);
    } catch (...) {
        // Out of memory: the line is lost; the poll or backup that logged it
        // goes on.
    }
}

}  // namespace vellamont
