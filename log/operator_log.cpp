// The operator's log file: append, roll over at the size limit, never throw.
#include "log/operator_log.h"

#include <chrono>
#include <cstdio>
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

std::mutex gLogLock;
std::string gLogFolder;  // under gLogLock
std::string gPending;    // lines not yet written, under gLogLock

std::unique_ptr<AppendFile> OpenForAppend(const std::string& path) {
    for (int attempt = 0;; ++attempt) {
        AppendFile::OpenError error = AppendFile::OpenError::None;
        if (auto file = AppendFile::Open(path, error)) return file;
        if (error != AppendFile::OpenError::Busy || attempt + 1 >= kBusyTries) return nullptr;
        std::this_thread::sleep_for(kBusyPause);
    }
}

// This process's turn on the log among all processes of the user. nullptr
// with `busy` false when the lock file cannot be made at all (a folder we
// may append to but not create files in): then the log is written without
// turns, as best it can be.
std::unique_ptr<FileLock> TakeTurn(const std::string& folder, bool& busy) {
    const std::string path = folder + kPathDelimiter + kLogLockFileName;
    const auto giveUp = std::chrono::steady_clock::now() + kTurnWait;
    for (;;) {
        FileLock::TryError error = FileLock::TryError::None;
        if (auto lock = FileLock::TryTake(path, error)) return lock;
        busy = error == FileLock::TryError::Busy;
        if (!busy || std::chrono::steady_clock::now() >= giveUp) return nullptr;
        std::this_thread::sleep_for(kTurnPause);
    }
}

// The log file open for appending, after a roll-over when `bytes` more would
// take it past the limit; nullptr when it cannot be opened or created. Called
// in this process's turn, so no other process rolls the log over between the
// size read here and the move.
std::unique_ptr<AppendFile> OpenForLines(const std::string& folder, size_t bytes) {
    const std::string path = folder + kPathDelimiter + kLogFileName;
    auto file = OpenForAppend(path);
    if (!file) return nullptr;
    const uint64_t size = file->Size();
    if (size == 0 || size + bytes <= kLogLimitBytes) return file;
    // The old generation is replaced only by the move itself. Our handle
    // shares delete access, so it does not stand in the way; after the move
    // it points at the previous log, and the new log is opened by name.
    if (!RenameReplacing(path, folder + kPathDelimiter + kPreviousLogFileName)) return file;
    file.reset();
    return OpenForAppend(path);
}

// Keeps lines that could not be written, the newest kLogPendingLimitBytes.
void KeepPending(std::string lines) {
    if (lines.size() > kLogPendingLimitBytes) {
        const size_t from = lines.find("\r\n", lines.size() - kLogPendingLimitBytes);
        lines.erase(0, from == std::string::npos ? lines.size() : from + 2);
    }
    gPending = std::move(lines);
}

}  // namespace

std::string LogStamp(const LocalDateTime& when) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", when.year % 10000, when.month % 100,
                  when.day % 100, when.hour % 100, when.minute % 100, when.second % 100);
    return stamp;
}

void SetLogFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(gLogLock);
    gLogFolder = folder;
    gPending.clear();
}

void LogEvent(const std::string& line) {
    try {
        std::string text = LogStamp(LocalNow()) + ' ' + line;
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        text = Cp1250ToUtf8(text);
        // CR LF: the log is read with Windows' own editors.
        text += "\r\n";
        std::lock_guard<std::mutex> lock(gLogLock);
        if (gLogFolder.empty()) return;
        std::string lines = gPending + text;
        gPending.clear();
        try {
            if (!DirectoryExists(gLogFolder) && !MakeDirectory(gLogFolder)) {
                KeepPending(std::move(lines));
                return;
            }
            bool busy = false;
            const auto turn = TakeTurn(gLogFolder, busy);
            if (!turn && busy) {
                KeepPending(std::move(lines));
                return;
            }
            auto file = OpenForLines(gLogFolder, lines.size());
            if (!file) {
                KeepPending(std::move(lines));
                return;
            }
            // One append: the lines land whole, after any other writer's.
            file->Append(lines.data(), lines.size());
        } catch (...) {
            KeepPending(std::move(lines));
        }
    } catch (...) {
        // Out of memory: the line is lost; the poll or backup that logged it
        // goes on.
    }
}

}  // namespace vellamont
