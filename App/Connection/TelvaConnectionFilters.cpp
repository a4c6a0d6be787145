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

// File times count units of 100 nanoseconds, so a minute is 60 x 10,000,000 = 600,000,000 units.
constexpr LONGLONG kMinuteUnits = 600000000LL;
constexpr LONGLONG kHourUnits = 36000000000LL;
constexpr LONGLONG kSeconds1601To1970 = 11644473600LL;

// An empty prefix matches nothing, so an unset folder cannot filter every path. The comparison is
// by characters, not by whole names, so a caller that needs a folder boundary must end the prefix
// with a separator, as IsDeselected does.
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
    // Without its trailing separator the path can equal an entry that was stored without one.
    if (relative.GetLength() > 1 && relative[relative.GetLength() - 1] == sep)
        relative.Delete(relative.GetLength() - 1);
    // The entry is copied because its separators are rewritten to those of the path, and one may
    // be added at its end.
    for (CString entry : notSyncFolders) {
        if (sep != L'/')
            entry.Replace(L'/', sep);
        if (entry == L"/" || entry == L"\\" || entry.CompareNoCase(relative) == 0)
            return true;
        // A path below the entry is longer by at least a separator and one character. With the
        // separator added, \a covers \a\b but not \ab\c.
        if (entry.GetLength() + 2 <= relative.GetLength()) {
            if (entry.IsEmpty() || entry[entry.GetLength() - 1] != sep)
                entry += sep;
            if (PrefixNoCase(relative, entry))
                return true;
        }
    }
    return false;
}

// A root without its trailing separator, so that the rest of a path below it begins with one.
CString WithoutTrailing(const CString& root) {
    if (!root.IsEmpty() && (root[root.GetLength() - 1] == L'\\' || root[root.GetLength() - 1] == L'/'))
        return root.Left(root.GetLength() - 1);
    return root;
}

// The path of the same item in the pair's local tree: the path itself for the local tree.
CString LocalFormOf(ISessionService* session, const CString& path, const SyncPathInfo* record) {
    // When the session has no local tree, or the translation gives nothing, the path comes back
    // unchanged, so the result may still be a path on the NAS.
    const SyncPathInfo* localRecord = session->GetMonitoredPathInfo();
    if (!localRecord || record == localRecord)
        return path;
    CString local;
    // Both roots go in without their trailing separator, so the remainder of the path begins with
    // one and can be joined straight to the local root.
    session->TranslateBackDir(local, path, WithoutTrailing(record->szConnectPath).GetLength(),
                              WithoutTrailing(localRecord->szConnectPath), nullptr, 0);
    return local.IsEmpty() ? path : local;
}

} // namespace

// The lock covers only the copying of the pointer. A caller that keeps the returned pointer goes
// on with one consistent set of lists, without holding the lock while it matches names.
std::shared_ptr<const FileFilterLists> CTelvaConnection::FileFilterSnapshot() const {
    std::lock_guard guard(m_FilterLock);
    return m_pFileFilter;
}

// Without an owner the default settings apply, so callers need no test of their own.
PathFilterSettings CTelvaConnection::ControllerFilters() const {
    return m_pOwner ? m_pOwner->GetPathFilterSettings() : PathFilterSettings();
}

UINT CTelvaConnection::ControllerFolderDepth() const {
    return m_pOwner ? m_pOwner->GetFolderDepthLimit() : PathFilterSettings().unFolderDepth;
}

// Finds the folder from which depth and relative names are counted. The session's own answer comes
// first, then the local folder or the NAS prefix if it lies under the record's connect path, and
// last the record's path. The callers cut the path at the root's last character, which they take
// to be a separator, and they test for an empty result.
CString CTelvaConnection::FilterRoot(ISessionService* session, const CString& path,
                                     const SyncPathInfo* record) {
    CString root = session->GetPathRoot(path, nullptr);
    if (!root.IsEmpty())
        return root;
    const CString recordRoot = record->szConnectPath;
    const CString local = session->GetLocalSyncPath();
    if (PrefixNoCase(local, recordRoot))
        return local;
    const CString nasRoot = MakeNASPathPrefix(m_DestPathInfo);
    if (PrefixNoCase(nasRoot, recordRoot))
        return nasRoot;
    return CString(record->szPath);
}

