/*
 * Answers shell queries about a file and keeps the table of change-notification registrations.
 * SHGetFileInfoW takes an item's attributes from the disk or from the caller, then fills in the
 * icon, display name and index that the flags ask for. SHGetImageList builds each image list on
 * first request and hands out the same one afterwards. Registrations share one mutex-guarded
 * table, which registering, deregistering, the reset hook and the test's snapshot all go through.
 */
#include "ShellInfo.h"

#include "Files.h"
#include "Gdi.h"
#include "PathMap.h"
#include "TestHooks.h"
#include "User.h"

#include <cstring>
#include <mutex>

namespace {

// Handle values that stand for the system image lists of large and of small icons.
const DWORD_PTR kSystemImageList = 0x5111;
const DWORD_PTR kSmallSystemImageList = 0x5112;

// An item's icon as the shell hands one out: the caller's own, at the size asked.
HICON MakeItemIcon(bool small) {
    const int cx = GetSystemMetrics(small ? SM_CXSMICON : SM_CXICON);
    const int cy = GetSystemMetrics(small ? SM_CYSMICON : SM_CYICON);
    HBITMAP color = CreateBitmap(cx, cy, 1, 32, nullptr);
    HBITMAP mask = CreateBitmap(cx, cy, 1, 1, nullptr);
    // TRUE makes this an icon rather than a cursor, so the two zero hotspot fields do not matter.
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = color && mask ? CreateIconIndirect(&info) : nullptr;
    // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not the icon was
    // made.
    if (color)
        DeleteObject(color);
    if (mask)
        DeleteObject(mask);
    return icon;
}

struct Registrations {
    std::mutex lock;
    std::vector<win32test::ChangeRegistration> list;
    ULONG next = 1;
};

// Allocated once and not destroyed, so the table stays usable while other static objects are torn
// down at exit.
Registrations& Changes() {
    static Registrations* r = new Registrations;
    return *r;
}

// Empties the list but leaves the id counter running, so an id from before a reset does not match
// a registration made after it.
const bool kRegistered = win32test::RegisterResetHook([] {
    auto& r = Changes();
    std::lock_guard guard(r.lock);
    r.list.clear();
});

} // namespace

DWORD_PTR SHGetFileInfoW(LPCWSTR pszPath, DWORD dwFileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo,
                         UINT uFlags) {
    if (!pszPath || !pszPath[0] || (uFlags & SHGFI_PIDL))
        return 0;
    if (psfi && cbFileInfo < sizeof(SHFILEINFOW))
        return 0;
    DWORD attributes = dwFileAttributes;
    // With SHGFI_USEFILEATTRIBUTES the disk is not consulted, and the path need not exist.
    if (!(uFlags & SHGFI_USEFILEATTRIBUTES)) {
        attributes = GetFileAttributesW(pszPath);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return 0;
    }
    if ((uFlags & SHGFI_ICON) && !psfi)
        return 0;
    if (psfi)
        *psfi = SHFILEINFOW{};
    if (uFlags & SHGFI_ICON) {
        psfi->hIcon = MakeItemIcon((uFlags & SHGFI_SMALLICON) != 0);
        if (!psfi->hIcon)
            return 0;
    }
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (psfi && (uFlags & SHGFI_DISPLAYNAME)) {
        std::wstring_view path(pszPath);
        // Trailing separators go, but three characters stay so that a drive root survives:
        // "C:\Users\" gives "Users", while "C:\" has nothing after its separator and falls back to
        // the whole path.
        while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
            path.remove_suffix(1);
        const size_t sep = path.find_last_of(L"\\/");
        std::wstring_view name = sep == std::wstring_view::npos ? path : path.substr(sep + 1);
        if (name.empty())
            name = path;
        const size_t n = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
        name.copy(psfi->szDisplayName, n);
        psfi->szDisplayName[n] = 0;
    }
    if (uFlags & SHGFI_SYSICONINDEX) {
        if (psfi)
            psfi->iIcon = folder ? ((uFlags & SHGFI_OPENICON) ? 4 : 3) : 0;
        return (uFlags & SHGFI_SMALLICON) ? kSmallSystemImageList : kSystemImageList;
    }
    return 1;
}

const IID IID_IImageList = {0x46eb5926, 0x582e, 0x4017, {0x9f, 0xdf, 0xe8, 0x99, 0x8d, 0xaa, 0x09, 0x50}};

HRESULT SHGetImageList(int iImageList, REFIID riid, void** ppvObj) {
    if (!ppvObj || iImageList < SHIL_LARGE || iImageList > SHIL_JUMBO ||
        memcmp(&riid, &IID_IImageList, sizeof(IID)) != 0)
        return E_INVALIDARG;
    static std::mutex lock;
    static HIMAGELIST lists[SHIL_JUMBO + 1] = {};
    std::lock_guard guard(lock);
    // A failed creation leaves the slot null, so the next call tries again.
    if (!lists[iImageList]) {
        static const int kSides[] = {32, 16, 48, 16, 256};
        const int side = kSides[iImageList];
        HIMAGELIST list = ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, 5, 0);
        if (!list)
            return E_OUTOFMEMORY;
        ImageList_SetImageCount(list, 5);
        lists[iImageList] = list;
    }
    *ppvObj = lists[iImageList];
    return S_OK;
}

ULONG SHChangeNotifyRegister(HWND hwnd, int fSources, LONG fEvents, UINT wMsg, int cEntries,
                             const SHChangeNotifyEntry* pshcne) {
    if (!hwnd || cEntries < 1 || !pshcne)
        return 0;
    auto& r = Changes();
    std::lock_guard guard(r.lock);
    const ULONG id = r.next++;
    // Only the number of entries is kept; the entries themselves are not read.
    r.list.push_back({id, hwnd, fSources, fEvents, wMsg, cEntries});
    return id;
}

BOOL SHChangeNotifyDeregister(ULONG ulID) {
    auto& r = Changes();
    std::lock_guard guard(r.lock);
    // FALSE for an unknown id, and for one already deregistered.
    return std::erase_if(r.list, [&](const auto& c) { return c.id == ulID; }) > 0;
}

namespace win32test {

std::vector<ChangeRegistration> ChangeNotifyRegistrations() {
    auto& r = Changes();
    std::lock_guard guard(r.lock);
    return r.list;
}

} // namespace win32test
