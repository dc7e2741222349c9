// The archive check over the crafted files of its tests (good archives of
// ours, Info-ZIP's and 7-Zip's, overlapping records, millions of records,
// bombs, a plain entry under a password, a cut file, no backup entry): for
// each the verdict, the bytes inflated, the time, and how long a cancel
// raised at the first progress call takes to end the check. Prints figures
// only; nothing here passes or fails on time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "backup/archive_check.h"
#include "backup/tests/crafted_archives.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* Name(vellamont::ArchiveDamage d) {
    using vellamont::ArchiveDamage;
    switch (d) {
        case ArchiveDamage::None: return "None (good)";
        case ArchiveDamage::WrongPassword: return "WrongPassword";
        case ArchiveDamage::Cut: return "Cut";
        case ArchiveDamage::HeadersDisagree: return "HeadersDisagree";
        case ArchiveDamage::BadData: return "BadData";
        case ArchiveDamage::BadCrc: return "BadCrc";
        case ArchiveDamage::BadAuthCode: return "BadAuthCode";
        case ArchiveDamage::Unsupported: return "Unsupported";
        case ArchiveDamage::Unreadable: return "Unreadable";
        case ArchiveDamage::Cancelled: return "Cancelled";
        case ArchiveDamage::NotABackup: return "NotABackup";
        case ArchiveDamage::PlainEntry: return "PlainEntry";
        case ArchiveDamage::TooManyEntries: return "TooManyEntries";
        case ArchiveDamage::Changed: return "Changed";
    }
    return "?";
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Two more than the tests hold, for the work's bounds: a large dump of ours,
// and 256 MiB of zeros deflated at deflate's own ceiling with its true size and
// CRC, about the most inflating a good archive can ask for per byte.
std::vector<vellamont::crafted::Case> LargeCases() {
    using namespace vellamont;
    std::vector<crafted::Case> cases;
    const std::string sql = test_support::SqlDump(64 << 20);
    cases.push_back({"ours, ZipCrypto, 64 MiB dump", stream_fixtures::ArchiveOf(sql, "heslo", {65536}), "heslo",
                     ArchiveDamage::None, sql.size()});
    const std::string zeros(256 << 20, '\0');
    crafted::Record bomb = crafted::Deflated("zaloha.sql", zeros);
    cases.push_back({"256 MiB of zeros, true size and CRC", crafted::Archive({bomb}), "", ArchiveDamage::None,
                     zeros.size()});
    return cases;
}

}  // namespace

int main() {
    using namespace vellamont;
    std::printf("| file | size | verdict | inflated bytes | time | longest between progress calls | cancel at the first call honoured in |\n");
    std::printf("|---|---:|---|---:|---:|---:|---:|\n");
    std::vector<crafted::Case> cases = crafted::Cases();
    for (crafted::Case& c : LargeCases()) cases.push_back(std::move(c));
    for (const crafted::Case& c : cases) {
        if (c.zip.empty()) {
            std::printf("| %s | | (tool missing) | | | |\n", c.what.c_str());
            continue;
        }
        MemoryStream stream(c.zip);
        const auto started = Clock::now();
        Clock::time_point last = started;
        double longest = 0;
        const ArchiveCheckResult r = CheckArchive(stream, c.password, [&](uint64_t, uint64_t) {
            const Clock::time_point now = Clock::now();
            longest = std::max(longest, Seconds(now - last));
            last = now;
            return true;
        });
        const double took = Seconds(Clock::now() - started);

        Clock::time_point firstCall;
        int calls = 0;
        stream.Seek(0);
        const ArchiveCheckResult cancelled = CheckArchive(stream, c.password, [&](uint64_t, uint64_t) {
            if (++calls == 1) firstCall = Clock::now();
            return calls < 2;
        });
        const double honoured = Seconds(Clock::now() - firstCall);
        std::printf("| %s | %zu | %s%s | %llu | %.3f s | %.1f ms | %.1f ms (%s) |\n", c.what.c_str(), c.zip.size(),
                    Name(r.damage), r.damage == c.expected ? "" : " (UNEXPECTED)",
                    static_cast<unsigned long long>(r.inflatedBytes), took, longest * 1000, honoured * 1000,
                    Name(cancelled.damage));
        std::fflush(stdout);
    }
    return 0;
}
