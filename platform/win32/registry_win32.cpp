// The registry on Windows, through the UTF-16 ("W") functions with explicit
// code page 1250 conversion, so names and texts do not depend on the system's
// ANSI code page.
#include "platform/registry.h"

#include <windows.h>

#include <cstring>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/message_fill.h"
#include "platform/win32/owned_handle.h"
#include "platform/win32/wide_text.h"

namespace vellamont {

namespace {

HKEY RootHandle(RegistryRoot root) {
    return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// The access flag that selects a view: none for the program's own (the
// system's default for its width), the other width's flag for the other.
// 32-bit Windows ignores both flags.
REGSAM ViewFlag(RegistryView view) {
    if (view == RegistryView::Own) return 0;
    return sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

// Deletes `name` under `parent` with everything below it. RegDeleteTree would
// do this in one call but does not exist before Vista. A parent opened in a
// view already is that view's key, so the names below it need no flag.
bool DeleteSubtree(HKEY parent, const std::wstring& name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ | KEY_WRITE | DELETE, &opened) != ERROR_SUCCESS) return false;
    RegistryKeyHandle key(opened);
    for (;;) {
        // Subkey names are at most 255 characters.
        wchar_t child[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key.Get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (!DeleteSubtree(key.Get(), std::wstring(child, length))) break;
    }
    key.Reset();
    return RegDeleteKeyW(parent, name.c_str()) == ERROR_SUCCESS;
}

}  // namespace

struct RegistryKey::Impl {
    RegistryKeyHandle owned;  // closed with the object
    HKEY key;

    explicit Impl(HKEY handle) : owned(handle), key(handle) {}

    // Type and size; false when the value is missing or cannot be queried.
    bool Query(const std::wstring& name, DWORD& type, DWORD& size) const {
        type = REG_NONE;
        size = 0;
        return RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    }

