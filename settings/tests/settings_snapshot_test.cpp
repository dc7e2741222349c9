// The current settings' snapshot: when PutSettings replaces it, its passwords
// are wiped before its memory goes back to the heap; so are a copy's when it
// goes or is overwritten.
//
// This test program replaces the global allocation functions (as C++ allows
// any program to): every block carries its size ahead of it, and while a
// check is armed the bytes of each block being freed are searched for the
// passwords. The program's own code is the same as in every other build.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "settings/settings.h"

namespace {

constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

struct FreedBlockWatch {
    std::atomic<bool> armed{false};
    char secrets[2][64] = {};
    size_t secretSizes[2] = {};
    size_t blockSize = 0;            // blocks of this size are counted
    std::atomic<int> blocksOfSize{0};
    std::atomic<int> blocksWithSecret{0};
};

FreedBlockWatch& Watch() {
    static FreedBlockWatch watch;
    return watch;
}

bool Holds(const char* block, size_t size, const char* secret, size_t secretSize) {
    if (secretSize == 0 || size < secretSize) return false;
    for (size_t at = 0; at + secretSize <= size; ++at)
        if (std::memcmp(block + at, secret, secretSize) == 0) return true;
    return false;
}

void* Allocate(size_t size) {
    void* base = std::malloc(size + kHeader);
    if (base == nullptr) throw std::bad_alloc();
    *static_cast<size_t*>(base) = size;
    return static_cast<char*>(base) + kHeader;
}

void Release(void* block) noexcept {
    if (block == nullptr) return;
    char* base = static_cast<char*>(block) - kHeader;
    FreedBlockWatch& watch = Watch();
    if (watch.armed) {
        const size_t size = *reinterpret_cast<size_t*>(base);
        if (size == watch.blockSize) ++watch.blocksOfSize;
        for (int i = 0; i < 2; ++i)
            if (Holds(static_cast<const char*>(block), size, watch.secrets[i], watch.secretSizes[i]))
                ++watch.blocksWithSecret;
    }
    std::free(base);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }

namespace vellamont {
namespace {

void Arm(const std::string& password, const std::string& proxyPassword) {
    FreedBlockWatch& watch = Watch();
    const std::string* secrets[2] = {&password, &proxyPassword};
    for (int i = 0; i < 2; ++i) {
        std::memcpy(watch.secrets[i], secrets[i]->data(), secrets[i]->size());
        watch.secretSizes[i] = secrets[i]->size();
    }
    watch.blockSize = sizeof(Settings);
    watch.blocksOfSize = 0;
    watch.blocksWithSecret = 0;
    watch.armed = true;
}

// Passwords long enough to live in blocks of their own, which go back to the
// heap when the copy holding them goes or is overwritten.
constexpr char kLongPassword[] = "Velmi-dlouhe-tajne-heslo-0123456789abcd";
constexpr char kLongProxyPassword[] = "Take-dlouhe-heslo-pro-proxy-0123456789ab";

void ArmLong() {
    FreedBlockWatch& watch = Watch();
    const char* secrets[2] = {kLongPassword, kLongProxyPassword};
    for (int i = 0; i < 2; ++i) {
        watch.secretSizes[i] = std::strlen(secrets[i]);
        std::memcpy(watch.secrets[i], secrets[i], watch.secretSizes[i]);
    }
    watch.blockSize = 0;
    watch.blocksOfSize = 0;
    watch.blocksWithSecret = 0;
    watch.armed = true;
}

void Disarm() { Watch().armed = false; }

// Short passwords live inside the settings object (the string's own buffer),
// long ones in blocks of their own: both must be wiped.
TEST(SettingsSnapshot, ReplacedSetsPasswordsAreWipedBeforeItsMemoryIsFreed) {
    const struct {
        const char* what;
        std::string password, proxyPassword;
    } cases[] = {
        {"short passwords", "Tajne-heslo-7", "Proxy-heslo-9"},
        {"long passwords", "Velmi-dlouhe-tajne-heslo-0123456789abcd", "Take-dlouhe-heslo-pro-proxy-0123456789ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s;
        s.UserName = "tester";
        s.Password = c.password;
        s.ProxyPassword = c.proxyPassword;
        PutSettings(s);
        ASSERT_EQ(CurrentSettings()->Password, c.password);
        Settings next;
        next.UserName = "tester";
        Arm(c.password, c.proxyPassword);
        PutSettings(std::move(next));
        Disarm();
        // The replaced snapshot was freed in the call (the only settings
        // object on the heap), and no freed block held either password.
        EXPECT_EQ(Watch().blocksOfSize.load(), 1);
        EXPECT_EQ(Watch().blocksWithSecret.load(), 0);
        EXPECT_EQ(CurrentSettings()->Password, "");
    }
}

// A copy of the settings (the dialogs' edited set, a store's cut copy)
// leaves no password behind in freed memory, whichever way it ends.
TEST(SettingsSnapshot, CopysPasswordsAreWipedWhenItGoesOrIsOverwritten) {
    Settings withSecrets;
    withSecrets.UserName = "tester";
    withSecrets.Password = kLongPassword;
    withSecrets.ProxyPassword = kLongProxyPassword;
    const struct {
        const char* what;
        std::function<void()> end;
    } cases[] = {
        {"copy destroyed", [&] { Settings copy = withSecrets; }},
        {"copy overwritten by a copy",
         [&] {
             Settings copy = withSecrets;
             copy = Settings();
         }},
        {"copy overwritten by a move",
         [&] {
             Settings copy = withSecrets;
             Settings other;
             copy = std::move(other);
         }},
        {"moved-from copy destroyed",
         [&] {
             Settings copy = withSecrets;
             Settings taken(std::move(copy));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArmLong();
        c.end();
        Disarm();
        EXPECT_EQ(Watch().blocksWithSecret.load(), 0);
    }
}

}  // namespace
}  // namespace vellamont
