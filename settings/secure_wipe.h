// Clearing secrets (passwords, keys, cipher states) so that they do not linger
// in freed memory; the volatile writes keep the compiler from dropping them.
#pragma once

#include <cstddef>
#include <string>

namespace vellamont {

inline void SecureWipe(void* buffer, size_t count) {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(buffer);
    while (count-- > 0) *bytes++ = 0;
}

// Clears the characters the string holds now; the caller drops it afterwards.
inline void SecureWipe(std::string& text) {
    if (!text.empty()) SecureWipe(&text[0], text.size());
}

}  // namespace vellamont
