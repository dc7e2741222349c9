// The backup folder in effect while the user has chosen none: the
// installation's BackupFolder, otherwise the program's own folder when it can
// be written, otherwise a folder in the user's profile.
#pragma once

#include <functional>
#include <string>

#include "platform/registry.h"

namespace vellamont {

// The installation's folder for every user's backups: a string value beside
// BackupOperator (HKLM\Software\Vellamont, read the same way), environment
// variables expanded ("%USERPROFILE%\Zálohy").
inline constexpr char kBackupFolderValueName[] = "BackupFolder";

struct DefaultBackupFolder {
    std::string folder;  // the folder in effect without a choice of the user's
    // The program chose a folder that may not be there yet (the profile's or
    // the installation's): the first backup into it makes it.
    bool madeAtFirstBackup = false;
};

// The rule, with the facts given. installFolder: the installation's
// BackupFolder already expanded, empty for none. canWrite is asked about
// exeDir only when there is no installation folder.
DefaultBackupFolder ChooseDefaultBackupFolder(const std::string& installFolder, const std::string& exeDir,
                                              const std::function<bool(const std::string&)>& canWrite,
                                              const std::string& profileFolder);

// Reads BackupFolder from the key at path (the program's own view, then the
// other), expands it, tries whether exeDir can be written when it has to, and
// makes the result the program's default. A value that is empty or not a
// string counts as none. Once at start, before the settings are loaded.
void LoadDefaultBackupFolderFrom(RegistryRoot root, const std::string& path, const std::string& exeDir,
                                 const std::string& profileFolder);
// The same for the machine's HKLM\Software\Vellamont and ExeDir().
void LoadDefaultBackupFolder(const std::string& profileFolder);

// An older version stored its default, the program's folder, as the user's
// choice whenever it saved the settings. Such a stored folder that cannot be
// written (Program Files) counts as no choice: true when `stored` is the
// program's folder, that folder cannot be written and the default is another.
bool StoredBackupDirIsOldDefault(const std::string& stored);
// After LoadSettings: a current BackupDir that is such an old default becomes
// the default in effect.
void ForgetOldDefaultBackupDir();

// Before a backup into `folder`: when it is the default the program chose in
// the profile or from the installation and it is missing, it is made with
// any missing parents. Any other folder is left as it is (a missing folder
// the user typed fails the backup as before).
void PrepareDefaultBackupFolder(const std::string& folder);

}  // namespace vellamont
