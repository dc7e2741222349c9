// Drives the archives window (under wine with a virtual X display) over a
// folder of archives the backup's own writer made, some of them damaged
// afterwards: the list, each check's outcome read back through the list
// view, the keyboard, the outcomes kept for the session, a check of a big
// archive cancelled by "Zrušit" or by closing the window, and "Rozbalit…"
// giving the dump of an AES and a traditional archive, asking before it
// replaces a file, and leaving nothing after a wrong password or a cancel;
// archives made under an older password checked and restored with it, given
// in the password dialog, the settings untouched.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "backup/archive_restore_text.h"
#include "backup/archives_dialog_win32.h"
#include "backup/backup_status_text.h"
#include "backup/other_password_text.h"
#include "backup/tests/crafted_archives.h"
#include "backup/tests/stream_fixtures.h"
#include "backup/tests/zip_test_support.h"
#include "backup/zip_records.h"
#include "backup/zip_stream_writer.h"
#include "common/message_fill.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/win32/wide_text.h"
#include "resources/texts.h"
#include "service/exchange_guard.h"
#include "settings/dialog_layouts_win32.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "testing/dialogs/dialog_fixture_win32.h"

namespace vellamont {
namespace {

using test_support::Driver;
using test_support::ReadFileBytes;
using test_support::ScratchFolder;
using test_support::SelectedTreeItem;
using test_support::TreeItemText;
using test_support::WriteFileBytes;

const std::string kCaption = kTxtArchivesCaption;
constexpr char kPassword[] = "heslo";

// A big archive: long enough to check that "Zrušit" and the window's close
// come while it runs, written quickly (stored patterned bytes).
// VELLAMONT_BIG_ARCHIVE_BYTES sets another size for a run by hand (a dump
// past 4 GiB, say).
uint64_t BigArchiveBytes() {
    if (const char* size = std::getenv("VELLAMONT_BIG_ARCHIVE_BYTES")) return std::strtoull(size, nullptr, 10);
    return 384ull << 20;
}

std::string Flipped(std::string zip, size_t at) {
    zip[at] = static_cast<char>(zip[at] ^ 0x20);
    return zip;
}

// A stored archive of `size` patterned bytes through the backup's writer.
// The raw deflate stream handed to it is made of stored blocks, which come
// out larger than the data, so the writer rewrites the entry stored, as the
// backup does with a dump that does not compress. The ZIP64 records are
// asked for from 1 MiB on, the layout of the dumps past 4 GiB.
void WriteBigArchive(const std::string& path, uint64_t size) {
    SetZip64ThresholdForTests(1 << 20);
    {
        ZipStreamWriter writer(path + ".part", path + ".stored.part", stream_fixtures::Spec(path, kPassword),
                               stream_fixtures::CountingRandom());
        constexpr size_t kBlock = 65535;
        std::vector<uint8_t> block(5 + kBlock);
        uint64_t state = 0x9E3779B97F4A7C15ull;
        uLong crc = crc32(0, nullptr, 0);
        for (uint64_t at = 0; at < size;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, size - at));
            block[0] = at + n == size ? 1 : 0;  // BFINAL on the last block, BTYPE 00: stored
            block[1] = static_cast<uint8_t>(n);
            block[2] = static_cast<uint8_t>(n >> 8);
            block[3] = static_cast<uint8_t>(~n);
            block[4] = static_cast<uint8_t>(~n >> 8);
            for (size_t i = 0; i < n; ++i) {
                if (i % 8 == 0) {  // xorshift64: bytes that do not compress
                    state ^= state << 13;
                    state ^= state >> 7;
                    state ^= state << 17;
                }
                block[5 + i] = static_cast<uint8_t>(state >> (8 * (i % 8)));
            }
            crc = crc32(crc, block.data() + 5, static_cast<uInt>(n));
            writer.PutDeflated(block.data(), 5 + n);
            at += n;
        }
        writer.Finish(static_cast<uint32_t>(crc), size);
        writer.Release();
        std::filesystem::rename(writer.CompletedPath(), path);
    }
    SetZip64ThresholdForTests(0xFFFFFFFFu);
}

// The folder holding the big archive, written once for the tests that use it
// (a cancelled check leaves nothing behind for the next one).
std::string BigArchiveFolder() {
    static ScratchFolder folder;
    static const bool written = [] {
        WriteBigArchive(folder.File("261203_010000.zip"), BigArchiveBytes());
        return true;
    }();
    (void)written;
    return folder.Path();
}

