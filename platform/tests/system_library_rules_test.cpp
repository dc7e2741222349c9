// Which way a system DLL is loaded on each Windows, and the full path the
// older ones are given.
#include "platform/system_library_rules.h"

#include <gtest/gtest.h>

namespace vellamont {
namespace {

TEST(SystemLibraryRules, TheSearchFlagOnlyWhereTheKernelUnderstandsIt) {
    EXPECT_EQ(SystemLibrarySearchFor(true), SystemLibrarySearch::SystemFolderFlag);   // 8 and later, 7 updated
    EXPECT_EQ(SystemLibrarySearchFor(false), SystemLibrarySearch::FullPath);          // XP, Vista, 7 not updated
}

TEST(SystemLibraryRules, TheFullPathIsTheSystemFolderAndAPlainNameOnly) {
    const struct {
        const wchar_t* folder;
        const wchar_t* module;
        const wchar_t* path;
    } cases[] = {
        {L"C:\\WINDOWS\\system32", L"mpr.dll", L"C:\\WINDOWS\\system32\\mpr.dll"},
        {L"C:\\WINDOWS\\system32\\", L"bcrypt.dll", L"C:\\WINDOWS\\system32\\bcrypt.dll"},
        {L"C:\\WINDOWS\\system32", L"..\\uxtheme.dll", L""},
        {L"C:\\WINDOWS\\system32", L"sub/uxtheme.dll", L""},
        {L"C:\\WINDOWS\\system32", L"D:uxtheme.dll", L""},
        {L"C:\\WINDOWS\\system32", L"..", L""},
        {L"C:\\WINDOWS\\system32", L"", L""},
        {L"", L"mpr.dll", L""},  // GetSystemDirectoryW failed: nothing is loaded by bare name instead
    };
    for (const auto& c : cases) EXPECT_EQ(SystemLibraryPath(c.folder, c.module), c.path) << c.module;
}

}  // namespace
}  // namespace vellamont
