// Loading and saving the settings in the current user's registry, the
// start-with-Windows entry and the installation's backup operator.
#pragma once

#include <string>

namespace vellamont {

// The executable's folder without a trailing delimiter; set once at start.
void SetExeDir(const std::string& folder);
std::string ExeDir();

// Defaults, then the values stored under HKCU\Software\Vellamont; replaces the
// current settings. Stops silently at the first broken value.
void LoadSettings();

// Writes every value of the current settings; stops silently at a failure.
void SaveSettings();

// Adds or removes the "Vellamont" entry of the current user's Run key.
void SetAutoStart(bool on);

// Reads the backup operator of this installation (HKLM\Software\Vellamont,
// string value "BackupOperator") once at start.
void LoadBackupOperator();

}  // namespace vellamont
