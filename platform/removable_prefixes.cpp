// Path prefixes that tests declare removable, so the "PK00" marker can be
// checked without a real removable drive; both file layers consult them.
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vellamont {

namespace {

std::mutex removableLock;

std::vector<std::string>& RemovablePrefixes() {
    static std::vector<std::string> prefixes;
    return prefixes;
}

bool StartsWithFolded(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

bool IsDeclaredRemovable(const std::string& path) {
    std::lock_guard<std::mutex> hold(removableLock);
    for (const std::string& prefix : RemovablePrefixes())
        if (StartsWithFolded(path, prefix)) return true;
    return false;
}

void DeclareRemovablePrefix(const std::string& prefix) {
    std::lock_guard<std::mutex> hold(removableLock);
    RemovablePrefixes().push_back(prefix);
}

void ClearRemovablePrefixes() {
    std::lock_guard<std::mutex> hold(removableLock);
    RemovablePrefixes().clear();
}

}  // namespace vellamont