// A list view's cell as the system hands it out.
std::string Cell(HWND list, int row, int column) {
    wchar_t text[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 256;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return WideToCp1250(text);
}

int Rows(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

std::string Percent(const std::string& status) {
    const size_t colon = status.rfind(": ");
    return colon == std::string::npos ? std::string() : status.substr(colon + 2);
}

class ArchivesDialogTest : public test_support::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        if (IsSkipped()) return;
        UseFolder(folder_.Path());
    }
    static void UseFolder(const std::string& backupDir) {
        Settings s = DefaultSettings("C:\\Vellamont");
        s.UserName = "admin";
        s.Password = kPassword;
        s.BackupDir = backupDir;
        PutSettings(s);
    }

    // Runs the window on this thread while `script` drives it from another.
    void Run(const std::function<void(Driver&)>& script) {
        RunDriven([this] { ShowArchivesDialog(owner_); }, script, L"TArcForm");
    }

    // Good, cut, flipped-byte and wrong-password archives, and a good AES
    // one, of the day given as "yymmdd"; their names newest first.
    std::vector<std::string> WriteDamagedSet(const std::string& day) {
        ScratchFolder scratch;
        const std::string sql = test_support::SqlDump(300000);
        const std::string good = stream_fixtures::WithPipeline(scratch.File("g.zip"), sql, kPassword, {65536});
        const std::string stored =
            stream_fixtures::WithPipeline(scratch.File("s.zip"), stream_fixtures::RandomBytes(200000, 3), kPassword, {65536});
        const std::string other = stream_fixtures::WithPipeline(scratch.File("o.zip"), sql, "jine heslo", {65536});
        const std::string aes = stream_fixtures::WithPipeline(scratch.File("a.zip"), sql, kPassword, {65536},
                                                              ZipEncryption::Aes256);
        const std::vector<std::pair<std::string, std::string>> files = {
            {day + "_050000.zip", aes},
            {day + "_040000.zip", other},
            {day + "_030000.zip", Flipped(stored, 100000)},
            {day + "_020000.zip", good.substr(0, good.size() / 2)},
            {day + "_010000.zip", good},
        };
        std::vector<std::string> names;
        for (const auto& f : files) {
            WriteFileBytes(folder_.File(f.first), f.second);
            names.push_back(f.first);
        }
        return names;
    }

    ScratchFolder folder_;
};

const std::string kDamaged = kTxtCheckDamaged;
// What the five archives of WriteDamagedSet check as, newest first.
const std::vector<std::string> kDamagedSetOutcomes = {
    kTxtCheckGood, kTxtCheckWrongPassword, kDamaged + kTxtCheckBadCrc, kDamaged + kTxtCheckCut, kTxtCheckGood,
};

