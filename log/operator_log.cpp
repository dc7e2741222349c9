// The operator's log file: append, roll over at the size limit, never throw.
#include "log/operator_log.h"

#include <cstdio>
#include <mutex>

#include "platform/files.h"

namespace vellamont {

namespace {

// Unicode code points of the bytes 0x80 to 0xFF of code page 1250.
constexpr uint16_t kUpperHalf[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

std::mutex gLogLock;
std::string gLogFolder;  // under gLogLock

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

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

std::string Cp1250ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        AppendUtf8(out, byte < 0x80 ? byte : kUpperHalf[byte - 0x80]);
    }
    return out;
}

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
