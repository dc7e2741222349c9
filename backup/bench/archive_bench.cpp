// Benchmark of the whole backup: RunBackup against a local server that serves
// a gzip SQL dump (the request, the streamed reply, the archive renamed into
// place), over HTTP and over HTTPS from the same dump, timed beside
// `curl | gzip -dc | zip -P pw -6 out.zip -` in the same run; with a throttled server, against the download alone; and the peak
// memory of each run. Prints figures only; nothing here passes or fails on time.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "backup/archive_check.h"
#include "backup/backup_run.h"
#include "backup/read_back.h"
#include "backup/bench/sql_dump.h"
#include "backup/gzip_reader.h"
#include "backup/zip_writer/raw_deflate.h"
#include "backup/zip_writer/zip_writer.h"
#include "common/stream.h"
#include "settings/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

struct Arguments {
    std::string dir;
    uint64_t sizeMiB = 256;
    std::string password = "Heslo-123";
    std::string url;           // serves dump.gz at full speed
    std::string tlsUrl;        // the same over HTTPS
    std::vector<std::string> throttledUrls;  // serve dump.gz at limited rates
    std::string hugeUrl;       // serves a 4.5 GiB dump
};

void Usage() {
    std::fprintf(stderr,
                 "usage: archive_bench --dir DIR [--size-mib N] [--password P] [--url U]\n"
                 "       [--tls-url U] [--throttled-url U]... [--huge-url U]\n"
                 "  Generates DIR/dump.gz (gzip -6 of an N MiB SQL dump) unless it exists; with\n"
                 "  --url, backs it up from that server and times the standard tools beside it.\n");
}

Arguments Parse(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--dir") {
            args.dir = value();
        } else if (arg == "--size-mib") {
            args.sizeMiB = std::stoull(value());
        } else if (arg == "--password") {
            args.password = value();
        } else if (arg == "--url") {
            args.url = value();
        } else if (arg == "--tls-url") {
            args.tlsUrl = value();
        } else if (arg == "--throttled-url") {
            args.throttledUrls.push_back(value());
        } else if (arg == "--huge-url") {
            args.hugeUrl = value();
        } else {
            throw std::runtime_error("unknown argument " + arg);
        }
    }
    if (args.dir.empty() || args.dir[0] != '/') throw std::runtime_error("--dir must be absolute");
    return args;
}

// Processor time of this process, all threads together.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"), -1 where there is none.
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

// Restarts the peak-memory count of this process (Linux 4.0 and later), so
// that the archive phase's own peak can be read afterwards.
bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

uint64_t FileSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return 0;
    return static_cast<uint64_t>(file.tellg());
}


bool Exists(const std::string& path) { return static_cast<bool>(std::ifstream(path)); }

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void GenerateDump(const Arguments& args, const std::string& gzPath) {
    const std::string sqlPath = args.dir + "/dump.sql";
    const uint64_t target = args.sizeMiB * 1024 * 1024;
    std::printf("generating a %llu MiB SQL dump ...\n", static_cast<unsigned long long>(args.sizeMiB));
    std::fflush(stdout);
    {
        std::ofstream out(sqlPath, std::ios::binary);
        vellamont::bench::SqlDumpGenerator generator;
        std::string piece;
        uint64_t written = 0;
        while (written < target) {
            piece.clear();
            generator.Next(piece);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), target - written));
            out.write(piece.data(), static_cast<std::streamsize>(n));
            written += n;
        }
        if (!out) throw std::runtime_error("cannot write " + sqlPath);
    }
    Run("gzip -6 -c " + Quote(sqlPath) + " > " + Quote(gzPath));
    std::remove(sqlPath.c_str());
}

// zlib level 6 as one single-threaded raw stream: the size to stay near.

struct RunFigures {
    double seconds = 0;
    double cpu = 0;
    double readBackSeconds = 0;
    double readBackCpu = 0;
    long peakKiB = 0;
    uint64_t archiveBytes = 0;
    std::string archive;
    vellamont::WrittenDigest written;
    vellamont::ReadBackSource source = vellamont::ReadBackSource::Storage;

    // Request to the archive read back and judged: what the operator waits for.
    double CheckedSeconds() const { return seconds + readBackSeconds; }
};

const char* SourceName(vellamont::ReadBackSource source) {
    switch (source) {
        case vellamont::ReadBackSource::Storage: return "from the disk (O_DIRECT)";
        case vellamont::ReadBackSource::CacheDropped: return "from the disk (cache dropped first)";
        case vellamont::ReadBackSource::Cache: return "from the cache";
    }
    return "";
}