TEST_F(ArchivesDialogTest, OverenCheckEveryArchiveAndTellsEachOutcome) {
    const std::vector<std::string> names = WriteDamagedSet("261201");
    std::vector<std::string> before;
    for (const std::string& n : names) before.push_back(ReadFileBytes(folder_.File(n)));
    WriteFileBytes(folder_.File("261201_060000.zip.part"), "not listed");
    WriteFileBytes(folder_.File("poznamky.txt"), "not listed");

    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TArcForm", kCaption);
        HWND list = d.Control(form, kArcList);
        wchar_t windowClass[32] = {};
        GetClassNameW(list, windowClass, 32);
        d.Expect(lstrcmpiW(windowClass, WC_LISTVIEWW) == 0, "the list is a list view");
        const LONG style = GetWindowLongW(list, GWL_STYLE);
        d.Expect((style & LVS_TYPEMASK) == LVS_REPORT && !(style & LVS_SINGLESEL), "report view, several rows at once");
        d.Expect(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT, "whole rows selected");
        d.Require(Rows(list) == 5, "rows: " + std::to_string(Rows(list)));
        const char* times[] = {"01.12.2026 05:00:00", "01.12.2026 04:00:00", "01.12.2026 03:00:00",
                               "01.12.2026 02:00:00", "01.12.2026 01:00:00"};
        for (int r = 0; r < 5; ++r) {
            d.Expect(Cell(list, r, kArcTimeColumn) == times[r], "time of row " + std::to_string(r) + ": " +
                                                                   Cell(list, r, kArcTimeColumn));
            d.Expect(Cell(list, r, kArcSizeColumn) == MegabytesText(before[static_cast<size_t>(r)].size()),
                     "size of row " + std::to_string(r) + ": " + Cell(list, r, kArcSizeColumn));
            d.Expect(Cell(list, r, kArcCheckColumn).empty(), "not checked yet in this session");
        }
        d.Expect(d.Text(form, kArcChkBtn) == kTxtArchivesCheck, "ChkBtn caption");
        d.Expect(d.Text(form, kArcFolder) == kTxtArchivesFolder + folder_.Path(),
                 "the folder in effect above the list: " + d.Text(form, kArcFolder));
        d.Expect((GetWindowLongW(d.Control(form, kArcFolder), GWL_STYLE) & (SS_NOPREFIX | SS_PATHELLIPSIS)) ==
                     (SS_NOPREFIX | SS_PATHELLIPSIS),
                 "a path label: \"&\" as itself, a long path shortened in its middle");
        d.Require(d.WaitUntil([&] { return d.FocusedId(form) == kArcList; }), "focus not on the list");
        // Tab order: the list, "Ověřit", "Otevřít složku", "Rozbalit…",
        // "Zavřít", the list.
        HWND at = list;
        for (int id : {kArcChkBtn, kArcDirBtn, kArcResBtn, kArcClsBtn, kArcList}) {
            at = GetNextDlgTabItem(form, at, FALSE);
            d.Expect(at != nullptr && GetDlgCtrlID(at) == id, "tab order, expected " + std::to_string(id));
        }

        d.Click(form, kArcChkBtn);  // nothing selected: every archive
        const std::string summary = kTxtArchivesCheckedCount + std::string("5") + kTxtArchivesGoodCount + "2";
        d.Require(d.WaitUntil([&] { return d.Text(form, kArcStatus) == summary; }, 60000),
                  "no summary, status " + d.Text(form, kArcStatus));
        d.Expect(d.Text(form, kArcChkBtn) == kTxtArchivesCheck, "the button is \"Ověřit\" again");
        for (int r = 0; r < 5; ++r)
            d.Expect(Cell(list, r, kArcCheckColumn) == kDamagedSetOutcomes[static_cast<size_t>(r)],
                     names[static_cast<size_t>(r)] + ": " + Cell(list, r, kArcCheckColumn));
        // The archive of another password: the window asks for one, and
        // "Zrušit" leaves the verdict as it was.
        HWND question = d.WaitForWindow(L"TPasForm", OtherPasswordCaption(names[1]));
        d.Click(question, kPasCaBtn);
        d.WaitGone(question, "the question for another password");
        d.Expect(Cell(list, 1, kArcCheckColumn) == kTxtCheckWrongPassword, "after \"Zrušit\": " +
                                                                              Cell(list, 1, kArcCheckColumn));
        // A chance to take a picture of the window (backup/tests/archives_dialog_shot.sh).
        if (const char* hold = std::getenv("VELLAMONT_TEST_HOLD_MS")) {
            std::fprintf(stderr, "holding the window\n");
            std::fflush(stderr);
            Sleep(static_cast<DWORD>(std::atoi(hold)));
        }
        d.Key(form, VK_ESCAPE);
        d.WaitGone(form, "TArcForm after Esc");
    });
    // Checking only reads.
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ReadFileBytes(folder_.File(names[i])), before[i]) << names[i];

    // Opened again in the same session: the outcomes are still there.
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TArcForm", kCaption);
        HWND list = d.Control(form, kArcList);
        d.Require(Rows(list) == 5, "rows: " + std::to_string(Rows(list)));
        for (int r = 0; r < 5; ++r)
            d.Expect(Cell(list, r, kArcCheckColumn) == kDamagedSetOutcomes[static_cast<size_t>(r)],
                     "kept for " + names[static_cast<size_t>(r)] + ": " + Cell(list, r, kArcCheckColumn));
        PostMessageW(form, WM_CLOSE, 0, 0);
        d.WaitGone(form, "TArcForm after the close box");
    });
}

// Four archives named like the program's own, of which only the first is a
// backup: the enciphered dump, the same dump not enciphered, 16 MiB of
// zeros whose one local entry 3,000 directory records name, and the first
// cut in half. "Ověřit" calls one good, each of the others by its fault, in
// work bounded by the files.
TEST_F(ArchivesDialogTest, OnlyATrueBackupIsCalledGood) {
    ScratchFolder scratch;
    const std::string sql = test_support::SqlDump(300000);
    const std::string good = stream_fixtures::WithPipeline(scratch.File("g.zip"), sql, kPassword, {65536});
    const std::string plain = stream_fixtures::WithPipeline(scratch.File("p.zip"), sql, "", {65536});
    const std::string overlapping =
        crafted::SharedLocalHeaders({crafted::Deflated("zaloha.sql", std::string(16 << 20, '\0'))}, 3000);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"261202_040000.zip", good},
        {"261202_030000.zip", plain},
        {"261202_020000.zip", overlapping},
        {"261202_010000.zip", good.substr(0, good.size() / 2)},
    };
    for (const auto& f : files) WriteFileBytes(folder_.File(f.first), f.second);
    const std::vector<std::string> outcomes = {kTxtCheckGood, kTxtCheckPlainEntry, kTxtCheckTooManyEntries,
                                               kDamaged + kTxtCheckCut};

    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TArcForm", kCaption);
        HWND list = d.Control(form, kArcList);
        d.Require(Rows(list) == 4, "rows: " + std::to_string(Rows(list)));
        const auto started = std::chrono::steady_clock::now();
        d.Click(form, kArcChkBtn);
        const std::string summary = kTxtArchivesCheckedCount + std::string("4") + kTxtArchivesGoodCount + "1";
        d.Require(d.WaitUntil([&] { return d.Text(form, kArcStatus) == summary; }, 60000),
                  "no summary, status " + d.Text(form, kArcStatus));
        std::printf("the four archives checked in %.2f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        for (int r = 0; r < 4; ++r)
            d.Expect(Cell(list, r, kArcCheckColumn) == outcomes[static_cast<size_t>(r)],
                     files[static_cast<size_t>(r)].first + ": " + Cell(list, r, kArcCheckColumn));
        d.Key(form, VK_ESCAPE);
        d.WaitGone(form, "TArcForm after Esc");
    });
}