// The closing tests shared by IsFilterPath and IsFilterFolderPath, which also run for the root
// itself and for paths outside it: symbolic links, the program's data folder, and characters the
// NAS cannot store. A caller that has already looked at every name passes FALSE for bSpecialChars
// to save the last test.
BOOL CTelvaConnection::FilterTail(ISessionService* session, const CString& path, const SyncPathInfo* record,
                                  const CString& root, WCHAR sep, const PathFilterSettings& filters,
                                  BOOL bSpecialChars) {
    CString local = LocalFormOf(session, path, record);
    // With a trailing backslash, a data folder prefix that ends in one matches the folder itself
    // and not just the items below it.
    if (local.IsEmpty() || local[local.GetLength() - 1] != L'\\')
        local += L'\\';
    // Only a tree on a local disk can hold links; a NAS tree's path names no local item.
    if ((record->nScheme == 0 || record->nScheme == 1) &&
        TelvaUtils::IsSymbolLinkPath(session->IsSpaceSaving(), local))
        return TRUE;
    if (PrefixNoCase(local, filters.strDataFolderParent))
        return TRUE;
    // Names are looked at only when the path is longer than the root, since otherwise there is
    // nothing below the root to check.
    return bSpecialChars && !IsSpecialCharFileEnabled() && root.GetLength() < path.GetLength() &&
                   TelvaUtils::IsSpecialCharFile(FALSE, sep, path, record->szPath, FALSE, nullptr)
               ? TRUE
               : FALSE;
}

namespace {

// The separator the engine reports for a record's tree; '\' when it reports none.
WCHAR EnginePathSymbol(const SyncPathInfo* record) {
    WCHAR symbol[2] = {};
    LPCWSTR answer = NorbGetConnectionPathSymbol(record->hConnection, 2, symbol);
    return answer && answer[0] ? answer[0] : L'\\';
}

bool HoldsSeparatedName(const CString& lowerRelative, const CString& name, WCHAR sep) {
    if (name.IsEmpty())
        return false;
    CString part(sep);
    part += name;
    part += sep;
    return lowerRelative.Find(part) >= 0;
}

CString Lower(CString text) {
    text.MakeLower();
    return text;
}

// Lowers the patterns but not the name, which the caller must pass in lower case. Empty patterns
// are skipped.
bool MatchesAny(const std::vector<CString>& patterns, const CString& lowerName) {
    for (const CString& pattern : patterns)
        if (!pattern.IsEmpty() && TelvaUtils::WildcardMatch(Lower(pattern), lowerName))
            return true;
    return false;
}

bool HoldsSpecialChar(const CString& name, WCHAR sep) {
    return !name.IsEmpty() && TelvaUtils::IsSpecialCharFile(FALSE, sep, name, CString(), FALSE, nullptr);
}

// A path below the pair's root (`relative` begins with a separator) that a dot name hides
// or that lies deeper than the filters allow; the depth is given back once it is looked at.
bool HiddenOrTooDeep(const CString& relative, WCHAR sep, const FileFilterLists& lists, UINT maxDepth,
                     int* depth) {
    CString hidden;
    // The pattern is the separator followed by a dot, so a dot name is found at any level, the
    // first included, because the relative path begins with a separator.
    hidden.Format(L"%c.", sep);
    if (lists.bHideDotNames && relative.Find(hidden) >= 0)
        return true;
    // With a limit of 2, \a\b passes and \a\b\c is refused. A path hidden by a dot name returns
    // before this, and the caller's depth then keeps the 0 it was set to.
    const UINT level = DepthOf(relative, sep);
    if (depth)
        *depth = static_cast<int>(level);
    return level > maxDepth;
}

// A single "/" entry means that the whole pair is deselected. It is the only deselection that
// applies to the root itself.
bool IsWholeDeselection(const std::vector<CString>& notSync) {
    return notSync.size() == 1 && notSync.front() == L"/";
}

} // namespace

