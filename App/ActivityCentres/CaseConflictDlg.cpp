/*
 * Draws up the renames that settle names clashing in letter case; nothing is renamed here.
 * ResolveCaseConflict first looks for the local item, which keeps its name, then goes through the
 * NAS folders and files. For each it has NextCandidate build a suffixed name and CheckIsValidName
 * look for it in the local tree and the NAS cache, until one is free. AddRenamePair stores the old
 * and new paths in the folder or file list. The suffix format and the counter are shared by the
 * whole pass and must be set before the first candidate.
 */
#include "CaseConflictDlg.h"

#include "MainWindowService.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Norb.h"
#include "Win32.h"

#include <cwchar>

namespace {

constexpr int kMaxNameLength = 255;
constexpr UINT kCaseConflictDialog = 489;

CString SuffixFormat() {
    // The text is used as a format with one int, so a translation must keep a single %d. With the
    // fallback, counter 0 gives "_conflict_(0)", 13 characters.
    CString format = TelvaLoadString(IDS_CASE_CONFLICT_SUFFIX);
    return format.IsEmpty() ? CString(L"_conflict_(%d)") : format;
}

} // namespace

CCaseConflictDlg::CCaseConflictDlg() : CDialog(kCaseConflictDialog, nullptr) {}

CCaseConflictDlg::~CCaseConflictDlg() = default;

// A non-null m_pSession is not enough: the main window must also confirm it before the session is
// used.
bool CCaseConflictDlg::SessionUsable() const {
    IMainWindowService* window = TelvaGetMainWindow();
    return m_pSession && window && window->IsSessionValid(m_pSession);
}

// The kind picks the path form. TELVA_CASE_ITEM_LOCAL gives a backslash path beside
// m_strLocalPath; the other kinds, local-and-NAS included, give a slash path under the NAS parent,
// such as "/Docs" and "a.txt" making "/Docs/a.txt".
void CCaseConflictDlg::AddRenamePair(const CString& oldName, const CString& newName, int isFolder, int kind) {
    CString oldPath, newPath;
    if (kind == TELVA_CASE_ITEM_LOCAL) {
        const CString parent = TelvaUtils::GetParentPath(m_strLocalPath, L'\\');
        oldPath.Format(L"%s\\%s", parent.GetString(), oldName.GetString());
        newPath.Format(L"%s\\%s", parent.GetString(), newName.GetString());
    } else {
        oldPath.Format(L"%s/%s", m_strNASParentPath.GetString(), oldName.GetString());
        newPath.Format(L"%s/%s", m_strNASParentPath.GetString(), newName.GetString());
    }
    (isFolder ? m_mapFolderRename : m_mapFileRename).emplace_back(oldPath, newPath);
}

// Each call uses up a number, even if the name is then refused, so a retry gets a new one. Length
// is checked in UTF-8 bytes too: a base of 100 three-byte characters with a 13-byte suffix and no
// extension is cut to 80, as 80 * 3 + 13 = 253 fits and 81 * 3 + 13 = 256 does not.
CString CCaseConflictDlg::NextCandidate(const CString& base, const CString& extension) {
    CString suffix;
    suffix.Format(m_strSuffixFormat, m_nCounter++);
    // Both sides hold names of at most 255 characters and 255 bytes: the name before the
    // suffix gives way first, then the extension, so that no candidate is one neither side
    // could hold (a longer suffix or wide characters would push it past).
    CString head = base, tail = extension;
    const auto fits = [&] {
        const int characters = head.GetLength() + suffix.GetLength() + tail.GetLength();
        return characters <= kMaxNameLength &&
               win32::WideToUtf8((head + suffix + tail).GetString()).size() <= kMaxNameLength;
    };
    while (!fits() && !head.IsEmpty())
        head = head.Left(head.GetLength() - 1);
    while (!fits() && !tail.IsEmpty())
        tail = tail.Left(tail.GetLength() - 1);
    CString candidate;
    if (tail.IsEmpty())
        candidate.Format(L"%s%s", head.GetString(), suffix.GetString());
    else
        candidate.Format(L"%s%s%s", head.GetString(), suffix.GetString(), tail.GetString());
    return candidate;
}

