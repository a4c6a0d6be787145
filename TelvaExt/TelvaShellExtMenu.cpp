// The context menu of the shell-extension object: what the selection is, the "&Telva",
// copy, move and space-saving submenus, and the chosen item's pipe command or shell copy.
#include "TelvaShellExt.h"

#include "DataObject.h"
#include "ExtHelpers.h"
#include "IconBitmapCache.h"
#include "User.h"

#include <cstring>

namespace {

enum MenuAction {
    kShareFolder = 1,
    kShareLink = 2,
    kRestoreArchived = 3,
    kDeleteArchived = 4,
    kDeleteFileBoth = 5,
    kDeleteFileLocal = 6,
    kDeleteFolderBoth = 7,
    kDeleteFolderLocal = 8,
    kSyncNow = 9,
    kPreviousVersions = 10,
    kLearnMore = 14,
    kCopyTo = 4096,
    kMoveTo = 8192,
};

// The help text of actions 1 to 14.
const UINT kHelpTextIds[14] = {205, 102, 105, 106, 107, 108, 107, 108, 110, 103, 114, 115, 116, 117};

} // namespace

bool CTelvaShellExt::Ask(int command, const std::wstring& path, TelvaPipeReply& reply, int parameter) {
    std::memset(&reply, 0, sizeof(reply));
    // A main program that stopped answering would hold the menu for every further
    // question: the first one left unanswered ends the asking for this menu.
    if (m_bGaveUp)
        return false;
    if (m_pipe.Transact(path, &reply, command, parameter))
        return true;
    m_bGaveUp = true;
    return false;
}

bool CTelvaShellExt::AnswersOne(int command, const std::wstring& path) {
    TelvaPipeReply reply;
    return Ask(command, path, reply) && reply.nResult == 1;
}

void CTelvaShellExt::MenuText(std::wstring& text, UINT id) {
    LoadMenuText(text, id, m_bGaveUp ? nullptr : &m_pipe);
    // An unanswered text leaves the connection closed: the library's texts from here on.
    if (!m_bGaveUp && MapStringIdToTextIndex(id) != 0 && !m_pipe.IsConnected())
        m_bGaveUp = true;
}

bool CTelvaShellExt::IsMonitoredFolder(const std::wstring& path, DWORD attributes) const {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && IsMonitoredFolderItself(m_lists.monitored, path);
}

HRESULT CTelvaShellExt::Initialize(PCIDLIST_ABSOLUTE, IDataObject* pdtobj, HKEY) {
    if (!pdtobj)
        return E_FAIL;
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(pdtobj->GetData(&format, &medium)))
        return E_FAIL;
    auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
    const HRESULT hr = drop ? ReadSelection(drop) : E_FAIL;
    if (drop)
        GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return hr;
}

