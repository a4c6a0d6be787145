// The four Explorer commands of placeholder items (Telva, Copy to..., Move to...,
// Space-Saving Mode) and their sub-commands. A command looks at the selection, asks the
// main program through its own pipe client whether its actions apply, offers its
// sub-commands, and sends the chosen one's command or copies or moves with the shell.
#pragma once

#include "ExplorerCommand.h"
#include "ExtServer.h"
#include "ExtSettings.h"
#include "TelvaCachePipe.h"

#include <atomic>
#include <string>
#include <vector>

// What one command or sub-command is; copied by value into each object made from it.
struct ExplorerCommandInfo {
    GUID canonicalName{};
    int titleId = 0;     // string id of the title when `title` is empty; 0 none
    std::wstring title;  // the text shown
    std::wstring icon;   // "<module>,-<icon id>", empty for none
    std::wstring target; // the destination folder of a copy or move target
    EXPCMDFLAGS flags = ECF_DEFAULT;
    EXPCMDSTATE state = ECS_ENABLED;
    std::vector<ExplorerCommandInfo> subCommands; // the last enumeration's
    int kind = 0;                                 // 0, or 4096 copy / 8192 move target
    int verb = -1;                                // 0 to 3 for the top-level commands
};

// The selection as a command saw it, handed on to its sub-commands.
struct ExplorerSelection {
    UINT selected = 0;
    std::vector<std::wstring> eligible; // in a synchronised folder and not excluded
    std::vector<std::wstring> excluded;
    std::vector<std::wstring> candidates; // what may be copied or moved
};

class CExplorerCommandVerb final : public IExplorerCommand,
                                   public IObjectWithSelection,
                                   public IObjectWithSite {
public:
    CExplorerCommandVerb(ExplorerCommandInfo info, ExplorerSelection selection = {});

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetTitle(IShellItemArray* psiItemArray, LPWSTR* ppszName) override;
    HRESULT STDMETHODCALLTYPE GetIcon(IShellItemArray* psiItemArray, LPWSTR* ppszIcon) override;
    HRESULT STDMETHODCALLTYPE GetToolTip(IShellItemArray* psiItemArray, LPWSTR* ppszInfotip) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalName(GUID* pguidCommandName) override;
    HRESULT STDMETHODCALLTYPE GetState(IShellItemArray* psiItemArray, BOOL fOkToBeSlow,
                                       EXPCMDSTATE* pCmdState) override;
    HRESULT STDMETHODCALLTYPE Invoke(IShellItemArray* psiItemArray, IBindCtx* pbc) override;
    HRESULT STDMETHODCALLTYPE GetFlags(EXPCMDFLAGS* pFlags) override;
    HRESULT STDMETHODCALLTYPE EnumSubCommands(IEnumExplorerCommand** ppEnum) override;

    HRESULT STDMETHODCALLTYPE SetSelection(IShellItemArray* psia) override;
    HRESULT STDMETHODCALLTYPE GetSelection(REFIID riid, void** ppv) override;

    HRESULT STDMETHODCALLTYPE SetSite(IUnknown* pUnkSite) override;
    HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** ppvSite) override;

private:
    ~CExplorerCommandVerb();

    // The selection evaluation of GetTitle (`forTitle`) and SetSelection.
    HRESULT Evaluate(IShellItemArray* items, bool forTitle);
    bool Ask(int command, const std::wstring& path, TelvaPipeReply& reply);
    bool AnswersOne(int command, const std::wstring& path);
    std::wstring Text(UINT id);
    void AddSub(int sub, bool enabled);

    std::atomic<ULONG> m_refs{1};
    IUnknown* m_site = nullptr;
    ExplorerCommandInfo m_info;
    bool m_shown = false;
    bool m_allPinned = false;
    ExplorerSelection m_selection;
    TelvaFolderLists m_lists;
    CTelvaCachePipe m_pipe;
    bool m_gaveUp = false;
};
