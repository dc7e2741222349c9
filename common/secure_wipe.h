// Overwrites secrets (passwords, credentials, keys, cipher states) before their
// memory is freed, so they do not linger in the heap.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>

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

// The same for a UTF-16 text (a password on its way to or from an edit control).
inline void SecureWipe(std::wstring& text) {
    text.resize(text.capacity());
    if (!text.empty()) SecureWipe(&text[0], text.size() * sizeof(wchar_t));
    text.clear();
}

// Wipes the texts it was given when it goes out of scope, on every path: the
// copies of passwords, digests and credentials an operation holds. The texts
// must outlive it (declare it after them).
template <size_t N>
class WipeOnExit {
public:
    template <class... Texts>
    explicit WipeOnExit(Texts&... texts) : texts_{&texts...} {}
    ~WipeOnExit() {
        for (std::string* text : texts_) SecureWipe(*text);
    }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::array<std::string*, N> texts_;
};
template <class... Texts>
WipeOnExit(Texts&...) -> WipeOnExit<sizeof...(Texts)>;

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
