// Hexadecimal helpers for the cipher and digest tests.
#pragma once

#include <cstdint>
#include <string>

namespace vellamont {

// Converts between raw bytes and hex text, two digits a byte with the high half first.
inline std::string ToHex(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t n = 0; n < count; ++n) {
        out.push_back(kDigits[bytes[n] >> 4]);
        out.push_back(kDigits[bytes[n] & 0x0F]);
    }
    return out;
}

inline std::string ToHex(const std::string& bytes) {
    return ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline std::string FromHex(const std::string& hex) {
    // Setting bit 0x20 folds upper case to lower, so 'C' and 'c' both give 12. Characters must be
    // hex digits; nothing checks them.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string out;
    // An odd last digit is dropped.
    for (size_t n = 0; n + 1 < hex.size(); n += 2)
        out.push_back(static_cast<char>(nibble(hex[n]) << 4 | nibble(hex[n + 1])));
    return out;
}

}  // namespace vellamont
