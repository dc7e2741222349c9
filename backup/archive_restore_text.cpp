// Czech words for each outcome of a restore.
#include "backup/archive_restore_text.h"

#include <algorithm>

#include "backup/archive_check_text.h"
#include "resources/texts.h"

namespace vellamont {

namespace {

// The status line holds about 75 characters; its words take 20 of them.
constexpr size_t kLongestShownPath = 55;

}  // namespace

std::string ShortenedPath(const std::string& path, size_t most) {
    if (path.size() <= most) return path;
    // The drive or share's start, "…", and as many whole folders before the
    // file's name as fit; the name itself is always shown.
    const size_t head = std::min<size_t>(3, path.size());
    const size_t room = most > head + 1 ? most - head - 1 : 0;
    size_t from = path.size() - std::min(room, path.size() - head);
    const size_t delimiter = path.find_first_of("\\/", from);
    const size_t name = path.find_last_of("\\/");
    if (delimiter != std::string::npos && delimiter <= name) from = delimiter;
    else if (name != std::string::npos) from = name;
    return path.substr(0, head) + kTxtPathEllipsis + path.substr(from);
}

std::string RestoreOutcomeText(const ArchiveRestoreResult& result, const std::string& targetPath) {
    const std::string failed = kTxtArchivesRestoreFailed;
    switch (result.outcome) {
        case RestoreOutcome::Restored: return kTxtArchivesRestored + ShortenedPath(targetPath, kLongestShownPath);
        case RestoreOutcome::Cancelled: return kTxtArchivesRestoreStopped;
        case RestoreOutcome::Damaged: return failed + ArchiveCheckText(result.damage);
        case RestoreOutcome::TargetExists: return failed + kTxtRestoreTargetExists;
        case RestoreOutcome::CannotCreate: return failed + kTxtRestoreCannotCreate;
        case RestoreOutcome::WriteFailed: return failed + kTxtRestoreWriteFailed;
    }
    return failed + kTxtRestoreWriteFailed;
}

}  // namespace vellamont
