// TZipWriter: the general archive writer (PKWARE APPNOTE) with deflate or
// stored entries and traditional PKWARE encryption, assembled in paged scratch
// buffers and written over the target file in one pass. The backup run streams
// its one entry through ZipStreamWriter instead; both give the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backup/zip_records.h"
#include "backup/zip_writer/raw_deflate.h"
#include "common/errors.h"
#include "common/stream.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace vellamont {

class FileStream;

enum TZipStoreMethod { smStored, smDeflated, smBestMethod };
enum TZipDeflationOption { doInvalid, doNormal, doMaximum, doFast, doSuperFast };

enum TProcessType { ptAdd, ptDelete, ptExtract, ptFreshen, ptMove, ptReplace };
enum TErrorClass { ecArchiveError, ecInOutError, ecFileCreateError, ecFileOpenError, ecOther };

// Error code reported with ecArchiveError when a stored name is already taken
// ("Cannot insert file - duplicates stored name").
constexpr int kDuplicateNameErrorCode = 7;

using ProcessItemFailureEvent =
    std::function<void(const TZipItem& item, TProcessType process, TErrorClass errorClass, int errorCode)>;

// The encoder the writer deflates with: `count` bytes of `source` from its
// position into one raw deflate stream at a zlib level (0: stored blocks).
using DeflateEncoder =
    std::function<DeflateResult(Stream& source, uint64_t count, int level, const DeflateSink& sink)>;

// zlib level used for each deflation option.
int DeflateLevel(TZipDeflationOption option);

class TZipWriter {
public:
    TZipWriter();
    // Releases an open archive without saving it.
    ~TZipWriter();
    TZipWriter(const TZipWriter&) = delete;
    TZipWriter& operator=(const TZipWriter&) = delete;

    // Saves and releases the archive open before, then opens or creates the
    // archive at path; an empty path only closes.
    void SetFileName(const std::string& path);
    const std::string& FileName() const { return fileName_; }

    void SetPassword(const std::string& password);
    void SetBaseDirectory(const std::string& folder);
    const std::string& BaseDirectory() const { return baseDirectory_; }
    void SetAutoSave(bool on) { autoSave_ = on; }
    bool AutoSave() const { return autoSave_; }
    void SetCompressionMethodToUse(TZipStoreMethod method) { compressionMethod_ = method; }
    TZipStoreMethod CompressionMethodToUse() const { return compressionMethod_; }
    void SetDeflationOption(TZipDeflationOption option) { deflationOption_ = option; }
    TZipDeflationOption DeflationOption() const { return deflationOption_; }
    void SetStoreOptions(TStoreOptions options) { storeOptions_ = options | soStripDrive; }
    TStoreOptions StoreOptions() const { return storeOptions_; }
    void SetTempDirectory(const std::string& folder) { tempDirectory_ = folder; }
    const std::string& TempDirectory() const { return tempDirectory_; }

    // Adds an entry from source (read from position 0, never written) and
    // writes the archive at once. A duplicate name is refused and only
    // reaches OnProcessItemFailure. A failure while producing the entry
    // reaches OnProcessItemFailure and is raised; the file and the entry list
    // stay as they were.
    void AddEntry(const std::string& name, Stream& source);
    // Writes the archive when it has unsaved changes or holds no entry.
    void Save();
    // Saves by the rule of Save and releases the archive.
    void Close() { SetFileName(std::string()); }

    bool IsOpen() const { return open_; }
    const std::vector<TZipItem>& Items() const { return items_; }

    ProcessItemFailureEvent OnProcessItemFailure;
    // The clock that stamps new entries and the encoder for deflate; tests
    // replace them to fix the time or the compressed size.
    std::function<LocalDateTime()> Clock;
    DeflateEncoder Encoder;
    // The source of the encryption headers' random bytes.
    RandomSource Random;

private:
    void OpenArchive(const std::string& path);
    void LoadExisting();
    void ReleaseArchive();
    void WriteArchive();
    void ProduceEntry(TZipItem& item, Stream& out, DosStamp stamp);
    void Notify(const TZipItem& item, TErrorClass errorClass, int code);

    std::recursive_mutex lock_;
    std::string fileName_;
    std::string password_;
    std::string baseDirectory_;
    std::string tempDirectory_;
    bool autoSave_ = false;
    TZipStoreMethod compressionMethod_ = smBestMethod;
    TZipDeflationOption deflationOption_ = doNormal;
    TStoreOptions storeOptions_ = soStripDrive | soRemoveDots;

    bool open_ = false;
    bool modified_ = false;
    std::unique_ptr<FileStream> target_;
    std::vector<TZipItem> items_;
};

}  // namespace vellamont
