// The unlock notices of the user's session (wtsapi32, looked up at run time:
// the 2000 and XP systems without Terminal Services lack them).
#pragma once

#include <windows.h>

namespace vellamont {

// The notice a watching window receives, and its wParam for an unlock.
constexpr UINT kSessionChangeMessage = 0x02B1;  // WM_WTSSESSION_CHANGE
constexpr WPARAM kSessionUnlock = 0x8;          // WTS_SESSION_UNLOCK

// Asks the system to send a window the session's notices. A system without
// them is asked once; one whose session service is still starting (early at
// logon) is asked again at each Start.
class SessionWatch {
public:
    void Start(HWND window);
    // Ends the notices a Start obtained; the window is still there.
    void Stop(HWND window);

private:
    enum class State { NotYet, On, Unavailable } state_ = State::NotYet;
};

}  // namespace vellamont
