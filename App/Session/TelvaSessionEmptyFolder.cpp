// The empty-folder safeguard: before a polling cycle synchronises the pair, a side that
// lost all its files while the view tree still remembers them is not taken as a mass
// deletion without the user's word. Another folder at the local folder's path (the pair's
// own moved away and another put in its place, a drive's mount point left empty) lacks the
// pair's files for no removal of the user's, and is settled the same way.
#include "TelvaSession.h"

#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "FileTimeConv.h"
#include "Norb.h"
#include "Win32.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kEmptyFolderAttempts = 20;
constexpr DWORD kEmptyFolderRetryMs = 200;
constexpr DWORD kEmptyFolderWaitTickMs = 100;
// The prompt thread answers through an event; the wait looks at the stop flags this often.
constexpr DWORD kEmptyFolderWaitRoundMs = 500;

bool IsUnreachable(DWORD code) {
    return code == ERROR_NETWORK_UNREACHABLE || code == ERROR_BAD_NETPATH;
}

// In the pair's key: the identity of the local folder last synchronised.
constexpr wchar_t kLocalFolderIdentity[] = L"LocalFolderIdentity";
// Its volume serial, its file index and its creation time, in hexadecimal digits; the path
// they were read at follows behind a '|'. Without the creation time (kept by older versions,
// or read where it cannot tell when the folder was made) the digits of serial and index alone.
constexpr int kIdentityDigits = 24;
constexpr int kStampedIdentityDigits = 40;

// The digits of `identity`: serial and index, then its creation time when `withCreation`.
CString IdentityDigits(const FolderIdentity& identity, bool withCreation) {
    CString digits;
    digits.Format(L"%08X%08X%08X", identity.dwVolumeSerialNumber,
                  static_cast<DWORD>(identity.ullFileIndex >> 32), static_cast<DWORD>(identity.ullFileIndex));
    if (withCreation) {
        CString creation;
        creation.Format(L"%08X%08X", static_cast<DWORD>(identity.ullCreationTime >> 32),
                        static_cast<DWORD>(identity.ullCreationTime));
        digits += creation;
    }
    return digits;
}

// The text of the identity of the folder at `folder`, as the key keeps it.
CString KeptIdentityText(const FolderIdentity& identity, const WCHAR* folder) {
    return IdentityDigits(identity, identity.CreationTold()) + L"|" + folder;
}

} // namespace

CTelvaSession::LocalFolderMatch CTelvaSession::MatchLocalFolder() {
    const std::optional<FolderIdentity> identity = IdentityAt(m_MonitoredPathInfo.szPath);
    if (!identity || m_strRegPath.IsEmpty())
        return LocalFolderMatch::Unread;
    std::vector<WCHAR> kept(SYNC_PATH_INFO_PATH_CHARS + kStampedIdentityDigits + 2, 0);
    DWORD size = static_cast<DWORD>(kept.size() * sizeof(WCHAR));
    const LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, m_strRegPath, kLocalFolderIdentity, RRF_RT_REG_SZ,
                                      nullptr, kept.data(), &size);
    if (read == ERROR_FILE_NOT_FOUND)
        return LocalFolderMatch::NoneKept;
    if (read != ERROR_SUCCESS)
        return LocalFolderMatch::Unread;
    const CString text(kept.data());
    const int digits = text.Find(L'|');
    // Kept for another path (the pair's folder was changed): it tells nothing of this one.
    if ((digits != kIdentityDigits && digits != kStampedIdentityDigits) ||
        text.Mid(digits + 1).CompareNoCase(m_MonitoredPathInfo.szPath) != 0)
        return LocalFolderMatch::NoneKept;
    if (text.Left(kIdentityDigits) != IdentityDigits(*identity, false))
        return LocalFolderMatch::Another;
    // Volume and index alike need not be the same folder: one made anew under the path after
    // the pair's was removed is often given the removed one's index, and only its creation time
    // tells it apart, being later. The creation time given for a folder without a record of its
    // own is the earliest of its times, so a write time a program sets back (an unpacked
    // archive, a copy keeping times) gives an earlier one for the pair's own folder: that one
    // is still the pair's, and the value kept stays as it is (a later entry brings the folder's
    // own birth back as its creation time).
    if (digits == kStampedIdentityDigits) {
        const ULONGLONG kept = wcstoull(
            text.Mid(kIdentityDigits, kStampedIdentityDigits - kIdentityDigits).GetString(), nullptr, 16);
        return identity->ullCreationTime > kept ? LocalFolderMatch::Another : LocalFolderMatch::Same;
    }
    // Kept without a creation time (by an older version, or where it told nothing): a folder
    // whose creation time tells it was made after the kept one last stood at the path is
    // another; one that does not tell, or while that moment is not known, is the pair's by
    // volume and index as it was when kept. Its creation time is kept from now on where it
    // tells when the folder was made.
    if (identity->CreationTold()) {
        const ULONGLONG stoodBy = m_ullKeptFolderStoodBy;
        if (stoodBy != 0 && identity->ullCreationTime > stoodBy)
            return LocalFolderMatch::Another;
        const LONG result =
            SetPairText(kLocalFolderIdentity, KeptIdentityText(*identity, m_MonitoredPathInfo.szPath));
        if (result != ERROR_SUCCESS)
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::MatchLocalFolder(%s) the identity was not kept anew(%d)",
                      CString(m_MonitoredPathInfo.szPath), result);
    }
    return LocalFolderMatch::Same;
}

