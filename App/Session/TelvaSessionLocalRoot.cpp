// The pair's local root in the shell: its shortcut in the program's "Quick Access" folder
// (name remembered in the pair's key), the program's folder icon, the root held open while
// the pair runs, the root path's letter case as the disk keeps it, and the listing of
// what a folder holds besides the program's own entries (or besides what the pair never
// synchronises), in the view tree besides its marks.
#include "TelvaSession.h"

#include "ApplicationService.h"
#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"
#include "VCloudFileBinder.h"

#include "Norb.h"
#include "Registry.h"
#include "Win32.h"

#include <memory>
#include <vector>

namespace {

constexpr UINT kFolderInfoTip = 127;
// The free shortcut name is looked for among this many candidates at most.
constexpr int kMaxShortcutCandidates = 100;
constexpr DWORD kPathChars = 2048;

const wchar_t* const kProgramIcons[] = {L"TelvaFolder.ico", L"TelvaFolder_space_saving_mode.ico",
                                        L"TelvaFolder_win11.ico", L"TelvaFolder_space_saving_mode_win11.ico"};

CString WithoutTrailing(const CString& path, WCHAR sep) {
    CString out = path;
    if (out.GetLength() > 1 && (out[out.GetLength() - 1] == sep || out[out.GetLength() - 1] == L'\\'))
        out.Delete(out.GetLength() - 1);
    return out;
}

// The file-name part of an icon value ("C:\dir\name.ico,0" -> "name.ico").
CString IconFileName(const CString& value) {
    CString name = TelvaUtils::GetLeafName(value, L'\\');
    const int comma = name.ReverseFind(L',');
    if (comma >= 0)
        name = name.Left(comma);
    name.Trim();
    return name;
}

// The icon the folder's "desktop.ini" names: "IconResource", or "IconFile" where the
// program itself (or an older shell) wrote only that.
CString DesktopIniIcon(const CString& ini) {
    WCHAR value[261] = {};
    GetPrivateProfileStringW(L".shellclassinfo", L"IconResource", L"", value, 260, ini);
    if (!value[0])
        GetPrivateProfileStringW(L".shellclassinfo", L"IconFile", L"", value, 260, ini);
    return CString(value);
}

bool IsProgramIcon(const CString& name) {
    for (const wchar_t* icon : kProgramIcons)
        if (name.CompareNoCase(icon) == 0)
            return true;
    return false;
}

void CopyPathText(WCHAR* target, const CString& text) {
    const int chars =
        text.GetLength() < SYNC_PATH_INFO_PATH_CHARS ? text.GetLength() : SYNC_PATH_INFO_PATH_CHARS - 1;
    wmemcpy(target, text.GetString(), chars);
    target[chars] = L'\0';
}

} // namespace

