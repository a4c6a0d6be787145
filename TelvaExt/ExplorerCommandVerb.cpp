#include "ExplorerCommandVerb.h"

#include "Com.h"
#include "ExtHelpers.h"
#include "ShellProperties.h"

#include <cstring>
#include <new>

namespace {

// The top-level commands: canonical name and title (text or string id).
struct TopCommand {
    GUID name;
    const wchar_t* title;
    int titleId;
};
const TopCommand kTopCommands[4] = {
    {{0xF5A22F9A, 0xCE2D, 0x4611, {0xA9, 0x99, 0x50, 0x44, 0x1F, 0xE8, 0xE0, 0x01}}, L"Telva", 0},
    {{0xA59D0F32, 0xF720, 0x4F0B, {0x9A, 0x64, 0xD2, 0x9B, 0xB8, 0x7B, 0x4C, 0x98}}, L"", 104},
    {{0xF20263D6, 0x12C7, 0x49CC, {0xBE, 0x69, 0xE3, 0x08, 0x3D, 0xEB, 0xB7, 0xCF}}, L"", 109},
    {{0x55D0F9C7, 0x5274, 0x4A5F, {0xBB, 0xA3, 0x82, 0xD6, 0x74, 0x76, 0xBE, 0x01}}, L"", 113},
};

enum SubCommand {
    kShareLink,
    kSyncNow,
    kPreviousVersions,
    kShareFolder,
    kKeep,
    kKeepPinned,
    kFreeUp,
    kLearnMore
};
struct SubDefinition {
    GUID name;
    int titleId;
    EXPCMDFLAGS flags;
};
const SubDefinition kSubCommands[] = {
    {{0x786D2F48, 0xC9B7, 0x4D0C, {0xAC, 0x8C, 0x94, 0x44, 0x0A, 0xFB, 0xAC, 0x91}}, 102, 0},
    {{0x84DF2DAE, 0xBF6D, 0x4924, {0xB9, 0x2A, 0xB0, 0x44, 0x3A, 0xAE, 0xB7, 0x41}}, 110, 0},
    {{0xE70B9B13, 0x705D, 0x4FD7, {0xA6, 0xE7, 0x85, 0xAA, 0x32, 0xF8, 0x48, 0x2D}}, 103, 0},
    {{0x7560B9FC, 0xC2BA, 0x4BEE, {0x96, 0x2A, 0x82, 0x3D, 0xAB, 0x8E, 0x74, 0xFA}}, 101, 0},
    {{0x8DC1F672, 0x1EC3, 0x4C8D, {0x93, 0x7B, 0x10, 0x72, 0xD3, 0xE4, 0xF2, 0xBF}}, 114, 0},
    {{0x8A134EB4, 0x9A4F, 0x43E2, {0xA2, 0xED, 0xC6, 0x65, 0x61, 0xCB, 0x3B, 0x69}}, 114, 0},
    {{0x98393790, 0x9F3B, 0x4F09, {0x92, 0xBB, 0x86, 0x8D, 0xC0, 0x44, 0x86, 0x90}}, 115, ECF_SEPARATORAFTER},
    {{0xF98832EE, 0x5316, 0x4625, {0x8E, 0x3F, 0x02, 0x96, 0xA6, 0x2B, 0xE1, 0x38}}, 117, 0},
};

int SubOf(const GUID& name) {
    for (int i = 0; i < static_cast<int>(std::size(kSubCommands)); ++i)
        if (IsEqualGUID(name, kSubCommands[i].name))
            return i;
    return -1;
}

std::wstring IconOf(int id) {
    return g_strModulePath + L",-" + std::to_wstring(id);
}

// The enumerator of a command's sub-commands: one new command object per Next.
class CEnumExplorerCommand final : public com::RefCounted<IEnumExplorerCommand> {
public:
    CEnumExplorerCommand(std::vector<ExplorerCommandInfo> records, ExplorerSelection selection)
        : m_records(std::move(records)), m_selection(std::move(selection)) {
        ServerAddRef();
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG, IExplorerCommand** pUICommand, ULONG* pceltFetched) override {
        if (pceltFetched)
            *pceltFetched = 0;
        if (!pUICommand || m_next >= m_records.size())
            return E_FAIL;
        auto* command = new (std::nothrow) CExplorerCommandVerb(m_records[m_next], m_selection);
        if (!command)
            return E_OUTOFMEMORY;
        pUICommand[0] = command;
        if (pceltFetched)
            *pceltFetched = 1;
        ++m_next;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumExplorerCommand**) override { return E_NOTIMPL; }

private:
    ~CEnumExplorerCommand() override { ServerRelease(); }
    const IID& InterfaceId() const override { return IID_IEnumExplorerCommand; }

