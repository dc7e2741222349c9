// The backup run: one stream from the reply to the archive, rename, prune.
#include "backup/backup_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <thread>
#include <vector>

#include "backup/archive_check.h"
#include "backup/backup_failure_text.h"
#include "backup/read_back.h"
#include "backup/service_access_from_settings.h"
#include "backup/uncounted_archives.h"
#include "common/civil_date.h"
#include "common/secure_wipe.h"
#include "common/text_case.h"
#include "platform/files.h"
#include "platform/local_dates.h"
#include "platform/random.h"
#include "platform/system_crypto.h"
#include "service/exchange_guard.h"
#include "service/exchange_outcome.h"
#include "service/http_client.h"
#include "settings/settings.h"

namespace vellamont {

namespace {

// How this installation enciphers its archives. A value the program does not
// know, or AES where the system has no AES, makes no archive at all rather
// than one weaker than the administrator chose.
ZipEncryption ArchiveEncryption() {
    switch (CurrentBackupEncryption()) {
        case BackupEncryption::ZipCrypto: return ZipEncryption::ZipCrypto;
        case BackupEncryption::Aes256:
            if (!SystemCryptoAvailable()) throw BackupStepError(BackupFailure::AesUnavailable);
            return ZipEncryption::Aes256;
        case BackupEncryption::Unknown: break;
    }
    throw BackupStepError(BackupFailure::EncryptionUnknown);
}

ZipEntrySpec BackupEntrySpec(const std::string& archivePath, const std::string& password, DosStamp stamp) {
    ZipEntrySpec spec;
    spec.encryption = ArchiveEncryption();
    spec.storedName = FormStoredName(kBackupEntryName, soStripDrive | soRemoveDots);
    spec.versionMadeBy = VersionMadeByForName(kBackupEntryName);
    spec.levelFlags = 0;  // the normal deflate level
    spec.password = password;
    spec.stamp = stamp;
    spec.removable = IsRemovableDrive(archivePath);
    return spec;
}

// Downloads and archives into the temporary file, renames it into place and
// prunes. Throws on any failure; the writer removes its files on the way out.
BackupReport ArchiveBackup(const Settings& settings, BackupProgress* progress) {
    const std::string& folder = settings.BackupDir;
    const LocalDateTime now = LocalNow();
    const std::string archivePath = BackupArchivePath(folder, now);
    // An empty folder is refused on every system (natively it would name the
    // file-system root), and so is a relative one.
    if (folder.empty() || !IsFullPath(archivePath)) throw ZipError("Full Path Required");
    if (!DirectoryExists(folder)) throw ZipError("Directory does not exist");

    BackupReport report;
    report.archiveName = BackupArchiveName(now);
    RemoveLeftoverTemporaries(folder);
    // A second run within the same second finds its name taken: the archive
    // there stays exactly as it is.
    if (FileExists(archivePath)) {
        report.status = BackupStatus::AlreadyThere;
        return report;
    }

    const std::string temporary = BackupTemporaryPath(archivePath);
    ZipStreamWriter archive(temporary, archivePath + ".stored.part",
                            BackupEntrySpec(archivePath, settings.Password, ToDosStamp(now)), RandomBytes);
    {
        BackupPipeline pipeline(archive, progress);
        const ServiceAccess access = AccessFromSettings(settings);
        ServiceForm form = BackupForm(access);
        FormWiper wipeForm(form);
        // The exchange ends at the member's trailer and the two bytes that
        // tell a second member from junk; what else the reply holds is left.
        PostServiceForm(access, kBackupSuffix, form, [&pipeline](const char* data, size_t size) {
            pipeline.Write(data, size);
            return pipeline.Satisfied() ? BodyNeed::Enough : BodyNeed::More;
        });
        pipeline.Finish();
    }
    if (!RenameNoReplace(archive.CompletedPath(), archivePath)) {
        // The rename's own reason, before another file call replaces it.
        const std::string reason = LastSystemErrorText();
        if (FileExists(archivePath)) {
            report.status = BackupStatus::AlreadyThere;
            return report;  // the writer removes its file
        }
        throw ZipError("Cannot rename \"" + archive.CompletedPath() + "\" to \"" + archivePath + "\". " + reason);
    }
    archive.Release();
    report.status = BackupStatus::Done;
    report.archiveSize = archive.ArchiveSize();
    report.written = archive.Digest();
    // Not a backup until its read-back: another run's pruning leaves it out.
    MarkAwaitingReadBack(archivePath);
    return report;
}

ReadBackHook& TheReadBackHook() {
    static ReadBackHook hook;
    return hook;
}

// Reads the new archive back from the disk, outside the exchange: the bytes
// on the disk must be the ones the writer wrote, whose data it made from a
// dump the gzip decoder proved whole. A damaged one is renamed so that it
// counts no more (never deleted) and the run fails; only a good one lets the
// oldest archives go. The report says what the rename did; its message is
// worded when the run ends.
BackupReport ReadBack(BackupReport report, const Settings& settings, BackupProgress* progress) {
    const std::string path = settings.BackupDir + kPathDelimiter + report.archiveName;
    if (TheReadBackHook()) TheReadBackHook()(path);
    const ReadBackResult check = ReadBackWritten(path, report.written, [progress](uint64_t, uint64_t) {
        return progress == nullptr || !progress->cancel.load();
    });
    report.readBack = check.damage;
    report.readBackDetail = check.detail;
    report.readBackSource = check.source;
    if (check.damage == ArchiveDamage::None) {
        report.futureArchives = PruneBackups(settings.BackupDir, LocalNow(), report.archiveName);
        return report;
    }
    // A check cancelled with the dialog leaves the archive as it was: made,
    // not checked, and nothing pruned for it.
    if (check.damage == ArchiveDamage::Cancelled) return report;
    if (check.damage != ArchiveDamage::Unreadable) {
        // Another program (a virus scanner, a viewer) may hold the new file
        // for a moment: the rename is tried again on this worker.
        std::string reason;
        const std::string damaged = RenameDamaged(path, DamagedRenameDelays(), [](unsigned ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }, reason);
        if (!damaged.empty()) {
            report.damagedName = report.archiveName + damaged.substr(path.size());
        } else if (FileExists(path)) {
            // It keeps the name of a backup but never counts as one; the next
            // run tries the rename again.
            RememberDamagedArchive(path);
            report.damagedKept = path;
            report.readBackDetail += "; not renamed: " + reason;
        } else {
            report.renameReason = reason;
        }
    }
    report.status = BackupStatus::Failed;
    report.failure = BackupFailure::ReadBackDamaged;
    return report;
}

// The report of a run that a failure ended: the kind of the run's own
// failures, the message of any other.
BackupReport Failure(const std::exception_ptr& failure) {
    BackupReport report;
    report.status = BackupStatus::Failed;
    try {
        std::rethrow_exception(failure);
    } catch (const BackupStepError& step) {
        report.failure = step.Kind();
    } catch (const std::bad_alloc&) {
        report.failure = BackupFailure::OutOfMemory;
    } catch (const std::exception& other) {
        report.cause = other.what();
    } catch (...) {
        report.failure = BackupFailure::Unknown;
    }
    return report;
}

// A run that failed gets its message, which is also LastError.
BackupReport Worded(BackupReport report) {
    if (report.status == BackupStatus::Failed) {
        report.message = BackupFailureText(report);
        StoreLastError(report.message);
    }
    return report;
}

}  // namespace


bool DatedInFuture(const std::string& name, const LocalDateTime& now) {
    const std::string limit = BackupArchiveName(FromLocalSeconds(LocalSeconds(now) + kFutureMarginSeconds));
    return CompareIgnoringCase(name, limit) > 0;
}

std::string BackupArchiveName(const LocalDateTime& when) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d%02d%02d_%02d%02d%02d.zip", ((when.year % 100) + 100) % 100,
                  when.month % 100, when.day % 100, when.hour % 100, when.minute % 100, when.second % 100);
    return name;
}

