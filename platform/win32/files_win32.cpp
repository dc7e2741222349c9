// Files and folders over the Win32 "W" functions; names are the program's
// Windows-1250 text, converted with the explicit code page at each call.
#include "platform/files.h"

#include <windows.h>

#include <cctype>
#include <mutex>
#include <new>

#include "common/errors.h"
#include "platform/win32/system_function.h"
#include "platform/win32/wide_text.h"

namespace vellamont {

const char kPathDelimiter = '\\';

// An open file's handle, closed with the object that holds it (for a lock
// file, closing releases the lock).
struct OpenFileHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    OpenFileHandle() = default;
    OpenFileHandle(const OpenFileHandle&) = delete;
    OpenFileHandle& operator=(const OpenFileHandle&) = delete;
    ~OpenFileHandle() { Reset(); }
    void Reset(HANDLE other = INVALID_HANDLE_VALUE) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = other;
    }
};

struct FileStream::Handle : OpenFileHandle {};
struct AppendFile::Handle : OpenFileHandle {};
struct FileLock::Handle : OpenFileHandle {};

namespace {

std::string SystemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = n && text ? std::wstring(text, n) : std::wstring();
    if (text) LocalFree(text);
    // The system ends its texts with a period and a line break; the messages
    // that quote them add their own punctuation.
    while (!wide.empty() && (wide.back() <= L' ' || wide.back() == L'.')) wide.pop_back();
    if (wide.empty()) return "System error " + std::to_string(code);
    return WideToCp1250(wide);
}

DWORD ShareMode(FileShare share) {
    switch (share) {
        case FileShare::None: return 0;
        case FileShare::Read: return FILE_SHARE_READ;
        case FileShare::ReadWrite: return FILE_SHARE_READ | FILE_SHARE_WRITE;
        case FileShare::ReadDelete: return FILE_SHARE_READ | FILE_SHARE_DELETE;
    }
    return 0;
}

// A path for the W file functions. A full path of MAX_PATH characters or more
// (a 250-character backup folder plus an archive name is 268) only works with
// the "\\?\" prefix, which also turns off the "/" translation, so the
// delimiters are made backslashes first.
std::wstring SystemPath(const std::string& path) {
    std::wstring wide = Cp1250ToWide(path);
    if (wide.size() < MAX_PATH) return wide;
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    if (wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
    if (wide.size() > 2 && wide[0] == L'\\' && wide[1] == L'\\' && wide[2] != L'?' && wide[2] != L'.')
        return L"\\\\?\\UNC\\" + wide.substr(2);
    return wide;
}

std::wstring JoinWide(const std::string& folder, const std::string& name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != ':') path += '\\';
    return SystemPath(path + name);
}

void SeekHandle(HANDLE h, uint64_t position) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN)) throw StreamError(SystemErrorText(GetLastError()));
}

}  // namespace

FileStream::FileStream(std::string path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

FileStream::~FileStream() = default;

std::unique_ptr<FileStream> FileStream::Create(const std::string& path, FileShare share) {
    auto handle = std::make_unique<Handle>();
    handle->h = CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, ShareMode(share), nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle->h == INVALID_HANDLE_VALUE)
        throw StreamError("Cannot create file \"" + path + "\". " + SystemErrorText(GetLastError()));
    return std::unique_ptr<FileStream>(new FileStream(path, std::move(handle)));
}

std::unique_ptr<FileStream> FileStream::Open(const std::string& path, FileAccess access, FileShare share) {
    auto handle = std::make_unique<Handle>();
    const DWORD rights = access == FileAccess::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    handle->h = CreateFileW(SystemPath(path).c_str(), rights, ShareMode(share), nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle->h == INVALID_HANDLE_VALUE)
        throw StreamError("Cannot open file \"" + path + "\". " + SystemErrorText(GetLastError()));
    return std::unique_ptr<FileStream>(new FileStream(path, std::move(handle)));
}

size_t FileStream::Read(void* buffer, size_t count) {
    SeekHandle(handle_->h, position_);
    auto* out = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    while (total < count) {
        const size_t left = count - total;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD got = 0;
        if (!ReadFile(handle_->h, out + total, chunk, &got, nullptr))
            throw StreamError(SystemErrorText(GetLastError()));
        if (got == 0) break;
        total += got;
        position_ += got;
    }
    return total;
}