TEST_F(ArchivesDialogTest, ArrowsSelectARowAndEnterChecksOnlyThat) {
    const std::vector<std::string> names = WriteDamagedSet("261102");
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TArcForm", kCaption);
        HWND list = d.Control(form, kArcList);
        d.Require(d.WaitUntil([&] { return d.FocusedId(form) == kArcList; }), "focus not on the list");
        d.Key(form, VK_DOWN);
        d.Key(form, VK_DOWN);
        d.Require(d.WaitUntil([&] {
                      return SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1 &&
                             SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == 2;
                  }),
                  "two arrows down did not select the third row");
        d.Key(form, VK_RETURN);  // the default button, "Ověřit"
        const std::string summary = kTxtArchivesCheckedCount + std::string("1") + kTxtArchivesGoodCount + "0";
        d.Require(d.WaitUntil([&] { return d.Text(form, kArcStatus) == summary; }, 60000),
                  "no summary, status " + d.Text(form, kArcStatus));
        for (int r = 0; r < 5; ++r) {
            const std::string expected = r == 2 ? kDamagedSetOutcomes[2] : std::string();
            d.Expect(Cell(list, r, kArcCheckColumn) == expected, "row " + std::to_string(r) + ": " +
                                                                     Cell(list, r, kArcCheckColumn));
        }
        d.Key(form, VK_UP);
        d.Require(d.WaitUntil([&] {
                      return SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == 1;
                  }),
                  "the arrow up did not select the second row");
        d.Key(form, VK_ESCAPE);
        d.WaitGone(form, "TArcForm after Esc");
    });
}

TEST_F(ArchivesDialogTest, EmptyFolderSaysSoAndOverenChecksNothing) {
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TArcForm", kCaption);
        d.Expect(Rows(d.Control(form, kArcList)) == 0, "no rows");
        d.Expect(d.Text(form, kArcStatus) == kTxtArchivesNone, "status " + d.Text(form, kArcStatus));
        d.Click(form, kArcChkBtn);
        Sleep(300);
        d.Expect(d.Text(form, kArcChkBtn) == kTxtArchivesCheck, "no check started");
        d.Expect(d.Text(form, kArcStatus) == kTxtArchivesNone, "status " + d.Text(form, kArcStatus));
        d.Click(form, kArcClsBtn);
        d.WaitGone(form, "TArcForm after \"Zavřít\"");
    });
}

// Waits until the running check has shown a percentage of the archive.
void WaitForProgress(Driver& d, HWND form) {
    const std::string prefix = kTxtArchivesChecking + std::string("1/1: ");
    d.Require(d.WaitUntil(
                  [&] {
                      const std::string status = d.Text(form, kArcStatus);
                      return status.compare(0, prefix.size(), prefix) == 0 && Percent(status) != "0 %";
                  },
                  60000),
              "no progress shown, status " + d.Text(form, kArcStatus));
}

TEST_F(ArchivesDialogTest, ZrusitCancelsTheCheckOfABigArchiveWhilePollsGoOn) {
    UseFolder(BigArchiveFolder());
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TArcForm", kCaption);
        HWND list = d.Control(form, kArcList);
        d.Click(form, kArcChkBtn);
        WaitForProgress(d, form);
        d.Expect(d.Text(form, kArcChkBtn) == kTxtArchivesStop, "the button reads \"Zrušit\" during the check");
        // The check holds no guard: a poll could take it now.
        d.Expect(TakeBusy(), "the exchange guard is free during a check");
        ReleaseBusy();
        const std::string cancelledAt = d.Text(form, kArcStatus);
        const DWORD clicked = GetTickCount();
        d.Click(form, kArcChkBtn);
        d.Require(d.WaitUntil([&] { return d.Text(form, kArcStatus) == kTxtArchivesStopped; }),
                  "not cancelled (shown at the click: " + cancelledAt + "), status " + d.Text(form, kArcStatus));
        // For the record, not a target: how far the check had come, and how
        // soon the window told it stopped.
        std::printf("cancelled at \"%s\", told %lu ms after the click\n", Percent(cancelledAt).c_str(),
                    static_cast<unsigned long>(GetTickCount() - clicked));
        d.Expect(Cell(list, 0, kArcCheckColumn) == kTxtCheckCancelled, "cell: " + Cell(list, 0, kArcCheckColumn));
        d.Expect(d.Text(form, kArcChkBtn) == kTxtArchivesCheck, "the button is \"Ověřit\" again");
        d.Key(form, VK_ESCAPE);
        d.WaitGone(form, "TArcForm after Esc");
    });
}

