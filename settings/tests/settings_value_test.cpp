// The settings as a value: which fields make two sets differ.
#include <gtest/gtest.h>

#include <functional>

#include "settings/settings.h"

namespace vellamont {
namespace {

// A field left out of the comparison would let a changed set pass for the
// stored one (the dialog tests compare whole sets).
TEST(SettingsValue, EveryFieldTakesPartInTheComparison) {
    const struct {
        const char* field;
        std::function<void(Settings&)> change;
    } cases[] = {
        {"ProxyOn", [](Settings& s) { s.ProxyOn = !s.ProxyOn; }},
        {"UserName", [](Settings& s) { s.UserName += "x"; }},
        {"Password", [](Settings& s) { s.Password += "x"; }},
        {"ProxyHost", [](Settings& s) { s.ProxyHost += "x"; }},
        {"ProxyPort", [](Settings& s) { s.ProxyPort += "x"; }},
        {"ProxyUser", [](Settings& s) { s.ProxyUser += "x"; }},
        {"ProxyPassword", [](Settings& s) { s.ProxyPassword += "x"; }},
        {"PeriodIndex", [](Settings& s) { s.PeriodIndex += 1; }},
        {"AutoStart", [](Settings& s) { s.AutoStart = !s.AutoStart; }},
        {"ShowTexts", [](Settings& s) { s.ShowTexts = !s.ShowTexts; }},
        {"ServiceUrl", [](Settings& s) { s.ServiceUrl += "x"; }},
        {"BackupDir", [](Settings& s) { s.BackupDir += "x"; }},
        {"AutoBackup", [](Settings& s) { s.AutoBackup = !s.AutoBackup; }},
    };
    const Settings base = DefaultSettings("C:\\Vellamont");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        Settings changed = base;
        EXPECT_TRUE(changed == base);
        c.change(changed);
        EXPECT_FALSE(changed == base);
        EXPECT_TRUE(changed != base);
    }
}

// Assignments carry every field over, passwords included.
TEST(SettingsValue, CopiesAndMovesCarryEveryField) {
    Settings source = DefaultSettings("D:\\Zalohy");
    source.ProxyOn = true;
    source.UserName = "novak";
    source.Password = "Velmi-dlouhe-tajne-heslo-0123456789abcd";
    source.ProxyPassword = "ph";
    source.PeriodIndex = 2;
    source.AutoBackup = true;
    Settings copied;
    copied = source;
    EXPECT_TRUE(copied == source);
    Settings moved;
    moved = std::move(copied);
    EXPECT_TRUE(moved == source);
    const Settings constructed(std::move(moved));
    EXPECT_TRUE(constructed == source);
}

}  // namespace
}  // namespace vellamont