void CTelvaSession::KeepLocalFolderIdentity() {
    // The folder read stood at the path at least until this moment.
    FILETIME reading{};
    GetSystemTimeAsFileTime(&reading);
    const std::optional<FolderIdentity> identity = IdentityAt(m_MonitoredPathInfo.szPath);
    if (!identity || m_strRegPath.IsEmpty())
        return;
    const LONG result =
        SetPairText(kLocalFolderIdentity, KeptIdentityText(*identity, m_MonitoredPathInfo.szPath));
    if (result != ERROR_SUCCESS) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::KeepLocalFolderIdentity(%s) failed(%d)",
                  CString(m_MonitoredPathInfo.szPath), result);
        return;
    }
    // From now on the records are of this folder: a loss in it is carried as in the folder
    // first watched. Another folder put in its place between the read and here is still told
    // apart by the identity just kept, which the look after a loss asks first.
    {
        std::lock_guard guard(m_settledLocalFolderLock);
        m_settledLocalFolder = identity;
    }
    m_ullKeptFolderStoodBy = win32::FileTimeToU64(reading);
    m_bLocalFolderReplaced = false;
}

bool CTelvaSession::IsSettledLocalFolder(const FolderIdentity& identity) {
    std::lock_guard guard(m_settledLocalFolderLock);
    return m_settledLocalFolder == identity;
}