// TRUE means that the path is left out. The tests run on every name below the root, not just the
// last, so an item is also left out when a folder above it is. A missing record or session counts
// as filtered here, whereas IsFilterFolderPath answers FALSE.
BOOL CTelvaConnection::IsFilterPath(ISessionService* session, const CString& path, const SyncPathInfo* record,
                                    BOOL bSelective, int* depth, int* deselected) {
    if (!record || !session)
        return TRUE;
    // The depth is reset here, but the deselected flag is only ever set to 1, so the caller must
    // clear it beforehand.
    if (depth)
        *depth = 0;
    const WCHAR sep = record->wPathSymbol ? record->wPathSymbol : L'\\';
    CString full = path;
    // The added separator lets the path equal a root that ends with one, and lets
    // HoldsSeparatedName find the last name as well.
    if (full.IsEmpty() || full[full.GetLength() - 1] != sep)
        full += sep;
    const CString root = FilterRoot(session, full, record);
    const PathFilterSettings filters = ControllerFilters();
    // A path shorter than the root cannot lie below it and has no relative part to cut out, so
    // only the closing tests apply.
    if (root.IsEmpty() || full.GetLength() < root.GetLength())
        return FilterTail(session, full, record, root, sep, filters, TRUE);
    const std::vector<CString> notSync = session->GetNotSyncFolders();
    if (full.CompareNoCase(root) == 0) {
        if (IsWholeDeselection(notSync)) {
            if (deselected)
                *deselected = 1;
            return TRUE;
        }
        return FilterTail(session, full, record, root, sep, filters, TRUE);
    }
    // The part below the root, beginning with the root's last separator.
    const CString relative = full.Mid(root.GetLength() - 1);
    const std::shared_ptr<const FileFilterLists> lists = FileFilterSnapshot();
    if (HiddenOrTooDeep(relative, sep, *lists, filters.unFolderDepth, depth))
        return TRUE;
    // The flag lets the caller tell a folder the user deselected from a path that another filter
    // refuses.
    if (bSelective && !notSync.empty() && IsDeselected(notSync, relative, sep)) {
        if (deselected)
            *deselected = 1;
        return TRUE;
    }
    const CString lower = Lower(relative);
    for (const CString& name : filters.ExcludeFolderNames)
        if (HoldsSeparatedName(lower, name, sep))
            return TRUE;
    const std::shared_ptr<const std::vector<CString>> nasNames = NASPathListSnapshot();
    // Every name is looked at here when the NAS cannot store some characters, so the
    // last tests need not look at the leaf name again.
    const BOOL namesChecked = !IsSpecialCharFileEnabled();
    if (!nasNames->empty() || namesChecked) {
        // The names in lower case, split once: the characters the NAS cannot store have
        // no case, and the NAS's names are compared in lower case.
        std::vector<CString> names;
        TelvaUtils::SplitString(lower, sep, names);
        if (!IsSpecialCharFileEnabled())
            for (const CString& name : names)
                if (HoldsSpecialChar(name, sep))
                    return TRUE;
        // An entry works in two ways: as a whole folder name anywhere in the path, and as a
        // wildcard against each single name, so *.tmp leaves out everything below a folder called
        // x.tmp.
        for (const CString& entry : *nasNames) {
            const CString lowerEntry = Lower(entry);
            if (HoldsSeparatedName(lower, lowerEntry, sep))
                return TRUE;
            for (const CString& name : names)
                if (!name.IsEmpty() && TelvaUtils::WildcardMatch(lowerEntry, name))
                    return TRUE;
        }
    }
    return FilterTail(session, full, record, root, sep, filters, !namesChecked);
}