// A name refused here is left out by the caller and the pass goes on, whereas running out of tries
// drops the whole pass.
bool CCaseConflictDlg::IsPlainName(const CString& name) {
    // The names are leaves of the NAS folder: one that names another item through a
    // separator or a dot part would have the rename act outside it. A NAS name may hold
    // "\", which the local side reads as a separator: a dot part either way is refused.
    if (name.IsEmpty())
        return false;
    if (name.Find(L'/') >= 0 || TelvaUtils::HasDotComponent(name)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CCaseConflictDlg::ResolveCaseConflict (%s) not a name (%s), left alone",
                  m_strNASParentPath.GetString(), name.GetString());
        return false;
    }
    return true;
}

void CCaseConflictDlg::ResolveCaseConflict() {
    // The results of an earlier pass go first, so a return just below leaves the lists empty.
    m_mapRowName.clear();
    m_mapFolderRename.clear();
    m_mapFileRename.clear();
    m_nRefused = 0;
    if (!((SessionUsable() && !m_arrConflictFiles.empty()) || !m_arrConflictFolders.empty()))
        return;
    m_strSuffixFormat = SuffixFormat();
    m_nCounter = 0;
    // Stays FALSE unless the local item is found. The NAS names are then listed with old and new
    // name alike, and no candidate is built or looked up.
    BOOL renaming = FALSE;

    if (TelvaGetMainWindow() && !m_strLocalPath.IsEmpty() && m_pSession) {
        const SyncPathInfo* local = m_pSession->GetMonitoredPathInfo();
        BOOL isFolder = FALSE;
        const int answer = local ? NorbIsPathDirectory(local->hConnection, local->nPathType, m_strLocalPath,
                                                       TRUE, L"", nullptr, &isFolder)
                                 : ERROR_INVALID_PARAMETER;
        // The local item is there, so it is entered with its own name on both sides and the NAS
        // names have to give way. If its leaf is also matched in the NAS list, the pair is stored
        // as a NAS path.
        if (answer == 0) {
            const CString leaf =
                TelvaUtils::GetLeafName(m_strLocalPath, local->wPathSymbol ? local->wPathSymbol : L'\\');
            std::vector<CString>& names = isFolder ? m_arrConflictFolders : m_arrConflictFiles;
            const int kind = TelvaUtils::IsPathUnderListItem(leaf, &names, TRUE, TRUE, FALSE)
                                 ? TELVA_CASE_ITEM_LOCAL_AND_NAS
                                 : TELVA_CASE_ITEM_LOCAL;
            AddRenamePair(leaf, leaf, isFolder ? 1 : 0, kind);
            m_mapRowName.emplace_back(-1, leaf);
            renaming = TRUE;
        } else if (answer == ERROR_FILE_NOT_FOUND || answer == ERROR_PATH_NOT_FOUND) {
            // The local item is gone, so there is nothing for the NAS names to clash with here.
            // Any other failure keeps the path, but also leaves renaming off.
            m_strLocalPath.Empty();
        }
    }

    // Gives up the whole pass: a partial set of renames would leave names that still clash.
    const auto giveUp = [this] {
        TELVA_LOG(TELVA_LOG_ERROR, L"CCaseConflictDlg::ResolveCaseConflict (%s) no free name after %d tries",
                  m_strNASParentPath.GetString(), m_nRefused);
        m_mapFolderRename.clear();
        m_mapFileRename.clear();
        m_mapRowName.clear();
    };

    for (const CString& name : m_arrConflictFolders) {
        if (!IsPlainName(name))
            continue;
        CString newName = name;
        if (renaming) {
            // Measures the next suffix without using up its number, to leave room for it. With a
            // 13-character suffix a folder name of 250 characters is cut to 242, and 242 + 13 =
            // 255. If a retry goes from 9 to 10 the suffix grows by one, and NextCandidate trims
            // the difference.
            CString suffix;
            suffix.Format(m_strSuffixFormat, m_nCounter);
            const CString base = name.Left(kMaxNameLength - suffix.GetLength());
            newName = NextCandidate(base, CString());
            while (!CheckIsValidName(newName)) {
                // m_nRefused is not reset between names or between the two loops, so the limit
                // bounds the refusals of the whole pass.
                if (++m_nRefused >= kMaxRefusedNames) {
                    giveUp();
                    return;
                }
                newName = NextCandidate(base, CString());
            }
        }
        AddRenamePair(name, newName, 1, TELVA_CASE_ITEM_NAS);
        m_mapRowName.emplace_back(-1, newName);
    }

    for (const CString& name : m_arrConflictFiles) {
        if (!IsPlainName(name))
            continue;
        CString newName = name;
        if (renaming) {
            CString suffix;
            suffix.Format(m_strSuffixFormat, m_nCounter);
            CString base = name.Left(kMaxNameLength - suffix.GetLength());
            CString extension;
            // Splits at the last dot so that the suffix goes before the extension: "a.tar.gz"
            // becomes "a.tar_conflict_(0).gz". A name whose one dot comes first, such as
            // ".profile", has an empty base and becomes "_conflict_(0).profile".
            if (const int dot = base.ReverseFind(L'.'); dot >= 0) {
                extension = base.Mid(dot);
                base = base.Left(dot);
            }
            // The counter carries on from the folders: if they used 0 and 1, the first file tries
            // 2.
            newName = NextCandidate(base, extension);
            while (!CheckIsValidName(newName)) {
                if (++m_nRefused >= kMaxRefusedNames) {
                    giveUp();
                    return;
                }
                newName = NextCandidate(base, extension);
            }
        }
        AddRenamePair(name, newName, 0, TELVA_CASE_ITEM_NAS);
        m_mapRowName.emplace_back(-1, newName);
    }
}

