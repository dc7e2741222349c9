// Environment variables expanded the way Windows does it, over the process's
// own environment: %NAME% of a set variable, everything else as written.
#include <cstdlib>

#include "platform/environment.h"

namespace vellamont {

std::string ExpandEnvironmentText(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('%', at);
        if (open == std::string::npos) break;
        const size_t close = text.find('%', open + 1);
        if (close == std::string::npos) break;
        out.append(text, at, open - at);
        const std::string name = text.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value != nullptr)
            out += value;
        else
            // Not a variable: it stays as written, both signs with it, and
            // the text goes on after them ("%X%%HOME%" keeps "%X%").
            out.append(text, open, close - open + 1);
        at = close + 1;
    }
    out.append(text, at, std::string::npos);
    return out;
}

}  // namespace vellamont