// The folder counterpart of IsFilterPath. Depth, dot names and deselection are judged over the
// whole relative path, but the excluded names and the NAS's names against the last name alone, so
// an excluded folder higher up is not noticed here. The name is handed back only when the tests
// reach the leaf; after an earlier return it is empty.
BOOL CTelvaConnection::IsFilterFolderPath(ISessionService* session, const CString& folderPath,
                                          const SyncPathInfo* record, CString* name, BOOL bSelective,
                                          int* depth, int* deselected) {
    if (name)
        name->Empty();
    if (!session || !record)
        return FALSE;
    if (depth)
        *depth = 0;
    const WCHAR sep = EnginePathSymbol(record);
    CString folder = folderPath;
    // At least one character is kept, so a path that is just a separator does not become empty.
    while (folder.GetLength() > 1 && folder[folder.GetLength() - 1] == sep)
        folder.Delete(folder.GetLength() - 1);
    const CString root = FilterRoot(session, folder + sep, record);
    const PathFilterSettings filters = ControllerFilters();
    if (root.IsEmpty() || folder.GetLength() + 1 < root.GetLength())
        return FilterTail(session, folder, record, root, sep, filters, TRUE);
    const std::vector<CString> notSync = session->GetNotSyncFolders();
    if ((folder + sep).CompareNoCase(root) == 0 || folder.CompareNoCase(root) == 0) {
        if (IsWholeDeselection(notSync)) {
            if (deselected)
                *deselected = 1;
            return TRUE;
        }
        return FilterTail(session, folder, record, root, sep, filters, TRUE);
    }
    const CString relative = folder.Mid(root.GetLength() - 1);
    const std::shared_ptr<const FileFilterLists> lists = FileFilterSnapshot();
    if (HiddenOrTooDeep(relative, sep, *lists, filters.unFolderDepth, depth))
        return TRUE;
    if (bSelective && !notSync.empty()) {
        // The names are tested before the deselection, so a folder below a name that the NAS
        // cannot store is refused without setting the deselected flag.
        if (!IsSpecialCharFileEnabled()) {
            std::vector<CString> names;
            TelvaUtils::SplitString(relative.Mid(1), sep, names);
            for (const CString& part : names)
                if (HoldsSpecialChar(part, sep))
                    return TRUE;
        }
        if (IsDeselected(notSync, relative, sep)) {
            if (deselected)
                *deselected = 1;
            return TRUE;
        }
    }
    const CString leaf = TelvaUtils::GetLeafName(folder, sep);
    if (name)
        *name = leaf;
    const CString lower = Lower(leaf);
    if (lists->bHideDotNames && lower.Left(1) == L".")
        return TRUE;
    // Needed for the calls without bSelective, which skip the name-by-name test above.
    if (!IsSpecialCharFileEnabled() && HoldsSpecialChar(leaf, sep))
        return TRUE;
    // The program's own private folder is never taken for a user's excluded folder.
    if (leaf != L".Telva")
        for (const CString& excluded : filters.ExcludeFolderNames)
            if (!excluded.IsEmpty() && lower == excluded)
                return TRUE;
    for (const CString& entry : *NASPathListSnapshot())
        if (!entry.IsEmpty() &&
            (lower.CompareNoCase(entry) == 0 || TelvaUtils::WildcardMatch(Lower(entry), lower)))
            return TRUE;
    return FilterTail(session, folder, record, root, sep, filters, TRUE);
}

