// Environment variables expanded by the system itself.
#include <windows.h>

#include "platform/environment.h"
#include "platform/win32/wide_text.h"

namespace vellamont {

std::string ExpandEnvironmentText(const std::string& text) {
    const std::wstring wide = Cp1250ToWide(text);
    // The first call gives the size the result needs (with its NUL); a
    // variable changed between the two calls only makes the loop go round.
    std::wstring buffer(wide.size() + 64, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD n = ExpandEnvironmentStringsW(wide.c_str(), &buffer[0], static_cast<DWORD>(buffer.size()));
        if (n == 0) return text;
        if (n <= buffer.size()) {
            buffer.resize(n - 1);
            return WideToCp1250(buffer);
        }
        buffer.assign(n, L'\0');
    }
    return text;
}

}  // namespace vellamont
