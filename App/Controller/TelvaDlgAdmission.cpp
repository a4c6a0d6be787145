// Transfer admission: every pair of every connection shares one budget of transfers and
// one of scans. A session asks before it hands an upload or a download to a dispatch slot
// and takes a scan slot before it scans; the controller adds up what all sessions have
// admitted and running and compares it with the limits in force. The list of transfers in
// progress, which the tray pop-up shows, also serves to pick a large transfer to give way.
#include "TelvaDlg.h"

#include "BackJob.h"
#include "DialogLock.h"
#include "TelvaDebugLog.h"
#include "TelvaScanFileLogTable.h"
#include "TelvaSyncFileLogTable.h"

#include "Sync.h"
#include "Win32.h"

#include <algorithm>

namespace {

// Only a transfer larger than this gives way to another.
constexpr LONGLONG kPreemptMinSize = 104857600; // 100 MiB
constexpr int kAdmissionPasses = 3;
constexpr DWORD kPreemptPauseMs = 200;

// Clears a busy flag when the scope ends.
struct BusyFlag {
    std::atomic<BOOL>& flag;
    ~BusyFlag() { flag = FALSE; }
};

} // namespace

// ---------------------------------------------------------------------------------------
// Walking the connections

CTelvaDlg::ConnectionWalk::ConnectionWalk(CTelvaDlg& owner) : m_owner(owner) {
    // Registered before the look at the end of the walks and before the copy: the shut-down
    // either waits for this walk or this walk sees that the connections go, and then lists
    // none; a removal either waits for it or it no longer finds the removed connection.
    {
        std::lock_guard guard(owner.m_WalkLock);
        m_ticket = owner.m_nNextWalk++;
        owner.m_OpenWalks.insert(m_ticket);
    }
    if (owner.m_bConnectionWalksEnded)
        return;
    DialogLock lock(owner.m_hDialogMutex, owner.m_bExiting);
    for (int i = 0; i < owner.m_ConnectionArray.GetCount(); ++i)
        if (IConnectionService* connection = owner.m_ConnectionArray.GetAt(i))
            m_connections.push_back(connection);
}

CTelvaDlg::ConnectionWalk::~ConnectionWalk() {
    std::lock_guard guard(m_owner.m_WalkLock);
    m_owner.m_OpenWalks.erase(m_ticket);
}

void CTelvaDlg::EndConnectionWalks() {
    m_bConnectionWalksEnded = true;
    WaitForConnectionWalks();
}

