// The program's entry: a named mutex tells whether Vellamont runs already; a
// later start hands its request to the running one and ends. The first
// instance finds its folders, starts the log, loads the settings and the
// backup operator, and then runs the tray form. The installation's per-user
// command ends before any of that.
#include "app/program_entry_win32.h"

#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/program_start.h"
#include "app/tray_form_win32.h"
#include "backup/automatic_backup.h"
#include "backup/backup_run.h"
#include "common/errors.h"
#include "log/operator_log.h"
#include "platform/win32/owned_handle.h"
#include "platform/win32/wide_text.h"
#include "resources/texts.h"
#include "settings/auto_start_once.h"
#include "settings/default_backup_folder.h"
#include "settings/settings_store.h"
#include "version.h"

namespace vellamont {

namespace {

std::vector<std::wstring> CommandLineArguments() {
    std::vector<std::wstring> args;
    int argc = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        LocalFree(argv);
    }
    return args;
}

// The whole wait of an "Exit" start for the running program.
constexpr DWORD kExitWaitMs = 10000;
// How long the end waits for log lines still held by the log's writer
// thread: well inside what a start with "Exit" waits for the process.
constexpr std::chrono::milliseconds kLogFlushAtEnd{5000};

// The process of the running program's main window, opened to wait on; null
// when its window is not there (yet) or the process cannot be opened.
HANDLE OpenRunningInstance() {
    HWND form = FindWindowW(kFormClass, nullptr);
    if (form == nullptr) return nullptr;
    DWORD processId = 0;
    GetWindowThreadProcessId(form, &processId);
    if (processId == 0 || processId == GetCurrentProcessId()) return nullptr;
    return OpenProcess(SYNCHRONIZE, FALSE, processId);
}

void SetExeDirFromModule() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return;
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    SetExeDir(WideToCp1250(slash == std::wstring::npos ? std::wstring() : path.substr(0, slash)));
}

// The program's folder in the user's local application data
// (%LOCALAPPDATA%\Vellamont), which stays on this computer: it neither roams
// with the profile nor is redirected to a share. Empty when the system does
// not tell.
std::string LocalProgramFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK)
        return std::string();
    return WideToCp1250(folder) + "\\Vellamont";
}

// The operator's log goes there.
void StartLog(const std::string& localFolder) {
    if (!localFolder.empty()) SetLogFolder(localFolder);
}

// Where backups go without a choice of the user's when the installation names
// no folder and the program's own cannot be written (Program Files): the
// archives beside the log, in the same local folder, made at the first backup.
void StartDefaultBackupFolder(const std::string& localFolder) {
    LoadDefaultBackupFolder(localFolder.empty() ? std::string() : localFolder + "\\" + kTxtProfileBackupFolder);
}

#ifdef VELLAMONT_TEST_SEAMS
// The test build's end-to-end tests shorten the retries of a failed automatic
// backup: this environment variable holds the three delays in milliseconds
// ("2000,4000,6000"). The released program neither reads nor names it.
constexpr wchar_t kRetryDelaysVariable[] = L"VELLAMONT_BACKUP_RETRY_MS";

void ApplyRetryDelaysFromEnvironment() {
    wchar_t text[64] = {};
    const DWORD n = GetEnvironmentVariableW(kRetryDelaysVariable, text, 64);
    if (n == 0 || n >= 64) return;
    if (const auto delays = ParseRetryDelays(WideToCp1250(text))) SetBackupRetryDelays(*delays);
}

// And they damage the next archives between their writing and their read-back
// (a byte flipped in the middle of the file), to show that the read-back
// catches it: this variable holds how many.
constexpr wchar_t kDamageArchivesVariable[] = L"VELLAMONT_DAMAGE_ARCHIVES";
// With this one set too, each damaged archive first waits (up to 30 s) until
// another process holds it without delete sharing, as a virus scanner might,
// so that the rename after the failed read-back meets a held file.
constexpr wchar_t kDamageWaitHolderVariable[] = L"VELLAMONT_DAMAGE_WAIT_HOLDER";