    std::string Read(const std::string& name, DWORD& type) const {
        const std::wstring wideName = Cp1250ToWide(name);
        DWORD size = 0;
        if (!Query(wideName, type, size)) throw RegistryError(FillMessage(kMsgFailedToGetData, name));
        // The value may grow between the two calls; ask again until it fits.
        for (int attempt = 0; attempt < 4; ++attempt) {
            std::vector<BYTE> buffer(size + 2);
            DWORD got = static_cast<DWORD>(buffer.size());
            const LONG rc = RegQueryValueExW(key, wideName.c_str(), nullptr, &type, buffer.data(), &got);
            if (rc == ERROR_SUCCESS) return std::string(reinterpret_cast<const char*>(buffer.data()), got);
            if (rc != ERROR_MORE_DATA) break;
            size = got;
        }
        throw RegistryError(FillMessage(kMsgFailedToGetData, name));
    }
};

RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryKey::~RegistryKey() = default;

std::unique_ptr<RegistryKey> RegistryKey::Open(RegistryRoot root, const std::string& path, RegistryView view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(RootHandle(root), Cp1250ToWide(RegistryKeyPath(path)).c_str(), 0, KEY_READ | ViewFlag(view),
                      &key) != ERROR_SUCCESS)
        return nullptr;
    return std::unique_ptr<RegistryKey>(new RegistryKey(std::make_unique<Impl>(key)));
}

std::unique_ptr<RegistryKey> RegistryKey::Create(RegistryRoot root, const std::string& path, RegistryView view) {
    const std::string trimmed = RegistryKeyPath(path);
    HKEY key = nullptr;
    if (trimmed.empty() ||
        RegCreateKeyExW(RootHandle(root), Cp1250ToWide(trimmed).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE | ViewFlag(view), nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw RegistryError(FillMessage(kMsgFailedToCreateKey, path));
    return std::unique_ptr<RegistryKey>(new RegistryKey(std::make_unique<Impl>(key)));
}

bool RegistryKey::DeleteTree(RegistryRoot root, const std::string& path, RegistryView view) {
    const std::string trimmed = RegistryKeyPath(path);
    if (trimmed.empty()) return false;
    // RegDeleteKey acts in the program's own view only (RegDeleteKeyEx, which
    // takes a view, came with Vista): the parent is opened in the view and
    // the key deleted below it.
    const size_t split = trimmed.rfind('\\');
    if (split == std::string::npos) return DeleteSubtree(RootHandle(root), Cp1250ToWide(trimmed));
    HKEY opened = nullptr;
    if (RegOpenKeyExW(RootHandle(root), Cp1250ToWide(trimmed.substr(0, split)).c_str(), 0,
                      KEY_READ | ViewFlag(view), &opened) != ERROR_SUCCESS)
        return false;
    const RegistryKeyHandle parent(opened);
    return DeleteSubtree(parent.Get(), Cp1250ToWide(trimmed.substr(split + 1)));
}

RegistryValueInfo RegistryKey::QueryValue(const std::string& name) const {
    RegistryValueInfo info;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (impl_->Query(Cp1250ToWide(name), type, size)) {
        info.exists = true;
        info.type = type;
        info.size = size;
    }
    return info;
}

std::string RegistryKey::ReadString(const std::string& name) const {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (!impl_->Query(Cp1250ToWide(name), type, size)) throw RegistryError(FillMessage(kMsgFailedToGetData, name));
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw RegistryError(FillMessage(kMsgInvalidDataType, name));
    const std::string data = impl_->Read(name, type);
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw RegistryError(FillMessage(kMsgInvalidDataType, name));
    // The stored terminator is not guaranteed; stop at the first NUL if any.
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(&text[0], data.data(), text.size() * sizeof(wchar_t));
    const size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    return WideToCp1250(text);
}

int32_t RegistryKey::ReadInteger(const std::string& name) const {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (!impl_->Query(Cp1250ToWide(name), type, size)) throw RegistryError(FillMessage(kMsgFailedToGetData, name));
    if (type != REG_DWORD || size != sizeof(DWORD)) throw RegistryError(FillMessage(kMsgInvalidDataType, name));
    const std::string data = impl_->Read(name, type);
    if (type != REG_DWORD || data.size() != sizeof(DWORD))
        throw RegistryError(FillMessage(kMsgInvalidDataType, name));
    DWORD bits = 0;
    std::memcpy(&bits, data.data(), sizeof bits);
    return static_cast<int32_t>(bits);
}

std::string RegistryKey::ReadRaw(const std::string& name) const {
    DWORD type = REG_NONE;
    return impl_->Read(name, type);
}

namespace {

void WriteText(HKEY key, const std::string& name, DWORD type, const std::string& value) {
    std::wstring wide = Cp1250ToWide(value.substr(0, value.find('\0')));
    wide.push_back(L'\0');  // string data carries its terminator
    const DWORD bytes = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    if (RegSetValueExW(key, Cp1250ToWide(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(wide.data()), bytes) !=
        ERROR_SUCCESS)
        throw RegistryError(FillMessage(kMsgFailedToSetData, name));
}

}  // namespace

void RegistryKey::WriteString(const std::string& name, const std::string& value) {
    WriteText(impl_->key, name, REG_SZ, value);
}

void RegistryKey::WriteExpandString(const std::string& name, const std::string& value) {
    WriteText(impl_->key, name, REG_EXPAND_SZ, value);
}

void RegistryKey::WriteInteger(const std::string& name, int32_t value) {
    const DWORD bits = static_cast<DWORD>(value);
    if (RegSetValueExW(impl_->key, Cp1250ToWide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&bits),
                       sizeof bits) != ERROR_SUCCESS)
        throw RegistryError(FillMessage(kMsgFailedToSetData, name));
}

void RegistryKey::WriteRaw(const std::string& name, uint32_t type, const std::string& bytes) {
    if (RegSetValueExW(impl_->key, Cp1250ToWide(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size())) != ERROR_SUCCESS)
        throw RegistryError(FillMessage(kMsgFailedToSetData, name));
}

bool RegistryKey::DeleteValue(const std::string& name) {
    return RegDeleteValueW(impl_->key, Cp1250ToWide(name).c_str()) == ERROR_SUCCESS;
}

}  // namespace vellamont