    size_t m_next = 0;
    std::vector<ExplorerCommandInfo> m_records;
    ExplorerSelection m_selection;
};

} // namespace

HRESULT CreateExplorerCommandVerb(int verb, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (verb < 0 || verb > 3)
        return E_INVALIDARG;
    ExplorerCommandInfo info;
    info.canonicalName = kTopCommands[verb].name;
    info.title = kTopCommands[verb].title;
    info.titleId = kTopCommands[verb].titleId;
    info.icon = IconOf(205);
    info.flags = ECF_HASSUBCOMMANDS;
    info.verb = verb;
    auto* command = new (std::nothrow) CExplorerCommandVerb(std::move(info));
    if (!command)
        return E_OUTOFMEMORY;
    const HRESULT hr = command->QueryInterface(riid, ppv);
    command->Release();
    return hr;
}

CExplorerCommandVerb::CExplorerCommandVerb(ExplorerCommandInfo info, ExplorerSelection selection)
    : m_info(std::move(info)), m_selection(std::move(selection)) {
    // A live command keeps the library loaded, as its factory does.
    ServerAddRef();
}

CExplorerCommandVerb::~CExplorerCommandVerb() {
    if (m_site)
        m_site->Release();
    m_pipe.Close();
    ServerRelease();
}

HRESULT CExplorerCommandVerb::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IExplorerCommand))
        *ppv = static_cast<IExplorerCommand*>(this);
    else if (IsEqualIID(riid, IID_IObjectWithSelection))
        *ppv = static_cast<IObjectWithSelection*>(this);
    else if (IsEqualIID(riid, IID_IObjectWithSite))
        *ppv = static_cast<IObjectWithSite*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG CExplorerCommandVerb::AddRef() {
    return ++m_refs;
}

