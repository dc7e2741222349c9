// Benchmark of the backup archive path: gunzip a generated SQL dump held in
// memory and write it as a password-protected ZIP with TZipWriter, timed
// beside `gzip -dc` + Info-ZIP `zip -P -6` doing the same work in the same run.
// Prints figures only; nothing here passes or fails on time.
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

#include "backup/bench/sql_dump.h"
#include "backup/gzip_reader.h"
#include "backup/parallel_deflate.h"
#include "backup/zip_writer.h"
#include "common/stream.h"

namespace {

using vellamont::MemoryStream;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;
// Local header with the name, encryption header, data descriptor, central
// record and end record around the payload of the one enciphered entry.
constexpr uint64_t kArchiveOverhead = 142;

struct Arguments {
    std::string dir;
    uint64_t sizeMiB = 256;
    std::string password = "Heslo-123";
    bool zlibReference = true;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: archive_bench --dir DIR [--size-mib N] [--password P] [--no-zlib-size]\n"
                 "  Generates DIR/dump.gz (gzip -6 of an N MiB SQL dump) unless it exists, then\n"
                 "  times our gunzip + archive against gzip -dc + zip -P -6 on the same dump.\n");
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
        } else if (arg == "--no-zlib-size") {
            args.zlibReference = false;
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

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::string bytes(static_cast<size_t>(file.tellg()), '\0');
    file.seekg(0);
    file.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot read " + path);
    return bytes;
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
uint64_t ZlibLevel6Size(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    std::vector<unsigned char> out(1 << 20);
    const unsigned char* next = reinterpret_cast<const unsigned char*>(data.data());
    uint64_t left = data.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const uInt piece = static_cast<uInt>(std::min<uint64_t>(left, 1u << 30));
        stream.next_in = const_cast<unsigned char*>(next);
        stream.avail_in = piece;
        const bool lastPiece = piece == left;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&stream, lastPiece ? Z_FINISH : Z_NO_FLUSH);
        } while (stream.avail_out == 0 || (lastPiece && rc != Z_STREAM_END));
        next += piece;
        left -= piece;
    }
    const uint64_t size = stream.total_out;
    deflateEnd(&stream);
    return size;
}

