// Placeholder until the registry-backed store lands; keeps the program linking.
#include "settings/settings.h"
#include "settings/settings_store.h"

namespace vellamont {
namespace {
std::string& ExeDirSlot() {
    static std::string dir;
    return dir;
}
}  // namespace
void SetExeDir(const std::string& folder) { ExeDirSlot() = folder; }
std::string ExeDir() { return ExeDirSlot(); }
void LoadSettings() { PutSettings(DefaultSettings(ExeDir())); }
void SaveSettings() {}
void SetAutoStart(bool) {}
void LoadBackupOperator() {}
}  // namespace vellamont
