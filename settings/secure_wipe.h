// Clearing secrets (passwords, keys, cipher states) so that they do not linger
// in freed memory; the volatile writes keep the compiler from dropping them.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace vellamont {

inline void SecureWipe(void* buffer, size_t count) {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(buffer);
    while (count-- > 0) *bytes++ = 0;
}

// Clears the characters the string holds now; the caller drops it afterwards.
inline void SecureWipe(std::string& text) {
    if (!text.empty()) SecureWipe(&text[0], text.size());
}

// A secret text that is cleared when it goes out of scope, on every path.
class WipedString {
public:
    explicit WipedString(std::string text) : text_(std::move(text)) {}
    ~WipedString() { SecureWipe(text_); }
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;

    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

}  // namespace vellamont
