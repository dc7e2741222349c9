// Worker threads of the program's windows: started through the C runtime (so
// the runtime's per-thread state is set up), at a priority of their own.
#pragma once

#include <windows.h>

#include "platform/win32/owned_handle.h"

namespace vellamont {

using ThreadBody = unsigned(__stdcall*)(void*);

// Starts body(parameter) at `priority`; it is set before the thread runs.
// The thread's handle, for waiting on it; none when the system refused (and
// then nothing started: the caller still owns `parameter`).
KernelHandle StartThread(ThreadBody body, void* parameter, int priority = THREAD_PRIORITY_NORMAL);

// The same for a thread nobody waits for: its handle goes at once. False when
// the system refused.
bool StartDetachedThread(ThreadBody body, void* parameter, int priority = THREAD_PRIORITY_NORMAL);

}  // namespace vellamont
