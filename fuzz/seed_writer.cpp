// Writes the seeds of our own formats into the corpus folder given as the
// argument: protected values made by WriteProtected, a settings key made by
// SaveSettings (in the settings target's value-list form), archives made by
// TZipWriter, and backups made by the streaming writer (ZipCrypto, AES-256
// and without a password) for the archive check. Run by make-corpus.py.
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "backup/zip_stream_writer.h"
#include "backup/zip_writer/zip_writer.h"
#include "common/stream.h"
#include "platform/registry.h"
#include "settings/protected_value.h"
#include "settings/settings.h"
#include "settings/settings_store.h"

using namespace vellamont;

namespace {

std::string gCorpus;

void Put(const std::string& target, const std::string& name, const std::string& bytes) {
    const std::string folder = gCorpus + "/" + target;
    std::system(("mkdir -p '" + folder + "'").c_str());
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!f) {
        std::perror(name.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    char buffer[4096];
    size_t got;
    while (f && (got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    if (f) std::fclose(f);
    return bytes;
}

// Type bytes as the fuzz targets number them.
char TypeByte(uint32_t type) {
    switch (type) {
        case kRegSz: return 1;
        case kRegExpandSz: return 2;
        case kRegBinary: return 3;
        case kRegDword: return 4;
        default: return 0;
    }
}

void ProtectedSeeds() {
    const char kPath[] = "Software\\VellamontSeeds";
    auto key = RegistryKey::Create(RegistryRoot::CurrentUser, kPath);
    struct Seed {
        const char* name;
        std::string user;
        std::string value;
    } seeds[] = {
        {"empty", "tester", ""},
        {"password", "tester", "heslo"},
        {"forty", "admin", std::string(40, 'x')},
        {"czech", "Dvo\xF8\xE1k", "\x9Elu\x9D"},
        {"no-user", "", "0000"},
    };
    for (const Seed& s : seeds) {
        WriteProtected(*key, "pas", s.value, s.user);
        Put("fuzz_protected_value", s.name,
            std::string(1, TypeByte(kRegBinary)) + char(s.user.size()) + s.user + key->ReadRaw("pas"));
    }
    Put("fuzz_protected_value", "plain-string", std::string("\x01\x06tester", 8) + std::string("plain\0", 6));
    RegistryKey::DeleteTree(RegistryRoot::CurrentUser, kPath);
}

void SettingsSeeds() {
    static const char* const kNames[] = {"prx", "usr", "pas", "srx", "pox", "jmx", "pax",
                                         "per", "run", "zob", "url", "bak", "baz"};
    Settings s = DefaultSettings("/opt/vellamont");
    s.ProxyOn = true;
    s.UserName = "tester";
    s.Password = "heslo";
    s.ProxyHost = "proxy.firma.cz";
    s.ProxyPort = "3128";
    s.ProxyUser = "proxyuser";
    s.ProxyPassword = "proxyheslo";
    s.PeriodIndex = 1;
    s.ShowTexts = true;
    s.ServiceUrl = "http://upominky.example.cz";
    s.BackupDir = "C:\\Z\xE1lohy";
    s.AutoBackup = true;
    SaveSettingsTo(RegistryRoot::CurrentUser, kSettingsKeyPath, s);
    auto key = RegistryKey::Open(RegistryRoot::CurrentUser, kSettingsKeyPath);
    std::string all;
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        const RegistryValueInfo info = key->QueryValue(kNames[i]);
        std::string data = key->ReadRaw(kNames[i]);
        all += std::string(1, char(i)) + TypeByte(info.type) + char(data.size()) + data;
    }
    Put("fuzz_settings_load", "saved-settings", all);
    // The same with "per" stored as a string: the loading stops there.
    Put("fuzz_settings_load", "per-as-string", all + std::string("\x07\x01\x02" "1\0", 5));
    RegistryKey::DeleteTree(RegistryRoot::CurrentUser, kSettingsKeyPath);
}

void ZipSeeds() {
    char pattern[] = "/tmp/vm-seeds-XXXXXX";
    if (!mkdtemp(pattern)) std::exit(1);
    const std::string folder = pattern;
    struct Seed {
        const char* name;
        const char* entry;
        const char* password;
    } seeds[] = {
        {"ours-zaloha-encrypted", "zaloha.sql", "heslo"},
        {"ours-zaloha-plain", "zaloha.sql", ""},
        {"ours-other-entry", "jina.sql", "heslo"},
    };
    for (const Seed& s : seeds) {
        const std::string path = folder + "/" + s.name + ".zip";
        {
            MemoryStream dump(std::string("INSERT INTO upominky VALUES (1, 'Dnes');\n") + std::string(300, '-'));
            TZipWriter writer;
            writer.SetTempDirectory(folder);
            writer.SetFileName(path);
            writer.SetPassword(s.password);
            writer.AddEntry(s.entry, dump);
            writer.Close();
        }
        Put("fuzz_zip_load", s.name, std::string(1, '\x01') + ReadFile(path));
        unlink(path.c_str());
    }
    rmdir(folder.c_str());
}

// The streaming writer's backups of a small dump. The check target's input
// starts with the password flag and the byte that picks the read sizes.
void CheckSeeds() {
    char pattern[] = "/tmp/vm-seeds-XXXXXX";
    if (!mkdtemp(pattern)) std::exit(1);
    const std::string folder = pattern;
    std::string dump;
    for (int i = 0; i < 40; ++i) dump += "INSERT INTO upominky VALUES (" + std::to_string(i) + ", 'Dnes');\n";
    std::string packed(compressBound(dump.size()) + 64, '\0');
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(&dump[0]);
    z.avail_in = static_cast<uInt>(dump.size());
    z.next_out = reinterpret_cast<Bytef*>(&packed[0]);
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(dump.data()), static_cast<uInt>(dump.size())));
    struct Seed {
        const char* name;
        const char* password;
        ZipEncryption encryption;
        char flag;
    } seeds[] = {
        {"ours-zipcrypto", "heslo", ZipEncryption::ZipCrypto, 1},
        {"ours-aes", "heslo", ZipEncryption::Aes256, 1},
        {"ours-plain", "", ZipEncryption::ZipCrypto, 0},
        {"ours-plain-checked-with-password", "", ZipEncryption::ZipCrypto, 1},
    };
    uint8_t counter = 0;
    for (const Seed& s : seeds) {
        const std::string path = folder + "/" + s.name + ".zip";
        ZipEntrySpec spec;
        spec.storedName = "zaloha.sql";
        spec.password = s.password;
        spec.encryption = s.encryption;
        spec.stamp = ToDosStamp(LocalDateTime{2024, 3, 15, 14, 37, 59, 0});
        ZipStreamWriter writer(path + ".part", path + ".stored.part", spec, [&counter](void* out, size_t count) {
            for (size_t i = 0; i < count; ++i) static_cast<uint8_t*>(out)[i] = counter++;
        });
        writer.PutDeflated(reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
        writer.Finish(crc, dump.size());
        Put("fuzz_archive_check", s.name, std::string(1, s.flag) + '\x07' + ReadFile(writer.CompletedPath()));
    }
    std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seed_writer corpus-folder\n");
        return 2;
    }
    gCorpus = argv[1];
    ProtectedSeeds();
    SettingsSeeds();
    ZipSeeds();
    CheckSeeds();
    return 0;
}
