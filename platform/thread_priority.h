// Scheduling priority of the calling thread, so that helper threads can run
// at the priority of the thread that started them.
#pragma once

namespace vellamont {

// The calling thread's priority as the system numbers it.
int CurrentThreadPriority();

// Gives the calling thread a priority read by CurrentThreadPriority. A refusal
// is ignored: it only changes scheduling.
void SetCurrentThreadPriority(int priority);

}  // namespace vellamont