TEST_F(ArchivesDialogTest, ClosingTheWindowCancelsTheCheckAndReturnsAtOnce) {
    UseFolder(BigArchiveFolder());
    const std::string big = BigArchiveFolder() + kPathDelimiter + "261203_010000.zip";
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TArcForm", kCaption);
        d.Click(form, kArcChkBtn);
        WaitForProgress(d, form);
        PostMessageW(form, WM_CLOSE, 0, 0);
        d.WaitGone(form, "TArcForm after the close box");
    });
    // The window is gone and the worker lets go of the archive soon after:
    // it stops at its next read rather than checking to the end. Opening the
    // file with no sharing succeeds only once nobody holds it.
    bool released = false;
    for (int i = 0; i < 1000 && !released; ++i) {
        try {
            FileStream::Open(big, FileAccess::Read, FileShare::None);
            released = true;
        } catch (const std::exception&) {
            Sleep(10);
        }
    }
    EXPECT_TRUE(released) << "the check still holds the archive";
}

// Makes `row` the list's only selected row, as a click on it does.
void SelectOnly(HWND list, int row) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = 0;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

// Answers the folder browser "Rozbalit…" opens: checks its title, selects
// `folder` (whose last part is `leaf`) and confirms it.
void ChooseFolder(Driver& d, const std::string& folder, const std::string& leaf) {
    HWND browser = nullptr;
    d.Require(d.WaitUntil([&] {
                  browser = test_support::VisibleWindowOfThisProcess(L"#32770");
                  return browser != nullptr && GetWindowTextLengthW(browser) > 0 &&
                         FindWindowExW(browser, nullptr, WC_TREEVIEWW, nullptr) != nullptr;
              }),
              "no folder browser");
    bool titled = false;
    for (const std::string& text : d.StaticTexts(browser)) titled = titled || text == kTxtArchivesRestoreTitle;
    d.Expect(titled, "the browser is not titled \"Kam rozbalit zálohu\"");
    // Wine's browser does not always select a folder it is asked for (real
    // Windows does): it may stop at one of its parents, the more often when
    // it has not opened them yet, so they are asked for first. From there
    // the rest of the path is picked in the tree, a level at a time, as
    // clicks would.
    HWND tree = FindWindowExW(browser, nullptr, WC_TREEVIEWW, nullptr);
    for (size_t at = folder.find(kPathDelimiter, 3); at != std::string::npos; at = folder.find(kPathDelimiter, at + 1)) {
        const std::wstring parent = Cp1250ToWide(folder.substr(0, at));
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(parent.c_str()));
    }
    const std::wstring wide = Cp1250ToWide(folder);
    SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
    std::vector<std::string> parts;
    for (size_t from = 0, at = 0; at != std::string::npos; from = at + 1) {
        at = folder.find(kPathDelimiter, from);
        parts.push_back(folder.substr(from, at == std::string::npos ? std::string::npos : at - from));
    }
    d.WaitUntil(
        [&] {
            const std::string now = SelectedTreeItem(browser);
            if (now == leaf) return true;
            const auto part = std::find(parts.begin(), parts.end(), now);
            if (part == parts.end() || part + 1 == parts.end()) return false;
            auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
            SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
            for (item = reinterpret_cast<HTREEITEM>(
                     SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
                 item != nullptr; item = reinterpret_cast<HTREEITEM>(SendMessageW(
                                      tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
                if (TreeItemText(tree, item) == *(part + 1)) {
                    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
                    break;
                }
            }
            return false;
        },
        10000);
    d.Require(d.WaitUntil([&] { return SelectedTreeItem(browser) == leaf; }, 3000),
              "the browser did not select " + folder + ": " + SelectedTreeItem(browser));
    PostMessageW(browser, WM_COMMAND, IDOK, 0);
    d.WaitGone(browser, "the folder browser");
}

// What the status line says once the dump is at `path`.
std::string RestoredText(const std::string& path) { return RestoreOutcomeText(ArchiveRestoreResult{}, path); }

class ArchivesRestoreTest : public ArchivesDialogTest {
protected:
    // The folder the dumps go to: a fresh one under the scratch folder.
    std::string Target() const { return target_.Path(); }
    std::string Leaf() const { return std::filesystem::path(target_.Path()).filename().string(); }

    // Waits until the restore has ended and returns the status line.
    static std::string WaitForEnd(Driver& d, HWND form) {
        d.Require(d.WaitUntil([&] { return d.Text(form, kArcResBtn) == kTxtArchivesRestore; }, 120000),
                  "the restore did not end, status " + d.Text(form, kArcStatus));
        return d.Text(form, kArcStatus);
    }

    // Holds the window for a picture (VELLAMONT_TEST_HOLD_MS), saying so.
    static void Hold(const char* when) {
        if (const char* hold = std::getenv("VELLAMONT_TEST_HOLD_MS")) {
            std::fprintf(stderr, "holding the window %s\n", when);
            std::fflush(stderr);
            Sleep(static_cast<DWORD>(std::atoi(hold)));
        }
    }

    ScratchFolder target_;
};

TEST_F(ArchivesRestoreTest, RozbalitGivesTheDumpOfAnAesAndATraditionalArchive) {
    const std::vector<std::string> names = WriteDamagedSet("261218");
    const std::string sql = test_support::SqlDump(300000);
    const std::string aesDump = Target() + kPathDelimiter + "261218_050000.sql";
    const std::string pkwareDump = Target() + kPathDelimiter + "261218_010000.sql";
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TArcForm", kCaption);
        HWND list = d.Control(form, kArcList);
        d.Expect(d.Text(form, kArcResBtn) == kTxtArchivesRestore, "ResBtn caption " + d.Text(form, kArcResBtn));
        // Nothing selected: the window asks for one archive.
        d.Click(form, kArcResBtn);
        d.Require(d.WaitUntil([&] { return d.Text(form, kArcStatus) == kTxtArchivesRestoreSelect; }),
                  "status " + d.Text(form, kArcStatus));

        for (const auto& [row, dump] : {std::pair<int, std::string>{0, aesDump}, {4, pkwareDump}}) {
            SelectOnly(list, row);
            d.Click(form, kArcResBtn);
            ChooseFolder(d, Target(), Leaf());
            const std::string status = WaitForEnd(d, form);
            d.Expect(status == RestoredText(dump), "status " + status);
            d.Expect(IsWindowEnabled(d.Control(form, kArcChkBtn)) != FALSE, "\"Ověřit\" is usable again");
        }
        Hold("after the restore");
        d.Key(form, VK_ESCAPE);
        d.WaitGone(form, "TArcForm after Esc");
    });
    EXPECT_TRUE(ReadFileBytes(aesDump) == sql) << "the AES archive's dump differs";
    EXPECT_TRUE(ReadFileBytes(pkwareDump) == sql) << "the traditional archive's dump differs";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Target()), {}), 2);
}

