// Drives a modal dialog from a helper thread, the way a user would: finds the
// windows by class and caption, sets texts, clicks, presses keys. The main
// thread runs the dialog's modal loop meanwhile. Failures are collected and
// checked on the main thread after Join; whatever happens, the helper closes
// every dialog it can still find, so the modal loop always returns.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/wide_text.h"

namespace vellamont::test_support {

struct DriveFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Classes of every window the dialogs under test can open.
inline const wchar_t* const kDialogClasses[] = {L"#32770", L"TInputForm", L"TPasForm", L"TSetForm", L"TArcForm"};

class Driver {
public:
    explicit Driver(std::function<void(Driver&)> script) : script_(std::move(script)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Driver() { Join(); }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    const std::vector<std::string>& Errors() const { return errors_; }
    std::string ErrorText() const {
        std::string all;
        for (const std::string& e : errors_) all += e + "\n";
        return all;
    }

    // A check that lets the script go on.
    void Expect(bool ok, const std::string& what) {
        if (!ok) errors_.push_back(what);
    }
    // A check the rest of the script depends on.
    void Require(bool ok, const std::string& what) {
        if (!ok) throw DriveFailure(what);
    }

    template <typename Predicate>
    bool WaitUntil(Predicate done, int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Sleep(10);
        }
        return true;
    }

    // The visible top-level window of `windowClass` with the Windows-1250 caption.
    HWND WaitForWindow(const wchar_t* windowClass, const std::string& caption, int timeoutMs = 10000) {
        const std::wstring wide = Cp1250ToWide(caption);
        HWND found = nullptr;
        WaitUntil(
            [&] {
                found = FindWindowW(windowClass, wide.c_str());
                return found != nullptr && IsWindowVisible(found);
            },
            timeoutMs);
        Require(found != nullptr && IsWindowVisible(found), "no window " + WideToCp1250(windowClass) + " \"" + caption + "\"");
        return found;
    }

    HWND FindVisible(const wchar_t* windowClass, const std::string& caption) {
        HWND found = FindWindowW(windowClass, Cp1250ToWide(caption).c_str());
        return found != nullptr && IsWindowVisible(found) ? found : nullptr;
    }

    void WaitGone(HWND window, const std::string& what) {
        Require(WaitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }), what + " did not close");
    }

    // Controls sit inside panels and group boxes, so search the whole tree.
    HWND Control(HWND form, int id) {
        ControlSearch search{id, nullptr};
        EnumChildWindows(form, &MatchControlId, reinterpret_cast<LPARAM>(&search));
        Require(search.found != nullptr, "no control " + std::to_string(id));
        return search.found;
    }

    std::wstring WideText(HWND window) {
        wchar_t buffer[512] = {};
        SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }
    std::string Text(HWND window) { return WideToCp1250(WideText(window)); }
    std::string Text(HWND form, int id) { return Text(Control(form, id)); }
    void SetText(HWND form, int id, const std::string& text) {
        const std::wstring wide = Cp1250ToWide(text);
        SendMessageW(Control(form, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    // Types through the window's message queue, one character at a time.
    void Type(HWND form, int id, const std::wstring& text) {
        HWND control = Control(form, id);
        for (wchar_t c : text) PostMessageW(control, WM_CHAR, c, 1);
        Require(WaitUntil([&] { return WideText(control).size() >= text.size(); }), "typed text did not arrive");
    }

    bool Checked(HWND form, int id) { return SendMessageW(Control(form, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Visible(HWND form, int id) { return IsWindowVisible(Control(form, id)) != FALSE; }

    // Posted, not sent: a click may open a nested modal dialog, and a sent
    // message would hold this thread until that dialog closed.
    void Click(HWND form, int id) { PostMessageW(Control(form, id), BM_CLICK, 0, 0); }

    HWND Focused(HWND form) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &info);
        return info.hwndFocus;
    }
    int FocusedId(HWND form) {
        HWND focus = Focused(form);
        return focus != nullptr && IsChild(form, focus) ? GetDlgCtrlID(focus) : 0;
    }
    // A key press as the keyboard delivers it: to the control with the focus.
    void Key(HWND form, UINT key) {
        HWND focus = nullptr;
        Require(WaitUntil([&] {
                    focus = Focused(form);
                    return focus != nullptr && IsChild(form, focus);
                }),
                "no control of the dialog has the focus");
        PostMessageW(focus, WM_KEYDOWN, key, 1);
        PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
    }

    // A control's rectangle in the form's client coordinates.
    RECT ClientRectOf(HWND form, HWND control) {
        RECT r{};
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    SIZE ClientSize(HWND form) {
        RECT r{};
        GetClientRect(form, &r);
        return SIZE{r.right, r.bottom};
    }

    // Texts of the static controls of a message box.
    std::vector<std::string> StaticTexts(HWND box) {
        std::vector<HWND> statics;
        EnumChildWindows(box, &CollectStatic, reinterpret_cast<LPARAM>(&statics));
        std::vector<std::string> texts;
        for (HWND s : statics) texts.push_back(Text(s));
        return texts;
    }

private:
    // Enumeration callbacks: plain functions, since a lambda does not convert
    // to the stdcall WNDENUMPROC of 32-bit Windows.
    struct ControlSearch {
        int id;
        HWND found;
    };
    static BOOL CALLBACK MatchControlId(HWND child, LPARAM data) {
        auto* s = reinterpret_cast<ControlSearch*>(data);
        if (GetDlgCtrlID(child) != s->id) return TRUE;
        s->found = child;
        return FALSE;
    }
    static BOOL CALLBACK CollectStatic(HWND child, LPARAM data) {
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        if (lstrcmpiW(name, L"Static") == 0) reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
        return TRUE;
    }

    void Run() {
        try {
            script_(*this);
        } catch (const std::exception& e) {
            errors_.push_back(e.what());
        }
        CloseLeftovers();
    }

    // Closes what the script left open, innermost first, until nothing of
    // ours is shown.
    void CloseLeftovers() {
        const DWORD process = GetCurrentProcessId();
        WaitUntil([&] {
            bool any = false;
            for (const wchar_t* windowClass : kDialogClasses) {
                HWND w = nullptr;
                while ((w = FindWindowExW(nullptr, w, windowClass, nullptr)) != nullptr) {
                    DWORD owner = 0;
                    GetWindowThreadProcessId(w, &owner);
                    if (owner != process || !IsWindowVisible(w)) continue;
                    any = true;
                    PostMessageW(w, WM_CLOSE, 0, 0);
                }
                if (any) break;
            }
            if (any) Sleep(100);
            return !any;
        });
    }

    std::function<void(Driver&)> script_;
    std::vector<std::string> errors_;
    std::thread thread_;
};

// The label of a tree view's item.
inline std::string TreeItemText(HWND tree, HTREEITEM item) {
    wchar_t text[MAX_PATH] = {};
    TVITEMW info{};
    info.mask = TVIF_TEXT;
    info.hItem = item;
    info.pszText = text;
    info.cchTextMax = MAX_PATH;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info));
    return WideToCp1250(text);
}

// The label of the tree item a folder browser has selected.
inline std::string SelectedTreeItem(HWND browser) {
    HWND tree = FindWindowExW(browser, nullptr, WC_TREEVIEWW, nullptr);
    if (tree == nullptr) return "<no tree>";
    const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (item == nullptr) return "<nothing selected>";
    return TreeItemText(tree, item);
}

}  // namespace vellamont::test_support