HRESULT CTelvaShellExt::ReadSelection(HDROP drop) {
    m_bGaveUp = false;
    m_bSpaceSaving = false;
    m_bExcludedByMain = false;
    m_eligible.clear();
    m_excluded.clear();
    m_sources.clear();
    m_nSelected = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    LoadOverlayPathList(m_lists, true);
    if (m_nSelected == 0 || (m_lists.monitored.empty() && m_lists.pairNames.empty()))
        return E_FAIL;

    wchar_t buffer[MAX_PATH + 1] = {};
    if (!DragQueryFileW(drop, 0, buffer, MAX_PATH + 1) || !buffer[0])
        return E_FAIL;
    const std::wstring first = buffer;
    const DWORD firstAttributes = GetFileAttributesW(first.c_str());
    if (firstAttributes == INVALID_FILE_ATTRIBUTES)
        return E_FAIL;
    std::wstring test = first;
    if ((firstAttributes & FILE_ATTRIBUTE_DIRECTORY) && test.back() != L'\\')
        test += L'\\';
    if (!IsOverlayConfigured())
        return E_FAIL;

    bool inScope = false;
    bool blocked = false;
    for (const std::wstring& folder : m_lists.monitored)
        if (StartsWithNoCase(test, folder)) {
            inScope = true;
            break;
        }
    if (inScope) {
        for (const std::wstring& folder : m_lists.tagged)
            if (StartsWithNoCase(test, folder))
                m_bSpaceSaving = true;
        if (!m_bSpaceSaving && !AnswersOne(TELVA_PIPE_IS_HELD, first) && m_nSelected > 1)
            inScope = false;
    } else {
        // Placeholders outside the pairs are another provider's: leave them alone.
        if (AnswersOne(TELVA_PIPE_IS_PLACEHOLDER, first) || (firstAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            blocked = true;
    }
    if (!m_pipe.EnsureConnected())
        inScope = false;

    if (!m_bSpaceSaving && !blocked)
        for (UINT i = 0; i < m_nSelected; ++i) {
            if (!DragQueryFileW(drop, i, buffer, MAX_PATH + 1) || !buffer[0])
                return E_FAIL;
            std::wstring item = buffer;
            const DWORD attributes = GetFileAttributesW(item.c_str());
            const bool folder =
                attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
            if (folder && item.back() != L'\\')
                item += L'\\';
            if (inScope && m_pipe.IsConnected()) {
                bool excluded, mainExcludes = false;
                if (attributes == INVALID_FILE_ATTRIBUTES)
                    excluded = true;
                else if (folder)
                    excluded = IsDriveRoot(item) || IsExcludedName(item) ||
                               IsOutsideOrInExcludedFolder(&m_lists.monitored, item, false) ||
                               (mainExcludes = AnswersOne(TELVA_PIPE_IS_EXCLUDED, buffer));
                else
                    excluded = IsOutsideOrInExcludedFolder(&m_lists.monitored, item, true) ||
                               IsInternalFileName(item) ||
                               (mainExcludes = AnswersOne(TELVA_PIPE_IS_EXCLUDED, buffer));
                (excluded ? m_excluded : m_eligible).push_back(buffer);
                if (excluded && m_nSelected == 1 && mainExcludes)
                    m_bExcludedByMain = true;
            }
            if (item.size() > 3 && item.back() == L'\\')
                item.pop_back();
            if (!IsDriveRoot(item) && !IsNetworkRoot(item))
                m_sources.push_back(item);
        }
    return m_eligible.empty() && m_sources.empty() ? E_FAIL : S_OK;
}

HRESULT CTelvaShellExt::QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast, UINT) {
    m_actions.clear();
    // An item the main program excludes gets nothing from this handler, not even the copy
    // and move targets.
    if (m_bExcludedByMain)
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    HMENU main = CreatePopupMenu();
    HMENU copy = CreatePopupMenu();
    HMENU move = CreatePopupMenu();
    m_actions.clear();
    const std::wstring firstItem = m_eligible.empty() ? std::wstring() : m_eligible.front();
    DWORD attributes = firstItem.empty() ? 0 : GetFileAttributesW(firstItem.c_str());
    UINT nextId = idCmdFirst;

    // Inserts a command item at `position` (-1: the end) when it has a text and an id is left.
    auto addItem = [&](HMENU menu, int position, const std::wstring& text, bool enabled, int action,
                       const std::wstring& target = std::wstring()) {
        if (text.empty() || nextId > idCmdLast)
            return;
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE;
        info.wID = nextId;
        info.fState = enabled ? MFS_ENABLED : MFS_DISABLED;
        info.dwTypeData = const_cast<LPWSTR>(text.c_str());
        if (!InsertMenuItemW(menu, position < 0 ? static_cast<UINT>(GetMenuItemCount(menu)) : position, TRUE,
                             &info))
            return;
        ++nextId;
        m_actions.push_back({action, target});
    };
    auto textOf = [&](UINT id) {
        std::wstring text;
        MenuText(text, id);
        return text;
    };

    const bool usable = (m_pipe.IsConnected() || m_pipe.EnsureConnected()) && !m_eligible.empty() &&
                        attributes != INVALID_FILE_ATTRIBUTES;
    if (usable) {
        const bool valid = AnswersOne(TELVA_PIPE_PAIR_VALID, firstItem);
        const bool running = AnswersOne(TELVA_PIPE_NOT_STOPPING, firstItem);
        const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool root = IsMonitoredFolder(firstItem, attributes);
        if (m_nSelected > 1) {
            if (!root)
                addItem(main, 0, textOf(102), valid, kShareLink);
        } else {
            TelvaPipeReply reply;
            if (root)
                addItem(main, 0, textOf(110), valid && running, kSyncNow);
            if (Ask(TELVA_PIPE_SMART_DELETE_BITS, firstItem, reply)) {
                const int bits = reply.nResult;
                if (bits & 2)
                    addItem(main, 0, textOf(105), valid && running, kRestoreArchived);
                if ((bits & 1) && folder)
                    addItem(main, 0, textOf(106), valid && running, kDeleteArchived);
            }
            if (!root && Ask(TELVA_PIPE_PAIR_MODE, firstItem, reply)) {
                if (reply.nResult == 1)
                    addItem(main, 0, textOf(108), true, folder ? kDeleteFolderLocal : kDeleteFileLocal);
                else if (reply.nResult == 2)
                    addItem(main, 0, textOf(107), true, folder ? kDeleteFolderBoth : kDeleteFileBoth);
            }
            if (AnswersOne(TELVA_PIPE_IS_EXCLUDED, firstItem)) {
                // An excluded item gets nothing from this handler.
                DestroyMenu(main);
                DestroyMenu(copy);
                DestroyMenu(move);
                m_actions.clear();
                return MAKE_HRESULT(SEVERITY_SUCCESS, 0, nextId - idCmdFirst);
            }
            if (folder && !root) {
                if (AnswersOne(TELVA_PIPE_INSIDE_HOME_PAIR, firstItem))
                    addItem(main, 0, textOf(101), valid, kShareFolder);
            } else if (!folder) {
                if (AnswersOne(TELVA_PIPE_HAS_VERSIONS, firstItem))
                    addItem(main, 0, textOf(103), valid, kPreviousVersions);
            }
            if (!root)
                addItem(main, 0, textOf(102), valid, kShareLink);
        }
    }

    if (!m_sources.empty() && !m_lists.pairNames.empty()) {
        const std::wstring parent = GetParentPath(m_sources.front());
        int copies = 0, moves = 0;
        const std::wstring copyText = textOf(111), moveText = textOf(112);
        for (const auto& [pairFolder, name] : m_lists.pairNames) {
            if (pairFolder == parent)
                continue;
            const std::wstring parentSlash = parent + L"\\", folderSlash = pairFolder + L"\\";
            if (parentSlash.size() > folderSlash.size() && StartsWithNoCase(parentSlash, folderSlash))
                continue;
            if (m_nSelected == 1 && m_sources.front() == pairFolder)
                continue;
            addItem(copy, -1, copyText + name, true, kCopyTo + copies, pairFolder);
            if (m_actions.size() && m_actions.back().code == kCopyTo + copies)
                ++copies;
            addItem(move, -1, moveText + name, true, kMoveTo + moves, pairFolder);
            if (m_actions.size() && m_actions.back().code == kMoveTo + moves)
                ++moves;
        }
    }

    UINT position = indexMenu;
    auto attach = [&](HMENU sub, const std::wstring& text) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STRING | MIIM_SUBMENU;
        info.hSubMenu = sub;
        info.dwTypeData = const_cast<LPWSTR>(text.c_str());
        if (HBITMAP bitmap = MenuBitmap()) {
            info.fMask |= MIIM_BITMAP;
            info.hbmpItem = bitmap;
        }
        if (InsertMenuItemW(hmenu, position, TRUE, &info)) {
            ++position;
            return true;
        }
        DestroyMenu(sub);
        return false;
    };
    auto separator = [&] {
        if (InsertMenuW(hmenu, position, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr))
            ++position;
    };
    bool attached = false;
    const bool anyItems =
        GetMenuItemCount(main) > 0 || GetMenuItemCount(copy) > 0 || GetMenuItemCount(move) > 0;
    if (anyItems)
        separator();
    if (GetMenuItemCount(main) > 0)
        attach(main, L"&Telva");
    else
        DestroyMenu(main);
    if (GetMenuItemCount(copy) > 0)
        attached = attach(copy, textOf(104)) || attached;
    else
        DestroyMenu(copy);
    if (GetMenuItemCount(move) > 0)
        attached = attach(move, textOf(109)) || attached;
    else
        DestroyMenu(move);

    if (AnswersOne(TELVA_PIPE_CLOUD_FILES_BOUND, std::wstring())) {
        HMENU saving = CreatePopupMenu();
        for (UINT id : {114u, 115u}) {
            const std::wstring text = textOf(id);
            if (!text.empty())
                AppendMenuW(saving, MF_STRING | MF_GRAYED, 0, text.c_str());
        }
        AppendMenuW(saving, MF_SEPARATOR, 0, nullptr);
        addItem(saving, -1, textOf(117), true, kLearnMore);
        attached = attach(saving, textOf(113)) || attached;
    }
    if (attached)
        separator();
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, nextId - idCmdFirst);
}

