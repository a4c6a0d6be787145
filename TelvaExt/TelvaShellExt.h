// The shell-extension class: one object per overlay identifier Explorer asks, and per
// context menu and drop. It may be aggregated (an outer object then owns its references);
// each live object holds a lock on the module.
#pragma once

#include "DataObject.h"
#include "ExtServer.h"
#include "ExtSettings.h"
#include "TelvaCachePipe.h"

#include <string>
#include <vector>

class CTelvaShellExt : public IShellIconOverlayIdentifier,
                       public ITelvaExt,
                       public IShellExtInit,
                       public IContextMenu,
                       public IDropTarget {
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
    // IContextMenu
    HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                               UINT uFlags) override;
    HRESULT STDMETHODCALLTYPE InvokeCommand(LPCMINVOKECOMMANDINFO pici) override;
    HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR idCmd, UINT uType, UINT* pReserved, CHAR* pszName,
                                               UINT cchMax) override;
    // IDropTarget
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                                        DWORD* pdwEffect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                                   DWORD* pdwEffect) override;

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

    // One menu command: its action and, for a copy or move, the pair's folder.
    struct MenuEntry {
        int code = 0;
        std::wstring target;
    };

    HRESULT ReadSelection(HDROP drop);
    // One question to the main program for the menu; false without an answer, and for
    // every further question once one went unanswered.
    bool Ask(int command, const std::wstring& path, TelvaPipeReply& reply, int parameter = 0);
    bool AnswersOne(int command, const std::wstring& path);
    void MenuText(std::wstring& text, UINT id);
    bool IsMonitoredFolder(const std::wstring& path, DWORD attributes) const;
    static HBITMAP MenuBitmap();
    // Whether the main program runs, starting it (and waiting a little for its pipe) when
    // it does not; `fileName` gets the program's file name.
    bool StartMainProgram(const std::wstring& programPath, std::wstring& fileName);

    Inner m_inner;
    IUnknown* m_outer; // the outer object, or the inner unknown
    ULONG m_refs = 0;  // one apartment: no interlocking
    int m_nOverlayIndex = -1;
    CTelvaCachePipe m_pipe;
    TelvaFolderLists m_lists;

    // The selection of the last Initialize and the commands of the last menu.
    UINT m_nSelected = 0;
    std::vector<std::wstring> m_eligible; // in a synchronised folder and not excluded
    std::vector<std::wstring> m_excluded;
    std::vector<std::wstring> m_sources; // what may be copied or moved
    bool m_bSpaceSaving = false;
    bool m_bExcludedByMain = false;   // the one selected item, by the main program's answer
    std::vector<MenuEntry> m_actions; // entry n: the first id + n
    bool m_bGaveUp = false;
    std::wstring m_strMainProgram; // the Telva.exe beside the library, from the first drop
};

// Whether a process of the user's runs whose program has exactly that file name.
bool IsProcessRunning(const std::wstring& fileName, DWORD& processId);

// Whether the process's first overlay object configured itself with a parent (the overlay
// factory).
bool IsOverlayConfigured();
