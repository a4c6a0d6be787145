// The interfaces a shell extension implements for the file manager: overlay identifiers,
// shell-extension initialisation, the context menu and the drop target (which AutoPlay
// drops a device's items on). The file manager's side (the host that asks them)
// is the test's.
#pragma once

#include "Com.h"
#include "ShellItems.h"

struct IDataObject;

#define ISIOI_ICONFILE 0x00000001
#define ISIOI_ICONINDEX 0x00000002

extern const IID IID_IShellIconOverlayIdentifier;
extern const IID IID_IShellExtInit;

struct IShellIconOverlayIdentifier : IUnknown {
    // S_OK when the item shows this identifier's overlay, S_FALSE otherwise.
    virtual HRESULT STDMETHODCALLTYPE IsMemberOf(LPCWSTR pwszPath, DWORD dwAttrib) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOverlayInfo(LPWSTR pwszIconFile, int cchMax, int* pIndex,
                                                     DWORD* pdwFlags) = 0;
    // 0 is the highest priority.
    virtual HRESULT STDMETHODCALLTYPE GetPriority(int* pPriority) = 0;

protected:
    ~IShellIconOverlayIdentifier() = default;
};

struct IShellExtInit : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE pidlFolder, IDataObject* pdtobj,
                                                 HKEY hkeyProgID) = 0;

protected:
    ~IShellExtInit() = default;
};

extern const IID IID_IContextMenu;

// QueryContextMenu flags.
#define CMF_NORMAL 0x00000000
#define CMF_DEFAULTONLY 0x00000001
#define CMF_VERBSONLY 0x00000002
#define CMF_EXPLORE 0x00000004

// GetCommandString request types.
#define GCS_VERBA 0x00000000
#define GCS_HELPTEXTA 0x00000001
#define GCS_VALIDATEA 0x00000002
#define GCS_VERBW 0x00000004
#define GCS_HELPTEXTW 0x00000005
#define GCS_VALIDATEW 0x00000006
#define GCS_UNICODE 0x00000004

typedef struct _CMINVOKECOMMANDINFO {
    DWORD cbSize;
    DWORD fMask;
    HWND hwnd;
    LPCSTR lpVerb; // a command offset in its low word (high word zero), or a verb's text
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    DWORD dwHotKey;
    HANDLE hIcon;
} CMINVOKECOMMANDINFO, *LPCMINVOKECOMMANDINFO;

struct IContextMenu : IUnknown {
    // Adds the handler's items at indexMenu with ids from idCmdFirst to idCmdLast; a success
    // code whose code part is the number of ids used.
    virtual HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst,
                                                       UINT idCmdLast, UINT uFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE InvokeCommand(LPCMINVOKECOMMANDINFO pici) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR idCmd, UINT uType, UINT* pReserved,
                                                       CHAR* pszName, UINT cchMax) = 0;

protected:
    ~IContextMenu() = default;
};

extern const IID IID_IDropTarget;

typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL, *PPOINTL;

#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4

struct IDropTarget : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                                                DWORD* pdwEffect) = 0;
    virtual HRESULT STDMETHODCALLTYPE DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
    virtual HRESULT STDMETHODCALLTYPE DragLeave() = 0;
    virtual HRESULT STDMETHODCALLTYPE Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                                           DWORD* pdwEffect) = 0;

protected:
    ~IDropTarget() = default;
};
