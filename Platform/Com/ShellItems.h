// The shell namespace as far as the system walks it: item-id lists of file-system paths,
// the desktop folder (IShellFolder) with parsing, binding and display names, the shell
// allocator (IMalloc) and the path of a list.
//
// A list from the desktop holds one item for the root (a drive "C:\" or a share
// "\\server\share") and one item per name below it, each name in its case on disk. Lists
// are allocated with the task allocator, so CoTaskMemFree and IMalloc::Free both free
// them. Display names keep the file name's extension (as Explorer does with extensions
// shown); a drive shows as "<label> (C:)", "Local Disk" without a label, a share as
// "share (\\server)".
#pragma once

#include "Com.h"

#pragma pack(push, 1)
typedef struct _SHITEMID {
    USHORT cb; // bytes of the item, cb itself included
    BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
    SHITEMID mkid;
} ITEMIDLIST;
#pragma pack(pop)

typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;
typedef ITEMIDLIST* PIDLIST_RELATIVE;
typedef const ITEMIDLIST* PCUIDLIST_RELATIVE;
typedef ITEMIDLIST* PITEMID_CHILD;
typedef const ITEMIDLIST* PCUITEMID_CHILD;

#define STRRET_WSTR 0x0000
#define STRRET_OFFSET 0x0001
#define STRRET_CSTR 0x0002

typedef struct _STRRET {
    UINT uType;
    union {
        LPWSTR pOleStr;
        UINT uOffset;
        char cStr[260];
    };
} STRRET, *LPSTRRET;

typedef DWORD SHGDNF;
#define SHGDN_NORMAL 0x0000
#define SHGDN_INFOLDER 0x0001
#define SHGDN_FOREDITING 0x1000
#define SHGDN_FORADDRESSBAR 0x4000
#define SHGDN_FORPARSING 0x8000

typedef ULONG SFGAOF;
#define SFGAO_GHOSTED 0x00008000u
#define SFGAO_LINK 0x00010000u
#define SFGAO_SHARE 0x00020000u
#define SFGAO_READONLY 0x00040000u
#define SFGAO_HIDDEN 0x00080000u
#define SFGAO_REMOVABLE 0x02000000u
#define SFGAO_FOLDER 0x20000000u
#define SFGAO_FILESYSTEM 0x40000000u
#define SFGAO_HASSUBFOLDER 0x80000000u

typedef const ITEMIDLIST* const* PCUITEMID_CHILD_ARRAY;

struct IBindCtx;

extern const IID IID_IMalloc;
extern const IID IID_IShellFolder;

struct IMalloc : IUnknown {
    virtual void* STDMETHODCALLTYPE Alloc(SIZE_T cb) = 0;
    virtual void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) = 0;
    virtual void STDMETHODCALLTYPE Free(void* pv) = 0;
    // The usable size of a block from this allocator; -1 for null.
    virtual SIZE_T STDMETHODCALLTYPE GetSize(void* pv) = 0;

protected:
    ~IMalloc() = default;
};
typedef IMalloc* LPMALLOC;

struct IShellFolder : IUnknown {
    // An absolute path (on the desktop) or a path below this folder; the item must exist
    // (HRESULT of 2 or 3 otherwise). *pdwAttributes, when given, keeps the asked bits of
    // SFGAO_FILESYSTEM and SFGAO_FOLDER that the item has.
    virtual HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND hwnd, IBindCtx* pbc, LPWSTR pszDisplayName,
                                                       ULONG* pchEaten, PIDLIST_RELATIVE* ppidl,
                                                       ULONG* pdwAttributes) = 0;
    // The folder of a list relative to this one (IID_IShellFolder only); E_INVALIDARG for
    // an empty list, E_FAIL for an item that is no folder.
    virtual HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE pidl, IBindCtx* pbc, REFIID riid,
                                                   void** ppv) = 0;
    // The name of one child item; the text comes back as STRRET_WSTR (task allocator).
    virtual HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD pidl, SHGDNF uFlags,
                                                       STRRET* pName) = 0;
    // The asked bits of *rgfInOut that every one of the child items has: FOLDER,
    // FILESYSTEM, HASSUBFOLDER (a folder with a folder in it), LINK (a symbolic link or a
    // ".lnk" file), HIDDEN and GHOSTED (hidden), READONLY, REMOVABLE (the root of a
    // removable drive); SHARE never (this machine shares nothing). E_INVALIDARG for an
    // item that is missing.
    virtual HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT cidl, PCUITEMID_CHILD_ARRAY apidl,
                                                      SFGAOF* rgfInOut) = 0;

