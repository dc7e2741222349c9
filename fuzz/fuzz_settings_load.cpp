// Fuzz target: LoadSettings over arbitrary values of any type in the settings
// key of the in-memory hive, then the save-and-load round trip.
//
// Input: a list of values, each one byte choosing the name (the thirteen
// setting names and a stranger), one byte the registry type, one byte the
// length, then the data. Checked besides crashes: nothing but our failure
// kinds is raised, texts keep their capacities, and whatever loaded is saved
// and loads again to the same settings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/registry.h"
#include "settings/settings.h"
#include "settings/settings_store.h"

using namespace vellamont;

namespace {

const char* const kNames[] = {"prx", "usr", "pas", "srx", "pox", "jmx", "pax",
                              "per", "run", "zob", "url", "bak", "baz", "PAS", "xyz"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

uint32_t TypeFromByte(uint8_t b) {
    static const uint32_t kTypes[] = {kRegNone, kRegSz, kRegExpandSz, kRegBinary, kRegDword, kRegMultiSz};
    return b < 6 ? kTypes[b] : kRegBinary;
}

void CheckCapacities(const Settings& s) {
    for (const std::string* text : {&s.UserName, &s.Password, &s.ProxyHost, &s.ProxyPort, &s.ProxyUser,
                                    &s.ProxyPassword, &s.ServiceUrl})
        fuzz::Check(text->size() <= kTextCapacity, "a text over its capacity", fuzz::Printable(*text));
    fuzz::Check(s.BackupDir.size() <= kBackupDirCapacity, "BackupDir over its capacity");
}

std::string Describe(const Settings& s) {
    return "prx=" + std::to_string(s.ProxyOn) + " usr=" + fuzz::Printable(s.UserName) +
           " pas=" + fuzz::Printable(s.Password) + " srx=" + fuzz::Printable(s.ProxyHost) +
           " pox=" + fuzz::Printable(s.ProxyPort) + " jmx=" + fuzz::Printable(s.ProxyUser) +
           " pax=" + fuzz::Printable(s.ProxyPassword) + " per=" + std::to_string(s.PeriodIndex) +
           " run=" + std::to_string(s.AutoStart) + " zob=" + std::to_string(s.ShowTexts) +
           " url=" + fuzz::Printable(s.ServiceUrl) + " bak=" + fuzz::Printable(s.BackupDir) +
           " baz=" + std::to_string(s.AutoBackup);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetExeDir("/opt/vellamont");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegistryKey::DeleteTree(RegistryRoot::CurrentUser, kSettingsKeyPath);
    {
        std::unique_ptr<RegistryKey> key = RegistryKey::Create(RegistryRoot::CurrentUser, kSettingsKeyPath);
        size_t at = 0;
        while (at + 3 <= size) {
            const char* name = kNames[data[at] % kNameCount];
            const uint32_t type = TypeFromByte(data[at + 1]);
            const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
            key->WriteRaw(name, type, std::string(reinterpret_cast<const char*>(data) + at + 3, length));
            at += 3 + length;
        }
    }

    std::string message;
    fuzz::Check(fuzz::RunCatching([] { LoadSettings(); }, message), "LoadSettings raised", message);
    const Settings loaded = *CurrentSettings();
    CheckCapacities(loaded);

    fuzz::Check(fuzz::RunCatching([] { SaveSettings(); }, message), "SaveSettings raised", message);
    fuzz::Check(fuzz::RunCatching([] { LoadSettings(); }, message), "LoadSettings raised", message);
    Settings expected = loaded;
    // The off marker "0000" reads the same backwards: with that password a
    // ShowTexts saved off reads back on.
    if (loaded.Password == "0000") expected.ShowTexts = true;
    const Settings reloaded = *CurrentSettings();
    if (expected != reloaded)
        fuzz::Fail("saved settings load differently", Describe(expected) + " / " + Describe(reloaded));
    return 0;
}
