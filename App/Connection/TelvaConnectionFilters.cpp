// What a pair's change monitor asks the connection about local paths (the folder and name
// filters), the pacing of the warning that the NAS's recycle bin is off, the sync mode, and
// the transfer counters the sessions raise.
#include "TelvaConnection.h"

#include "MainWindowService.h"
#include "ShareManagerService.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "Registry.h"

namespace {

// Names the program keeps for itself in synchronised folders; never synchronised.
const LPCWSTR kInternalNames[] = {L".ostra_last_access", L".telva_sn", L".ds_store"};

constexpr LONGLONG kMinuteUnits = 600000000LL;
constexpr LONGLONG kHourUnits = 36000000000LL;
constexpr LONGLONG kSeconds1601To1970 = 11644473600LL;

bool PrefixNoCase(const CString& text, const CString& prefix) {
    return !prefix.IsEmpty() && text.GetLength() >= prefix.GetLength() &&
           _wcsnicmp(text.GetString(), prefix.GetString(), static_cast<size_t>(prefix.GetLength())) == 0;
}

UINT CountSeparators(const CString& text, WCHAR sep) {
    UINT count = 0;
    for (int i = 0; i < text.GetLength(); ++i)
        count += text[i] == sep ? 1 : 0;
    return count;
}

// The depth of a relative path that begins with a separator: its separators, less one for a
// path that ends with one.
UINT DepthOf(const CString& relative, WCHAR sep) {
    UINT depth = CountSeparators(relative, sep);
    if (depth > 0 && relative[relative.GetLength() - 1] == sep)
        --depth;
    return depth;
}

bool IsInternalName(const CString& lowerName) {
    for (LPCWSTR name : kInternalNames)
        if (lowerName == name)
            return true;
    return false;
}

// A deselected folder (selective sync) covers the relative path: "/" deselects everything,
// an entry the path itself, or a folder above it.
bool IsDeselected(const std::vector<CString>& notSyncFolders, CString relative, WCHAR sep) {
    if (relative.GetLength() > 1 && relative[relative.GetLength() - 1] == sep)
        relative.Delete(relative.GetLength() - 1);
    for (CString entry : notSyncFolders) {
        if (sep != L'/')
            entry.Replace(L'/', sep);
        if (entry == L"/" || entry == L"\\" || entry.CompareNoCase(relative) == 0)
            return true;
        if (entry.GetLength() + 2 <= relative.GetLength()) {
            if (entry.IsEmpty() || entry[entry.GetLength() - 1] != sep)
                entry += sep;
            if (PrefixNoCase(relative, entry))
                return true;
        }
    }
    return false;
}

} // namespace

BOOL CTelvaConnection::IsHiddenNameFilterSet() const {
    std::lock_guard guard(m_FilterLock);
    return m_bHideDotNames;
}

std::vector<CString> CTelvaConnection::FileFilterPatterns() const {
    std::lock_guard guard(m_FilterLock);
    return m_FileFilterList;
}

PathFilterSettings CTelvaConnection::ControllerFilters() const {
    return m_pOwner ? m_pOwner->GetPathFilterSettings() : PathFilterSettings();
}

BOOL CTelvaConnection::IsIgnoredLocalName(ISessionService* session, const CString& path) {
    if (!session || path.IsEmpty())
        return FALSE;
    const CString root = session->GetLocalSyncPath();
    if (root.IsEmpty())
        return FALSE;
    if (path.GetLength() <= root.GetLength())
        return TRUE;
    const PathFilterSettings filters = ControllerFilters();
    // The part after the folder, beginning with the folder's last character (its separator).
    const CString relative = path.Mid(root.GetLength() - 1);
    if (CountSeparators(relative, L'\\') > filters.unFolderDepth)
        return TRUE;
    CString name = TelvaUtils::GetLeafName(path, L'\\');
    name.MakeLower();
    if (IsInternalName(name))
        return TRUE;
    for (const CString& pattern : FileFilterPatterns())
        if (TelvaUtils::WildcardMatch(pattern, name))
            return TRUE;
    return TelvaUtils::IsSymbolLinkPath(session->IsSpaceSaving(), path) ? TRUE : FALSE;
}