void CTelvaSession::UpdateQuickAccessReg(BOOL bForceIcon) {
    const WCHAR sep = m_MonitoredPathInfo.wPathSymbol ? m_MonitoredPathInfo.wPathSymbol : L'\\';
    if (!m_hLocalRootFile) {
        UpdateDisplaySyncPath(&m_MonitoredPathInfo);
        // Held without delete sharing, the root can be neither deleted nor renamed while the
        // pair runs. A root that is gone is not made anew here.
        NorbOpenFile(m_MonitoredPathInfo.szConnectPath, m_MonitoredPathInfo.nPathType, GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     m_MonitoredPathInfo.hConnection, TRUE, FALSE, m_strSlaveID, nullptr, &m_hLocalRootFile);
        if (!m_hLocalRootFile)
            return;
    }
    const CString root = WithoutTrailing(CString(m_MonitoredPathInfo.szConnectPath), sep);
    CString name = TelvaUtils::GetLeafName(root, sep);
    const CString display = m_pConnection ? m_pConnection->GetDisplayName() : CString();
    if (!display.IsEmpty()) {
        const CString leaf = name;
        name.Format(L"%s (%s)", leaf, display);
    }

    const IApplicationService* app = TelvaGetApp();
    const CString data = app ? app->GetDataFolder() : CString();
    const CString quickAccess = data.IsEmpty() ? CString() : data + L"Quick Access";
    auto shortcutOf = [&quickAccess](const CString& shortcut) {
        CString path;
        path.Format(L"%s\\%s.lnk", quickAccess, shortcut);
        return path;
    };
    if (!m_strQuickAccessName.IsEmpty() && m_strQuickAccessName.CompareNoCase(name) != 0) {
        NorbDeleteFileByPath(nullptr, shortcutOf(m_strQuickAccessName), FALSE, L"", nullptr);
        m_strQuickAccessName.Empty();
    }
    bool named = !m_strQuickAccessName.IsEmpty();
    if (!named && !quickAccess.IsEmpty()) {
        const CString base = name;
        for (int n = 0; n < kMaxShortcutCandidates && !m_bExit; ++n) {
            if (n > 0)
                name.Format(L"%s (%d)", base, n);
            BOOL present = TRUE;
            if (NorbIsPathPresent(nullptr, 2, shortcutOf(name), FALSE, FALSE, L"", nullptr, &present) == 0 &&
                !present) {
                named = true;
                break;
            }
        }
        if (!named && !m_bExit)
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateQuickAccessReg(%s) no free shortcut name (%s)",
                      root, base);
    }
    if (named && !m_bExit && TelvaUtils::UpdateFolderShortcutIcon(name, root, m_bUseSpaceSaving) &&
        name != m_strQuickAccessName && !name.IsEmpty()) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, m_strRegPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr) == ERROR_SUCCESS) {
            if (RegSetValueExW(key, L"QuickAccessName", 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(name.GetString()),
                               static_cast<DWORD>((name.GetLength() + 1) * sizeof(WCHAR))) != ERROR_SUCCESS)
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaSession::UpdateQuickAccessReg(%s) "
                          L"RegSetValueEx(TELVA_FOLDERPAIR_QUICK_ACCESS_NAME "
                          L"Failed(%d))",
                          root, GetLastError());
            RegCloseKey(key);
        } else {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::UpdateQuickAccessReg(%s) RegCreateKeyEx Failed(%d)",
                      root, GetLastError());
        }
        m_strQuickAccessName = name;
    }

    CString ini;
    ini.Format(L"%s\\%s", root, L"desktop.ini");
    const DWORD iniAttributes = GetFileAttributesW(ini);
    const bool iniPresent = iniAttributes != INVALID_FILE_ATTRIBUTES;
    if (!iniPresent || IsProgramIcon(IconFileName(DesktopIniIcon(ini))) || bForceIcon)
        TelvaUtils::SetFolderIcon(root, TelvaUtils::GetFolderIconName(m_bUseSpaceSaving), kFolderInfoTip);
    // The platform never frees the data of the folder's own "desktop.ini".
    if (m_bUseSpaceSaving && VGetCloudFileBinder() && m_hSyncRootKey)
        TelvaUtils::ConvertToCloudFile(FALSE, 3, ini);
}

void CTelvaSession::UpdateDisplaySyncPath(SyncPathInfo* pPathInfo) {
    if (!pPathInfo || pPathInfo->nConnectionType != 0 || !pPathInfo->szConnectPath[0])
        return;
    const WCHAR sep = pPathInfo->wPathSymbol ? pPathInfo->wPathSymbol : L'\\';
    const CString root = WithoutTrailing(CString(pPathInfo->szConnectPath), sep);
    std::vector<WCHAR> buffer(kPathChars + 1, L'\0');
    const DWORD shortChars = GetShortPathNameW(root, buffer.data(), kPathChars);
    if (shortChars > 0 && shortChars < kPathChars && buffer[0]) {
        const CString shortName(buffer.data());
        std::fill(buffer.begin(), buffer.end(), L'\0');
        const DWORD longChars = GetLongPathNameW(shortName, buffer.data(), kPathChars);
        if (longChars == 0 || longChars >= kPathChars || !buffer[0])
            return;
        CString disk(buffer.data());
        if (disk.GetLength() != root.GetLength()) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::UpdateDisplaySyncPath(%s) GetLongPathName len dismatch(%s)(%s)", root,
                      root, disk);
            return;
        }
        // Without short names the long name comes back as written: the case the file system
        // stores then comes from its true-case query.
        if (disk == root) {
            std::fill(buffer.begin(), buffer.end(), L'\0');
            if (TelvaUtils::GetPathDisplayName(root, buffer.data(), kPathChars) &&
                static_cast<int>(wcslen(buffer.data())) == root.GetLength())
                disk = buffer.data();
        }
        const CString rootParent = TelvaUtils::GetParentPath(root, sep);
        const CString diskParent = TelvaUtils::GetParentPath(disk, sep);
        const CString rootLeaf = TelvaUtils::GetLeafName(root, sep);
        const CString diskLeaf = TelvaUtils::GetLeafName(disk, sep);
        CString target = root;
        if (rootParent.CompareNoCase(diskParent) == 0 && rootParent != diskParent) {
            TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::UpdateDisplaySyncPath(%s) Update folder path(%s)(%s)",
                      root, rootParent, diskParent);
            target.Format(L"%s\\%s", diskParent, rootLeaf);
            CopyPathText(pPathInfo->szPath, target);
            CopyPathText(pPathInfo->szConnectPath, target);
        }
        if (rootLeaf.CompareNoCase(diskLeaf) == 0 && rootLeaf != diskLeaf) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaSession::UpdateDisplaySyncPath(%s) NorbRenamePath file name(%s)(%s)", root,
                      diskLeaf, rootLeaf);
            // The configured name wins: the folder on disk takes its case.
            const DWORD attributes = GetFileAttributesW(disk);
            const BOOL folder =
                attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE
                                                                                                 : FALSE;
            NorbRenamePath(disk, target, pPathInfo->hConnection, pPathInfo->nPathType, FALSE, m_strSlaveID,
                           nullptr, folder);
        }
        return;
    }
    CString disk;
    if (!TelvaUtils::CheckCaseDisMatch(root, disk) || disk.IsEmpty() || disk.GetLength() > root.GetLength())
        return;
    const CString prefix = root.Left(disk.GetLength());
    const CString rest = root.Mid(disk.GetLength());
    if (!prefix.IsEmpty() && !rest.IsEmpty() && prefix.CompareNoCase(disk) == 0 && prefix != disk) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::UpdateDisplaySyncPath(%s) Update folder path(%s)(%s)",
                  root, prefix, disk);
        const CString target = disk + rest;
        CopyPathText(pPathInfo->szPath, target);
        CopyPathText(pPathInfo->szConnectPath, target);
    }
}

