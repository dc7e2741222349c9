// Fuzz target: TZipWriter opening an arbitrary existing target file and
// adding the backup entry to it, as a backup run does.
//
// Input: byte 0 bit 0 sets a password; the rest is the target file's content.
// Checked besides crashes: only our failure kinds escape; whenever the writer
// refuses the file, refuses the entry or fails, the file is left byte for byte
// as it was; when it succeeds, the archive it wrote loads again with the old
// entries followed by the new one and takes a further entry.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "backup/zip_writer/zip_writer.h"
#include "common/stream.h"
#include "common/text_case.h"
#include "fuzz/fuzz_support.h"

using namespace vellamont;

namespace {

std::string gFolder;
std::string gTarget;

void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fuzz::Fail("cannot write the target file", path);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) fuzz::Fail("short write");
    std::fclose(f);
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) fuzz::Fail("the target file is gone", path);
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    std::fclose(f);
    return bytes;
}

std::vector<std::string> Names(const TZipWriter& writer) {
    std::vector<std::string> names;
    for (const TZipItem& item : writer.Items()) names.push_back(item.fileName);
    return names;
}

bool HasName(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (SameIgnoringCase(n, name)) return true;
    return false;
}

struct Failures {
    int duplicates = 0;
    int dropped = 0;
};

void Watch(TZipWriter& writer, Failures& failures) {
    writer.SetTempDirectory(gFolder);
    writer.OnProcessItemFailure = [&failures](const TZipItem&, TProcessType, TErrorClass errorClass, int code) {
        if (errorClass == ecArchiveError && code == kDuplicateNameErrorCode)
            ++failures.duplicates;
        else
            ++failures.dropped;
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/vm-fuzz-zip-XXXXXX";
    if (!mkdtemp(pattern)) fuzz::Fail("cannot make a scratch folder");
    gFolder = pattern;
    gTarget = gFolder + "/target.zip";
    // The folder goes when the fuzzer ends, however it ends.
    std::atexit([] {
        unlink(gTarget.c_str());
        rmdir(gFolder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool withPassword = (data[0] & 1) != 0;
    const std::string original(reinterpret_cast<const char*>(data) + 1, size - 1);
    WriteFile(gTarget, original);

    MemoryStream dump("INSERT INTO upominky VALUES (1, 'Dnes');\n");
    std::vector<std::string> before;
    Failures failures;
    std::string message;
    bool ok;
    {
        TZipWriter writer;
        Watch(writer, failures);
        writer.SetAutoSave(false);
        ok = fuzz::RunCatching([&] { writer.SetFileName(gTarget); }, message);
        if (ok) {
            before = Names(writer);
            if (withPassword) writer.SetPassword("heslo");
            ok = fuzz::RunCatching([&] { writer.AddEntry("zaloha.sql", dump); }, message);
            if (ok) ok = fuzz::RunCatching([&] { writer.Save(); writer.Close(); }, message);
        }
        // A writer that failed is destroyed without saving, as the backup run does.
    }
    fuzz::Check(failures.dropped == 0, "the new entry was dropped");
    const std::string after = ReadFile(gTarget);
    if (!ok || failures.duplicates > 0) {
        fuzz::Check(after == original, "a refused or failed load changed the target file", message);
        fuzz::Check(ok || !message.empty(), "a failure without a message");
        if (failures.duplicates > 0) fuzz::Check(HasName(before, "zaloha.sql"), "a duplicate reported for a new name");
        return 0;
    }
    fuzz::Check(!HasName(before, "zaloha.sql"), "an entry of a taken name was added");

    // What we wrote must load again: the old entries in order, then ours.
    std::vector<std::string> expected = before;
    expected.push_back("zaloha.sql");
    Failures again;
    TZipWriter reader;
    Watch(reader, again);
    fuzz::Check(fuzz::RunCatching([&] { reader.SetFileName(gTarget); }, message), "our own archive does not load",
                message);
    fuzz::Check(Names(reader) == expected, "the entries of the written archive differ");
    if (!HasName(expected, "druha.sql")) {
        MemoryStream second("-- druha\n");
        fuzz::Check(fuzz::RunCatching([&] { reader.AddEntry("druha.sql", second); }, message),
                    "our own archive does not take a further entry", message);
        fuzz::Check(again.dropped == 0 && again.duplicates == 0, "the further entry was refused");
    }
    reader.Close();
    return 0;
}