// The same byte-for-byte comparison, but read through the system's cache
// (the archive was just read, so its pages are there): what the read-back
// would cost if it trusted the cache.
double CachedReadBack(const RunFigures& run) {
    auto file = vellamont::FileStream::Open(run.archive, vellamont::FileAccess::Read, vellamont::FileShare::Read);
    std::vector<uint8_t> warm(1 << 20);
    while (file->Read(warm.data(), warm.size()) > 0) {
    }
    file->Seek(0);
    const Clock::time_point t0 = Clock::now();
    vellamont::WrittenDigestComparer comparer(run.written);
    size_t got = 0;
    while ((got = file->Read(warm.data(), warm.size())) > 0) comparer.Take(warm.data(), got);
    std::string detail;
    if (comparer.Verdict(detail) != vellamont::ArchiveDamage::None) throw std::runtime_error("cached read-back: " + detail);
    return Seconds(t0, Clock::now());
}

// One whole backup run against the service at url, as the program runs it:
// the request, the streamed reply, the archive renamed into place.
RunFigures Backup(const Arguments& args, const std::string& url, const std::string& folder,
                  vellamont::BackupEncryption encryption = vellamont::BackupEncryption::ZipCrypto) {
    Run("mkdir -p " + Quote(folder));
    vellamont::SetBackupEncryption(encryption);
    vellamont::Settings settings;
    settings.ServiceUrl = url;
    settings.UserName = "admin";
    settings.Password = args.password;
    settings.BackupDir = folder;
    vellamont::PutSettings(settings);
    ResetPeakMemory();
    RunFigures figures;
    const double cpu0 = CpuSeconds();
    const Clock::time_point t0 = Clock::now();
    // The backup's own time ends with the archive in place; its read-back
    // follows outside the exchange and is timed on its own.
    const vellamont::SettingsSnapshot current = vellamont::CurrentSettings();
    vellamont::BackupReport report = vellamont::WriteBackup(*current, nullptr);
    figures.seconds = Seconds(t0, Clock::now());
    figures.written = report.written;
    figures.cpu = CpuSeconds() - cpu0;
    const double readCpu0 = CpuSeconds();
    const Clock::time_point r0 = Clock::now();
    report = vellamont::FinishBackup(std::move(report), *current, nullptr);
    figures.readBackSeconds = Seconds(r0, Clock::now());
    figures.readBackCpu = CpuSeconds() - readCpu0;
    figures.source = report.readBackSource;
    figures.peakKiB = StatusKiB("VmHWM");
    if (report.status != vellamont::BackupStatus::Done)
        throw std::runtime_error("the backup did not finish: " + report.message);
    figures.archive = folder + "/" + report.archiveName;
    figures.archiveBytes = report.archiveSize;
    return figures;
}

double TimeCommand(const std::string& command, double* cpu) {
    const std::string cpuFile = "/tmp/vellamont-bench-cpu." + std::to_string(::getpid());
    const Clock::time_point r0 = Clock::now();
    Run("bash -c " + Quote("set -o pipefail; TIMEFORMAT='%U %S'; time ( " + command + " )") + " 2> " +
        Quote(cpuFile));
    const double seconds = Seconds(r0, Clock::now());
    double user = 0, system = 0;
    std::ifstream(cpuFile) >> user >> system;
    std::remove(cpuFile.c_str());
    if (cpu) *cpu = user + system;
    return seconds;
}

