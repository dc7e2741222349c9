// Path prefixes that tests declare removable or network drives, so the
// "PK00" marker and the retries of a folder not yet there can be checked
// without such a drive; both file layers consult them.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/text_case.h"
#include "platform/files.h"

namespace vellamont {

namespace {

std::mutex removableLock;

std::vector<std::pair<std::string, DriveKind>>& DeclaredPrefixes() {
    static std::vector<std::pair<std::string, DriveKind>> prefixes;
    return prefixes;
}

}  // namespace

bool DeclaredDriveKind(const std::string& path, DriveKind& kind) {
    std::lock_guard<std::mutex> hold(removableLock);
    for (const auto& declared : DeclaredPrefixes())
        if (StartsWithIgnoringCase(path, declared.first)) {
            kind = declared.second;
            return true;
        }
    return false;
}

bool IsDeclaredRemovable(const std::string& path) {
    DriveKind kind = DriveKind::Fixed;
    return DeclaredDriveKind(path, kind) && kind == DriveKind::Removable;
}

void DeclareDriveKindPrefix(const std::string& prefix, DriveKind kind) {
    std::lock_guard<std::mutex> hold(removableLock);
    DeclaredPrefixes().emplace_back(prefix, kind);
}

void DeclareRemovablePrefix(const std::string& prefix) { DeclareDriveKindPrefix(prefix, DriveKind::Removable); }

void ClearRemovablePrefixes() {
    std::lock_guard<std::mutex> hold(removableLock);
    DeclaredPrefixes().clear();
}

}  // namespace vellamont
