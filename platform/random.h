// Random bytes from the operating system's cryptographic generator.
#pragma once

#include <cstddef>

namespace vellamont {

// Fills the buffer; throws PlatformError if the system generator fails.
void RandomBytes(void* buffer, size_t count);

}  // namespace vellamont
