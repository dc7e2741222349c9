// Path prefixes that tests declare removable, so the "PK00" marker can be
// checked without a real removable drive; both file layers consult them.
#include <mutex>
#include <string>
#include <vector>

#include "common/text_case.h"
#include "platform/files.h"

namespace vellamont {

namespace {

std::mutex removableLock;

std::vector<std::string>& RemovablePrefixes() {
    static std::vector<std::string> prefixes;
    return prefixes;
}

}  // namespace

bool IsDeclaredRemovable(const std::string& path) {
    std::lock_guard<std::mutex> hold(removableLock);
    for (const std::string& prefix : RemovablePrefixes())
        if (StartsWithIgnoringCase(path, prefix)) return true;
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
