// Command-line helper for the real-reader checks: writes archives with
// TZipWriter and unpacks gzip members with the reader, one result line each.
//
//   backup_probe batch <file>    runs the commands of file, one per line,
//                                arguments separated by tabs
// Commands:
//   zip <archive> <source> <password as hex, or -> [removable] [stored|deflated|best]
//       [normal|maximum|fast|superfast|invalid] [memory]
//   gunzip <member> <output>
//   stream <archive> <member> <password as hex, or -> [removable] [aes]
//       the backup path: the gzip member streamed through the pipeline into
//       <archive>.part, renamed into place when complete; with "aes" the
//       entry is enciphered with AES-256 instead of the traditional cipher
//   check <archive> <password as hex, or ->
//       reads the archive back: "ok entries=N bytes=N" or "damage=N detail"
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "backup/archive_check.h"
#include "backup/backup_failure_text.h"
#include "backup/backup_pipeline.h"
#include "backup/backup_run.h"
#include "backup/gzip_reader.h"
#include "platform/random.h"
#include "backup/zip_writer/zip_writer.h"
#include "platform/files.h"
#include "testing/codecs/hex.h"

namespace {

using namespace vellamont;
using test_support::FromHex;
using test_support::ToHex;

// Peak resident memory where the system reports it (Linux), else empty.
std::string PeakMemory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return " peak_kib=" + std::to_string(std::stol(line.substr(6)));
    return std::string();
}

std::string Zip(const std::vector<std::string>& args) {
    if (args.size() < 4) return "usage";
    const std::string& archive = args[1];
    TZipWriter writer;
    std::string failures;
    writer.OnProcessItemFailure = [&](const TZipItem& item, TProcessType, TErrorClass c, int code) {
        failures += " failure=" + item.fileName + ":" + std::to_string(c) + ":" + std::to_string(code);
    };
    std::unique_ptr<Stream> source;
    bool inMemory = false;
    for (size_t i = 4; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "removable") DeclareRemovablePrefix(archive.substr(0, archive.find_last_of("/\\")));
        else if (a == "stored") writer.SetCompressionMethodToUse(smStored);
        else if (a == "deflated") writer.SetCompressionMethodToUse(smDeflated);
        else if (a == "best") writer.SetCompressionMethodToUse(smBestMethod);
        else if (a == "normal") writer.SetDeflationOption(doNormal);
        else if (a == "maximum") writer.SetDeflationOption(doMaximum);
        else if (a == "fast") writer.SetDeflationOption(doFast);
        else if (a == "superfast") writer.SetDeflationOption(doSuperFast);
        else if (a == "invalid") writer.SetDeflationOption(doInvalid);
        else if (a == "memory") inMemory = true;
        else return "unknown option " + a;
    }
    auto file = FileStream::Open(args[2], FileAccess::Read, FileShare::Read);
    if (inMemory) {
        auto memory = std::make_unique<MemoryStream>();
        memory->CopyFrom(*file);
        source = std::move(memory);
    } else {
        source = std::move(file);
    }
    writer.SetAutoSave(false);
    writer.SetFileName(archive);
    writer.SetPassword(args[3] == "-" ? std::string() : FromHex(args[3]));
    writer.SetBaseDirectory(archive.substr(0, archive.find_last_of("/\\")));
    writer.AddEntry("zaloha.sql", *source);
    writer.Save();
    writer.Close();
    ClearRemovablePrefixes();
    return "ok" + failures + PeakMemory();
}

std::string Gunzip(const std::vector<std::string>& args) {
    if (args.size() < 3) return "usage";
    auto file = FileStream::Open(args[1], FileAccess::Read, FileShare::Read);
    MemoryStream input;
    input.CopyFrom(*file);
    input.Seek(0);
    MemoryStream output;
    std::string result;
    try {
        const GzipMemberInfo info = ReadGzipMember(input, output);
        char days[64];
        std::snprintf(days, sizeof days, "%.9f", info.dateTime);
        result = "ok name=" + ToHex(info.fileName) + " comment=" + ToHex(info.comment) + " datetime=" + days +
                 " input_end=" + std::to_string(input.Position());
    } catch (const EZDecompressionError& e) {
        result = "error code=" + std::to_string(e.ErrorCode()) + " message=" + e.what();
    }
    auto out = FileStream::Create(args[2], FileShare::None);
    out->Write(output.Bytes().data(), output.Bytes().size());
    return result;
}

std::string StreamBackup(const std::vector<std::string>& args) {
    if (args.size() < 4) return "usage";
    const std::string& archive = args[1];
    ZipEntrySpec spec;
    for (size_t i = 4; i < args.size(); ++i) {
        if (args[i] == "removable") DeclareRemovablePrefix(archive.substr(0, archive.find_last_of("/\\")));
        else if (args[i] == "aes") spec.encryption = ZipEncryption::Aes256;
        else return "unknown option " + args[i];
    }
    spec.storedName = kBackupEntryName;
    spec.versionMadeBy = VersionMadeByForName(kBackupEntryName);
    spec.password = args[3] == "-" ? std::string() : FromHex(args[3]);
    spec.stamp = ToDosStamp(LocalNow());
    spec.removable = IsRemovableDrive(archive);
    ZipStreamWriter writer(BackupTemporaryPath(archive), archive + ".stored.part", spec, RandomBytes);
    {
        BackupPipeline pipeline(writer, nullptr);
        auto member = FileStream::Open(args[2], FileAccess::Read, FileShare::Read);
        std::vector<uint8_t> piece(65536);
        for (;;) {
            const size_t got = member->Read(piece.data(), piece.size());
            if (got == 0) break;
            pipeline.Write(piece.data(), got);
        }
        pipeline.Finish();
    }
    ClearRemovablePrefixes();
    if (!RenameNoReplace(writer.CompletedPath(), archive)) return "raised cannot rename";
    writer.Release();
    return "ok" + PeakMemory();
}

std::string CheckBack(const std::vector<std::string>& args) {
    if (args.size() < 3) return "usage";
    const ArchiveCheckResult r = CheckArchiveFile(args[1], args[2] == "-" ? std::string() : FromHex(args[2]));
    if (r.damage != ArchiveDamage::None)
        return "damage=" + std::to_string(static_cast<int>(r.damage)) + " " + r.detail;
    return "ok entries=" + std::to_string(r.entries) + " bytes=" + std::to_string(r.plainBytes);
}

std::string Run(const std::vector<std::string>& args) {
    try {
        if (args.empty()) return "usage";
        if (args[0] == "zip") return Zip(args);
        if (args[0] == "gunzip") return Gunzip(args);
        if (args[0] == "stream") return StreamBackup(args);
        if (args[0] == "check") return CheckBack(args);
        return "unknown command " + args[0];
    } catch (const BackupStepError& e) {
        // The pipeline's own refusals carry a kind; the run words it so.
        BackupReport failed;
        failed.status = BackupStatus::Failed;
        failed.failure = e.Kind();
        return "raised " + BackupFailureText(failed);
    } catch (const OperationError& e) {
        return std::string("raised ") + e.what();
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "batch") {
        std::ifstream commands(args[1], std::ios::binary);
        std::string line;
        while (std::getline(commands, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::vector<std::string> fields;
            std::stringstream split(line);
            std::string field;
            while (std::getline(split, field, '\t')) fields.push_back(field);
            std::cout << Run(fields) << "\n";
        }
        return 0;
    }
    std::cout << Run(args) << "\n";
    return 0;
}
