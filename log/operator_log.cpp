// The operator's log file: append, roll over at the size limit, never throw.
#include "log/operator_log.h"

#include <cstdio>
#include <mutex>

#include "common/cp1250.h"
#include "platform/files.h"

namespace vellamont {

namespace {

std::mutex gLogLock;
std::string gLogFolder;  // under gLogLock

// The log file open for appending, after a roll-over when the line would
// take it past the limit; nullptr when it cannot be opened or created.
std::unique_ptr<FileStream> OpenForLine(const std::string& folder, size_t lineBytes) {
    const std::string path = folder + kPathDelimiter + kLogFileName;
    if (!DirectoryExists(folder) && !MakeDirectory(folder)) return nullptr;
    if (FileExists(path)) {
        auto file = FileStream::Open(path, FileAccess::ReadWrite, FileShare::Read);
        const uint64_t size = file->Size();
        if (size == 0 || size + lineBytes <= kLogLimitBytes) {
            file->Seek(size);
            return file;
        }
        file.reset();
        const std::string previous = folder + kPathDelimiter + kPreviousLogFileName;
        RemoveFile(previous);
        // When the old log cannot be moved aside it is started again: the
        // limit holds either way.
        RenameNoReplace(path, previous);
    }
    return FileStream::Create(path, FileShare::Read);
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
        if (auto file = OpenForLine(gLogFolder, text.size())) file->Write(text.data(), text.size());
    } catch (...) {
        // The line is lost; the poll or backup that logged it goes on.
    }
}

}  // namespace vellamont
