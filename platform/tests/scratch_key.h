// A scratch registry key per test: removed before and after each test, so the
// tests run the same on the in-memory hive and on a wine prefix's registry.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/errors.h"
#include "platform/registry.h"

namespace vellamont {

inline constexpr char kScratchRootPath[] = "Software\\VellamontTests";

class ScratchKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::string(kScratchRootPath) + "\\" + info->test_suite_name() + "." + info->name();
        RegistryKey::DeleteTree(RegistryRoot::CurrentUser, path_);
    }
    void TearDown() override { RegistryKey::DeleteTree(RegistryRoot::CurrentUser, path_); }

    const std::string& Path() const { return path_; }
    std::unique_ptr<RegistryKey> Create() { return RegistryKey::Create(RegistryRoot::CurrentUser, path_); }
    std::unique_ptr<RegistryKey> Open() { return RegistryKey::Open(RegistryRoot::CurrentUser, path_); }

private:
    std::string path_;
};

// The message of the RegistryError that `action` raises, or "" if none.
template <typename Action>
std::string RegistryErrorOf(Action action) {
    try {
        action();
    } catch (const RegistryError& error) {
        return error.what();
    }
    return std::string();
}

}  // namespace vellamont
