// Shell answers about files and the registration of change notifications.
//
// SHGetFileInfoW gives the system image-list index of an item (0 for a file, 3 for a
// folder, 4 for an open folder; the answer is the handle of the list of large icons, or of
// small ones with SHGFI_SMALLICON) and its display name. With SHGFI_ICON it also hands out
// an icon of the item at the system's large or small icon size, which the caller destroys
// (all of one plain look: the pictures of the shell's icons are not kept here).
// SHChangeNotifyRegister records each registration and hands out its id; nothing is
// delivered to the window.
#pragma once

#include "ShellItems.h"

#include <vector>

#define SHGFI_LARGEICON 0x000000000
#define SHGFI_SMALLICON 0x000000001
#define SHGFI_OPENICON 0x000000002
#define SHGFI_SHELLICONSIZE 0x000000004
#define SHGFI_PIDL 0x000000008
#define SHGFI_USEFILEATTRIBUTES 0x000000010
#define SHGFI_ICON 0x000000100
#define SHGFI_DISPLAYNAME 0x000000200
#define SHGFI_TYPENAME 0x000000400
#define SHGFI_ATTRIBUTES 0x000000800
#define SHGFI_ICONLOCATION 0x000001000
#define SHGFI_EXETYPE 0x000002000
#define SHGFI_SYSICONINDEX 0x000004000

typedef struct _SHFILEINFOW {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[MAX_PATH];
    WCHAR szTypeName[80];
} SHFILEINFOW;

// 0 on failure (an item that does not exist, unless SHGFI_USEFILEATTRIBUTES describes it).
DWORD_PTR SHGetFileInfoW(LPCWSTR pszPath, DWORD dwFileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo,
                         UINT uFlags);

// The system image lists by size: large (32 pixels), small (16), extra large (48), jumbo
// (256). Each holds a placeholder picture at every index SHGetFileInfoW gives out (0 to 4),
// lives for the process and is the caller's to read, never to destroy.
#define SHIL_LARGE 0
#define SHIL_SMALL 1
#define SHIL_EXTRALARGE 2
#define SHIL_SYSSMALL 3
#define SHIL_JUMBO 4
extern const IID IID_IImageList;
// S_OK with the list's HIMAGELIST in *ppvObj, E_INVALIDARG for another list, another
// interface or no place for the answer (which then stays as it was).
HRESULT SHGetImageList(int iImageList, REFIID riid, void** ppvObj);

#define SHCNRF_InterruptLevel 0x0001
#define SHCNRF_ShellLevel 0x0002
#define SHCNRF_RecursiveInterrupt 0x1000
#define SHCNRF_NewDelivery 0x8000
#define SHCNE_ALLEVENTS 0x7FFFFFFFL

typedef struct _SHChangeNotifyEntry {
    PCIDLIST_ABSOLUTE pidl;
    BOOL fRecursive;
} SHChangeNotifyEntry;

// An id above 0, or 0 when the window is null or the entries are missing.
ULONG SHChangeNotifyRegister(HWND hwnd, int fSources, LONG fEvents, UINT wMsg, int cEntries,
                             const SHChangeNotifyEntry* pshcne);
BOOL SHChangeNotifyDeregister(ULONG ulID);

namespace win32test {
struct ChangeRegistration {
    ULONG id;
    HWND window;
    int sources;
    LONG events;
    UINT message;
    int entries;
};
// The registrations not deregistered yet (cleared by the platform reset).
std::vector<ChangeRegistration> ChangeNotifyRegistrations();
} // namespace win32test