BOOL CTelvaSession::DropLastStateRecord(SyncPathInfo* pViewPathInfo, LONG* pStop) {
    if (!pViewPathInfo || !pViewPathInfo->szConnectPath[0])
        return TRUE;
    // The drop's answer tells nothing of what is left: the view tree's own folder is held
    // open for the session's life, so a drop whose items all went still answers a sharing
    // failure for it. What counts is whether an item of the record is left on disk for a
    // later pass to take for synchronised. The items are listed through the whole view tree
    // before the drop (a file's record, a folder's with the records below it): a job that
    // ends between the drop and the measure writes a record of its own, of a file it has
    // just put on both sides after the answer, and that record stays. Where it lies below a
    // folder the record held, that folder's entry is made again and stays with it; only the
    // listed records of files still there go again, and a listed folder only once it holds
    // nothing. A record written again under its own listed path cannot be told from the old
    // one and goes with it. A listed folder left empty counts as left: kept, it would be
    // taken for a folder synchronised and lacking here. Without that listing every item
    // left counts, as an old one would. Every entry of the view tree counts but its ".telva"
    // marks, not only those the emptiness check counts: a later pass reads the records below
    // a folder of a name the NAS's veto list or the pair's exclusions carry as well.
    const CString root(pViewPathInfo->szConnectPath);
    const CString listPath(pViewPathInfo->szPath);
    const WCHAR sep = pViewPathInfo->wPathSymbol ? pViewPathInfo->wPathSymbol : L'\\';
    BOOL empty = FALSE;
    std::vector<CountedItem> items;
    const bool listed =
        ListCountedTree(pViewPathInfo, listPath, pStop, &empty, [](const CString&) { return true; }, &items) == 0;
    TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::DropLastStateRecord(%s) items of the record(%d)", root,
              listed ? static_cast<int>(items.size()) : -1);
    // The listed paths, lowered and sorted, so that a look at a large tree stays a search.
    std::vector<CString> heldFiles;
    std::vector<CString> heldFolders;
    for (const CountedItem& item : items) {
        CString key = item.path;
        key.MakeLower();
        (item.folder ? heldFolders : heldFiles).push_back(key);
    }
    items.clear();
    std::sort(heldFiles.begin(), heldFiles.end());
    std::sort(heldFolders.begin(), heldFolders.end());
    const auto held = [](const std::vector<CString>& keys, const CString& path) {
        CString key = path;
        key.MakeLower();
        return std::binary_search(keys.begin(), keys.end(), key);
    };
    const auto heldFolder = [&](const CString& path) { return held(heldFolders, path); };
    // Found at the last look: the listed records of files, the listed folders (each before
    // what it holds).
    std::vector<CString> leftFiles;
    std::vector<CString> leftFolders;
    int dropped = 0;
    DWORD measured = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 0 || !listed) {
            dropped = NorbDeleteFileByPath(nullptr, root, FALSE, L"", pStop);
        } else {
            for (const CString& path : leftFiles)
                dropped = NorbDeleteFileByPath(nullptr, sessionpath::JoinPath(root, sep, path), FALSE, L"", pStop);
            // The deepest first, so that a folder emptied of its listed records goes as well.
            for (auto it = leftFolders.rbegin(); it != leftFolders.rend(); ++it) {
                BOOL holdsNone = FALSE;
                if (ListFolderEmpty(pViewPathInfo, sessionpath::JoinPath(listPath, sep, *it), pStop, &holdsNone,
                                    ListingFilter::Records) == 0 &&
                    holdsNone)
                    dropped = NorbDeleteFileByPath(nullptr, sessionpath::JoinPath(root, sep, *it), FALSE, L"",
                                                   pStop);
            }
        }
        std::vector<CountedItem> now;
        measured = listed ? ListCountedTree(pViewPathInfo, listPath, pStop, &empty, heldFolder, &now)
                          : ListFolderEmpty(pViewPathInfo, listPath, pStop, &empty, ListingFilter::Records);
        if (measured == 0) {
            m_bIsViewFolderEmpty = empty;
            leftFiles.clear();
            leftFolders.clear();
            bool emptyFolderLeft = false;
            for (const CountedItem& item : now) {
                if (!held(item.folder ? heldFolders : heldFiles, item.path))
                    continue;
                (item.folder ? leftFolders : leftFiles).push_back(item.path);
                emptyFolderLeft = emptyFolderLeft || (item.folder && item.empty);
            }
            if (listed ? leftFiles.empty() && !emptyFolderLeft : empty != FALSE)
                return TRUE;
        }
        if (pStop && InterlockedCompareExchange(pStop, 0, 0))
            break;
    }
    TELVA_LOG(TELVA_LOG_ERROR,
              L"CTelvaSession::DropLastStateRecord(%s) the record of the last state stays(%d)(%d)(%d)", root,
              dropped, measured, static_cast<int>(leftFiles.size()));
    return FALSE;
}