void FileStream::Write(const void* buffer, size_t count) {
    if (count == 0) return;
    SeekHandle(handle_->h, position_);
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD put = 0;
        if (!WriteFile(handle_->h, in, chunk, &put, nullptr) || put != chunk)
            throw StreamError("Stream write error");
        in += put;
        count -= put;
        position_ += put;
    }
}

uint64_t FileStream::Size() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_->h, &size)) throw StreamError(SystemErrorText(GetLastError()));
    return static_cast<uint64_t>(size.QuadPart);
}

void FileStream::SetSize(uint64_t size) {
    SeekHandle(handle_->h, size);
    if (!SetEndOfFile(handle_->h)) throw StreamError(SystemErrorText(GetLastError()));
}

void FileStream::Flush() {
    if (!FlushFileBuffers(handle_->h)) throw StreamError(SystemErrorText(GetLastError()));
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirectory(const std::string& path) {
    return CreateDirectoryW(SystemPath(path).c_str(), nullptr) != 0 || DirectoryExists(path);
}

bool RemoveFile(const std::string& path) { return DeleteFileW(SystemPath(path).c_str()) != 0; }

bool RenameNoReplace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes it fail.
    return MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    return MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

namespace {

// An open another opener's sharing or lock refused, which may pass in a moment.
bool RefusedForSharing(DWORD code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }

}  // namespace

AppendFile::AppendFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

AppendFile::~AppendFile() = default;

std::unique_ptr<AppendFile> AppendFile::Open(const std::string& path, OpenError& error) {
    auto handle = std::make_unique<Handle>();
    // Append data without write data: every write goes to the end of the
    // file as it is at that moment, in one step. Read data only so that the
    // handle can take the appenders' lock (LockFileEx asks for it).
    handle->h = CreateFileW(SystemPath(path).c_str(),
                            FILE_READ_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle->h == INVALID_HANDLE_VALUE) {
        error = RefusedForSharing(GetLastError()) ? OpenError::Busy : OpenError::Failed;
        return nullptr;
    }
    error = OpenError::None;
    return std::unique_ptr<AppendFile>(new AppendFile(std::move(handle)));
}

uint64_t AppendFile::Size() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_->h, &size)) throw StreamError(SystemErrorText(GetLastError()));
    return static_cast<uint64_t>(size.QuadPart);
}

void AppendFile::Append(const void* buffer, size_t count) {
    if (count == 0) return;
    if (count > 0x40000000u) throw StreamError("Stream write error");
    // Appenders of other processes take turns on one byte far past any
    // content: an append-only write is atomic on NTFS, but not on every file
    // system or redirector (nor under wine), and two at once could land on
    // the same end. The system frees the lock with the handle, also when a
    // process dies holding it; readers never take it.
    OVERLAPPED turn{};
    turn.Offset = 0xFFFFFFF0u;
    turn.OffsetHigh = 0x7FFFFFFFu;
    const bool locked = LockFileEx(handle_->h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
    DWORD put = 0;
    const bool written = WriteFile(handle_->h, buffer, static_cast<DWORD>(count), &put, nullptr) && put == count;
    if (locked) UnlockFileEx(handle_->h, 0, 1, 0, &turn);
    if (!written) throw StreamError("Stream write error");
}

FileLock::FileLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

FileLock::~FileLock() = default;

std::unique_ptr<FileLock> FileLock::TryTake(const std::string& path, TryError& error) {
    auto handle = std::make_unique<Handle>();
    // Every sharing mode: the lock is the byte range, not the open.
    handle->h = CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle->h == INVALID_HANDLE_VALUE) {
        error = RefusedForSharing(GetLastError()) ? TryError::Busy : TryError::Failed;
        return nullptr;
    }
    OVERLAPPED whole{};
    if (!LockFileEx(handle->h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        const DWORD code = GetLastError();
        error = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? TryError::Busy : TryError::Failed;
        return nullptr;
    }
    error = TryError::None;
    return std::unique_ptr<FileLock>(new FileLock(std::move(handle)));
}

std::vector<DirectoryEntry> ListDirectory(const std::string& folder, const std::string& pattern) {
    return SearchDirectory(folder, pattern).entries;
}

DirectorySearch SearchDirectory(const std::string& folder, const std::string& pattern) {
    DirectorySearch search;
    WIN32_FIND_DATAW found;
    HANDLE handle = FindFirstFileW(JoinWide(folder, pattern).c_str(), &found);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // Nothing matched in a folder that is there (a drive's root has no
        // "." entry to match "*"); any other refusal is the folder's.
        search.searched = (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) && DirectoryExists(folder);
        if (!search.searched) search.error = SystemErrorText(code);
        return search;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        search.entries.push_back(DirectoryEntry{WideToCp1250(name), found.dwFileAttributes,
                                                (static_cast<uint64_t>(found.nFileSizeHigh) << 32) |
                                                    found.nFileSizeLow});
    } while (FindNextFileW(handle, &found));
    // A share that goes away in the middle ends the search early.
    const DWORD code = GetLastError();
    FindClose(handle);
    search.searched = code == ERROR_NO_MORE_FILES;
    if (!search.searched) search.error = SystemErrorText(code);
    return search;
}