DWORD CTelvaSession::IsFolderEmpty(SyncPathInfo* pPathInfo, CString strPath, BOOL* pbCancel, BOOL* pbEmpty) {
    if (pbEmpty)
        *pbEmpty = FALSE;
    if (!pPathInfo || strPath.IsEmpty())
        return 0;
    return ListFolderEmpty(pPathInfo, strPath, pbCancel, pbEmpty, ListingFilter::Own);
}

DWORD CTelvaSession::IsFolderEmpty(SyncPathInfo* pPathInfo, BOOL* pbCancel, BOOL* pbEmpty) {
    if (pbEmpty)
        *pbEmpty = FALSE;
    if (!pPathInfo)
        return 0;
    return ListFolderEmpty(pPathInfo, CString(pPathInfo->szPath), pbCancel, pbEmpty, ListingFilter::Unsynced);
}

DWORD CTelvaSession::ListFolderEmpty(SyncPathInfo* pPathInfo, const CString& path, BOOL* pbCancel,
                                     BOOL* pbEmpty, ListingFilter filter, std::vector<CountedItem>* pCounted) {
    if (pCounted)
        pCounted->clear();
    BOOL empty = FALSE;
    const WCHAR sep = pPathInfo->wPathSymbol ? pPathInfo->wPathSymbol : L'\\';
    const bool own = filter == ListingFilter::Own;
    const bool unsynced = filter == ListingFilter::Unsynced;
    const bool records = filter == ListingFilter::Records;
    const bool missingIsError = !own && pPathInfo->nConnectionType == 4;
    LONG* cancel = pbCancel;
    HANDLE folder = nullptr;
    int status =
        NorbOpenFile(path, pPathInfo->nPathType, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     OPEN_EXISTING, 0, pPathInfo->hConnection, TRUE, FALSE, m_strSlaveID, cancel, &folder);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::IsFolderEmpty(%s) NorbOpenFile(Path=%s,dwStatus=%d)",
              m_strNasRootPath, path, status);
    std::vector<CString> vetoes;
    std::vector<CString> folderFilters;
    if (status == 0 && unsynced) {
        if (m_pConnection)
            vetoes = m_pConnection->GetVetoFileList();
        for (CString& pattern : vetoes)
            pattern.MakeLower();
        if (m_pMainDlg)
            folderFilters = m_pMainDlg->GetPathFilterSettings().ExcludeFolderNames;
    }
    const DWORD fields = NORB_INFO_PATH | NORB_INFO_NAME | NORB_INFO_ATTRIBUTES;
    auto entry = std::make_unique<NorbFileInfo>();
    if (status == 0) {
        status = NorbFindFirstFile(folder, fields, L"*", 0, 0, cancel, entry.get());
        if (status == 0)
            empty = TRUE;
        while (status == 0) {
            CString leaf = TelvaUtils::GetLeafName(WithoutTrailing(CString(entry->szPathName), sep), sep);
            if (leaf.IsEmpty())
                leaf = WithoutTrailing(CString(entry->szName), sep);
            const bool isDir = (entry->dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            LPCWSTR skip = nullptr;
            // In the view tree a ".telva" folder is the session's own marks (at its root those of
            // the run: items being synchronised, errors, archives, resumes; in a folder its own
            // archive and error marks), no record of the last state, and written while the pair
            // runs; any other entry there is a record, whatever its name.
            if (isDir && (leaf == L".telva" || (!records && (leaf == L".telvaclient" || leaf == L"@Recycle"))))
                skip = own ? L"(Filted folder)" : L"(Filtered folder)";
            else if (!isDir && !records &&
                     (leaf.CompareNoCase(L"desktop.ini") == 0 || (unsynced && leaf.CompareNoCase(L".telva_sn") == 0)))
                skip = own ? L"(Filted file)" : L"(Filtered file)";
            if (!skip && unsynced) {
                CString lowered = leaf;
                lowered.MakeLower();
                for (const CString& pattern : vetoes)
                    if (TelvaUtils::WildcardMatch(pattern, lowered)) {
                        skip = L"(VetoFileList)";
                        break;
                    }
                if (!skip && isDir && leaf != L".Telva")
                    for (const CString& filter : folderFilters)
                        if (lowered == filter) {
                            skip = L"(DirFilterList)";
                            break;
                        }
            }
            if (!skip) {
                empty = FALSE;
                // One counted item answers the plain question; a listing of them goes on.
                if (!pCounted)
                    break;
                pCounted->push_back({leaf, isDir});
            } else {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::IsFolderEmpty(%s) "
                          L"NorbFindNextFile(FileInfo.tszPathName=%s)%s(bOK=%d)(dwStatus=%d)",
                          m_strNasRootPath, CString(entry->szPathName), skip, 1, status);
            }
            status = NorbFindNextFile(folder, fields, 0, 0, cancel, entry.get());
        }
        NorbFindClose(folder);
    }
    NorbCloseFile(&folder);
    if (status == 0 || status == ERROR_NO_MORE_FILES) {
        if (pCounted)
            empty = pCounted->empty() ? TRUE : FALSE;
        else if (status == ERROR_NO_MORE_FILES && !empty)
            empty = TRUE;
        if (pbEmpty)
            *pbEmpty = empty;
        return 0;
    }
    if ((status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) && !missingIsError) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::IsFolderEmpty(%s) Path Not Found(Path=%s,dwStatus=%d)",
                  m_strNasRootPath, path, status);
        if (pbEmpty)
            *pbEmpty = TRUE;
        return 0;
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::IsFolderEmpty(%s)(Path=%s,dwStatus=%d)", m_strNasRootPath,
              path, status);
    return static_cast<DWORD>(status);
}

