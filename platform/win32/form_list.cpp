// The forms layer's list views: columns scaled with the form's dpi, rows of
// cells, and the selected rows.
#include "platform/win32/forms.h"

#include <commctrl.h>

#include "platform/win32/forms_internal.h"
#include "platform/win32/wide_text.h"

namespace vellamont {

using namespace forms_internal;

void Form::SetListColumns(int id, const std::vector<ListColumn>& columns) {
    Item* item = Find(id);
    if (item == nullptr || item->spec->kind != ControlKind::ListView || item->window == nullptr) return;
    while (SendMessageW(item->window, LVM_DELETECOLUMN, 0, 0)) {
    }
    item->columnWidths.clear();
    for (const ListColumn& column : columns) {
        std::wstring caption = Cp1250ToWide(column.caption != nullptr ? column.caption : "");
        LVCOLUMNW info{};
        info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        info.fmt = column.rightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT;
        info.cx = Scale(column.width);
        info.pszText = &caption[0];
        const auto at = static_cast<WPARAM>(item->columnWidths.size());
        SendMessageW(item->window, LVM_INSERTCOLUMNW, at, reinterpret_cast<LPARAM>(&info));
        item->columnWidths.push_back(column.width);
    }
}

void Form::ScaleListColumns(const Item& item) {
    if (item.spec->kind != ControlKind::ListView || item.window == nullptr) return;
    for (size_t i = 0; i < item.columnWidths.size(); ++i)
        SendMessageW(item.window, LVM_SETCOLUMNWIDTH, i, MAKELPARAM(Scale(item.columnWidths[i]), 0));
}

void Form::SetListRows(int id, const std::vector<std::vector<std::string>>& rows) {
    HWND list = Control(id);
    if (list == nullptr) return;
    // Drawn once at the end rather than after every row.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        std::wstring first = Cp1250ToWide(rows[r].empty() ? std::string() : rows[r][0]);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(r);
        item.pszText = &first[0];
        const auto at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        for (size_t c = 1; c < rows[r].size(); ++c) SetListCell(id, at, static_cast<int>(c), rows[r][c]);
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void Form::SetListCell(int id, int row, int column, const std::string& text) {
    HWND list = Control(id);
    if (list == nullptr || row < 0 || row >= ListRowCount(id) || column < 0) return;
    std::wstring wide = Cp1250ToWide(text);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = &wide[0];
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::string Form::ListCell(int id, int row, int column) const {
    HWND list = Control(id);
    if (list == nullptr || row < 0 || row >= ListRowCount(id) || column < 0) return std::string();
    // LVM_GETITEMTEXT answers how much it copied, not how long the text is:
    // the buffer grows until the text fits with room to spare.
    std::wstring buffer(256, L'\0');
    for (;;) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = &buffer[0];
        item.cchTextMax = static_cast<int>(buffer.size());
        const auto copied = static_cast<size_t>(
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
        if (copied + 1 < buffer.size()) {
            buffer.resize(copied);
            return WideToCp1250(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

int Form::ListRowCount(int id) const {
    HWND list = Control(id);
    return list != nullptr ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
}

std::vector<int> Form::SelectedRows(int id) const {
    std::vector<int> rows;
    HWND list = Control(id);
    if (list == nullptr) return rows;
    int at = -1;
    while ((at = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(at), LVNI_SELECTED))) >= 0)
        rows.push_back(at);
    return rows;
}

}  // namespace vellamont