HRESULT CTelvaShellExt::InvokeCommand(LPCMINVOKECOMMANDINFO pici) {
    if (!pici || !IS_INTRESOURCE(pici->lpVerb))
        return E_FAIL; // a verb by name is not one of ours
    const UINT offset = LOWORD(reinterpret_cast<ULONG_PTR>(pici->lpVerb));
    const MenuEntry entry = offset < m_actions.size() ? m_actions[offset] : MenuEntry{};
    HRESULT hr = S_OK;
    m_bGaveUp = false; // the user's choice is always sent
    TelvaPipeReply reply;
    if (entry.code == kLearnMore) {
        Ask(TELVA_PIPE_SPACE_SAVING_HELP, std::wstring(), reply);
        m_nSelected = 0;
        return S_OK;
    }
    const std::wstring firstItem = m_eligible.empty() ? std::wstring() : m_eligible.front();
    const DWORD attributes =
        firstItem.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(firstItem.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && entry.code < kCopyTo) {
        const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (m_nSelected > 1) {
            if (entry.code == kShareLink) {
                std::wstring list;
                WriteSelectionListFile(list, m_eligible, m_excluded, 1000, static_cast<int>(m_nSelected));
                if (!list.empty())
                    Ask(TELVA_PIPE_SHARE_LINK_LIST, list, reply);
            }
        } else if (m_nSelected == 1) {
            int command = 0;
            switch (entry.code) {
            case kShareFolder:
                command = folder ? TELVA_PIPE_SHARE_FOLDER : -1;
                break;
            case kShareLink:
                command = TELVA_PIPE_SHARE_LINK;
                break;
            case kRestoreArchived:
                command = TELVA_PIPE_RESTORE_ARCHIVED;
                break;
            case kDeleteArchived:
                command = TELVA_PIPE_DELETE_ARCHIVED;
                break;
            case kDeleteFileBoth:
            case kDeleteFileLocal:
            case kDeleteFolderBoth:
            case kDeleteFolderLocal:
                command = TELVA_PIPE_SHELL_DELETE_FIRST + (entry.code - kDeleteFileBoth);
                break;
            case kSyncNow:
                command = TELVA_PIPE_SYNC_NOW;
                break;
            case kPreviousVersions:
                command = folder ? -1 : TELVA_PIPE_VERSIONING_PAGE;
                break;
            default:
                hr = E_FAIL;
            }
            if (command > 0)
                Ask(command, firstItem, reply);
        }
    }
    if (entry.code >= kCopyTo && !entry.target.empty())
        CopyOrMoveInto(m_sources, entry.target, entry.code >= kMoveTo);
    m_nSelected = 0;
    return hr;
}