TEST_F(ArchivesRestoreTest, AnExistingDumpIsReplacedOnlyAfterYes) {
    WriteDamagedSet("261217");
    const std::string sql = test_support::SqlDump(300000);
    const std::string dump = Target() + kPathDelimiter + "261217_010000.sql";
    WriteFileBytes(dump, "the operator's own file");
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TArcForm", kCaption);
        HWND list = d.Control(form, kArcList);
        for (const bool yes : {false, true}) {
            SelectOnly(list, 4);
            d.Click(form, kArcResBtn);
            ChooseFolder(d, Target(), Leaf());
            HWND box = d.WaitForWindow(L"#32770", kCaption);
            bool asked = false;
            for (const std::string& text : d.StaticTexts(box))
                asked = asked || text == FillMessage(kTxtArchivesRestoreExists, dump);
            d.Expect(asked, "the question does not name the file");
            PostMessageW(box, WM_COMMAND, yes ? IDYES : IDNO, 0);
            d.WaitGone(box, "the question");
            if (yes) {
                const std::string status = WaitForEnd(d, form);
                d.Expect(status == RestoredText(dump), "status " + status);
            } else {
                Sleep(300);
                d.Expect(d.Text(form, kArcResBtn) == kTxtArchivesRestore, "\"Ne\" started a restore");
                d.Expect(ReadFileBytes(dump) == "the operator's own file", "\"Ne\" replaced the file");
            }
        }
        d.Key(form, VK_ESCAPE);
        d.WaitGone(form, "TArcForm after Esc");
    });
    EXPECT_TRUE(ReadFileBytes(dump) == sql) << "\"Ano\" did not replace the file with the dump";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Target()), {}), 1);
}

TEST_F(ArchivesRestoreTest, WrongPasswordOrDamageIsToldAndLeavesNothing) {
    WriteDamagedSet("261216");
    const std::string failed = kTxtArchivesRestoreFailed;
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TArcForm", kCaption);
        HWND list = d.Control(form, kArcList);
        // Rows 1 to 3: another password, a changed byte, a cut file.
        const std::string expected[] = {failed + kTxtCheckWrongPassword, failed + kDamagedSetOutcomes[2],
                                        failed + kDamagedSetOutcomes[3]};
        for (int row = 1; row <= 3; ++row) {
            SelectOnly(list, row);
            d.Click(form, kArcResBtn);
            ChooseFolder(d, Target(), Leaf());
            const std::string status = WaitForEnd(d, form);
            d.Expect(status == expected[row - 1], "row " + std::to_string(row) + ": " + status);
            if (row == 1) {  // another password is asked for; "Zrušit" tries none
                HWND question = d.WaitForWindow(L"TPasForm", OtherPasswordCaption("261216_040000.zip"));
                d.Click(question, kPasCaBtn);
                d.WaitGone(question, "the question for another password");
            }
        }
        d.Key(form, VK_ESCAPE);
        d.WaitGone(form, "TArcForm after Esc");
    });
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Target()), {}), 0) << "a failed restore left a file";
}

