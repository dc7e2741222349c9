// Handles the program owns, freed the way their kind is freed when their
// owner goes. An open file's handle, whose "none" is INVALID_HANDLE_VALUE
// rather than null, has its own holder in the file layer.
#pragma once

#include <windows.h>

#include <utility>

namespace vellamont {

// Owns one handle and frees it with Free on destruction; movable, not copyable.
template <typename Handle, typename Free>
class Owned {
public:
    Owned() = default;
    explicit Owned(Handle handle) : handle_(handle) {}
    ~Owned() { Reset(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void Reset(Handle handle = nullptr) {
        if (handle_ != nullptr) Free()(handle_);
        handle_ = handle;
    }

private:
    Handle handle_ = nullptr;
};

// The kinds the program owns: fonts and other GDI objects, windows, menus,
// icons, registry keys and kernel objects (threads, events, processes).
struct FreeGdiObject {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct FreeWindow {
    void operator()(HWND window) const { DestroyWindow(window); }
};
struct FreeMenu {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
struct FreeIcon {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
struct FreeRegistryKey {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
struct FreeKernelObject {
    void operator()(HANDLE object) const { CloseHandle(object); }
};
using FontHandle = Owned<HFONT, FreeGdiObject>;
using BitmapHandle = Owned<HBITMAP, FreeGdiObject>;
using WindowHandle = Owned<HWND, FreeWindow>;
using MenuHandle = Owned<HMENU, FreeMenu>;
using IconHandle = Owned<HICON, FreeIcon>;
using RegistryKeyHandle = Owned<HKEY, FreeRegistryKey>;
using KernelHandle = Owned<HANDLE, FreeKernelObject>;

}  // namespace vellamont
