#include "platform/win32/worker_thread.h"

#include <process.h>

#include <cstdint>

namespace vellamont {

KernelHandle StartThread(ThreadBody body, void* parameter, int priority) {
    const uintptr_t started = _beginthreadex(nullptr, 0, body, parameter, CREATE_SUSPENDED, nullptr);
    KernelHandle thread(reinterpret_cast<HANDLE>(started));
    if (!thread) return thread;
    if (priority != THREAD_PRIORITY_NORMAL) SetThreadPriority(thread.Get(), priority);
    ResumeThread(thread.Get());
    return thread;
}

bool StartDetachedThread(ThreadBody body, void* parameter, int priority) {
    return static_cast<bool>(StartThread(body, parameter, priority));
}

}  // namespace vellamont