ULONG CExplorerCommandVerb::Release() {
    const ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

bool CExplorerCommandVerb::Ask(int command, const std::wstring& path, TelvaPipeReply& reply) {
    std::memset(&reply, 0, sizeof(reply));
    // A main program that stopped answering would hold Explorer for every further
    // question: the first one left unanswered ends the asking for this round.
    if (m_gaveUp)
        return false;
    if (m_pipe.Transact(path, &reply, command))
        return true;
    m_gaveUp = true;
    return false;
}

bool CExplorerCommandVerb::AnswersOne(int command, const std::wstring& path) {
    TelvaPipeReply reply;
    return Ask(command, path, reply) && reply.nResult == 1;
}

std::wstring CExplorerCommandVerb::Text(UINT id) {
    std::wstring text;
    LoadMenuText(text, id, m_gaveUp ? nullptr : &m_pipe);
    if (!m_gaveUp && MapStringIdToTextIndex(id) != 0 && !m_pipe.IsConnected())
        m_gaveUp = true;
    return text;
}

HRESULT CExplorerCommandVerb::Evaluate(IShellItemArray* items, bool forTitle) {
    m_shown = false;
    m_allPinned = false;
    m_gaveUp = false;
    m_selection = ExplorerSelection();
    DWORD count = 0;
    if (!items || FAILED(items->GetCount(&count)) || count == 0)
        return E_NOTIMPL;
    m_selection.selected = count;
    LoadOverlayPathList(m_lists, true);
    if ((m_lists.monitored.empty() && m_lists.pairNames.empty()) ||
        !(m_pipe.IsConnected() || m_pipe.EnsureConnected()))
        return E_NOTIMPL;
    if (forTitle && m_info.verb == 3 && !AnswersOne(TELVA_PIPE_CLOUD_FILES_BOUND, std::wstring()))
        return E_NOTIMPL;

    bool first = true, classify = false, firstTagged = false;
    size_t pinned = 0;
    for (DWORD i = 0; i < count; ++i) {
        IShellItem* item = nullptr;
        if (FAILED(items->GetItemAt(i, &item)) || !item)
            continue;
        LPWSTR name = nullptr;
        const HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &name);
        item->Release();
        if (FAILED(hr) || !name)
            continue;
        const std::wstring given = name;
        CoTaskMemFree(name);
        const DWORD attributes = GetFileAttributesW(given.c_str());
        const bool readable = attributes != INVALID_FILE_ATTRIBUTES;
        const bool folder = readable && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        // Folders are tested with their backslash, so that a folder lies in itself.
        std::wstring path = given;
        if (folder && !path.empty() && path.back() != L'\\')
            path += L'\\';
        if (first) {
            first = false;
            if (readable) {
                bool inMonitored = false;
                for (const std::wstring& f : m_lists.monitored)
                    if (StartsWithNoCase(path, f))
                        inMonitored = true;
                for (const std::wstring& f : m_lists.tagged)
                    if (inMonitored && StartsWithNoCase(path, f))
                        firstTagged = true;
                classify = inMonitored;
                if (inMonitored && !firstTagged && !AnswersOne(TELVA_PIPE_IS_HELD, given) && count > 1)
                    classify = false;
                if (!forTitle && classify && AnswersOne(TELVA_PIPE_IS_EXCLUDED, given))
                    return E_NOTIMPL;
            }
        }
        if (classify) {
            bool excluded;
            if (!readable)
                excluded = true;
            else if (folder)
                excluded = IsDriveRoot(path) || IsExcludedName(path) ||
                           IsOutsideOrInExcludedFolder(&m_lists.monitored, path, false);
            else
                excluded =
                    IsOutsideOrInExcludedFolder(&m_lists.monitored, path, true) || IsInternalFileName(path);
            if (excluded) {
                m_selection.excluded.push_back(given);
            } else {
                m_selection.eligible.push_back(given);
                if (firstTagged && (attributes & FILE_ATTRIBUTE_PINNED))
                    ++pinned;
            }
        }
        const std::wstring bare = path.size() > 3 ? WithoutTrailingSlash(path) : path;
        if (!IsDriveRoot(bare) && !IsNetworkRoot(bare))
            m_selection.candidates.push_back(bare);
    }

    const bool anyEligible = !m_selection.eligible.empty();
    if (anyEligible && firstTagged)
        m_allPinned = m_selection.eligible.size() == pinned;
    if (!forTitle)
        return anyEligible || !m_selection.candidates.empty() ? S_OK : E_NOTIMPL;
    if (m_info.verb == 1 || m_info.verb == 2)
        m_shown = !m_selection.candidates.empty() && m_lists.pairNames.size() > 1;
    else if (m_info.verb == 3)
        m_shown = anyEligible && firstTagged;
    else
        m_shown = anyEligible;
    return S_OK;
}

HRESULT CExplorerCommandVerb::GetTitle(IShellItemArray* psiItemArray, LPWSTR* ppszName) {
    if (!ppszName)
        return E_POINTER;
    *ppszName = nullptr;
    if (m_info.verb >= 0) {
        Evaluate(psiItemArray, true);
        if (!m_shown)
            return SHStrDupW(L"", ppszName);
    }
    std::wstring title = m_info.title;
    if (title.empty() && m_info.titleId > 0)
        title = Text(static_cast<UINT>(m_info.titleId));
    return SHStrDupW(title.c_str(), ppszName);
}

HRESULT CExplorerCommandVerb::GetIcon(IShellItemArray*, LPWSTR* ppszIcon) {
    return SHStrDupW(m_info.icon.c_str(), ppszIcon);
}

HRESULT CExplorerCommandVerb::GetToolTip(IShellItemArray*, LPWSTR* ppszInfotip) {
    if (ppszInfotip)
        *ppszInfotip = nullptr;
    return E_NOTIMPL;
}

