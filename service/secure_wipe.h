// Overwrites secrets (passwords, credentials, cipher states) before their memory is freed.
#pragma once

#include <cstddef>
#include <string>

namespace vellamont {

// Zeroes the bytes through a volatile pointer so the compiler cannot drop the stores.
inline void SecureWipe(void* data, size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size-- > 0) *p++ = 0;
}

// Zeroes the whole buffer of the text (its capacity, not only its length) and empties it.
inline void SecureWipe(std::string& text) {
    text.resize(text.capacity());
    if (!text.empty()) SecureWipe(&text[0], text.size());
    text.clear();
}

}  // namespace vellamont
