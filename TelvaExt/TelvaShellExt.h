// The shell-extension class: one object per overlay identifier Explorer asks, and per
// context menu and drop. It may be aggregated (an outer object then owns its references);
// each live object holds a lock on the module.
#pragma once

#include "ExtServer.h"
#include "ExtSettings.h"
#include "TelvaCachePipe.h"

#include <string>

class CTelvaShellExt : public IShellIconOverlayIdentifier, public ITelvaExt, public IShellExtInit {
public:
    // The object for `riid`, aggregated when `outer` is given (then only for IUnknown, whose
    // answer is the inner unknown).
    static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IShellIconOverlayIdentifier
    HRESULT STDMETHODCALLTYPE IsMemberOf(LPCWSTR pwszPath, DWORD dwAttrib) override;
    HRESULT STDMETHODCALLTYPE GetOverlayInfo(LPWSTR pwszIconFile, int cchMax, int* pIndex,
                                             DWORD* pdwFlags) override;
    HRESULT STDMETHODCALLTYPE GetPriority(int* pPriority) override;
    // ITelvaExt
    HRESULT STDMETHODCALLTYPE Configure(REFCLSID refclsid, void* lpParent) override;
    // IShellExtInit
    HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE pidlFolder, IDataObject* pdtobj,
                                         HKEY hkeyProgID) override;

    int OverlayKind() const { return m_nOverlayIndex; }

private:
    explicit CTelvaShellExt(IUnknown* outer);
    virtual ~CTelvaShellExt();

    // The object's own IUnknown: the one an outer object holds.
    class Inner : public IUnknown {
    public:
        explicit Inner(CTelvaShellExt& owner) : m_owner(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;

    private:
        CTelvaShellExt& m_owner;
    };

    Inner m_inner;
    IUnknown* m_outer; // the outer object, or the inner unknown
    ULONG m_refs = 0;  // one apartment: no interlocking
    int m_nOverlayIndex = -1;
    CTelvaCachePipe m_pipe;
    TelvaFolderLists m_lists;
};

// Whether the process's first overlay object configured itself with a parent (the overlay
// factory).
bool IsOverlayConfigured();
