// The backup folder's listing for the archives window, on a worker thread.
#include "backup/archive_listing_win32.h"

#include "platform/win32/wide_text.h"
#include "platform/win32/worker_thread.h"

namespace vellamont {

namespace {

unsigned __stdcall ListingThread(void* parameter) {
    std::unique_ptr<std::shared_ptr<ArchiveListingRun>> owner(
        static_cast<std::shared_ptr<ArchiveListingRun>*>(parameter));
    ArchiveListingRun& run = **owner;
    try {
        run.listing = ListBackupFolder(run.folder);
    } catch (...) {
        // A lack of memory: nothing to show, and nothing known of the folder.
        run.listing = BackupArchiveListing{};
    }
    run.finished.store(true, std::memory_order_release);
    if (run.done) SetEvent(run.done.Get());
    return 0;
}

// Whether `text` fits the control's client width in the control's font.
bool FitsControl(HWND control, const std::string& text) {
    RECT client{};
    if (control == nullptr || !GetClientRect(control, &client)) return true;
    HDC dc = GetDC(control);
    if (dc == nullptr) return true;
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    const std::wstring wide = Cp1250ToWide(text);
    SIZE size{};
    const bool measured = GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size) != FALSE;
    if (previous) SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return !measured || size.cx <= client.right - client.left;
}

}  // namespace

std::string ListingStatusText(const BackupArchiveListing& listing, const std::string& folder, HWND label) {
    const std::string whole = ArchiveFolderStatusText(listing, folder);
    if (listing.kind != ArchiveFolderKind::Unreachable || listing.error.empty() || FitsControl(label, whole))
        return whole;
    BackupArchiveListing named = listing;
    named.error.clear();
    return ArchiveFolderStatusText(named, folder);
}

std::shared_ptr<ArchiveListingRun> StartArchiveListing(const std::string& folder, DWORD waitMs) {
    auto run = std::make_shared<ArchiveListingRun>();
    run->folder = folder;
    run->done.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    auto* handOver = new std::shared_ptr<ArchiveListingRun>(run);
    if (!StartDetachedThread(&ListingThread, handOver)) {
        delete handOver;
        run->listing = ListBackupFolder(folder);
        run->finished.store(true, std::memory_order_release);
        return run;
    }
    if (run->done) WaitForSingleObject(run->done.Get(), waitMs);
    return run;
}

}  // namespace vellamont
