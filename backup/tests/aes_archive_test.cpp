// Archives enciphered with AES-256 (AE-2): the records' fields, the check
// passing every layout, and a wrong password or one changed byte caught.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/archive_check.h"
#include "backup/tests/stream_fixtures.h"
#include "backup/tests/zip_test_support.h"
#include "backup/winzip_aes.h"

namespace vellamont {
namespace {

using namespace stream_fixtures;
using test_support::Le16;
using test_support::Le32;
using test_support::ScratchFolder;
using test_support::SqlDump;

std::string AesArchive(const std::string& data, bool removable = false) {
    return ArchiveOf(data, "heslo", {1000, 65536}, ZipEncryption::Aes256, removable);
}


TEST(AesArchive, RecordsNameAe2WithTheRealMethodAndNoCrc) {
    struct Case {
        const char* what;
        std::string data;
        uint16_t realMethod;
    };
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"one byte", "x", 0},
        {"stored random bytes", RandomBytes(70000, 5), 0},
        {"deflated SQL", SqlDump(300000), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string zip = AesArchive(c.data);
        ASSERT_EQ(Le32(zip, 0), 0x04034B50u);
        EXPECT_EQ(Le16(zip, 4), 51);       // version needed
        EXPECT_EQ(Le16(zip, 6) & 0x09, 1);  // enciphered, no data descriptor
        EXPECT_EQ(Le16(zip, 8), 99);
        EXPECT_EQ(Le32(zip, 14), 0u);  // AE-2: no CRC
        const uint32_t packed = Le32(zip, 18);
        EXPECT_EQ(Le32(zip, 22), c.data.size());
        ASSERT_EQ(Le16(zip, 28), 11);
        EXPECT_EQ(zip.substr(30 + Le16(zip, 26), 11), AesExtraField(c.realMethod));
        // Salt, verifier, the data and the 10-byte code.
        EXPECT_GE(packed, kAesOverhead);
        if (c.realMethod == 0) {
            EXPECT_EQ(packed, c.data.size() + kAesOverhead);
        }

        const ArchiveCheckResult r = CheckBytes(zip, "heslo");
        EXPECT_EQ(r.damage, ArchiveDamage::None) << r.detail;
        EXPECT_EQ(r.plainBytes, c.data.size());
    }
}

TEST(AesArchive, Zip64AndRemovableLayoutsPassTheCheck) {
    SetZip64ThresholdForTests(1000);
    const std::string big = AesArchive(SqlDump(50000));
    const std::string bigStored = AesArchive(RandomBytes(5000, 2));
    SetZip64ThresholdForTests(0xFFFFFFFFu);
    EXPECT_EQ(Le32(big, 18), 0xFFFFFFFFu);
    EXPECT_EQ(CheckBytes(big, "heslo").damage, ArchiveDamage::None) << CheckBytes(big, "heslo").detail;
    EXPECT_EQ(CheckBytes(bigStored, "heslo").damage, ArchiveDamage::None) << CheckBytes(bigStored, "heslo").detail;
    const std::string removable = AesArchive(SqlDump(20000), true);
    EXPECT_EQ(Le32(removable, 0), 0x30304B50u);
    EXPECT_EQ(CheckBytes(removable, "heslo").damage, ArchiveDamage::None);
}

TEST(AesArchive, AWrongPasswordIsToldApartFromDamage) {
    const std::string zip = AesArchive(SqlDump(20000));
    EXPECT_EQ(CheckBytes(zip, "Heslo").damage, ArchiveDamage::WrongPassword);
    EXPECT_EQ(CheckBytes(zip, "").damage, ArchiveDamage::WrongPassword);
}

TEST(AesArchive, OneFlippedByteAnywhereInTheDataFailsTheCode) {
    for (const std::string& data : {SqlDump(100000), RandomBytes(30000, 8)}) {
        const std::string zip = AesArchive(data);
        const size_t dataStart = 30 + Le16(zip, 26) + Le16(zip, 28) + kAesSaltSize + kAesVerifierSize;
        const size_t codeStart = 30 + Le16(zip, 26) + Le16(zip, 28) + Le32(zip, 18) - kAesAuthCodeSize;
        for (size_t at : {dataStart, dataStart + 1, (dataStart + codeStart) / 2, codeStart - 1, codeStart,
                          codeStart + kAesAuthCodeSize - 1}) {
            std::string damaged = zip;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
            EXPECT_EQ(CheckBytes(damaged, "heslo").damage, ArchiveDamage::BadAuthCode) << "byte " << at;
        }
    }
}

TEST(AesArchive, EachArchiveDrawsItsOwnSalt) {
    ScratchFolder folder;
    const std::string data = SqlDump(5000);
    auto write = [&](const std::string& name, RandomSource random) {
        const std::string path = folder.File(name);
        ZipStreamWriter archive(path + ".part", path + ".stored.part", Spec(path, "heslo", ZipEncryption::Aes256),
                                std::move(random));
        BackupPipeline pipeline(archive, nullptr);
        const std::string member = Gzip(data);
        pipeline.Write(member.data(), member.size());
        pipeline.Finish();
        return test_support::ReadFileBytes(archive.CompletedPath());
    };
    const RandomSource system = [](void* buffer, size_t count) { vellamont::RandomBytes(buffer, count); };
    const std::string a = write("a.zip", system);
    const std::string b = write("b.zip", system);
    const size_t salt = 30 + Le16(a, 26) + Le16(a, 28);
    EXPECT_NE(a.substr(salt, kAesSaltSize), b.substr(salt, kAesSaltSize));
    EXPECT_EQ(CheckBytes(a, "heslo").damage, ArchiveDamage::None);
    EXPECT_EQ(CheckBytes(b, "heslo").damage, ArchiveDamage::None);
}

}  // namespace
}  // namespace vellamont
