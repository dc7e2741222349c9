// Code page 1250 <-> UTF-16 through the system's converters, always with the
// explicit code page rather than the process's ANSI one.
#include "platform/win32/wide_text.h"

#include <windows.h>

namespace vellamont {

namespace {
constexpr UINT kCodePage = 1250;
}

std::wstring Cp1250ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(kCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(kCodePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::string WideToCp1250(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = WideCharToMultiByte(kCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      "?", nullptr);
    std::string narrow(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(kCodePage, 0, text.data(), static_cast<int>(text.size()), &narrow[0], n, "?", nullptr);
    return narrow;
}

}  // namespace vellamont