std::string BackupArchivePath(const std::string& backupDir, const LocalDateTime& when) {
    return backupDir + kPathDelimiter + BackupArchiveName(when);
}

std::string BackupTemporaryPath(const std::string& archivePath) { return archivePath + ".part"; }

namespace {

bool IsDigits(const std::string& text, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace

bool IsBackupArchiveName(const std::string& name) {
    return name.size() == 17 && IsDigits(name, 0, 6) && name[6] == '_' && IsDigits(name, 7, 6) &&
           CompareIgnoringCase(name.substr(13), ".zip") == 0;
}

bool IsBackupTemporaryName(const std::string& name) {
    if (name.size() < 17 || !IsBackupArchiveName(name.substr(0, 17))) return false;
    const std::string tail = name.substr(17);
    return tail == ".part" || tail == ".stored.part";
}

void RemoveLeftoverTemporaries(const std::string& backupDir) {
    for (const DirectoryEntry& entry : ListDirectory(backupDir, kBackupTemporaryPattern))
        if (!(entry.attributes & kAttrDirectory) && IsBackupTemporaryName(entry.name))
            RemoveFile(backupDir + kPathDelimiter + entry.name);
}

std::vector<std::string> PruneBackups(const std::string& backupDir, const LocalDateTime& now,
                                      const std::string& keep) {
    // The pattern also matches 8.3 short names on Windows ("notes.zipx" is
    // "NOTE~1.ZIP"): only a long name of the program's own form counts.
    std::vector<std::string> names;   // dated up to now, keep among them
    std::vector<std::string> future;  // neither counted nor deleted
    for (const DirectoryEntry& entry : ListDirectory(backupDir, "*.zip")) {
        if (entry.attributes & kAttrDirectory) continue;
        if (!IsBackupArchiveName(entry.name)) continue;
        // A damaged archive that kept its name, or another run's new archive
        // before its read-back: not a backup (yet), so neither counted nor
        // deleted.
        if (CompareIgnoringCase(entry.name, keep) != 0 && IsUncountedArchive(backupDir, entry.name)) continue;
        (DatedInFuture(entry.name, now) ? future : names).push_back(entry.name);
    }
    const auto byName = [](const std::string& a, const std::string& b) { return CompareIgnoringCase(a, b) < 0; };
    std::sort(future.begin(), future.end(), byName);
    if (names.size() <= static_cast<size_t>(kKeptBackups)) return future;
    std::sort(names.begin(), names.end(), byName);
    // The oldest beyond the newest kKeptBackups go; the new archive stays
    // even when a clock put back names it before them.
    const size_t excess = names.size() - kKeptBackups;
    for (size_t i = 0; i < excess; ++i)
        if (keep.empty() || CompareIgnoringCase(names[i], keep) != 0)
            RemoveFile(backupDir + kPathDelimiter + names[i]);  // a refusal is skipped
    return future;
}

BackupReport WriteBackup(const Settings& settings, BackupProgress* progress) {
    BusyHolder busy;
    if (!busy.Held()) {
        BackupReport report;
        report.status = BackupStatus::NotTaken;
        return report;
    }
    try {
        return Worded(ArchiveBackup(settings, progress));
    } catch (...) {
        return Worded(Failure(std::current_exception()));
    }
}

BackupReport FinishBackup(BackupReport written, const Settings& settings, BackupProgress* progress) {
    if (written.status != BackupStatus::Done) return written;
    // The mark WriteBackup set ends with the read-back, on every path.
    struct AwaitingEnd {
        std::string path;
        ~AwaitingEnd() { EndAwaitingReadBack(path); }
    } awaiting{settings.BackupDir + kPathDelimiter + written.archiveName};
    try {
        return Worded(ReadBack(std::move(written), settings, progress));
    } catch (...) {
        return Worded(Failure(std::current_exception()));
    }
}

BackupReport RunBackup(BackupProgress* progress) {
    // One snapshot of the settings for the whole run, its read-back included.
    const SettingsSnapshot settings = CurrentSettings();
    return FinishBackup(WriteBackup(*settings, progress), *settings, progress);
}

void SetReadBackHook(ReadBackHook hook) { TheReadBackHook() = std::move(hook); }

}  // namespace vellamont