void CTelvaDlg::WaitForConnectionWalks() {
    // Only the walks begun so far: one thread's walks may follow each other without a gap
    // (the peer search's jobs), and other threads' walks may overlap for as long.
    ULONGLONG until = 0;
    {
        std::lock_guard guard(m_WalkLock);
        until = m_nNextWalk;
    }
    const auto earlierRunning = [&] {
        std::lock_guard guard(m_WalkLock);
        return !m_OpenWalks.empty() && *m_OpenWalks.begin() < until;
    };
    while (earlierRunning()) {
        MSG msg;
        while (earlierRunning() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(1);
    }
}

void CTelvaDlg::ForEachListedSession(const std::function<void(ISessionService*)>& visit) {
    // The connection mutexes are taken with the dialog mutex released: a connection's
    // threads take the dialog mutex while they hold their own.
    ConnectionWalk walk(*this);
    for (IConnectionService* connection : walk.Connections())
        connection->ForEachSession(visit);
}

// ---------------------------------------------------------------------------------------
// Slot pools

void CTelvaDlg::CreateSlotPools() {
    m_ActionSlots.Clear();
    m_ScanSlots.Clear();
    m_ActionSlots.Fill(m_Globals.dwUploadingThreadNum + m_Globals.dwDownloadingThreadNum, [] {
        auto* context = new CActionContext;
        context->Reset();
        return static_cast<CObject*>(context);
    });
    m_ScanSlots.Fill(m_Globals.dwScanningThreadNum,
                     [] { return static_cast<CObject*>(new CScanPathContext); });
}

CFileAction* CTelvaDlg::AcquireScanSlot() {
    if (m_bScanSlotBusy.exchange(TRUE))
        return nullptr;
    BusyFlag busy{m_bScanSlotBusy};
    if (m_bExiting)
        return nullptr;
    UINT scanning = 0;
    ForEachListedSession([&](ISessionService* session) {
        scanning += session->GetScanningJobs() + session->GetWatchDogScanningJobs();
    });
    if (scanning >= m_Globals.dwScanningThreadNum)
        return nullptr;
    CFileAction* slot = nullptr;
    {
        DialogLock lock(m_hDialogMutex, m_bExiting);
        slot = m_ScanSlots.TakeFree();
        if (slot) {
            slot->Clear();
            if (auto* context = dynamic_cast<CScanPathContext*>(slot->pContext))
                context->Reset();
        }
    }
    if (slot && !slot->pContext) {
        ReleaseScanSlot(slot);
        return nullptr;
    }
    return slot;
}

BOOL CTelvaDlg::ReleaseScanSlot(CFileAction* slot) {
    DialogLock lock(m_hDialogMutex, m_bExiting);
    return m_ScanSlots.Release(slot) ? TRUE : FALSE;
}

void CTelvaDlg::ReleaseActionSlot(CFileAction* slot) {
    DialogLock lock(m_hDialogMutex, m_bExiting);
    m_ActionSlots.Release(slot);
}

// ---------------------------------------------------------------------------------------
// Admission

SessionJobCounters CTelvaDlg::SumJobCounters() {
    SessionJobCounters sum;
    ForEachListedSession([&](ISessionService* session) {
        const SessionJobCounters c = session->GetJobCounters();
        sum.unChecked += c.unChecked;
        sum.unCheckedUpload += c.unCheckedUpload;
        sum.unCheckedDownload += c.unCheckedDownload;
        sum.unCheckedDownloadFolderFirst += c.unCheckedDownloadFolderFirst;
        sum.unRunning += c.unRunning;
        sum.unRunningUpload += c.unRunningUpload;
        sum.unRunningDownload += c.unRunningDownload;
    });
    return sum;
}

bool CTelvaDlg::PreemptLargeTransfer(int32_t kind) {
    DialogLock lock(m_hDialogMutex, m_bExiting);
    for (auto& [job, item] : m_arrInProgressItems) {
        if (!job || item.nKind != kind || item.llSize <= kPreemptMinSize)
            continue;
        // A job whose engine job is already gone has made its room; one the engine will
        // not cancel keeps running, and the next one is tried.
        if (job->CancelEngineJob())
            return true;
    }
    return false;
}

BOOL CTelvaDlg::PreStartAction(ISessionService* session, int, int direction, BOOL folderFirst,
                               BOOL allowPreempt) {
    if (m_bAdmissionBusy.exchange(TRUE))
        return FALSE;
    BusyFlag busy{m_bAdmissionBusy};
    if (m_bExiting)
        return FALSE;
    const UINT uploadLimit = m_Globals.dwUploadingThreadNum;
    const UINT downloadLimit = m_Globals.dwDownloadingThreadNum;
    const UINT folderLimit = m_Globals.dwDownloadingFolderThreadNum;
    const UINT totalLimit = uploadLimit + downloadLimit;
    for (int pass = 0; pass < kAdmissionPasses; ++pass) {
        const SessionJobCounters n = SumJobCounters();
        const UINT busyTotal = n.unChecked + n.unRunning;
        const bool totalOk = n.unCheckedDownloadFolderFirst == 0 ? busyTotal < totalLimit
                                                                 : busyTotal < totalLimit + folderLimit;
        bool directionOk = false;
        bool full = false; // the direction's running count is exactly at its limit
        if (direction == 1) {
            directionOk = n.unCheckedUpload + n.unRunningUpload < uploadLimit;
            full = n.unRunningUpload == uploadLimit;
        } else if (direction == 2) {
            directionOk = folderFirst ? n.unCheckedDownloadFolderFirst < folderLimit
                                      : n.unCheckedDownload + n.unRunningDownload < downloadLimit;
            full = n.unRunningDownload == downloadLimit;
        }
        if (totalOk && directionOk) {
            if (session)
                session->AddCheckedJob(direction, folderFirst);
            return TRUE;
        }
        const bool preempted =
            allowPreempt && full &&
            PreemptLargeTransfer(direction == 2 ? TRANSFER_ITEM_DOWNLOAD : TRANSFER_ITEM_UPLOAD);
        if (!preempted) {
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CTelvaDlg::PreStartAction Total(%d/%d),Upload(%d/%d),Download(%d/%d),(bRet=%d)",
                      n.unChecked, n.unRunning, n.unCheckedUpload, n.unRunningUpload, n.unCheckedDownload,
                      n.unRunningDownload, 0);
            return FALSE;
        }
        Sleep(kPreemptPauseMs);
    }
    return FALSE;
}

// ---------------------------------------------------------------------------------------
// The transfers in progress

void CTelvaDlg::PostToTrayPopup(WPARAM wParam, LPARAM lParam) {
    if (m_hTrayPopupWnd && ::IsWindow(m_hTrayPopupWnd))
        ::PostMessageW(m_hTrayPopupWnd, WM_TELVA_TRAY_TRANSFERS, wParam, lParam);
}

BOOL CTelvaDlg::IsTransferListed(CBackJob* job) {
    if (!job)
        return FALSE;
    DialogLock lock(m_hDialogMutex, m_bExiting);
    return std::any_of(m_arrInProgressItems.begin(), m_arrInProgressItems.end(),
                       [&](const auto& entry) { return entry.first == job; });
}

void CTelvaDlg::PostTransferProgress(CBackJob* job, const TransferItem* item, BOOL wholeList) {
    if (!job || !item) {
        if (wholeList)
            PostToTrayPopup(0, 0);
        return;
    }
    DialogLock lock(m_hDialogMutex, m_bExiting);
    auto listed = std::find_if(m_arrInProgressItems.begin(), m_arrInProgressItems.end(),
                               [&](const auto& entry) { return entry.first == job; });
    if (listed == m_arrInProgressItems.end()) {
        m_arrInProgressItems.emplace_back(job, *item);
    } else {
        listed->second.strTimeText = item->strTimeText;
        listed->second.strSpeedText = item->strSpeedText;
        listed->second.dProgress = item->dProgress;
        listed->second.llRemaining = item->llRemaining;
    }
    PostToTrayPopup(0, wholeList ? 0 : reinterpret_cast<LPARAM>(job));
}

void CTelvaDlg::PostTransferFinished(CBackJob* job) {
    if (!job)
        return;
    DialogLock lock(m_hDialogMutex, m_bExiting);
    auto listed = std::find_if(m_arrInProgressItems.begin(), m_arrInProgressItems.end(),
                               [&](const auto& entry) { return entry.first == job; });
    if (listed == m_arrInProgressItems.end())
        return;
    m_arrInProgressItems.erase(listed);
    PostToTrayPopup(0, 0);
}

std::vector<std::pair<CBackJob*, TransferItem>> CTelvaDlg::GetTransferItems() {
    DialogLock lock(m_hDialogMutex, m_bExiting);
    return m_arrInProgressItems;
}
