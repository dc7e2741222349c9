// TPasForm: a prompt, a masked password edit, OK and "Zrušit"; no logic of its own.
#include "settings/password_dialog_win32.h"

#include "settings/dialog_layouts_win32.h"

namespace vellamont {

std::string ShowPasswordDialog(HWND owner) {
    Form form(kPasFormLayout, owner);
    form.ShowModal();
    return form.Text(kPasPasEdt);
}

}  // namespace vellamont
