// Thread priorities on POSIX systems: a new thread already inherits its
// creator's scheduling, so there is nothing to carry over.
#include "platform/thread_priority.h"

namespace vellamont {

int CurrentThreadPriority() { return 0; }

void SetCurrentThreadPriority(int) {}

}  // namespace vellamont