DWORD CTelvaSession::AllSrcFilesDeleted(SyncPathInfo* pSrcPathInfo, SyncPathInfo* pDestPathInfo,
                                        SyncPathInfo* pViewPathInfo, DWORD* pdwEmptyState, LONG* pStop,
                                        BOOL* pbAnotherFolder) {
    if (pdwEmptyState)
        *pdwEmptyState = 0;
    if (pbAnotherFolder)
        *pbAnotherFolder = FALSE;
    if (!pSrcPathInfo || !pDestPathInfo)
        return ERROR_INVALID_PARAMETER;

    BOOL srcEmpty = FALSE;
    DWORD result = IsFolderEmpty(pSrcPathInfo, pStop, &srcEmpty);
    if (result != 0) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::AllSrcFilesDeleted(%s)(IsFolderEmpty(SrcPath) Failed)(%d)",
                  CString(pSrcPathInfo->szPath), result);
        return result;
    }
    if (srcEmpty)
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::AllSrcFilesDeleted empty local folder(%s)",
                  CString(pSrcPathInfo->szPath));

    // The folder first met at this path is the one synchronised. Another folder found there
    // while the view tree records nothing has nothing to be taken for removed: it becomes the
    // pair's folder at once. For the pair's own folder the view tree is measured as its sides
    // are, without the names the pair never synchronises; for another folder every record
    // counts, since the pass reads the records below such names too and would take that
    // folder's files of them for removed on the NAS.
    const LocalFolderMatch match =
        pSrcPathInfo == &m_MonitoredPathInfo ? MatchLocalFolder() : LocalFolderMatch::Same;
    if (pViewPathInfo) {
        BOOL viewEmpty = FALSE;
        const DWORD viewResult =
            ListFolderEmpty(pViewPathInfo, CString(pViewPathInfo->szPath), pStop, &viewEmpty,
                            match == LocalFolderMatch::Another ? ListingFilter::Records : ListingFilter::Unsynced);
        if (viewResult != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::AllSrcFilesDeleted(%s)(IsFolderEmpty(ViewPath) Failed)(%d)",
                      CString(pViewPathInfo->szPath), viewResult);
        } else {
            m_bIsViewFolderEmpty = viewEmpty;
            if (viewEmpty)
                TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::AllSrcFilesDeleted empty view folder(%s)",
                          CString(pViewPathInfo->szPath));
        }
    }
    const BOOL another = match == LocalFolderMatch::Another && !m_bIsViewFolderEmpty;
    if (match == LocalFolderMatch::NoneKept || (match == LocalFolderMatch::Another && !another))
        KeepLocalFolderIdentity();
    if (another) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::AllSrcFilesDeleted another folder in the local folder's place(%s)",
                  CString(pSrcPathInfo->szPath));
        if (pbAnotherFolder)
            *pbAnotherFolder = TRUE;
    }
    const BOOL srcLost = srcEmpty || another;

    BOOL destEmpty = FALSE;
    result = IsFolderEmpty(pDestPathInfo, pStop, &destEmpty);
    if (result == ERROR_NOT_SUPPORTED) {
        result = 0;
    } else if ((result == 0 && destEmpty) || result == ERROR_FILE_NOT_FOUND ||
               result == ERROR_PATH_NOT_FOUND) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::AllSrcFilesDeleted empty NAS folder(%s)(%d)(%d)",
                  CString(pDestPathInfo->szPath), destEmpty, result);
        // The next polling reads the NAS log from its start.
        DeleteProcessedMaxLogIdxReg();
        destEmpty = TRUE;
        result = 0;
        if (!m_bReadDeletable && !m_bIsLocked && m_pConnection) {
            m_pConnection->CheckSyncingFolderStatus(pStop);
            m_bReadDeletable = m_pConnection->GetReadDeletable(m_strSlaveID, m_strShareFolderPath);
            m_bIsLocked = m_pConnection->GetIsLocked(m_strSlaveID, m_strShareFolderPath);
            if (m_bReadDeletable || m_bIsLocked)
                UpdateStatus(TRUE);
        }
    } else if (result != 0) {
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CTelvaSession::AllSrcFilesDeleted(%s)(IsFolderEmpty(DestPath) Failed)(%d)",
                  CString(pDestPathInfo->szPath), result);
        return result;
    }
    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::AllSrcFilesDeleted(%s)(%s)(bSrcPathEmpty:%d,bDestPathEmpty:%d,m_"
              L"bIsViewFolderEmpty:%d)",
              CString(pSrcPathInfo->szPath), CString(pDestPathInfo->szPath), srcEmpty, destEmpty,
              m_bIsViewFolderEmpty);

    if (srcLost && destEmpty) {
        // Nothing is left on either side: the record of the last synchronised state goes,
        // so that nothing is taken for deleted later. Where another folder stands here, a
        // record that stays is asked about as an emptied NAS folder: gone on with, it would
        // take that folder's files of the recorded names for removed on the NAS.
        BOOL recordGone = m_bIsViewFolderEmpty;
        if (!recordGone && pViewPathInfo && pViewPathInfo->szConnectPath[0])
            recordGone = DropLastStateRecord(pViewPathInfo, nullptr);
        if (!another)
            return 0;
        if (recordGone) {
            KeepLocalFolderIdentity();
            if (pbAnotherFolder)
                *pbAnotherFolder = FALSE;
            return 0;
        }
    }
    if ((srcLost || destEmpty) && !m_bIsViewFolderEmpty && pdwEmptyState)
        *pdwEmptyState = destEmpty ? 1 : 2;
    return 0;
}