TEST_F(ArchivesRestoreTest, ZrusitCancelsTheRestoreAndLeavesNothing) {
    UseFolder(BigArchiveFolder());
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TArcForm", kCaption);
        HWND list = d.Control(form, kArcList);
        SelectOnly(list, 0);
        d.Click(form, kArcResBtn);
        ChooseFolder(d, Target(), Leaf());
        const std::string prefix = kTxtArchivesRestoring + std::string("261203_010000.zip: ");
        d.Require(d.WaitUntil(
                      [&] {
                          const std::string status = d.Text(form, kArcStatus);
                          return status.compare(0, prefix.size(), prefix) == 0 && Percent(status) != "0 %";
                      },
                      60000),
                  "no progress shown, status " + d.Text(form, kArcStatus));
        d.Expect(d.Text(form, kArcResBtn) == kTxtArchivesStop, "the button reads \"Zrušit\" during the restore");
        d.Expect(!IsWindowEnabled(d.Control(form, kArcChkBtn)), "\"Ověřit\" is usable during the restore");
        Hold("during the restore");
        d.Click(form, kArcResBtn);
        const std::string status = WaitForEnd(d, form);
        d.Expect(status == kTxtArchivesRestoreStopped, "status " + status);
        d.Expect(IsWindowEnabled(d.Control(form, kArcChkBtn)) != FALSE, "\"Ověřit\" is usable again");
        d.Key(form, VK_ESCAPE);
        d.WaitGone(form, "TArcForm after Esc");
    });
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Target()), {}), 0) << "the cancelled restore left a file";
}

TEST_F(ArchivesRestoreTest, ClosingTheWindowCancelsTheRestoreAndItsFileGoes) {
    UseFolder(BigArchiveFolder());
    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TArcForm", kCaption);
        SelectOnly(d.Control(form, kArcList), 0);
        d.Click(form, kArcResBtn);
        ChooseFolder(d, Target(), Leaf());
        d.Require(d.WaitUntil([&] { return d.Text(form, kArcResBtn) == kTxtArchivesStop; }), "no restore started");
        PostMessageW(form, WM_CLOSE, 0, 0);
        d.WaitGone(form, "TArcForm after the close box");
    });
    // The worker stops at its next read and removes its temporary file.
    bool empty = false;
    for (int i = 0; i < 1000 && !empty; ++i) {
        empty = std::filesystem::is_empty(Target());
        if (!empty) Sleep(10);
    }
    EXPECT_TRUE(empty) << "the restore's file stayed after the window closed";
}

// Every value of the program's settings key: its type and bytes by name.
std::map<std::wstring, std::pair<DWORD, std::string>> SettingsKeyValues() {
    std::map<std::wstring, std::pair<DWORD, std::string>> values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Cp1250ToWide(kSettingsKeyPath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256] = {};
        DWORD nameLength = 256;
        BYTE data[4096] = {};
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        values[name] = {type, std::string(reinterpret_cast<const char*>(data), size)};
    }
    RegCloseKey(key);
    return values;
}

// Waits for the question for another password, whose caption names
// `archive`, and checks its prompt and its masked edit, which has the focus.
HWND WaitForQuestion(Driver& d, const std::string& archive, const std::string& prompt) {
    HWND question = d.WaitForWindow(L"TPasForm", OtherPasswordCaption(archive), 120000);
    d.Expect(d.Text(question, kPasLabel1) == prompt, "prompt " + d.Text(question, kPasLabel1));
    d.Expect(d.Text(question, kPasLabel7) == kTxtPassword, "the edit's label " + d.Text(question, kPasLabel7));
    d.Expect((GetWindowLongW(d.Control(question, kPasPasEdt), GWL_STYLE) & ES_PASSWORD) != 0,
             "the password is not masked");
    d.Require(d.WaitUntil([&] { return d.FocusedId(question) == kPasPasEdt; }), "focus not on the password");
    return question;
}

// Types `password` into the question and confirms it with Enter; `whileOpen`
// runs between.
void Answer(Driver& d, HWND question, const std::wstring& password, const std::function<void()>& whileOpen = nullptr) {
    d.Type(question, kPasPasEdt, password);
    if (whileOpen) whileOpen();
    d.Key(question, VK_RETURN);
    d.WaitGone(question, "the question for another password");
}