HRESULT CTelvaShellExt::GetCommandString(UINT_PTR idCmd, UINT uType, UINT*, CHAR* pszName, UINT cchMax) {
    if (idCmd >= m_actions.size())
        return E_NOTIMPL;
    const int code = m_actions[idCmd].code;
    if (uType != GCS_HELPTEXTW && uType != GCS_HELPTEXTA)
        return S_OK;
    if (code < 1 || code > 14 || !pszName)
        return E_NOTIMPL;
    const UINT id = kHelpTextIds[code - 1];
    if (uType == GCS_HELPTEXTW) {
        std::wstring text;
        MenuText(text, id);
        lstrcpynW(reinterpret_cast<LPWSTR>(pszName), text.c_str(), static_cast<int>(cchMax));
    } else {
        std::string text;
        const std::wstring own = LoadResourceString(id, g_hModule);
        text = win32::WideToAnsi(own);
        lstrcpynA(pszName, text.c_str(), static_cast<int>(cchMax));
    }
    return S_OK;
}

HBITMAP CTelvaShellExt::MenuBitmap() {
    // The round sync symbol, on systems whose menus show a bitmap's alpha.
    if (!IsVistaOrLater() || !g_pIconBitmapCache)
        return nullptr;
    return g_pIconBitmapCache->GetIconBitmap(g_hModule, 205);
}
