// The one-dialog rule: a flag and the open dialog's window, main thread only.
#include "platform/win32/dialog_slot.h"

namespace vellamont {

namespace {

bool SlotTaken = false;
HWND OpenDialog = nullptr;

}  // namespace

DialogSlot::DialogSlot() {
    if (SlotTaken) return;
    SlotTaken = true;
    taken_ = true;
}

DialogSlot::~DialogSlot() {
    if (!taken_) return;
    SlotTaken = false;
    OpenDialog = nullptr;
}

void DialogSlot::Hold(HWND dialog) {
    if (taken_) OpenDialog = dialog;
}

bool DialogSlot::BringOpenForward() {
    if (!SlotTaken) return false;
    if (OpenDialog != nullptr && IsWindow(OpenDialog)) {
        // Asked of the owner: it knows its most recently active owned window,
        // which may be the folder browser it owns beside the dialog.
        HWND owner = GetWindow(OpenDialog, GW_OWNER);
        HWND popup = GetLastActivePopup(owner != nullptr ? owner : OpenDialog);
        SetForegroundWindow(popup != nullptr ? popup : OpenDialog);
    }
    return true;
}

}  // namespace vellamont
