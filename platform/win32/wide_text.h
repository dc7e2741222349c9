// Conversions between the program's Windows-1250 text and the UTF-16 the
// Win32 "W" functions take, so Czech shows right on any system code page.
#pragma once

#include <string>

namespace vellamont {

std::wstring Cp1250ToWide(const std::string& text);
// Characters without a Windows-1250 form become '?'.
std::string WideToCp1250(const std::wstring& text);

}  // namespace vellamont