int Main(int argc, char** argv) {
    const Arguments args = Parse(argc, argv);
    const std::string gzPath = args.dir + "/dump.gz";
    if (!Exists(gzPath)) GenerateDump(args, gzPath);
    const uint64_t gzBytes = FileSize(gzPath);
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("%u processors; load %s\n", std::thread::hardware_concurrency(), load.substr(0, 14).c_str());

    if (!args.url.empty()) {
        // Ours against the pipe of standard tools, same server, same run.
        const RunFigures ours = Backup(args, args.url, args.dir + "/ours");
        auto verify = [&](const RunFigures& run) {
            Run("bash -c " + Quote("cmp -s <(unzip -qq -P " + Quote(args.password) + " -p " + Quote(run.archive) +
                                     " zaloha.sql) <(gzip -dc " + Quote(gzPath) + ")"));
        };
        verify(ours);
        // The same backup enciphered with AES-256, checked by 7-Zip.
        const RunFigures aes = Backup(args, args.url, args.dir + "/ours-aes", vellamont::BackupEncryption::Aes256);
        Run("bash -c " + Quote("cmp -s <(7zz x -so -p" + Quote(args.password) + " " + Quote(aes.archive) +
                                 " zaloha.sql 2>/dev/null) <(gzip -dc " + Quote(gzPath) + ")"));
        // The same dump from the same server behind TLS.
        RunFigures secure;
        if (!args.tlsUrl.empty()) {
            secure = Backup(args, args.tlsUrl, args.dir + "/ours-https");
            verify(secure);
        }
        double refCpu = 0;
        const double reference = TimeCommand("curl -s -X POST --data x " + Quote(args.url + "/db_zaloha.php") +
                                                 " | gzip -dc | zip -q -P " + Quote(args.password) + " -6 " +
                                                 Quote(args.dir + "/ref.zip") + " -",
                                             &refCpu);
        const double dumpMiB = static_cast<double>(args.sizeMiB);
        std::printf("dump: %.0f MiB, served as %.1f MiB of gzip -6 by a local server\n", dumpMiB,
                    static_cast<double>(gzBytes) / kMiB);
        std::printf("ours, HTTP:  %6.2f s  %6.1f MiB/s, cpu %.2f s, peak memory %ld KiB, archive %llu bytes"
                    " (verified by unzip)\n",
                    ours.seconds, dumpMiB / ours.seconds, ours.cpu, ours.peakKiB,
                    static_cast<unsigned long long>(ours.archiveBytes));
        std::printf("ours, AES:   %6.2f s  %6.1f MiB/s, cpu %.2f s, peak memory %ld KiB, archive %llu bytes"
                    " (verified by 7zz)\n",
                    aes.seconds, dumpMiB / aes.seconds, aes.cpu, aes.peakKiB,
                    static_cast<unsigned long long>(aes.archiveBytes));
        std::printf("read-back after the run, %s: ZipCrypto %.2f s (cpu %.2f s), AES %.2f s (cpu %.2f s)\n",
                    SourceName(ours.source), ours.readBackSeconds, ours.readBackCpu, aes.readBackSeconds,
                    aes.readBackCpu);
        std::printf("the same read-back through the cache: ZipCrypto %.2f s, AES %.2f s\n", CachedReadBack(ours),
                    CachedReadBack(aes));
        // What "Ověřit" does with an archive (decipher, inflate, CRC or
        // authentication code), from the cache, beside it.
        for (const RunFigures* run : {&ours, &aes}) {
            const Clock::time_point c0 = Clock::now();
            const vellamont::ArchiveCheckResult check = vellamont::CheckArchiveFile(run->archive, args.password);
            if (check.damage != vellamont::ArchiveDamage::None) throw std::runtime_error("check: " + check.detail);
            std::printf("full check (Ov\xC4\x9B\xC5\x99it) of the %s archive, cached: %.2f s\n",
                        run == &ours ? "ZipCrypto" : "AES", Seconds(c0, Clock::now()));
        }
        std::printf("AES / ZipCrypto: time %.3f, cpu %.3f\n", aes.seconds / ours.seconds, aes.cpu / ours.cpu);
        if (!args.tlsUrl.empty()) {
            std::printf("ours, HTTPS: %6.2f s  %6.1f MiB/s, cpu %.2f s, peak memory %ld KiB (verified by unzip)\n",
                        secure.seconds, dumpMiB / secure.seconds, secure.cpu, secure.peakKiB);
            std::printf("HTTPS / HTTP: time %.3f, cpu %.3f\n", secure.seconds / ours.seconds, secure.cpu / ours.cpu);
        }
        std::printf("reference: %6.2f s  %6.1f MiB/s, cpu %.2f s, archive %llu bytes"
                    " (curl | gzip -dc | zip -P pw -6 out.zip -)\n",
                    reference, dumpMiB / reference, refCpu,
                    static_cast<unsigned long long>(FileSize(args.dir + "/ref.zip")));
        std::printf("time ratio ours / reference: %.3f\n", ours.seconds / reference);
        // The least a backup must spend: inflating the member once.
        double gunzipCpu = 0;
        TimeCommand("gzip -dc " + Quote(gzPath) + " > /dev/null", &gunzipCpu);
        std::printf("gzip -dc of the member: cpu %.2f s; processor time ratio ours / gzip -dc: %.3f\n", gunzipCpu,
                    ours.cpu / gunzipCpu);
    }
    for (size_t i = 0; i < args.throttledUrls.size(); ++i) {
        const std::string& throttledUrl = args.throttledUrls[i];
        const double download =
            TimeCommand("curl -s -X POST --data x " + Quote(throttledUrl + "/db_zaloha.php") + " -o /dev/null",
                        nullptr);
        const RunFigures ours = Backup(args, throttledUrl, args.dir + "/throttled" + std::to_string(i));
        const RunFigures aes = Backup(args, throttledUrl, args.dir + "/throttled-aes" + std::to_string(i),
                                      vellamont::BackupEncryption::Aes256);
        std::printf("throttled (%.1f MB/s): download alone %.2f s; request to checked archive: ZipCrypto %.2f s "
                    "(backup %.2f + read-back %.2f) = %.3f x the download, AES %.2f s (%.2f + %.2f) = %.3f x; "
                    "peak memory %ld KiB\n",
                    static_cast<double>(gzBytes) / download / 1e6, download, ours.CheckedSeconds(), ours.seconds,
                    ours.readBackSeconds, ours.CheckedSeconds() / download, aes.CheckedSeconds(), aes.seconds,
                    aes.readBackSeconds, aes.CheckedSeconds() / download, ours.peakKiB);
    }
    if (!args.hugeUrl.empty()) {
        const RunFigures ours = Backup(args, args.hugeUrl, args.dir + "/huge");
        std::printf("4.5 GiB dump: backup %.2f s, cpu %.2f s, peak memory %ld KiB, archive %llu bytes\n",
                    ours.seconds, ours.cpu, ours.peakKiB, static_cast<unsigned long long>(ours.archiveBytes));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "archive_bench: %s\n", error.what());
        Usage();
        return 1;
    }
}