// Judges a single item by its last name, its depth and whether it is a link; deselection and
// excluded folders play no part. A path for which the session has no record is not ignored.
BOOL CTelvaConnection::IsIgnoredFileName(ISessionService* session, const CString& path) {
    if (!session)
        return FALSE;
    const SyncPathInfo* record = session->GetRootPathInfo(path);
    if (!record)
        return FALSE;
    const WCHAR recordSep = record->wPathSymbol ? record->wPathSymbol : L'\\';
    if (!IsSpecialCharFileEnabled() &&
        TelvaUtils::IsSpecialCharFile(FALSE, recordSep, path, record->szPath, FALSE, nullptr))
        return TRUE;
    const CString local = LocalFormOf(session, path, record);
    // LocalFormOf may return a NAS path unchanged, so the separator is taken from the text itself
    // and not from the record.
    const WCHAR sep = local.Find(L'\\') >= 0 ? L'\\' : L'/';
    const CString syncPath = session->GetLocalSyncPath();
    if (!syncPath.IsEmpty() && local.CompareNoCase(syncPath) != 0 &&
        local.GetLength() >= syncPath.GetLength() &&
        CountSeparators(local.Mid(syncPath.GetLength() - 1), sep) > ControllerFolderDepth())
        return TRUE;
    // The view tree holds the program's own records of the pair's files, filtered or not.
    if (record == session->GetViewPathInfo())
        return FALSE;
    if (TelvaUtils::IsSymbolLinkPath(session->IsSpaceSaving(), local))
        return TRUE;
    // Trailing separators go first, so that the leaf is the item's own name when a folder path is
    // passed.
    CString trimmed = local;
    while (!trimmed.IsEmpty() && trimmed[trimmed.GetLength() - 1] == sep)
        trimmed.Delete(trimmed.GetLength() - 1);
    const CString name = Lower(TelvaUtils::GetLeafName(trimmed, sep));
    if (name.IsEmpty())
        return FALSE;
    if (IsInternalName(name))
        return TRUE;
    // The name has to match just one pattern of three sources: the connection's file filter, the
    // owner's default exclusions and the list from the NAS.
    return MatchesAny(FileFilterSnapshot()->patterns, name) ||
                   (m_pOwner && MatchesAny(m_pOwner->GetDefaultExcludePatterns(), name)) ||
                   MatchesAny(*NASPathListSnapshot(), name)
               ? TRUE
               : FALSE;
}

// Answers TRUE for more than links: a hidden dot name, an excluded folder name or a match in the
// NAS's list has the same result. Only the last name of the path is looked at.
BOOL CTelvaConnection::IsNASSymbolicLink(const CString& folderPath, const SyncPathInfo* record) {
    if (!record)
        return FALSE;
    const WCHAR sep = EnginePathSymbol(record);
    // There is no session here to ask about space saving, so the link test is always made with
    // that setting on.
    if ((record->nScheme == 0 || record->nScheme == 1) && TelvaUtils::IsSymbolLinkPath(1, folderPath))
        return TRUE;
    const CString name = Lower(TelvaUtils::GetLeafName(folderPath, sep));
    if (name.IsEmpty())
        return FALSE;
    if (FileFilterSnapshot()->bHideDotNames && name.Left(1) == L".")
        return TRUE;
    const PathFilterSettings filters = ControllerFilters();
    for (const CString& excluded : filters.ExcludeFolderNames)
        if (!excluded.IsEmpty() && name == excluded)
            return TRUE;
    return MatchesAny(*NASPathListSnapshot(), name) ? TRUE : FALSE;
}

// A shorter form of IsIgnoredFileName for paths in the local tree, which needs no path record. It
// leaves out the NAS's names, the owner's default patterns and the special characters, so the two
// can answer differently for the same file.
BOOL CTelvaConnection::IsIgnoredLocalName(ISessionService* session, const CString& path) {
    if (!session || path.IsEmpty())
        return FALSE;
    const CString root = session->GetLocalSyncPath();
    if (root.IsEmpty())
        return FALSE;
    // A path no longer than the sync folder cannot name an item inside it, and the folder itself
    // is ignored as well.
    if (path.GetLength() <= root.GetLength())
        return TRUE;
    // The part after the folder, beginning with the folder's last character (its separator).
    const CString relative = path.Mid(root.GetLength() - 1);
    if (CountSeparators(relative, L'\\') > ControllerFolderDepth())
        return TRUE;
    CString name = TelvaUtils::GetLeafName(path, L'\\');
    name.MakeLower();
    if (IsInternalName(name))
        return TRUE;
    if (MatchesAny(FileFilterSnapshot()->patterns, name))
        return TRUE;
    return TelvaUtils::IsSymbolLinkPath(session->IsSpaceSaving(), path) ? TRUE : FALSE;
}

