// Every system DLL the program loads at run time comes from the system folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/system_function.h"

namespace vellamont {
namespace {

std::wstring Lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

TEST(LoadSystemLibrary, EveryModuleTheProgramLoadsComesFromTheSystemFolder) {
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring folder = Lower(system) + L"\\";
    for (const wchar_t* module : {L"bcrypt.dll", L"uxtheme.dll", L"mpr.dll", L"wtsapi32.dll", L"ntdll.dll",
                                  L"advapi32.dll", L"user32.dll"}) {
        const HMODULE loaded = LoadSystemLibrary(module);
        ASSERT_NE(loaded, nullptr) << module;
        wchar_t path[MAX_PATH];
        ASSERT_GT(GetModuleFileNameW(loaded, path, MAX_PATH), 0u);
        EXPECT_EQ(Lower(path).rfind(folder, 0), 0u) << path;
    }
}

TEST(LoadSystemLibrary, AModuleOrFunctionTheSystemLacksIsNull) {
    EXPECT_EQ(LoadSystemLibrary(L"vellamont-no-such-module.dll"), nullptr);
    EXPECT_EQ(SystemFunction<FARPROC>(L"vellamont-no-such-module.dll", "Nothing"), nullptr);
    EXPECT_EQ(SystemFunction<FARPROC>(L"kernel32.dll", "VellamontNoSuchFunction"), nullptr);
}

}  // namespace
}  // namespace vellamont