bool IsRemovableDrive(const std::string& path) {
    if (IsDeclaredRemovable(path)) return true;
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return false;
    const wchar_t root[] = {static_cast<wchar_t>(path[0]), L':', L'\\', L'\0'};
    return GetDriveTypeW(root) == DRIVE_REMOVABLE;
}

namespace {

// A drive letter's kind from GetDriveTypeW; a letter no drive answers to may
// still be a mapped share that is not connected yet (at logon, before the
// network), which only the remembered connections know. WNetGetConnectionW
// lives in mpr.dll, which the program does not import: it is looked up here
// only when needed.
DriveKind LetterDriveKind(wchar_t letter) {
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    switch (GetDriveTypeW(root)) {
        case DRIVE_FIXED:
        case DRIVE_RAMDISK: return DriveKind::Fixed;
        case DRIVE_REMOVABLE:
        case DRIVE_CDROM: return DriveKind::Removable;
        case DRIVE_REMOTE: return DriveKind::Network;
        case DRIVE_NO_ROOT_DIR: break;
        default: return DriveKind::Unknown;
    }
    using GetConnection = DWORD(WINAPI*)(LPCWSTR, LPWSTR, LPDWORD);
    if (const auto getConnection = SystemFunction<GetConnection>(L"mpr.dll", "WNetGetConnectionW")) {
        const wchar_t device[] = {letter, L':', L'\0'};
        wchar_t remote[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        const DWORD result = getConnection(device, remote, &size);
        if (result == NO_ERROR || result == ERROR_CONNECTION_UNAVAIL || result == ERROR_MORE_DATA)
            return DriveKind::Network;
    }
    return DriveKind::Absent;
}

}  // namespace

DriveKind DriveKindOf(const std::string& path) {
    DriveKind declared = DriveKind::Fixed;
    if (DeclaredDriveKind(path, declared)) return declared;
    if (IsUncPath(path)) return DriveKind::Network;
    std::string local = path;
    if (local.compare(0, 4, "\\\\?\\") == 0) local = local.substr(4);
    if (local.size() < 2 || local[1] != ':' || !std::isalpha(static_cast<unsigned char>(local[0])))
        return DriveKind::Unknown;
    return LetterDriveKind(static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(local[0]))));
}

std::string TempFolder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH + 1) return std::string();
    return WideToCp1250(std::wstring(buffer, n));
}

std::string CreateScratchFile(const std::string& folder, const std::string& prefix) {
    wchar_t buffer[MAX_PATH + 1];
    if (!GetTempFileNameW(Cp1250ToWide(folder).c_str(), Cp1250ToWide(prefix).c_str(), 0, buffer))
        throw StreamError(SystemErrorText(GetLastError()));
    // Wine's GetTempFileNameW gives a name even when the system refused to
    // make the file (a folder that cannot be written): the file must be there.
    const DWORD refusal = GetLastError();
    if (GetFileAttributesW(buffer) == INVALID_FILE_ATTRIBUTES)
        throw StreamError(SystemErrorText(refusal != ERROR_SUCCESS ? refusal : ERROR_ACCESS_DENIED));
    return WideToCp1250(buffer);
}

std::string CurrentDirectory() {
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return std::string();
    std::wstring buffer(n, L'\0');
    const DWORD got = GetCurrentDirectoryW(n, &buffer[0]);
    buffer.resize(got);
    return WideToCp1250(buffer);
}

