// The unlock notices of the user's session.
#include "app/session_watch_win32.h"

#include "platform/win32/system_function.h"

namespace vellamont {

namespace {

constexpr DWORD kNotifyForThisSession = 0;

}  // namespace

void SessionWatch::Start(HWND window) {
    if (state_ != State::NotYet) return;
    using Register = BOOL(WINAPI*)(HWND, DWORD);
    const auto reg = SystemFunction<Register>(L"wtsapi32.dll", "WTSRegisterSessionNotification");
    if (reg == nullptr)
        state_ = State::Unavailable;
    else if (reg(window, kNotifyForThisSession))
        state_ = State::On;
}

void SessionWatch::Stop(HWND window) {
    if (state_ != State::On) return;
    using Unregister = BOOL(WINAPI*)(HWND);
    const auto unreg = SystemFunction<Unregister>(L"wtsapi32.dll", "WTSUnRegisterSessionNotification");
    if (unreg != nullptr) unreg(window);
}

}  // namespace vellamont
