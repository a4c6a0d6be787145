// The Explorer-command interfaces a shell extension implements for the file manager's
// command bar and menus (commands, their sub-command enumerators, the selection and the
// site they are given) and the item array the selection comes in.
#pragma once

#include "Com.h"

struct IShellItem;
struct IBindCtx;

// The display-name forms of a shell item; the file-system path is the one asked here.
typedef enum _SIGDN {
    SIGDN_NORMALDISPLAY = 0,
    SIGDN_FILESYSPATH = static_cast<int>(0x80058000),
} SIGDN;

typedef DWORD EXPCMDFLAGS;
#define ECF_DEFAULT 0x000
#define ECF_HASSUBCOMMANDS 0x001
#define ECF_HASSPLITBUTTON 0x002
#define ECF_HIDELABEL 0x004
#define ECF_ISSEPARATOR 0x008
#define ECF_HASLUASHIELD 0x010
#define ECF_SEPARATORBEFORE 0x020
#define ECF_SEPARATORAFTER 0x040

typedef DWORD EXPCMDSTATE;
#define ECS_ENABLED 0x00
#define ECS_DISABLED 0x01
#define ECS_HIDDEN 0x02

extern const IID IID_IShellItemArray;
extern const IID IID_IExplorerCommand;
extern const IID IID_IEnumExplorerCommand;
extern const IID IID_IObjectWithSelection;
extern const IID IID_IObjectWithSite;

struct IShellItemArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCount(DWORD* pdwNumItems) = 0;
    // The item at the index with one reference for the caller.
    virtual HRESULT STDMETHODCALLTYPE GetItemAt(DWORD dwIndex, IShellItem** ppsi) = 0;

protected:
    ~IShellItemArray() = default;
};

struct IEnumExplorerCommand;

struct IExplorerCommand : IUnknown {
    // Texts come back in task memory (CoTaskMemFree).
    virtual HRESULT STDMETHODCALLTYPE GetTitle(IShellItemArray* psiItemArray, LPWSTR* ppszName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIcon(IShellItemArray* psiItemArray, LPWSTR* ppszIcon) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetToolTip(IShellItemArray* psiItemArray, LPWSTR* ppszInfotip) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCanonicalName(GUID* pguidCommandName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetState(IShellItemArray* psiItemArray, BOOL fOkToBeSlow,
                                               EXPCMDSTATE* pCmdState) = 0;
    virtual HRESULT STDMETHODCALLTYPE Invoke(IShellItemArray* psiItemArray, IBindCtx* pbc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFlags(EXPCMDFLAGS* pFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumSubCommands(IEnumExplorerCommand** ppEnum) = 0;

protected:
    ~IExplorerCommand() = default;
};

struct IEnumExplorerCommand : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG celt, IExplorerCommand** pUICommand,
                                           ULONG* pceltFetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumExplorerCommand** ppenum) = 0;

protected:
    ~IEnumExplorerCommand() = default;
};

struct IObjectWithSelection : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetSelection(IShellItemArray* psia) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSelection(REFIID riid, void** ppv) = 0;

protected:
    ~IObjectWithSelection() = default;
};

struct IObjectWithSite : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetSite(IUnknown* pUnkSite) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** ppvSite) = 0;

protected:
    ~IObjectWithSite() = default;
};

// A copy of the text in task memory; E_INVALIDARG for a null text, E_OUTOFMEMORY.
HRESULT SHStrDupW(LPCWSTR psz, LPWSTR* ppwsz);