DWORD CTelvaSession::ListCountedTree(SyncPathInfo* pPathInfo, const CString& path, LONG* pbCancel,
                                     BOOL* pbEmpty, const std::function<bool(const CString&)>& descend,
                                     std::vector<CountedItem>* pItems) {
    std::vector<CountedItem>& items = *pItems;
    const WCHAR sep = pPathInfo->wPathSymbol ? pPathInfo->wPathSymbol : L'\\';
    DWORD result = ListFolderEmpty(pPathInfo, path, pbCancel, pbEmpty, ListingFilter::Records, &items);
    // One folder's listing at a time, no handle kept open across levels: the items found are
    // walked in order, and those of a folder taken are put behind the list.
    std::vector<CountedItem> below;
    for (size_t i = 0; result == 0 && i < items.size(); ++i) {
        if (!items[i].folder || !descend(items[i].path))
            continue;
        const CString folder = items[i].path;
        BOOL empty = FALSE;
        result = ListFolderEmpty(pPathInfo, sessionpath::JoinPath(path, sep, folder), pbCancel, &empty,
                                 ListingFilter::Records, &below);
        items[i].empty = empty != FALSE;
        for (CountedItem& item : below)
            items.push_back({sessionpath::JoinPath(folder, sep, item.path), item.folder});
    }
    return result;
}
