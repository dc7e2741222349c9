// The backup run (download, unpack, prune, archive) and the automatic-backup
// countdown the poll workers step.
#include "backup/backup_run.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "backup/gzip_reader.h"
#include "backup/zip_writer.h"
#include "common/stream.h"
#include "platform/files.h"
#include "service/exchange_guard.h"
#include "service/http_client.h"
#include "common/secure_wipe.h"
#include "settings/settings.h"

namespace vellamont {

namespace {

// Poll workers may overlap, so the countdown is stepped atomically.
std::atomic<int32_t> gBackupCountdown{0};

int CompareFolded(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The archive writer takes only a drive path or a network path (natively an
// absolute path). Checked before pruning: a folder the writer will refuse
// must not lose its archives to a run that cannot write the new one. An
// empty folder is refused on every system (natively it would otherwise
// name the file-system root).
bool WriterTakesArchivePath(const std::string& backupDir, const std::string& archivePath) {
    if (backupDir.empty()) return false;
    if (archivePath.find(':') != std::string::npos || archivePath.find("\\\\") != std::string::npos) return true;
    return kPathDelimiter == '/' && archivePath[0] == '/';
}

// Unpacks the reply, prunes the folder and writes the archive. Every stream
// and the writer are owned here, so they go on every path out.
void ArchiveReply(std::unique_ptr<MemoryStream> reply, const std::string& backupDir, const std::string& password) {
    reply->Seek(0);
    MemoryStream dump;
    GunzipStream(*reply, dump);
    reply.reset();
    dump.Seek(0);

    const std::string archivePath = BackupArchivePath(backupDir, LocalNow());
    if (!WriterTakesArchivePath(backupDir, archivePath)) throw ZipError("Full Path Required");
    PruneBackups(backupDir);

    const bool existed = FileExists(archivePath);
    try {
        TZipWriter writer;
        writer.SetAutoSave(false);
        writer.SetFileName(archivePath);
        writer.SetPassword(password);
        writer.SetBaseDirectory(backupDir);
        writer.AddEntry(kBackupEntryName, dump);
        writer.Save();
        writer.Close();
    } catch (const PlatformError&) {
        // The writer is gone and its file closed. An archive this run
        // created and could not finish (empty, or cut short on a full disk)
        // would pass for a backup and take one of the kept places; a file
        // that was there before stays as the writer left it.
        if (!existed) RemoveFile(archivePath);
        throw;
    }
}

}  // namespace

std::string BackupArchiveName(const LocalDateTime& when) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d%02d%02d_%02d%02d%02d.zip", ((when.year % 100) + 100) % 100,
                  when.month % 100, when.day % 100, when.hour % 100, when.minute % 100, when.second % 100);
    return name;
}

std::string BackupArchivePath(const std::string& backupDir, const LocalDateTime& when) {
    return backupDir + kPathDelimiter + BackupArchiveName(when);
}

void PruneBackups(const std::string& backupDir) {
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : ListDirectory(backupDir, "*.zip")) names.push_back(entry.name);
    if (names.size() < static_cast<size_t>(kKeptBackups)) return;
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareFolded(a, b) < 0; });
    const size_t excess = names.size() - (kKeptBackups - 1);
    for (size_t i = 0; i < excess; ++i) RemoveFile(backupDir + kPathDelimiter + names[i]);  // a refusal is skipped
}

void RunBackup() {
    GuardedExchange([] {
        Settings settings = GetSettings();
        ServiceForm form = BackupForm(settings);
        auto reply = std::make_unique<MemoryStream>();
        try {
            PostServiceForm(kBackupSuffix, form, *reply);
            WipeForm(form);
            ArchiveReply(std::move(reply), settings.BackupDir, settings.Password);
        } catch (...) {
            WipeForm(form);
            SecureWipe(settings.Password);
            SecureWipe(settings.ProxyPassword);
            throw;
        }
        SecureWipe(settings.Password);
        SecureWipe(settings.ProxyPassword);
    });
}

void AutomaticBackupStep(int32_t pollsPerBackup) {
    Settings settings = GetSettings();
    const bool due = settings.AutoBackup && IsBackupOperator(settings.UserName);
    SecureWipe(settings.Password);
    SecureWipe(settings.ProxyPassword);
    if (!due) return;
    int32_t left = gBackupCountdown.load();
    while (left != 0) {
        if (gBackupCountdown.compare_exchange_weak(left, left - 1)) return;
    }
    RunBackup();
    // A countdown below 0 would never come back to 0.
    gBackupCountdown.store(std::max<int32_t>(pollsPerBackup - 1, 0));
}

void ResetBackupCountdown() { gBackupCountdown.store(0); }

int32_t BackupCountdown() { return gBackupCountdown.load(); }

}  // namespace vellamont
