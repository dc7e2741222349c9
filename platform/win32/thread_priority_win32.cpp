// Thread priorities on Windows: a new thread starts at normal priority
// whatever its creator runs at, so helpers copy their creator's.
#include "platform/thread_priority.h"

#include <windows.h>

namespace vellamont {

int CurrentThreadPriority() {
    const int priority = GetThreadPriority(GetCurrentThread());
    return priority == THREAD_PRIORITY_ERROR_RETURN ? THREAD_PRIORITY_NORMAL : priority;
}

void SetCurrentThreadPriority(int priority) { SetThreadPriority(GetCurrentThread(), priority); }

}  // namespace vellamont