namespace {

constexpr size_t kUncachedChunk = 1 << 20;

// FILE_STORAGE_INFO (Windows 8 and later), declared here since the headers
// aimed at Windows XP leave it out; FileStorageInfo is class 16.
struct StorageInfo {
    ULONG LogicalBytesPerSector;
    ULONG PhysicalBytesPerSectorForAtomicity;
    ULONG PhysicalBytesPerSectorForPerformance;
    ULONG FileSystemEffectivePhysicalBytesPerSectorForAtomicity;
    ULONG Flags;
    ULONG ByteOffsetForSectorAlignment;
    ULONG ByteOffsetForPartitionAlignment;
};
constexpr int kFileStorageInfoClass = 16;
using GetFileInformationByHandleExFunction = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);

// The sector sizes the system reports for the file (Windows 8 and later) and
// for its volume (every version; a share's as its server reports it).
// GetFileInformationByHandleEx is looked up: Windows XP lacks it, Vista and 7
// have it without this class.
std::vector<uint32_t> SectorSizes(HANDLE file, const std::wstring& path) {
    std::vector<uint32_t> sizes;
    static const auto getInfo =
        SystemFunction<GetFileInformationByHandleExFunction>(L"kernel32.dll", "GetFileInformationByHandleEx");
    StorageInfo storage{};
    if (getInfo && getInfo(file, kFileStorageInfoClass, &storage, sizeof storage)) {
        sizes.push_back(storage.LogicalBytesPerSector);
        sizes.push_back(storage.PhysicalBytesPerSectorForPerformance);
        sizes.push_back(storage.FileSystemEffectivePhysicalBytesPerSectorForAtomicity);
    }
    wchar_t root[MAX_PATH + 1] = {};
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (GetVolumePathNameW(path.c_str(), root, MAX_PATH) &&
        GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        sizes.push_back(bytesPerSector);
    return sizes;
}

struct VirtualBuffer {
    void* data;
    // VirtualAlloc's memory starts on the allocation granularity (64 KiB),
    // aligned for every sector size UncachedReadAlignment allows.
    explicit VirtualBuffer(size_t size) : data(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {
        if (data == nullptr) throw std::bad_alloc();
    }
    ~VirtualBuffer() { VirtualFree(data, 0, MEM_RELEASE); }
};

HANDLE OpenForReadBack(const std::wstring& path, DWORD flags) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | flags, nullptr);
}

}  // namespace

ReadBackSource ReadFromStorage(const std::string& path, const std::function<bool(const uint8_t*, size_t)>& take) {
    const std::wstring wide = SystemPath(path);
    FileStream::Handle handle;
    handle.h = OpenForReadBack(wide, FILE_FLAG_NO_BUFFERING);
    bool uncached = handle.h != INVALID_HANDLE_VALUE;
    // A redirector or file system that refuses unbuffered access: the cache's
    // copy (after the writer's FlushFileBuffers) is all there is to read.
    if (!uncached) handle.h = OpenForReadBack(wide, 0);
    if (handle.h == INVALID_HANDLE_VALUE)
        throw StreamError("Cannot open file \"" + path + "\". " + SystemErrorText(GetLastError()));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle.h, &size)) throw StreamError(SystemErrorText(GetLastError()));
    const uint32_t alignment = UncachedReadAlignment(SectorSizes(handle.h, Cp1250ToWide(path)));
    VirtualBuffer buffer(kUncachedChunk);
    uint64_t done = 0;
    const uint64_t total = static_cast<uint64_t>(size.QuadPart);
    bool began = false;
    while (done < total) {
        const DWORD want = static_cast<DWORD>(UncachedReadLength(total - done, kUncachedChunk, alignment));
        DWORD got = 0;
        if (!ReadFile(handle.h, buffer.data, want, &got, nullptr)) {
            const DWORD error = GetLastError();
            // A sector size the system did not tell: read through the cache.
            if (uncached && !began && error == ERROR_INVALID_PARAMETER) {
                handle.Reset(OpenForReadBack(wide, 0));
                if (handle.h == INVALID_HANDLE_VALUE)
                    throw StreamError("Cannot open file \"" + path + "\". " + SystemErrorText(GetLastError()));
                uncached = false;
                continue;
            }
            throw StreamError(SystemErrorText(error));
        }
        if (got == 0) break;
        began = true;
        done += got;
        if (!take(static_cast<const uint8_t*>(buffer.data), got)) break;
        if (got < want) break;  // the end, inside the last sector
    }
    return uncached ? ReadBackSource::Storage : ReadBackSource::Cache;
}

std::string LastSystemErrorText() { return SystemErrorText(GetLastError()); }

}  // namespace vellamont