// Asks for a folder and then for a file, since an item of either kind makes the name taken.
BOOL CCaseConflictDlg::IsTaken(HANDLE connection, int pathType, const CString& path) {
    for (const BOOL folder : {TRUE, FALSE}) {
        BOOL present = FALSE;
        const int answer =
            NorbIsPathPresent(connection, pathType, path, folder, FALSE, L"", nullptr, &present);
        if (answer == 0 && present)
            return TRUE;
        // Only a tree that answered, or said the path or its folder is missing, tells the
        // name is free: a failed look-up must not let the rename land on an item.
        if (answer != 0 && answer != ERROR_FILE_NOT_FOUND && answer != ERROR_PATH_NOT_FOUND) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CCaseConflictDlg::CheckIsValidName NorbIsPathPresent(%s) failed(%d)",
                      path.GetString(), answer);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CCaseConflictDlg::CheckIsValidName(const CString& name) {
    // TRUE here means that nothing could be looked up, not that the name was found free. It also
    // ends the caller's retry loop.
    if (!SessionUsable() || name.IsEmpty() || m_strNASParentPath.IsEmpty())
        return TRUE;
    CString nasPath;
    // A parent that ends in a slash gets no second one: "/" and "a" give "/a".
    if (m_strNASParentPath.Right(1) == L"/")
        nasPath.Format(L"%s%s", m_strNASParentPath.GetString(), name.GetString());
    else
        nasPath.Format(L"%s/%s", m_strNASParentPath.GetString(), name.GetString());
    const SyncPathInfo* nas = m_pSession->GetDestPathInfo();
    const int nasRootLength = nas ? static_cast<int>(wcslen(nas->szPath)) : 0;

    CString localPath;
    // The NAS path is translated to its local counterpart and looked up there. Without local path
    // info this side is passed over and the cache alone decides.
    if (const SyncPathInfo* local = m_pSession->GetMonitoredPathInfo()) {
        m_pSession->TranslateBackDir(localPath, nasPath, nasRootLength, CString(local->szPath),
                                     local->hConnection, 0);
        if (IsTaken(local->hConnection, local->nPathType, localPath)) {
            // The spelling found on disk goes to the log and has no part in the answer.
            CString onDisk;
            TelvaUtils::CheckCaseDisMatch(localPath, onDisk);
            TELVA_LOG(TELVA_LOG_INFO, L"CCaseConflictDlg::CheckIsValidName (local already existed (%s)(%s))",
                      localPath.GetString(), onDisk.GetString());
            return FALSE;
        }
    }
    // A name free on the local side can still be held in the NAS cache, so both must be clear
    // before it is accepted.
    if (const SyncPathInfo* cache = m_pSession->GetDestCachePathInfo()) {
        CString cachePath;
        m_pSession->TranslateBackDir(cachePath, nasPath, nasRootLength, CString(cache->szPath),
                                     cache->hConnection, 0);
        if (IsTaken(cache->hConnection, cache->nPathType, cachePath)) {
            CString onDisk;
            TelvaUtils::CheckCaseDisMatch(cachePath, onDisk);
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CCaseConflictDlg::CheckIsValidName (NAS cache already existed (%s)(%s))",
                      localPath.GetString(), onDisk.GetString());
            return FALSE;
        }
    }
    return TRUE;
}
