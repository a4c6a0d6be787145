// The interfaces a shell extension implements for the file manager: overlay identifiers
// and shell-extension initialisation. The file manager's side (the host that asks them)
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