// Applies the folder filters to a local folder given by the caller, without a path record or the
// session's own root. Missing arguments count as excluded. Deselection is always considered, as
// there is no bSelective switch.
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
    // The folder itself is excluded only by a full deselection; none of the tests further down is
    // made for it.
    if (path.CompareNoCase(folder) == 0)
        return notSync.size() == 1 && notSync.front() == L"/" ? TRUE : FALSE;
    const PathFilterSettings filters = ControllerFilters();
    // Only the lengths are compared, so the caller must pass a path below the folder for the part
    // to make sense. If the path is not longer, the part is empty and only the link and data
    // folder tests remain.
    const CString relative =
        path.GetLength() > folder.GetLength() ? path.Mid(folder.GetLength() - 1) : CString();
    if (!relative.IsEmpty()) {
        if (FileFilterSnapshot()->bHideDotNames && relative.Find(L"\\.") >= 0)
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
        // The path was given a trailing backslash above, so its last folder is found between two
        // backslashes like the others.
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

// Keeps the time of the check in memory and, as seconds since 1970 in text form, in the registry.
// The memory copy is set first, so ShowRecycleBinWarningTip sees the check even when the registry
// cannot be written.
void CTelvaConnection::SaveCheckRecycleBinTime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    m_ftLastCheckRecycleBinTime = now;
    // The two halves form one 64-bit count, and 10,000,000 units of 100 nanoseconds make a second.
    // The result still counts from 1601; a value of 11644560000 is stored as 86400 once the offset
    // is taken off.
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
    // The size is in bytes and includes the terminator: 86400 has five digits, so 12 bytes are
    // written.
    RegSetValueExW(key, L"LastCheckRecycleBinTime", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(text.GetString()),
                   static_cast<DWORD>((text.GetLength() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

// Answers TRUE only when the NAS reports the recycle bin as off and neither an earlier warning nor
// an earlier check holds the question back. The pacing is decided under the lock, and the NAS is
// asked afterwards.
BOOL CTelvaConnection::ShowRecycleBinWarningTip() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // A missing owner and a period of 0 both give 24.
    DWORD hours = m_pOwner ? m_pOwner->GetPeriodCheckRecycleBinHourTime() : 24;
    if (hours == 0)
        hours = 24;
    {
        // The guard releases the lock at every return and at the end of this block, so the lock is
        // not held while the NAS is being asked.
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
        // A check time counts only if it lies before the current time. One that is missing or lies
        // ahead, as after the clock was set back, is dropped from the registry and from memory, so
        // it cannot hold the warning back until the clock catches up.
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
                // A value that does not exist is as good as deleted and is not logged as an error.
                // The copy in memory is cleared whatever the deletion returns, provided the key
                // could be opened.
                if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
                    TELVA_LOG(
                        TELVA_LOG_ERROR,
                        L"CTelvaConnection(%s)::DeleteLastCheckRecycleBinTimeReg RegDeleteValue Failed(%d)",
                        m_strServerName, deleted);
                RegCloseKey(key);
                m_ftLastCheckRecycleBinTime = FILETIME{};
            }
        }
        // Set before the NAS is asked, so the pacing also starts when the query fails or finds the
        // recycle bin on.
        m_ftLastRecycleBinWarning = now;
    }
    // The start value of -1 keeps a state that was not filled in apart from 0, the one value that
    // leads to a warning.
    int state = -1;
    // When there is no share manager or the query fails, the last known state in
    // m_nRecycleBinState is kept and no warning is shown.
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
