// The program's entry: a named mutex tells whether Vellamont runs already; a
// later start hands its request to the running one and ends.
#include "app/program_entry_win32.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/program_start.h"
#include "app/tray_form_win32.h"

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

}  // namespace

int VellamontMain(HINSTANCE instance) {
    // The mutex lives as long as the process: the system releases it at the end.
    CreateMutexW(nullptr, FALSE, kInstanceName);
    const bool anotherRuns = GetLastError() == ERROR_ALREADY_EXISTS;
    const StartPlan plan = PlanStart(anotherRuns, CommandLineArguments());
    switch (plan.Action) {
    case StartAction::SignalRunningInstance: {
        const DWORD started = GetTickCount();
        // "Exit" waits for the running program's process, not only its
        // window: the installer replaces the file and the uninstaller
        // removes it as soon as this start ends.
        const HANDLE running = plan.ControlParam == kControlClose ? OpenRunningInstance() : nullptr;
        const UINT control = RegisterWindowMessageW(kInstanceName);
        DWORD_PTR ignored = 0;
        // Waits until every top-level window has handled it (a hung one is
        // skipped): the first instance has closed its window when this returns.
        SendMessageTimeoutW(HWND_BROADCAST, control, 0, plan.ControlParam, SMTO_ABORTIFHUNG, kExitWaitMs, &ignored);
        if (running != nullptr) {
            const DWORD spent = GetTickCount() - started;
            WaitForSingleObject(running, spent < kExitWaitMs ? kExitWaitMs - spent : 0);
            CloseHandle(running);
        }
        return 0;
    }
    case StartAction::EndAtOnce:
        return 0;
    case StartAction::RunFirstInstance:
        break;
    }
    const int code = RunTrayForm(instance);
    // A poll worker may still be inside the service exchange or waiting to
    // hand over its result. Ending here, before any static object is torn
    // down, means it can never touch a destroyed object or window.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    return code;
}

}  // namespace vellamont