BOOL CTelvaConnection::IsExcludedLocalFolder(ISessionService* session, const CString& folderPath,
                                             const CString& localFolder) {
    if (!session || folderPath.IsEmpty() || localFolder.IsEmpty())
        return TRUE;
    CString path = folderPath;
    if (path[path.GetLength() - 1] != L'\\')
        path += L'\\';
    CString folder = localFolder;
    if (folder[folder.GetLength() - 1] != L'\\')
        folder += L'\\';
    const std::vector<CString> notSync = session->GetNotSyncFolders();
    if (path.CompareNoCase(folder) == 0)
        return notSync.size() == 1 && notSync.front() == L"/" ? TRUE : FALSE;
    const PathFilterSettings filters = ControllerFilters();
    const CString relative =
        path.GetLength() > folder.GetLength() ? path.Mid(folder.GetLength() - 1) : CString();
    if (!relative.IsEmpty()) {
        if (IsHiddenNameFilterSet() && relative.Find(L"\\.") >= 0)
            return TRUE;
        if (!IsSpecialCharFileEnabled()) {
            std::vector<CString> names;
            TelvaUtils::SplitString(relative, L'\\', names);
            for (const CString& name : names)
                if (!name.IsEmpty() &&
                    TelvaUtils::IsSpecialCharFile(FALSE, L'\\', name, folder, FALSE, nullptr))
                    return TRUE;
        }
        if (DepthOf(relative, L'\\') > filters.unFolderDepth)
            return TRUE;
        if (IsDeselected(notSync, relative, L'\\'))
            return TRUE;
        CString lower = relative;
        lower.MakeLower();
        for (const CString& name : filters.ExcludeFolderNames) {
            if (name.IsEmpty())
                continue;
            CString part;
            part.Format(L"\\%s\\", name);
            if (lower.Find(part) >= 0)
                return TRUE;
        }
    }
    if (TelvaUtils::IsSymbolLinkPath(session->IsSpaceSaving(), path))
        return TRUE;
    return PrefixNoCase(path, filters.strDataFolderParent) ? TRUE : FALSE;
}

void CTelvaConnection::SaveCheckRecycleBinTime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    m_ftLastCheckRecycleBinTime = now;
    const LONGLONG seconds = static_cast<LONGLONG>(
        ((static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10000000ULL);
    if (seconds <= kSeconds1601To1970) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaConnection(%s)::SaveCheckRecycleBinTime convert_file_time(Failed)(%d)",
                  m_strServerName, GetLastError());
        return;
    }
    HKEY key = nullptr;
    if (m_strRegPath.IsEmpty() || RegCreateKeyExW(HKEY_CURRENT_USER, m_strRegPath, 0, nullptr, 0, KEY_WRITE,
                                                  nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    CString text;
    text.Format(L"%lld", seconds - kSeconds1601To1970);
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaConnection(%s)::SaveCheckRecycleBinTime UpdateCheckRecycleBinTIme(%s)",
              m_strServerName, text);
    RegSetValueExW(key, L"LastCheckRecycleBinTime", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(text.GetString()),
                   static_cast<DWORD>((text.GetLength() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

BOOL CTelvaConnection::ShowRecycleBinWarningTip() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    DWORD hours = m_pOwner ? m_pOwner->GetPeriodCheckRecycleBinHourTime() : 24;
    if (hours == 0)
        hours = 24;
    {
        Lock();
        struct Unlocker {
            CTelvaConnection* c;
            ~Unlocker() { c->Unlock(); }
        } unlock{this};
        const bool warned =
            m_ftLastRecycleBinWarning.dwHighDateTime || m_ftLastRecycleBinWarning.dwLowDateTime;
        if (warned && CompareFileTime(&m_ftLastRecycleBinWarning, &now) < 0 &&
            TelvaUtils::CompareFileTimeTolerant(m_ftLastRecycleBinWarning, now, kMinuteUnits) <= hours)
            return FALSE;
        const FILETIME& checked = m_ftLastCheckRecycleBinTime;
        const bool hasCheck = checked.dwHighDateTime || checked.dwLowDateTime;
        if (hasCheck && CompareFileTime(&checked, &now) < 0) {
            if (TelvaUtils::CompareFileTimeTolerant(checked, now, kHourUnits) <= hours)
                return FALSE;
        } else {
            TELVA_LOG(
                TELVA_LOG_INFO,
                L"CTelvaConnection(%s)::ShowRecycleBinWarningTip nCompareFileTime(%d) Delete check recycle "
                L"bin reg",
                m_strServerName, hasCheck ? CompareFileTime(&checked, &now) : 0);
            HKEY key = nullptr;
            const LONG opened = RegCreateKeyExW(HKEY_CURRENT_USER, m_strRegPath, 0, nullptr, 0, KEY_WRITE,
                                                nullptr, &key, nullptr);
            if (opened != ERROR_SUCCESS) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CTelvaConnection(%s)::DeleteLastCheckRecycleBinTimeReg RegCreateKeyEx Failed(%d)",
                          m_strServerName, opened);
            } else {
                const LONG deleted = RegDeleteValueW(key, L"LastCheckRecycleBinTime");
                if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
                    TELVA_LOG(
                        TELVA_LOG_ERROR,
                        L"CTelvaConnection(%s)::DeleteLastCheckRecycleBinTimeReg RegDeleteValue Failed(%d)",
                        m_strServerName, deleted);
                RegCloseKey(key);
                m_ftLastCheckRecycleBinTime = FILETIME{};
            }
        }
        m_ftLastRecycleBinWarning = now;
    }
    int state = -1;
    if (!m_pShareManager || m_pShareManager->GetRecycleBin(&state, m_bClosing.Cancel()) != 0)
        return FALSE;
    m_nRecycleBinState = state;
    return state == 0 ? TRUE : FALSE;
}

void CTelvaConnection::IncrementQueuedCount() {
    ++m_unQueuedActionCount;
}

void CTelvaConnection::IncrementCompletedCount() {
    ++m_unCompletedFileCount;
}