int Main(int argc, char** argv) {
    const Arguments args = Parse(argc, argv);
    const std::string gzPath = args.dir + "/dump.gz";
    const std::string ourZip = args.dir + "/ours.zip";
    const std::string refZip = args.dir + "/ref.zip";
    if (!Exists(gzPath)) GenerateDump(args, gzPath);
    std::remove(ourZip.c_str());
    std::remove(refZip.c_str());

    // Ours: the backup run's path from the downloaded reply onwards.
    const long rssStart = StatusKiB("VmRSS");
    const double cpu0 = CpuSeconds();
    const Clock::time_point t0 = Clock::now();
    MemoryStream reply(ReadWholeFile(gzPath));  // stands for the downloaded reply
    const Clock::time_point t1 = Clock::now();
    const double cpu1 = CpuSeconds();
    MemoryStream dump;
    reply.Seek(0);
    vellamont::GunzipStream(reply, dump);
    reply.Clear();
    dump.Seek(0);
    const Clock::time_point t2 = Clock::now();
    const double cpu2 = CpuSeconds();
    const long rssBeforeArchive = StatusKiB("VmRSS");
    const bool peakReset = ResetPeakMemory();
    {
        vellamont::TZipWriter writer;
        bool dropped = false;
        writer.OnProcessItemFailure = [&dropped](const vellamont::TZipItem&, vellamont::TProcessType,
                                                 vellamont::TErrorClass, int) { dropped = true; };
        writer.SetAutoSave(false);
        writer.SetFileName(ourZip);
        writer.SetPassword(args.password);
        writer.SetBaseDirectory(args.dir);
        writer.AddEntry("zaloha.sql", dump);
        writer.Save();
        writer.Close();
        if (dropped) throw std::runtime_error("the writer dropped the entry");
    }
    const Clock::time_point t3 = Clock::now();
    const double ourCpu = CpuSeconds() - cpu0;
    const long archivePeak = StatusKiB("VmHWM");

    const double dumpMiB = static_cast<double>(dump.Size()) / kMiB;
    const double ours = Seconds(t0, t3);
    const uint64_t ourSize = FileSize(ourZip);

    // The reference pair on the same dump, same machine, same run; bash's
    // `time` also reports the processor time the two programs used.
    const std::string refFile = args.dir + "/f";
    const std::string cpuFile = args.dir + "/ref-cpu";
    const std::string pair = "gzip -dc " + Quote(gzPath) + " > " + Quote(refFile) + " && cd " +
                             Quote(args.dir) + " && zip -q -P " + Quote(args.password) + " -6 ref.zip f";
    const Clock::time_point r0 = Clock::now();
    Run("bash -c " + Quote("TIMEFORMAT='%U %S'; time ( " + pair + " )") + " 2> " + Quote(cpuFile));
    const Clock::time_point r1 = Clock::now();
    const double reference = Seconds(r0, r1);
    double refUser = 0, refSystem = 0;
    std::ifstream(cpuFile) >> refUser >> refSystem;
    std::remove(cpuFile.c_str());
    const uint64_t refSize = FileSize(refZip);

    // Our archive must open with the password and give back the dump.
    Run("unzip -qq -P " + Quote(args.password) + " -p " + Quote(ourZip) + " zaloha.sql | cmp -s - " +
        Quote(refFile));
    std::remove(refFile.c_str());

    std::printf("dump: %.1f MiB, dump.gz %.1f MiB (gzip -6 packs it %.2f : 1), %u processors\n",
                dumpMiB, static_cast<double>(FileSize(gzPath)) / kMiB,
                static_cast<double>(dump.Size()) / static_cast<double>(FileSize(gzPath)),
                std::thread::hardware_concurrency());
    std::printf("ours:      %6.2f s  %6.1f MiB/s  (read %.2f s, gunzip %.2f s, archive %.2f s), cpu %.2f s"
                " (gunzip %.2f s, archive %.2f s)\n",
                ours, dumpMiB / ours, Seconds(t0, t1), Seconds(t1, t2), Seconds(t2, t3), ourCpu, cpu2 - cpu1,
                cpu0 + ourCpu - cpu2);
    std::printf("           archive %llu bytes, verified by unzip\n", static_cast<unsigned long long>(ourSize));
    std::printf("           memory: %ld KiB at start, %ld KiB holding the dump, archive phase peak %s%ld KiB"
                " (%+ld KiB over the dump)\n",
                rssStart, rssBeforeArchive, peakReset ? "" : "(whole run) ", archivePeak,
                archivePeak - rssBeforeArchive);
    std::printf("reference: %6.2f s  %6.1f MiB/s  (gzip -dc > f && zip -P -6), cpu %.2f s\n", reference,
                dumpMiB / reference, refUser + refSystem);
    std::printf("           archive %llu bytes\n", static_cast<unsigned long long>(refSize));
    std::printf("time ratio ours / reference: %.3f (processor time ratio %.3f)\n", ours / reference,
                ourCpu / (refUser + refSystem));
    if (args.zlibReference) {
        const uint64_t zlibSize = ZlibLevel6Size(dump.Bytes());
        const uint64_t payload = ourSize - kArchiveOverhead;
        std::printf("size: our deflate payload %llu bytes, zlib level 6 single stream %llu bytes (%+.3f%%),"
                    " zip -6 archive %+.3f%%\n",
                    static_cast<unsigned long long>(payload), static_cast<unsigned long long>(zlibSize),
                    100.0 * (static_cast<double>(payload) / static_cast<double>(zlibSize) - 1.0),
                    100.0 * (static_cast<double>(ourSize) / static_cast<double>(refSize) - 1.0));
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