HRESULT CExplorerCommandVerb::GetCanonicalName(GUID* pguidCommandName) {
    if (!pguidCommandName)
        return E_POINTER;
    *pguidCommandName = m_info.canonicalName;
    return S_OK;
}

HRESULT CExplorerCommandVerb::GetState(IShellItemArray*, BOOL, EXPCMDSTATE* pCmdState) {
    if (!pCmdState)
        return E_POINTER;
    *pCmdState = m_info.state;
    return S_OK;
}

HRESULT CExplorerCommandVerb::GetFlags(EXPCMDFLAGS* pFlags) {
    if (!pFlags)
        return E_POINTER;
    *pFlags = m_info.flags;
    return S_OK;
}

void CExplorerCommandVerb::AddSub(int sub, bool enabled) {
    ExplorerCommandInfo info;
    info.canonicalName = kSubCommands[sub].name;
    info.titleId = kSubCommands[sub].titleId;
    info.title = Text(static_cast<UINT>(info.titleId));
    info.flags = kSubCommands[sub].flags;
    info.state = enabled ? ECS_ENABLED : ECS_DISABLED;
    if (sub == kKeepPinned && enabled)
        info.icon = IconOf(206);
    if (!info.title.empty())
        m_info.subCommands.push_back(std::move(info));
}

HRESULT CExplorerCommandVerb::EnumSubCommands(IEnumExplorerCommand** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    m_info.subCommands.clear();
    m_gaveUp = false;
    const std::wstring firstEligible =
        m_selection.eligible.empty() ? std::wstring() : m_selection.eligible.front();
    const DWORD attributes = firstEligible.empty() ? 0 : GetFileAttributesW(firstEligible.c_str());
    const bool valid = AnswersOne(TELVA_PIPE_PAIR_VALID, firstEligible);
    const bool running = AnswersOne(TELVA_PIPE_NOT_STOPPING, firstEligible);
    if (m_info.kind == 0 && (m_pipe.IsConnected() || m_pipe.EnsureConnected()) &&
        attributes != INVALID_FILE_ATTRIBUTES && !firstEligible.empty()) {
        const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool root = folder && IsMonitoredFolderItself(m_lists.monitored, firstEligible);
        if (m_info.verb == 0) {
            if (m_selection.selected > 1) {
                if (!root)
                    AddSub(kShareLink, valid);
            } else {
                if (root)
                    AddSub(kSyncNow, valid && running);
                const bool excluded = AnswersOne(TELVA_PIPE_IS_EXCLUDED, firstEligible);
                const bool enabled = valid && !excluded;
                if (!root)
                    AddSub(kShareLink, enabled);
                if (!folder && AnswersOne(TELVA_PIPE_HAS_VERSIONS, firstEligible))
                    AddSub(kPreviousVersions, enabled);
                if (folder && !root && AnswersOne(TELVA_PIPE_INSIDE_HOME_PAIR, firstEligible))
                    AddSub(kShareFolder, enabled);
            }
        } else if (m_info.verb == 3) {
            bool enabled = AnswersOne(TELVA_PIPE_ROOT_CONNECTED, firstEligible);
            if (enabled && m_selection.selected == 1 && AnswersOne(TELVA_PIPE_IS_EXCLUDED, firstEligible))
                enabled = false;
            AddSub(m_allPinned ? kKeepPinned : kKeep, enabled);
            AddSub(kFreeUp, enabled);
            AddSub(kLearnMore, true);
        }
    }
    if ((m_info.verb == 1 || m_info.verb == 2) && !m_selection.candidates.empty() &&
        !m_lists.pairNames.empty()) {
        const std::wstring folder = GetParentPath(m_selection.candidates.front());
        const bool copying = m_info.verb == 1;
        const std::wstring prefix = Text(copying ? 111 : 112);
        for (const auto& [pairFolder, name] : m_lists.pairNames) {
            if (pairFolder == folder)
                continue;
            const std::wstring folderSlash = folder + L"\\", pairSlash = pairFolder + L"\\";
            if (folderSlash.size() > pairSlash.size() && StartsWithNoCase(folderSlash, pairSlash))
                continue;
            if (m_selection.candidates.size() == 1 && m_selection.candidates.front() == pairFolder)
                continue;
            ExplorerCommandInfo target;
            if (FAILED(CoCreateGuid(&target.canonicalName)))
                continue;
            target.title = prefix.empty() ? name : prefix + name;
            target.target = pairFolder;
            target.kind = copying ? 4096 : 8192;
            m_info.subCommands.push_back(std::move(target));
        }
    }
    if (m_info.subCommands.empty())
        return E_NOTIMPL;
    auto* enumerator = new (std::nothrow) CEnumExplorerCommand(m_info.subCommands, m_selection);
    if (!enumerator)
        return E_OUTOFMEMORY;
    *ppEnum = enumerator;
    return S_OK;
}

