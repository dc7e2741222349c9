// How much memory the running process has held at most: tests print it to
// show that a reply which never ends does not make the process grow.
#pragma once

#include <cstddef>

namespace vellamont {

// The peak resident (working-set) size of this process in bytes so far; 0
// when the system does not say.
size_t PeakMemoryBytes();

}  // namespace vellamont
