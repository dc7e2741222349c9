// Benchmark of the restore: the dump of a backup archive written out by
// RestoreArchiveFile (checked as it is read, then renamed into place) against
// `7zz x` of the same archive, for archives of ours (ZipCrypto and AES-256,
// made by the backup's own pipeline from a gzip -6 member) and of 7-Zip
// (ZipCrypto and AES-256). Each restored dump is compared with the original.
// Prints figures only; nothing here passes or fails on time.
//
//   archive_restore_bench DIR [SIZE_MIB] [RUNS]
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup/archive_restore.h"
#include "backup/backup_pipeline.h"
#include "backup/bench/sql_dump.h"
#include "backup/zip_records.h"
#include "backup/zip_stream_writer.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPassword[] = "Heslo-123";

std::string Quote(const std::string& s) { return "'" + s + "'"; }

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor time of this process and of its finished children so far.
double CpuSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

void WriteDump(const std::string& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    vellamont::bench::SqlDumpGenerator generator;
    std::string piece;
    for (uint64_t written = 0; written < bytes;) {
        piece.clear();
        generator.Next(piece);
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), bytes - written));
        out.write(piece.data(), static_cast<std::streamsize>(n));
        written += n;
    }
    if (!out) throw std::runtime_error("cannot write " + path);
}

// An archive as a backup writes it: the gzip member streamed through the
// pipeline, its deflate data kept, enciphered on the way.
void OurArchive(const std::string& gzPath, const std::string& zipPath, vellamont::ZipEncryption encryption) {
    using namespace vellamont;
    ZipEntrySpec spec;
    spec.encryption = encryption;
    spec.storedName = "zaloha.sql";
    spec.versionMadeBy = VersionMadeByForName("zaloha.sql");
    spec.password = kPassword;
    spec.stamp = ToDosStamp(LocalDateTime{2026, 12, 18, 6, 0, 0, 0});
    auto next = std::make_shared<uint8_t>(7);
    ZipStreamWriter archive(zipPath + ".part", zipPath + ".stored.part", spec, [next](void* buffer, size_t count) {
        for (size_t i = 0; i < count; ++i) static_cast<uint8_t*>(buffer)[i] = (*next)++;
    });
    {
        BackupPipeline pipeline(archive, nullptr);
        std::ifstream in(gzPath, std::ios::binary);
        std::vector<char> buffer(1 << 20);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            if (in.gcount() > 0) pipeline.Write(buffer.data(), static_cast<size_t>(in.gcount()));
        }
        pipeline.Finish();
    }
    if (std::rename(archive.CompletedPath().c_str(), zipPath.c_str()) != 0)
        throw std::runtime_error("cannot rename " + archive.CompletedPath());
}

struct Timing {
    double wall = 1e300;
    double cpu = 1e300;
};

// The best of `runs` timings of `work`.
template <typename Work>
Timing Best(int runs, Work work) {
    Timing best;
    for (int i = 0; i < runs; ++i) {
        const double cpu = CpuSeconds();
        const auto start = Clock::now();
        work();
        best.wall = std::min(best.wall, Seconds(Clock::now() - start));
        best.cpu = std::min(best.cpu, CpuSeconds() - cpu);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: archive_restore_bench DIR [SIZE_MIB] [RUNS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const uint64_t sizeMiB = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    try {
        const std::string dump = dir + "/zaloha.sql";
        const std::string gz = dir + "/dump.gz";
        std::printf("generating a %llu MiB SQL dump and its archives ...\n", static_cast<unsigned long long>(sizeMiB));
        std::fflush(stdout);
        WriteDump(dump, sizeMiB << 20);
        Run("gzip -6 -c " + Quote(dump) + " > " + Quote(gz));
        struct Case {
            const char* what;
            std::string zip;
        };
        const std::vector<Case> cases = {
            {"ours, ZipCrypto", dir + "/ours-zipcrypto.zip"},
            {"ours, AES-256", dir + "/ours-aes.zip"},
            {"7-Zip, ZipCrypto", dir + "/7z-zipcrypto.zip"},
            {"7-Zip, AES-256", dir + "/7z-aes.zip"},
        };
        OurArchive(gz, cases[0].zip, vellamont::ZipEncryption::ZipCrypto);
        OurArchive(gz, cases[1].zip, vellamont::ZipEncryption::Aes256);
        Run("cd " + Quote(dir) + " && 7zz a -tzip -mx=5 -p" + kPassword + " -mem=ZipCrypto 7z-zipcrypto.zip zaloha.sql >/dev/null");
        Run("cd " + Quote(dir) + " && 7zz a -tzip -mx=5 -p" + kPassword + " -mem=AES256 7z-aes.zip zaloha.sql >/dev/null");

        std::printf("%-18s %10s %10s %10s %10s %8s %8s\n", "archive", "ours s", "ours cpu", "7zz x s", "7zz cpu",
                    "wall", "cpu");
        for (const Case& c : cases) {
            const std::string ours = dir + "/restored";
            const std::string theirs = dir + "/7zz-out";
            Run("mkdir -p " + Quote(ours) + " " + Quote(theirs));
            const std::string target = ours + "/zaloha.sql";
            const Timing restore = Best(runs, [&] {
                const vellamont::ArchiveRestoreResult r =
                    vellamont::RestoreArchiveFile(c.zip, kPassword, target, vellamont::RestoreTarget::Replace);
                if (r.outcome != vellamont::RestoreOutcome::Restored) throw std::runtime_error(c.what + std::string(": ") + r.detail);
            });
            Run("cmp -s " + Quote(target) + " " + Quote(dump));
            const Timing seven = Best(runs, [&] {
                Run("7zz x -y -p" + std::string(kPassword) + " -o" + Quote(theirs) + " " + Quote(c.zip) + " >/dev/null");
            });
            Run("cmp -s " + Quote(theirs + "/zaloha.sql") + " " + Quote(dump));
            std::printf("%-18s %10.3f %10.3f %10.3f %10.3f %8.2f %8.2f\n", c.what, restore.wall, restore.cpu, seven.wall,
                        seven.cpu, restore.wall / seven.wall, restore.cpu / seven.cpu);
            std::fflush(stdout);
            Run("rm -rf " + Quote(ours) + " " + Quote(theirs));
        }
        std::printf("(best of %d runs each; the last two columns are ours / 7zz x)\n", runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "archive_restore_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