BOOL CTelvaSession::CanWriteToNas() const {
    return m_nPrivilege == 2 && !m_bReadDeletable && !m_bIsLocked;
}

BOOL CTelvaSession::CheckEmptyFolder(LONG* pStop, BOOL* pUnasked) {
    if (pUnasked)
        *pUnasked = FALSE;
    const auto unasked = [&] {
        if (pUnasked)
            *pUnasked = TRUE;
        return 0;
    };
    const CString nasPath = m_strShareFolderPath + m_strShareSubPath;
    BOOL pause = FALSE;
    BOOL invalidConnection = FALSE;
    DWORD lastResult = 0;
    int attempts = 0;
    BOOL another = FALSE;
    const auto stopping = [&] {
        return m_bExit || m_bStopPollingThread || FlagSet(pStop) || (m_pMainDlg && m_pMainDlg->IsExiting());
    };

    while (!m_bExit) {
        {
            if (m_bStopPollingThread || attempts >= kEmptyFolderAttempts)
                break;
            m_dwEmptyFolderState = 0;
            int status = 0;
            const BOOL nasUp = NorbValidateConnection(m_DestPathInfo.hConnection, FALSE, FALSE, m_strSlaveID,
                                                      &m_bStopPollingThread, &status, nullptr);
            const BOOL localUp =
                nasUp && NorbValidateConnection(m_MonitoredPathInfo.hConnection, FALSE, FALSE, L"",
                                                &m_bStopPollingThread, &status, nullptr);
            if (!nasUp || !localUp) {
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::CheckEmptyFolder(%s)(Src/Dest connection break)(dwResult=%d)",
                          nasPath, status);
                invalidConnection = TRUE;
                break;
            }
            DWORD state = 0;
            lastResult = AllSrcFilesDeleted(&m_MonitoredPathInfo, &m_DestPathInfo, &m_ViewPathInfo, &state,
                                            &m_bStopPollingThread, &another);
            m_dwEmptyFolderState = state;
            if (lastResult != 0) {
                if (IsUnreachable(lastResult))
                    break;
                TELVA_LOG(TELVA_LOG_INFO,
                          L"CTelvaSession::CheckEmptyFolder(%s)(AllSrcFilesDeleted retry)(dwTempStatus=%d)",
                          nasPath, lastResult);
                ++attempts;
                // A NAS that keeps refusing the listing of the pair's folder is measured again
                // on the growing wait of the looks it leaves unanswered, counted across the
                // passes made again after each failed check: at 200 ms each time, the pair
                // asked it some 34 times a second for as long as it refused. A single failure
                // is measured again as soon as before.
                const DWORD wait =
                    std::max(kEmptyFolderRetryMs, UnansweredWaitMs(++m_unEmptyFolderUnanswered));
                for (DWORD waited = 0; waited < wait && !stopping(); waited += kEmptyFolderWaitTickMs)
                    Sleep(std::min(kEmptyFolderWaitTickMs, wait - waited));
                continue;
            }
            m_unEmptyFolderUnanswered = 0;
        }

        const DWORD state = m_dwEmptyFolderState;
        // An emptied NAS folder the pair cannot write to: nothing can be deleted there.
        if (state == 1 && !CanWriteToNas()) {
            m_dwEmptyFolderState = 0;
            return 1;
        }
        if (m_bNotShowEmptyFolderCheck)
            DeleteShowEmptyFolderSetting();
        bool ask = state == 1;
        if (state == 2 && CanWriteToNas()) {
            DWORD pinState = 0, inSync = 0;
            // Another folder is asked about whatever its placeholder state: it is not the
            // pair's sync root.
            ask = another || !m_bUseSpaceSaving ||
                  (TelvaUtils::GetPlaceholderState(&pinState, &inSync,
                                                   CString(m_MonitoredPathInfo.szConnectPath)) &&
                   inSync == 1);
        }
        if (!ask)
            return 1;

        // Without a way to ask, or a question that did not reach the prompt thread, the pair
        // does not go on: going on would apply the mass deletion nobody agreed to.
        if (!m_hWaitProcessUIEvent || !m_pMainDlg) {
            TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::CheckEmptyFolder(%s)!m_hWaitProcessUIEvent", nasPath);
            return unasked();
        }
        ResetEvent(m_hWaitProcessUIEvent);
        m_dwEmptyFolderAnswer = 0;
        if (!m_pMainDlg->QueueEnginePrompt(3, this)) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::CheckEmptyFolder(%s) the question could not be queued", nasPath);
            return unasked();
        }
        bool answered = false;
        while (!stopping() && m_pMainDlg->IsEnginePromptThreadRunning()) {
            if (WaitForSingleObject(m_hWaitProcessUIEvent, kEmptyFolderWaitRoundMs) == WAIT_OBJECT_0) {
                answered = true;
                break;
            }
        }
        if (!answered) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CTelvaSession::CheckEmptyFolder(%s) no answer(m_bExit=%d)(m_bStopPollingThread=%d)",
                      nasPath, m_bExit.Get(), m_bStopPollingThread.Get());
            // The prompt thread went before it answered: the question waits for one.
            return stopping() ? 0 : unasked();
        }

        const DWORD answer = m_dwEmptyFolderAnswer;
        TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaSession::CheckEmptyFolder(%s) Empty folder result (%d)", nasPath,
                  answer);
        // Woken without an answer: the prompt thread did not ask (the pair could not take the
        // question when its turn came). Nothing is decided; it is asked again later.
        if (answer == 0)
            return stopping() ? 0 : unasked();
        // Either answer settles the folder now at the local folder's path as the pair's.
        if (answer == 0x10000000) {
            // Restore: without the record of the last state both sides count as new, and
            // the next scan copies instead of deleting. The answer is done, and another
            // folder the pair's, only once no item of the record is left: kept with some of
            // it (a drop given up for a close, or failed), the next pass would take what the
            // folder lacks for removed by the user. Until then the question stays open; a
            // kill before the identity is kept leaves another folder with no record, which
            // the next check makes the pair's at once with nothing to remove.
            if (!DropLastStateRecord(&m_ViewPathInfo, pStop))
                return stopping() ? 0 : unasked();
            if (another)
                KeepLocalFolderIdentity();
            if (state == 1 && !CanWriteToNas()) {
                m_bNotShowEmptyFolderCheck = 1;
                UpdateShowEmptyFolderUI(1);
            }
            return 1;
        }
        if (answer == 0x20000000) {
            if (another)
                KeepLocalFolderIdentity();
            return 1;
        }
        if (answer == 0x40000000)
            continue; // measured again; no attempt used
        SetSyncStatus(0);
        if (m_pConnection)
            m_pConnection->UpdateSyncStatus(nullptr);
        UpdateStatus(TRUE);
        pause = TRUE;
        break;
    }

    TELVA_LOG(TELVA_LOG_INFO,
              L"CTelvaSession::CheckEmptyFolder(%s)(AllSrcFilesDeleted failed)(bPause=%d)(m_bExit=%d)"
              L"(m_bStopPollingThread=%d)(bInvalidConnection=%d)(dwTempStatus=%d)",
              nasPath, pause, m_bExit.Get(), m_bStopPollingThread.Get(), invalidConnection, lastResult);
    SetValidSession(invalidConnection ? FALSE : TRUE);
    if (!m_bExit && !m_bStopPollingThread && !invalidConnection && !pause && lastResult == 0)
        return 1;
    return 0;
}