// Archives of the account's password before the last change, and of the one
// before that: "Ověřit" calls them "chybné heslo", asks once for another
// password and checks them again with it; "Rozbalit…" asks the same for one
// archive, a wrong password leaves nothing and a right one gives the dump
// byte for byte. The settings in memory and in the registry stay as they were.
TEST_F(ArchivesRestoreTest, AnOlderPasswordChecksAndRestoresOlderArchives) {
    ScratchFolder scratch;
    const std::string sql = test_support::SqlDump(300000);
    const char kOlder[] = "stare heslo";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"261215_040000.zip", stream_fixtures::WithPipeline(scratch.File("n.zip"), sql, kPassword, {65536})},
        {"261215_030000.zip", stream_fixtures::WithPipeline(scratch.File("o.zip"), sql, kOlder, {65536})},
        {"261215_020000.zip", stream_fixtures::WithPipeline(scratch.File("a.zip"), sql, kOlder, {65536},
                                                            ZipEncryption::Aes256)},
        {"261215_010000.zip", stream_fixtures::WithPipeline(scratch.File("x.zip"), sql, "nejstarsi heslo", {65536})},
    };
    for (const auto& f : files) WriteFileBytes(folder_.File(f.first), f.second);
    SaveSettings();
    const auto registryBefore = SettingsKeyValues();
    ASSERT_TRUE(registryBefore.count(L"pas") == 1) << "the settings were not in the registry";
    const std::string dump = Target() + kPathDelimiter + "261215_020000.sql";
    const std::string good = kTxtCheckGood;
    const std::string givenGood = kTxtOtherPasswordGood;
    const std::string givenWrong = kTxtOtherPasswordWrong;
    const std::string failed = kTxtArchivesRestoreFailed;

    Run([&](Driver& d) {
        HWND form = d.WaitForWindow(L"TArcForm", kCaption);
        HWND list = d.Control(form, kArcList);
        d.Require(Rows(list) == 4, "rows: " + std::to_string(Rows(list)));
        auto cells = [&] {
            std::string all;
            for (int r = 0; r < 4; ++r) all += Cell(list, r, kArcCheckColumn) + "|";
            return all;
        };

        // "Ověřit" with the account's password: three refuse it, and one
        // question comes for them, naming the newest.
        d.Click(form, kArcChkBtn);
        const std::string first = kTxtArchivesCheckedCount + std::string("4") + kTxtArchivesGoodCount + "1";
        d.Require(d.WaitUntil([&] { return d.Text(form, kArcStatus) == first; }, 60000),
                  "no summary, status " + d.Text(form, kArcStatus));
        d.Expect(cells() == good + "|" + kTxtCheckWrongPassword + "|" + kTxtCheckWrongPassword + "|" +
                                kTxtCheckWrongPassword + "|",
                 "with the account's password: " + cells());
        Answer(d, WaitForQuestion(d, "261215_030000.zip", OtherPasswordPrompt(OtherPasswordFor::Check, 3)),
               L"stare heslo", [] { Hold("with the question"); });
        const std::string second = kTxtArchivesCheckedCount + std::string("3") + kTxtArchivesGoodCount + "2";
        d.Require(d.WaitUntil([&] { return d.Text(form, kArcStatus) == second; }, 60000),
                  "no summary of the second check, status " + d.Text(form, kArcStatus));
        d.Require(d.WaitUntil([&] { return cells() == good + "|" + givenGood + "|" + givenGood + "|" + givenWrong + "|"; }),
                 "with the older password: " + cells());
        // Asked once per check: the archive of the password before stays refused.
        Sleep(500);
        d.Expect(test_support::VisibleWindowOfThisProcess(L"TPasForm") == nullptr, "asked a second time");
        Hold("after the check with the older password");

        // "Rozbalit…" of the AES archive: the account's password fails, a
        // wrong older one says so, the right one gives the dump.
        for (const bool right : {false, true}) {
            SelectOnly(list, 2);
            d.Click(form, kArcResBtn);
            ChooseFolder(d, Target(), Leaf());
            HWND question = WaitForQuestion(d, "261215_020000.zip", OtherPasswordPrompt(OtherPasswordFor::Restore, 1));
            d.Expect(d.Text(form, kArcStatus) == failed + kTxtCheckWrongPassword,
                     "status with the question open " + d.Text(form, kArcStatus));
            Answer(d, question, right ? L"stare heslo" : L"spatne heslo",
                   right ? std::function<void()>() : [] { Hold("with the restore's question"); });
            const std::string expected = right ? RestoredText(dump) : failed + givenWrong;
            d.Require(d.WaitUntil([&] { return d.Text(form, kArcStatus) == expected; }, 120000),
                      "after the restore with the password given, status " + d.Text(form, kArcStatus));
            d.Expect(Cell(list, 2, kArcCheckColumn) == (right ? givenGood : givenWrong),
                     "the row after the restore: " + Cell(list, 2, kArcCheckColumn));
            d.Expect(d.Text(form, kArcResBtn) == kTxtArchivesRestore, "the button is \"Rozbalit…\" again");
            if (!right) {
                d.Expect(std::filesystem::is_empty(Target()), "the restore with a wrong password left a file");
                Sleep(500);
                d.Expect(test_support::VisibleWindowOfThisProcess(L"TPasForm") == nullptr, "asked a second time");
            }
        }
        Hold("after the restore with the older password");
        d.Key(form, VK_ESCAPE);
        d.WaitGone(form, "TArcForm after Esc");
    });
    EXPECT_TRUE(ReadFileBytes(dump) == sql) << "the dump differs";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Target()), {}), 1);
    EXPECT_EQ(CurrentSettings()->Password, kPassword) << "the password given replaced the account's";
    EXPECT_TRUE(SettingsKeyValues() == registryBefore) << "the settings in the registry changed";
}

}  // namespace
}  // namespace vellamont