protected:
    ~IShellFolder() = default;
};
typedef IShellFolder* LPSHELLFOLDER;

// Each call makes a new object with one reference; it goes away with its last Release.
HRESULT SHGetMalloc(IMalloc** ppMalloc);
HRESULT SHGetDesktopFolder(IShellFolder** ppshf);
// FALSE for an empty buffer, a list that is no file-system path or a path of MAX_PATH
// characters or more. The desktop's own (empty) list gives the desktop folder.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);
// The same into a buffer of cchPath characters (long paths included).
#define GPFIDL_DEFAULT 0x0000
BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath, DWORD cchPath, int uOpts);
// A list of an existing path (null when it does not exist); freed with CoTaskMemFree.
PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR pszPath);
void ILFree(PIDLIST_RELATIVE pidl);
// Opens a folder in the file manager with items selected: with cidl 0 the list names one
// item, whose folder opens with it selected; otherwise the list names the folder and the
// cidl child items of apidl are selected in it. E_INVALIDARG for a null list, a list that
// is no file-system path, an item with no folder above it, or a missing child array.
HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE pidlFolder, UINT cidl, PCUITEMID_CHILD_ARRAY apidl,
                                   DWORD dwFlags);

// ---- the folder browser ----
// No one is there to browse: the browser asks the picker answer a test scripted
// (win32test::ScriptPicker), else it is cancelled. It is a hidden window for the time of the
// call, so the callback sees BFFM_INITIALIZED and can select a folder (BFFM_SETSELECTION)
// and set the status text (BFFM_SETSTATUSTEXT); the chosen folder then comes as
// BFFM_SELCHANGED before the call returns its list. A scripted folder that does not exist
// cannot be chosen: the browser is cancelled.
#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_DONTGOBELOWDOMAIN 0x00000002
#define BIF_STATUSTEXT 0x00000004
#define BIF_RETURNFSANCESTORS 0x00000008
#define BIF_EDITBOX 0x00000010
#define BIF_VALIDATE 0x00000020
#define BIF_NEWDIALOGSTYLE 0x00000040
#define BIF_USENEWUI (BIF_NEWDIALOGSTYLE | BIF_EDITBOX)
#define BIF_NONEWFOLDERBUTTON 0x00000200
#define BIF_BROWSEINCLUDEFILES 0x00004000

#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_VALIDATEFAILEDW 4
#define BFFM_ENABLEOK (WM_USER + 101)
#define BFFM_SETSELECTIONW (WM_USER + 103)
#define BFFM_SETSTATUSTEXTW (WM_USER + 104)
#define BFFM_SETOKTEXT (WM_USER + 105)
#define BFFM_SETEXPANDED (WM_USER + 106)
#define BFFM_SETSELECTION BFFM_SETSELECTIONW
#define BFFM_SETSTATUSTEXT BFFM_SETSTATUSTEXTW

typedef int(CALLBACK* BFFCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
typedef struct _browseinfoW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName; // MAX_PATH characters: the chosen folder's display name
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
} BROWSEINFOW, *LPBROWSEINFOW;
typedef BROWSEINFOW BROWSEINFO;
// The chosen folder's list (CoTaskMemFree frees it), or null for Cancel.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi);
// The list of a special folder (a CSIDL of ShellFolders.h), allocated with the task
// allocator; the HRESULT of the folder's lookup (E_INVALIDARG for an unknown one).
HRESULT SHGetSpecialFolderLocation(HWND hwnd, int csidl, PIDLIST_ABSOLUTE* ppidl);

namespace win32test {
// How many allocator and folder objects are alive now.
size_t ShellObjectsAlive();
} // namespace win32test
