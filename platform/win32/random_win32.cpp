// Random bytes from the system's preferred cryptographic generator (CNG).
#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

#include "common/errors.h"

namespace vellamont {

void RandomBytes(void* buffer, size_t count) {
    auto* out = static_cast<UCHAR*>(buffer);
    while (count > 0) {
        const ULONG chunk = count > 0x10000000 ? 0x10000000 : static_cast<ULONG>(count);
        if (BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0)
            throw PlatformError("System random generator failed");
        out += chunk;
        count -= chunk;
    }
}

}  // namespace vellamont
