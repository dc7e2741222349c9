// Archives whose names say "backup" but which do not count as one: a damaged
// archive whose rename to ".damaged" failed (remembered across starts under
// HKCU\Software\Vellamont), and a new archive still waiting for its read-back.
// The pruning neither counts nor deletes them, and the last good backup is
// never one of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vellamont {

// The stored form of the remembered paths: one a line. Blank lines and
// repeats are dropped; at most kMostRememberedDamaged are kept (the newest).
inline constexpr size_t kMostRememberedDamaged = 64;
std::string FormatDamagedList(const std::vector<std::string>& paths);
std::vector<std::string> ParseDamagedList(const std::string& text);

// The remembered damaged archives (full paths). The first use reads the
// stored value; every change writes it back.
void RememberDamagedArchive(const std::string& path);
void ForgetDamagedArchive(const std::string& path);
std::vector<std::string> RememberedDamagedArchives();
// Forgets what is in memory, so that the next use reads the stored value
// again (a new start, for tests).
void ReloadRememberedDamaged();

// A new archive waits for its read-back from MarkAwaitingReadBack until
// EndAwaitingReadBack.
void MarkAwaitingReadBack(const std::string& path);
void EndAwaitingReadBack(const std::string& path);

// Whether the archive `name` of `folder` is one of the above (paths compared
// without regard to letter case, as Windows names are).
bool IsUncountedArchive(const std::string& folder, const std::string& name);

// The name a damaged archive gets: path + ".damaged", or with ".2", ".3"...
// after it when a file of that name is there.
std::string DamagedName(const std::string& path);

// Renames a damaged archive to DamagedName, trying again after each of
// `delays` (milliseconds, through `sleep`) while the system refuses (another
// program holds the file: a sharing violation, access denied). The file gone
// meanwhile ends the tries. Returns the new path, or empty when every try
// was refused (`reason` then holds the system's text for the last refusal).
std::string RenameDamaged(const std::string& path, const std::vector<unsigned>& delays,
                          const std::function<void(unsigned)>& sleep, std::string& reason);
// The tries of the run's own rename, a few over a few seconds: the worker
// runs them (a backup never runs on the window's thread).
std::vector<unsigned> DamagedRenameDelays();
void SetDamagedRenameDelays(std::vector<unsigned> delays);

// What one pass over the remembered archives did (the start of each run):
// the ones now renamed (old path, new path) and the ones gone.
struct DamagedRetryOutcome {
    std::vector<std::pair<std::string, std::string>> renamed;
    std::vector<std::string> gone;
    std::vector<std::string> stillHeld;
};
DamagedRetryOutcome RetryRememberedDamaged();

}  // namespace vellamont