// Whether another process holds the file without letting it be deleted or
// renamed: an open for DELETE access that shares everything is refused.
bool HeldWithoutDeleteSharing(const std::wstring& name) {
    HANDLE probe = CreateFileW(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

void ApplyArchiveDamageFromEnvironment() {
    wchar_t text[16] = {};
    const DWORD n = GetEnvironmentVariableW(kDamageArchivesVariable, text, 16);
    if (n == 0 || n >= 16) return;
    const int count = _wtoi(text);
    if (count <= 0) return;
    auto left = std::make_shared<std::atomic<int>>(count);
    const bool waitHolder = GetEnvironmentVariableW(kDamageWaitHolderVariable, text, 16) != 0;
    SetReadBackHook([left, waitHolder](const std::string& path) {
        if (left->fetch_sub(1) <= 0) return;
        const std::wstring name = Cp1250ToWide(path);
        for (int waited = 0; waitHolder && waited < 3000 && !HeldWithoutDeleteSharing(name); ++waited) Sleep(10);
        // Shared for reading and writing, so that a holder that reads the
        // file does not keep the damage out.
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        LARGE_INTEGER size{};
        if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
            LARGE_INTEGER middle{};
            middle.QuadPart = size.QuadPart / 2;
            unsigned char byte = 0;
            DWORD done = 0;
            if (SetFilePointerEx(file, middle, nullptr, FILE_BEGIN) && ReadFile(file, &byte, 1, &done, nullptr) &&
                done == 1) {
                byte ^= 0x40;
                SetFilePointerEx(file, middle, nullptr, FILE_BEGIN);
                WriteFile(file, &byte, 1, &done, nullptr);
            }
        }
        CloseHandle(file);
    });
}
#endif

// What the first instance sets up before its window: the folders, the log,
// the settings (with the start-with-Windows entry the installer may have
// written) and the installation's backup operator. A registry that refuses
// leaves the defaults.
void StartProgram() {
    SetExeDirFromModule();
    const std::string localFolder = LocalProgramFolder();
    StartLog(localFolder);
    // This thread runs the window: its lines never wait for another
    // process's turn on the log.
    LogWithoutWaitingOnThisThread();
    LogEvent("Vellamont " VELLAMONT_VERSION_TEXT " started");
#ifdef VELLAMONT_TEST_SEAMS
    ApplyRetryDelaysFromEnvironment();
    ApplyArchiveDamageFromEnvironment();
#endif
    try {
        StartDefaultBackupFolder(localFolder);
        LoadSettings();
        ForgetOldDefaultBackupDir();
        AdoptAutoStartEntry();
    } catch (const OperationError&) {
    }
    try {
        LoadBackupOperator();
    } catch (const OperationError&) {
    }
    LoadBackupEncryption();
    ResetBackupCountdown();
}

// The installation's command at a user's logon: the user's start-with-Windows
// entry, once, and one line in the user's log saying what was done. Windows
// waits for it before the desktop and the Run entries, so the program it
// adds starts at this same logon.
int AddAutoStartOnceForUser() {
    SetExeDirFromModule();
    StartLog(LocalProgramFolder());
    switch (AddAutoStartOnce()) {
    case AutoStartOnceOutcome::Added:
        LogEvent("start with Windows turned on for this user, as the installation asks");
        break;
    case AutoStartOnceOutcome::LeftAsUserSet:
        LogEvent("start with Windows left as this user set it: the installation gave it before");
        break;
    case AutoStartOnceOutcome::LeftToOtherEntry:
        LogEvent("start with Windows left as it is: this user's entry starts another copy of Vellamont");
        break;
    }
    return 0;
}

}  // namespace

int VellamontMain(HINSTANCE instance) {
    const std::vector<std::wstring> args = CommandLineArguments();
    // Before the mutex: while the command holds none, a start of the program
    // at the same moment is still the first instance.
    if (IsAutoStartOnceCommand(args)) return AddAutoStartOnceForUser();
    // The mutex lives as long as the process: the system releases it at the end.
    CreateMutexW(nullptr, FALSE, kInstanceName);
    const bool anotherRuns = GetLastError() == ERROR_ALREADY_EXISTS;
    const StartPlan plan = PlanStart(anotherRuns, args);
    switch (plan.Action) {
    case StartAction::SignalRunningInstance: {
        const DWORD started = GetTickCount();
        // "Exit" waits for the running program's process, not only its
        // window: the installer replaces the file and the uninstaller
        // removes it as soon as this start ends.
        const KernelHandle running(plan.ControlParam == kControlClose ? OpenRunningInstance() : nullptr);
        const UINT control = RegisterWindowMessageW(kInstanceName);
        DWORD_PTR ignored = 0;
        // Waits until every top-level window has handled it (a hung one is
        // skipped): the first instance has closed its window when this returns.
        SendMessageTimeoutW(HWND_BROADCAST, control, 0, plan.ControlParam, SMTO_ABORTIFHUNG, kExitWaitMs, &ignored);
        if (running) {
            const DWORD spent = GetTickCount() - started;
            WaitForSingleObject(running.Get(), spent < kExitWaitMs ? kExitWaitMs - spent : 0);
        }
        return 0;
    }
    case StartAction::EndAtOnce:
        return 0;
    case StartAction::RunFirstInstance:
        break;
    }
    StartProgram();
    const int code = RunTrayForm(instance);
    // The window is gone: lines the log's writer thread still holds are
    // written now, unless another process keeps its turn that long.
    FlushLog(kLogFlushAtEnd);
    // A poll worker may still be inside the service exchange or waiting to
    // hand over its result. Ending here, before any static object is torn
    // down, means it can never touch a destroyed object or window.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    return code;
}

}  // namespace vellamont