HRESULT CExplorerCommandVerb::Invoke(IShellItemArray*, IBindCtx*) {
    m_gaveUp = false; // the user's choice is always sent
    TelvaPipeReply reply;
    const int sub = m_info.kind == 0 ? SubOf(m_info.canonicalName) : -1;
    if (sub == kLearnMore) {
        Ask(TELVA_PIPE_SPACE_SAVING_HELP, std::wstring(), reply);
        return S_OK;
    }
    const std::wstring path = m_selection.eligible.empty() ? std::wstring() : m_selection.eligible.front();
    if (sub >= 0 && m_selection.selected == 1 && !path.empty()) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        int command = 0;
        switch (sub) {
        case kShareFolder:
            command = folder ? TELVA_PIPE_SHARE_FOLDER : 0;
            break;
        case kShareLink:
            command = TELVA_PIPE_SHARE_LINK;
            break;
        case kPreviousVersions:
            command = folder ? 0 : TELVA_PIPE_VERSIONING_PAGE;
            break;
        case kSyncNow:
            command = TELVA_PIPE_SYNC_NOW;
            break;
        case kFreeUp:
            command = TELVA_PIPE_FREE_UP_PATH;
            break;
        case kKeep:
            command = TELVA_PIPE_KEEP_PATH;
            break;
        case kKeepPinned:
            command = TELVA_PIPE_KEEP_PINNED_PATH;
            break;
        }
        if (command)
            Ask(command, path, reply);
    } else if (sub >= 0 && m_selection.selected > 1) {
        int command = 0;
        switch (sub) {
        case kShareLink:
            command = TELVA_PIPE_SHARE_LINK_LIST;
            break;
        case kFreeUp:
            command = TELVA_PIPE_FREE_UP_LIST;
            break;
        case kKeep:
            command = TELVA_PIPE_KEEP_LIST;
            break;
        case kKeepPinned:
            command = TELVA_PIPE_KEEP_PINNED_LIST;
            break;
        }
        if (command) {
            std::wstring list;
            WriteSelectionListFile(list, m_selection.eligible, m_selection.excluded,
                                   sub == kShareLink ? 1000 : -1, static_cast<int>(m_selection.selected));
            if (!list.empty())
                Ask(command, list, reply);
        }
    }
    if ((m_info.kind == 4096 || m_info.kind == 8192) && !m_selection.candidates.empty() &&
        !m_info.target.empty())
        CopyOrMoveInto(m_selection.candidates, m_info.target, m_info.kind == 8192);
    return S_OK;
}

HRESULT CExplorerCommandVerb::SetSelection(IShellItemArray* psia) {
    return Evaluate(psia, false);
}

HRESULT CExplorerCommandVerb::GetSelection(REFIID, void** ppv) {
    // Only what the selection said is kept, not the selection itself.
    if (ppv)
        *ppv = nullptr;
    return E_FAIL;
}

HRESULT CExplorerCommandVerb::SetSite(IUnknown* pUnkSite) {
    if (m_site)
        m_site->Release();
    m_site = nullptr;
    if (pUnkSite)
        pUnkSite->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_site));
    return S_OK;
}

HRESULT CExplorerCommandVerb::GetSite(REFIID riid, void** ppvSite) {
    if (!ppvSite)
        return E_POINTER;
    *ppvSite = nullptr;
    return m_site ? m_site->QueryInterface(riid, ppvSite) : E_FAIL;
}
