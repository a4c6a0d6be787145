/*
 * Shows the progress of one copy job while a separate thread counts the files and bytes it will
 * cover. OnInitDialog posts the start message, and OnStartCopy first starts the counting and then
 * the job. Reports from both arrive in OnJobProgress, where m_pCombined joins the copy's progress
 * with the counted totals. The job's end leads to Finish at once or, while the count still runs,
 * after it has ended. Finish posts the result to OnEnd, which destroys the window, and the
 * modeless class then passes the result on and deletes itself. The window can be hidden and shown
 * again meanwhile without disturbing the job.
 */
#include "CopyDlg.h"

#include "ApplicationService.h"
#include "BackJob.h"
#include "BackManager.h"
#include "DpiScale.h"
#include "MainWindowService.h"
#include "NoticeRecord.h"
#include "PopupDialog.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Gdi.h"
#include "Threads.h"
#include "User.h"

#include <memory>

namespace {

constexpr DWORD kCopyJobFlags = 0x209;
// The ordinary job flags with the bit 0x40000 added.
constexpr DWORD kCameraCopyJobFlags = 0x40209;

constexpr UINT kStringCalculating = 185;
constexpr UINT kStringFinish = 186;
constexpr UINT kStringComplete = 187;
constexpr UINT kStringSizeText = 188;
constexpr UINT kStringFileCount = 189;
constexpr UINT kStringCalculatingShort = 191;
constexpr UINT kStringRemaining = 196;
constexpr UINT kStringCopied = 126;

// Null when there is no main window. Callers test for that and then leave out their notices.
HWND MainWindowHandle() {
    IMainWindowService* window = TelvaGetMainWindow();
    return window ? window->GetMainWindowHandle() : nullptr;
}

CBackManager* JobManager() {
    IApplicationService* app = TelvaGetApp();
    return app ? app->GetBackManager() : nullptr;
}

// The array size is taken from the field itself. Longer text is cut to N - 1 characters and always
// closed with a zero: a field of 4 receives "abc" from "abcdef".
template <size_t N> void CopyInto(WCHAR (&field)[N], const CString& text) {
    const int length = std::min<int>(text.GetLength(), static_cast<int>(N) - 1);
    for (int i = 0; i < length; ++i)
        field[i] = text[i];
    field[length] = 0;
}

// The string resource is the format pattern, so the number and types of the arguments must match
// the placeholders in each translation of it.
CString Format(UINT id, auto... args) {
    CString text;
    text.Format(TelvaLoadString(id), args...);
    return text;
}

} // namespace

BEGIN_MESSAGE_MAP(CCopyDlg, CDialog)
ON_MESSAGE(WM_COPY_START, &CCopyDlg::OnStartCopy)
ON_MESSAGE(WM_COPY_START_COUNTING, &CCopyDlg::OnStartCounting)
ON_MESSAGE(WM_CALC_ENDED, &CCopyDlg::OnCountEnded)
ON_MESSAGE(WM_CALC_THREAD_EXIT, &CCopyDlg::OnCountThreadExit)
ON_MESSAGE(WM_JOB_PROGRESS, &CCopyDlg::OnJobProgress)
ON_MESSAGE(WM_CALC_END, &CCopyDlg::OnEnd)
ON_MESSAGE(WM_COPY_SHOW_AGAIN, &CCopyDlg::OnShowAgain)
ON_BN_CLICKED(IDC_COPY_CLOSE, &CCopyDlg::OnCloseButton)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
ON_WM_NCHITTEST()
END_MESSAGE_MAP()

CCopyDlg::CCopyDlg(CWnd* pParent) : CDialog(IDD_COPY_PROGRESS, pParent) {}

CCopyDlg::~CCopyDlg() {
    // A counting thread whose exit notice had not come when the window went: it has been
    // told to stop (or has ended) and is joined here, so it never outlives its records.
    if (m_pCalcThread) {
        // After a timeout the thread object is deliberately not deleted, because the thread still
        // running would go on using it. Normally it is deleted here, since m_bAutoDelete was
        // turned off.
        if (::WaitForSingleObject(m_pCalcThread->m_hThread, 60000) == WAIT_OBJECT_0)
            delete m_pCalcThread;
        else
            TELVA_LOG(TELVA_LOG_ERROR, L"CCopyDlg: the counting thread did not end; it is left");
    }
    delete m_pCombined;
    m_fontText.DeleteObject();
    m_brWhite.DeleteObject();
}

void CCopyDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_COPY_STATUS, m_status);
    DDX_Control(pDX, IDC_COPY_FILE, m_fileName);
    DDX_Control(pDX, IDC_COPY_PICTURE, m_picture);
    DDX_Control(pDX, IDC_COPY_LINE, m_line);
    DDX_Control(pDX, IDC_COPY_BAR, m_bar);
    DDX_Control(pDX, IDC_COPY_ESTIMATE, m_estimate);
    DDX_Control(pDX, IDOK, m_btnHide);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_COPY_CLOSE, m_btnClose);
}

BOOL CCopyDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, IDD_COPY_PROGRESS, TelvaReadScreenDpi());
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    CString title;
    GetDlgItemText(IDC_COPY_TITLE, title);
    SetWindowText(title);

    const int closeSize = TelvaScaled(8);
    const auto icon = [closeSize](UINT resource) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(resource), IMAGE_ICON,
                                               closeSize, closeSize, LR_DEFAULTCOLOR));
    };
    // The TRUE makes the button destroy the icons later, so they need no cleanup here.
    m_btnClose.SetImage(icon(569), TRUE, icon(570));
    m_btnClose.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnClose.m_bTransparent = TRUE;
    // The buttons take their final width here, before LayoutButtons places them from the right
    // edge by that width.
    m_btnHide.SizeToText();
    m_btnCancel.SizeToText();
    m_status.m_clrBack = RGB(255, 255, 255);
    m_fileName.m_clrBack = RGB(255, 255, 255);

    m_fontText.CreateFont(-TelvaScaled(13), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
    for (int id : {IDC_COPY_STATUS_LABEL, IDC_COPY_FILE_LABEL, IDC_COPY_TOTAL_LABEL, IDC_COPY_SIZE,
                   IDC_COPY_COUNT, IDC_COPY_TITLE})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText);
    m_status.SetTextFont(&m_fontText);
    m_fileName.SetTextFont(&m_fontText);
    // Must follow the font calls above, because FitLabel measures the text in the label's current
    // font.
    FitLabel(IDC_COPY_STATUS_LABEL, IDC_COPY_STATUS);
    FitLabel(IDC_COPY_FILE_LABEL, IDC_COPY_FILE);

    // With this range the percentages can be handed to the bar as positions directly.
    m_bar.SetRange(0, 100);
    ::SetWindowTheme(m_bar.m_hWnd, L"", L"");
    m_bar.SetBarColor(RGB(41, 121, 255));
    m_bar.SetBkColor(RGB(227, 230, 232));
    LayoutButtons();
    m_picture.InitGraphics();

    if (CBackManager* manager = JobManager())
        manager->SetOwner(m_pSession, manager->m_hSyncMutex);
    CenterWindow();
    // Posted, so the copy starts only after the initialisation has finished and the message loop
    // runs again.
    PostMessage(WM_COPY_START);
    return TRUE;
}

// Makes a label as wide as its translated text and moves the value beside it, keeping the value's
// width. If a control is missing or the text measures 0, the template's layout stays.
void CCopyDlg::FitLabel(int labelId, int valueId) {
    CWnd* label = GetDlgItem(labelId);
    CWnd* value = GetDlgItem(valueId);
    if (!label || !value)
        return;
    CString text;
    label->GetWindowText(text);
    CClientDC dc(label);
    CFont* old = dc.SelectObject(label->GetFont());
    const int width = dc.GetTextExtent(text).cx;
    dc.SelectObject(old);
    const double dpi = TelvaReadScreenDpi();
    if (width <= 0 || dpi <= 0)
        return;
    CRect labelRect, valueRect;
    label->GetWindowRect(&labelRect);
    ScreenToClient(&labelRect);
    value->GetWindowRect(&valueRect);
    ScreenToClient(&valueRect);
    // At 96 dpi a label at 20 with a text 60 wide ends at 85, and its value starts at 86. At 144
    // dpi the margin of 5 becomes 7.
    labelRect.right = labelRect.left + width + static_cast<int>(5 * dpi / 96);
    label->MoveWindow(&labelRect);
    const int valueWidth = valueRect.Width();
    valueRect.left = labelRect.right + 1;
    valueRect.right = valueRect.left + valueWidth;
    value->MoveWindow(&valueRect);
}

void CCopyDlg::LayoutButtons() {
    CRect client;
    GetClientRect(&client);
    const double s = TelvaGetDpiScale();
    CRect cancel, hide;
    m_btnCancel.GetWindowRect(&cancel);
    m_btnHide.GetWindowRect(&hide);
    // Cancel is placed first because Hide is placed from its left edge. With a scale of 1, a
    // client width of 500 and buttons 80 and 70 wide, Cancel starts at 385 and Hide at 307.
    const int cancelLeft = client.right - static_cast<int>(35 * s) - cancel.Width();
    const int bottom = client.bottom - static_cast<int>(25 * s);
    m_btnCancel.MoveWindow(cancelLeft, bottom - cancel.Height(), cancel.Width(), cancel.Height());
    const int hideLeft = cancelLeft - static_cast<int>(8 * s) - hide.Width();
    m_btnHide.MoveWindow(hideLeft, bottom - hide.Height(), hide.Width(), hide.Height());
    const int close = static_cast<int>(10 * s);
    // Centres the button in the title strip: at a scale of 1 its top is (30 - 10) / 2 = 10. The 28
    // is the same strip height that OnNcHitTest treats as the caption.
    m_btnClose.MoveWindow(client.right - static_cast<int>(12 * s) - close,
                          static_cast<int>(((28 * s + 2) - 10) * 0.5), close, close);
}

// ---------------------------------------------------------------------------------------
// Starting

LRESULT CCopyDlg::OnStartCopy(WPARAM, LPARAM) {
    // Cancelled before the window was made: nothing is counted or copied.
    if (!m_bCountStarted && m_pWindowOwner && m_pWindowOwner->CopyCancelled()) {
        OnCancel();
        return 0;
    }
    m_picture.SetImagePath(L"DEFAULT");
    // Sent rather than posted, so the counting flag and m_pCombined are already set when the next
    // test reads them. If the thread could not be created they stay unset and no job starts.
    if (!m_bCountStarted)
        SendMessage(WM_COPY_START_COUNTING);
    if (m_bCountStarted && m_pCombined) {
        m_status.SetText(TelvaLoadString(kStringCalculating));
        // m_pCopyJob stands for the running job: OnCancel tests it, and the job's end report
        // clears it. The job gets this window's handle, and its reports are handled in
        // OnJobProgress.
        if (CBackManager* manager = JobManager())
            manager->StartBackupJob(&m_pCopyJob, m_pJobContext, m_hWnd, m_pSource, nullptr, m_pTarget,
                                    m_bCameraFlag ? kCameraCopyJobFlags : kCopyJobFlags, 0, 0, CString(),
                                    m_pfnProgress);
    }
    // Gives OnShowAgain a position to return to. Hiding the window saves it afresh.
    GetWindowRect(&m_rcSaved);
    return 0;
}

LRESULT CCopyDlg::OnStartCounting(WPARAM, LPARAM) {
    // Created suspended, so all its fields are in place before it runs its first instruction.
    auto* thread = static_cast<CalcThread*>(
        AfxBeginThread(RUNTIME_CLASS(CalcThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
    if (!thread)
        return 0;
    // This dialog owns the thread object. With automatic deletion it would vanish at the thread's
    // exit and leave m_pCalcThread pointing at freed memory.
    thread->m_bAutoDelete = FALSE;
    thread->m_pJobContext = m_pJobContext;
    thread->m_pSource = m_pSource;
    thread->m_pTarget = m_pTarget;
    thread->m_pfnProgress = m_pfnProgress;
    thread->m_hOwner = m_hWnd;
    thread->m_pCountResult = &m_CountResult;
    if (HWND main = MainWindowHandle())
        ::SetForegroundWindow(main);
    m_pCalcThread = thread;
    thread->ResumeThread();
    // Used as a flag: it is non-null from here until OnCountEnded clears it, even though the
    // thread object may live a little longer.
    m_ppCountRunning = &m_pCalcThread;
    m_bCountStarted = TRUE;
    delete m_pCombined;
    m_status.SetText(TelvaLoadString(kStringCalculating));
    m_pCombined = new CopyCombinedProgress;
    // The total is not known yet, so the bar only shows activity. The style has to be set before
    // the animation starts, and OnCountEnded undoes the two steps in reverse.
    m_bar.ModifyStyle(0, PBS_MARQUEE);
    m_bar.SetMarquee(TRUE, 30);
    m_bMarquee = TRUE;
    return 0;
}

LRESULT CCopyDlg::OnCountEnded(WPARAM wParam, LPARAM) {
    m_bCountDone = TRUE;
    m_ppCountRunning = nullptr;
    if (m_pCombined) {
        if (m_bMarquee) {
            m_bar.SetMarquee(FALSE, 0);
            m_bar.ModifyStyle(PBS_MARQUEE, 0);
            m_bMarquee = FALSE;
        }
        // A copy that finished first waited for the counted totals.
        if (m_bFinishPending) {
            // Cleared before the call so the waiting finish runs only once. m_bCountDone is
            // already set, and the counted totals are used for the final text.
            m_bFinishPending = FALSE;
            Finish(m_FinishRecord);
        }
    } else if (wParam == 1) {
        PostMessage(WM_COPY_START);
    } else {
        OnCancel();
    }
    return 0;
}

LRESULT CCopyDlg::OnCountThreadExit(WPARAM wParam, LPARAM) {
    if (!m_pCalcThread)
        return 0;
    // The thread may still be in its last steps when its notice arrives, so its end is awaited
    // before the object is deleted. The window does not respond during this wait.
    if (::WaitForSingleObject(m_pCalcThread->m_hThread, INFINITE) != WAIT_OBJECT_0)
        ::TerminateThread(m_pCalcThread->m_hThread, static_cast<DWORD>(wParam));
    delete m_pCalcThread; // closes the thread's handle
    m_pCalcThread = nullptr;
    return 0;
}

// The pointer is read atomically because the counting thread is the one that sets it. The answer
// is also false while that thread exists but has no window yet.
BOOL CCopyDlg::CountingWindowRuns() const {
    return m_pCalcThread && m_pCalcThread->m_pWindow.load() != nullptr;
}

// ---------------------------------------------------------------------------------------
// Reports

void CCopyDlg::SizeText(LONGLONG bytes, CString& number, CString& unit) {
    TelvaUtils::FormatSizeNumber(number, unit, bytes, TRUE);
}

// An empty total counts as complete, which also avoids a division by zero. 150 of 200 gives 75,
// 199 of 200 is cut to 99, and more than the total is held at 100.
int CCopyDlg::Percent(LONGLONG done, LONGLONG total) {
    if (total <= 0)
        return 100;
    const LONGLONG percent = done * 100 / total;
    return static_cast<int>(percent > 100 ? 100 : percent < 0 ? 0 : percent);
}

void CCopyDlg::ShowFileCount(DWORD done, DWORD total) {
    SetDlgItemText(IDC_COPY_COUNT, Format(kStringFileCount, done, total));
}

void CCopyDlg::ShowSizeText(LONGLONG done, LONGLONG total, const CString& percentText) {
    CString doneNumber, doneUnit, totalNumber, totalUnit;
    SizeText(done, doneNumber, doneUnit);
    SizeText(total, totalNumber, totalUnit);
    SetDlgItemText(IDC_COPY_SIZE,
                   Format(kStringSizeText, doneNumber, doneUnit, totalNumber, totalUnit, percentText));
}

void CCopyDlg::ShowProgress(const BackJobProgressRecord& record) {
    LONGLONG done = record.llBytesDone, total = record.llTotalBytes;
    if (m_pCombined) {
        m_pCombined->dwFilesDone = record.dwFilesDone;
        // Skipped files are not in the job's own byte count, so they are added. With 30 MB skipped
        // and 20 MB copied of 200 MB, the display shows 25 percent.
        m_pCombined->llBytesDone = m_llSkippedBytes + record.llBytesDone;
        done = m_pCombined->llBytesDone;
        total = m_pCombined->llByteTotal;
    }
    const int percent = Percent(done, total);
    CString percentText;
    // While counting goes on the total is not final and a percentage would jump about, so a text
    // stands in for it and the bar keeps its animation.
    if (m_pCombined && !m_bCountDone) {
        percentText = TelvaLoadString(kStringCalculatingShort);
    } else {
        percentText.Format(L"%d %% %s", percent, TelvaLoadString(kStringComplete));
        m_bar.SetPos(percent);
    }
    ShowSizeText(done, total, percentText);
    // The estimate is fed the kilobytes copied since the last report.
    const LONGLONG copied = done > m_llLastBytesDone ? done - m_llLastBytesDone : 0;
    // If a report is lower than the one before, the estimate is fed 0 instead of a negative
    // amount, and the lower value becomes the new base.
    m_llLastBytesDone = done;
    m_estimate.UpdateEstimate(static_cast<double>(copied) / 1024.0);
    // Comes after the estimate's update because it reads the text that update may have produced.
    PostRemainingTimeNotice();
}

// Only a target of scheme 0 yields a path. For others the notices carry an empty one.
CString CCopyDlg::TargetPath() const {
    return m_pTarget && m_pTarget->nScheme == 0 ? CString(m_pTarget->szPath) : CString();
}

void CCopyDlg::PostRemainingTimeNotice() {
    // The notice is sent once per pending flag. Until the estimate has a text, the flag stays set
    // and the next report tries again.
    if (!m_bNoticePending || m_estimate.m_strShown.IsEmpty() || !m_pTarget)
        return;
    const HWND main = MainWindowHandle();
    if (!main)
        return;
    auto record = std::make_unique<NoticeRecord>();
    CopyInto(record->szTitle, m_strProgressTitle);
    CopyInto(record->szText, Format(kStringRemaining, m_estimate.m_strShown));
    CopyInto(record->szPath, TargetPath());
    // The receiver takes over the record only if the message was queued. Otherwise the unique_ptr
    // still owns it and frees it.
    if (::PostMessageW(main, WM_COPY_NOTIFICATION, 0, reinterpret_cast<LPARAM>(record.get())))
        record.release();
    m_bNoticePending = FALSE;
}

LRESULT CCopyDlg::OnJobProgress(WPARAM wParam, LPARAM lParam) {
    // Without these controls there is nothing to update, and the caller gets an error code
    // instead.
    if (!GetDlgItem(IDC_COPY_COUNT) || !GetDlgItem(IDC_COPY_SIZE) || !GetDlgItem(IDC_COPY_BAR) ||
        !GetDlgItem(IDCANCEL))
        return ERROR_INVALID_WINDOW_HANDLE;
    auto* record = reinterpret_cast<BackJobProgressRecord*>(lParam);
    if (!record)
        return 0;
    const UINT code = static_cast<UINT>(wParam);
    if (code > NORB_COUNT_TOTALS)
        return 0;
    if (CountingWindowRuns()) {
        if (m_pCombined) {
            if (code == 112 || code == 113 || code == 114 || code == NORB_COUNT_FILE_ENTER)
                return 0;
            // A forwarded end must not reach the job end case below, which would clear m_pCopyJob
            // and finish a copy that may still be running.
            if (code == NORB_JOB_END && record->nForwarded)
                return 0;
        } else if (code < NORB_COUNT_DIR_ENTER) {
            return 0;
        }
    }
    // With combined progress, skipped files count as dealt with: 7 copied and 3 skipped of 20
    // counted show as 10 of 20.
    const auto fileCount = [&] {
        if (m_pCombined)
            ShowFileCount(m_pCombined->dwFilesDone + m_dwSkippedFiles, m_pCombined->dwFileTotal);
        else
            ShowFileCount(record->dwFilesDone, record->dwFileCount);
    };
    switch (code) {
    case NORB_JOB_START:
        // Gives the main window this dialog's address. Finish sends 0 in its place, so the address
        // is withdrawn before the window goes.
        if (HWND main = MainWindowHandle())
            ::PostMessageW(main, WM_COPY_ACTIVE_WINDOW, 1, reinterpret_cast<LPARAM>(this));
        break;
    case NORB_IMPORT_COPY_BEGIN:
        m_status.SetText(m_strStatusText);
        // The clock restarts when copying really begins, so the time spent before it does not
        // distort the estimate.
        m_estimate.m_llStartTime = CEstimateTimeStatic::NowSeconds();
        m_estimate.m_dDone = 0;
        break;
    case 17:
        m_estimate.Reset();
        break;
    case NORB_COPY_DIR_DONE:
        // An abort sets m_bStop, which Finish later turns into the stopped result unless the user
        // cancelled.
        if (record->dwStatus != 0 && record->nResult == NORB_PROGRESS_ABORT)
            m_bStop = TRUE;
        break;
    case NORB_COPY_FILE_ENTER: {
        if (m_pCombined) {
            m_pCombined->nLastResult = record->nResult;
            if (record->nResult == NORB_PROGRESS_SKIP) {
                // The size and number kept here are added to the job's figures wherever progress
                // is shown.
                m_llSkippedBytes += record->llCurrentFileSize;
                ++m_dwSkippedFiles;
            }
        }
        // Only the part after the last backslash is shown, so "D:\photos\a.jpg" gives "a.jpg". A
        // path without one clears the field.
        const int slash = record->strCurrentPath.ReverseFind(L'\\');
        m_fileName.SetText(slash >= 0 ? record->strCurrentPath.Mid(slash + 1) : CString());
        if (m_bShowPreview)
            m_picture.SetImagePath(record->strCurrentPath);
        fileCount();
        break;
    }
    case NORB_COUNT_FILE_ENTER:
        fileCount();
        break;
    case NORB_COPY_FILE_PROGRESS:
        ShowProgress(*record);
        break;
    case NORB_COPY_FILE_COMPLETE:
        // An identical file also arrives with a non-zero status but is no failure. The failures
        // are subtracted in Finish.
        if (record->dwStatus != 0 && record->dwStatus != NORB_STATUS_IDENTICAL_FILE)
            ++m_dwFailedFiles;
        if (m_pCombined) {
            // Updated before fileCount, which reads this record. Otherwise the number of files
            // would lag one report behind.
            m_pCombined->dwFilesDone = record->dwFilesDone;
            m_pCombined->llBytesDone = m_llSkippedBytes + record->llBytesDone;
        }
        if (record->nResult == NORB_PROGRESS_ABORT)
            m_bStop = TRUE;
        fileCount();
        ShowProgress(*record);
        break;
    case NORB_COUNT_TOTALS: {
        // Once counting has been started, totals are accepted only while its window exists, so a
        // later totals report leaves the counted figures as they are.
        if (m_bCountStarted && CountingWindowRuns()) {
            m_CountResult = {record->dwFolderCount, record->dwFileCount, record->llTotalBytes};
            if (m_pCombined) {
                m_pCombined->dwFileTotal = record->dwFileCount;
                m_pCombined->llByteTotal = record->llTotalBytes;
                ShowSizeText(m_pCombined->llBytesDone, m_pCombined->llByteTotal,
                             TelvaLoadString(kStringCalculatingShort));
            }
        }
        if (!m_bCountStarted)
            m_CountResult = {record->dwFolderCount, record->dwFileCount, record->llTotalBytes};
        fileCount();
        const LONGLONG total = m_pCombined ? m_pCombined->llByteTotal : record->llTotalBytes;
        const LONGLONG done = m_pCombined ? m_pCombined->llBytesDone : record->llBytesDone;
        // In kilobytes, the same unit that UpdateEstimate is given. It is 0 when nothing remains
        // to be copied.
        m_estimate.m_dTotal = total > done ? static_cast<double>(total) / 1024.0 : 0;
        break;
    }
    case NORB_JOB_END:
        // From here on OnCancel no longer regards the job as running and will not use the pointer.
        m_pCopyJob = nullptr;
        if (m_pCombined && m_bStop && CountingWindowRuns() && !m_bCountDone)
            StopCounting();
        // The counted totals are waited for without holding the engine: the finish
        // completes when counting has ended.
        if (m_ppCountRunning && !m_bCountDone) {
            // Kept as a copy, because Finish runs from a later message and the record behind
            // lParam belongs to the sender.
            m_FinishRecord = *record;
            m_bFinishPending = TRUE;
        } else {
            Finish(*record);
        }
        break;
    default:
        break;
    }
    return 0;
}

// Only asks: the messages are queued and the method returns at once. The thread object stays until
// its exit notice or the destructor, so callers must not assume that counting has ended.
void CCopyDlg::StopCounting() {
    if (!m_pCalcThread)
        return;
    ::PostThreadMessageW(m_pCalcThread->m_nThreadID, WM_CALC_SET_LISTENER, 0, 0);
    ::PostThreadMessageW(m_pCalcThread->m_nThreadID, WM_CALC_CANCEL, 0, 0);
}

void CCopyDlg::Finish(const BackJobProgressRecord& record) {
    // Lets OnCancel tell a finished copy from one that never started, because the Cancel button is
    // relabelled below and still leads there.
    m_bFinished = TRUE;
    const LONGLONG total = m_pCombined ? m_pCombined->llByteTotal : record.llTotalBytes;
    m_btnCancel.SetWindowText(TelvaLoadString(kStringFinish));
    const LONGLONG done = m_llSkippedBytes + record.llBytesDone;
    CString percentText;
    percentText.Format(L"%d %% %s", Percent(done, total), TelvaLoadString(kStringComplete));
    ShowSizeText(done, total, percentText);
    m_bar.SetPos(100);
    ShowFileCount(record.dwFilesDone + m_dwSkippedFiles,
                  m_pCombined ? m_pCombined->dwFileTotal : record.dwFileCount);
    const DWORD copied = record.dwFilesDone;
    // What the count holds beyond the copies is taken for identical files, except the files
    // that failed: a notice that called those identical would tell the user they are there.
    const DWORD accounted = copied + m_dwFailedFiles;
    // With 100 files counted, 60 copied and 5 failed, 35 are reported as skipped. The comparison
    // comes first because the values are unsigned and a negative difference would wrap to a huge
    // number.
    const DWORD skipped = m_CountResult.dwFiles > accounted ? m_CountResult.dwFiles - accounted : 0;
    if (HWND main = MainWindowHandle()) {
        // If nothing was copied, the other title is used. An empty title suppresses the notice
        // altogether.
        const CString title = copied > 0 ? m_strCompletionTitle : m_strNothingNewTitle;
        if (m_pTarget && m_bNotify && !title.IsEmpty()) {
            auto notice = std::make_unique<NoticeRecord>();
            CopyInto(notice->szTitle, title);
            CopyInto(notice->szText, Format(kStringCopied, copied, skipped));
            CopyInto(notice->szPath, TargetPath());
            // The flag is 1 only if something was copied and the target has a path to put in the
            // notice.
            const WPARAM open = copied > 0 && m_pTarget->nScheme == 0 ? 1 : 0;
            if (::PostMessageW(main, WM_COPY_NOTIFICATION, open, reinterpret_cast<LPARAM>(notice.get())))
                notice.release();
        }
        ::PostMessageW(main, WM_COPY_ACTIVE_WINDOW, 0, 0);
    }
    // Cancelling takes precedence over stopping. The message is posted because Finish can run
    // inside OnJobProgress, and destroying the window there could delete the object while its
    // handler is still running.
    PostMessage(WM_CALC_END, m_bCancelled ? COPY_RESULT_CANCELLED
                             : m_bStop    ? COPY_RESULT_STOPPED
                                          : COPY_RESULT_FINISHED);
}

// ---------------------------------------------------------------------------------------
// Hiding, cancelling, ending

void CCopyDlg::OnOK() {
    // Hides the window without calling the base method, which would end the dialog, and the copy
    // carries on. The position is saved before the move off screen so OnShowAgain can restore it.
    GetWindowRect(&m_rcSaved);
    SetWindowPos(nullptr, -1000, -1000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
}

void CCopyDlg::OnCloseButton() {
    OnOK();
}

LRESULT CCopyDlg::OnShowAgain(WPARAM, LPARAM) {
    // A visible window only takes the focus, since m_rcSaved may hold a position from before the
    // user moved it.
    if (IsWindowVisible()) {
        SetFocus();
        return 0;
    }
    SetWindowPos(nullptr, m_rcSaved.left, m_rcSaved.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    Invalidate();
    UpdateWindow();
    return 0;
}

void CCopyDlg::OnCancel() {
    const BOOL counting = m_ppCountRunning != nullptr;
    if (!m_pCopyJob && !counting) {
        // Nothing runs: a copy that never started ends as cancelled, a finished one keeps
        // its result (Finish is this button too).
        if (!m_bFinished)
            m_nResult = COPY_RESULT_CANCELLED;
        // The modeless class deletes itself while its window is destroyed, so no member may be
        // touched after this call.
        DestroyWindow();
        return;
    }
    m_bCancelled = TRUE;
    m_nResult = COPY_RESULT_CANCELLED;
    if (m_pCopyJob) {
        if (counting && !m_bCountDone)
            StopCounting();
        if (CBackManager* manager = JobManager()) {
            // The lock keeps the map steady while the job is looked up. The pointer is used only
            // if the job is still listed, as one that has left the map may no longer exist.
            CBackManager::MapLock lock(*manager);
            if (manager->m_FileJobMap.count(m_pCopyJob))
                m_pCopyJob->CancelEngineJob();
        }
        // The job's finish ends the window with 2.
        return;
    }
    StopCounting();
    // A copy that finished and waits for the totals finishes now, as cancelled.
    if (m_bFinishPending) {
        m_bFinishPending = FALSE;
        // Finish posts the cancelled result, so the window is destroyed by OnEnd and not here.
        Finish(m_FinishRecord);
        return;
    }
    DestroyWindow();
}

LRESULT CCopyDlg::OnEnd(WPARAM wParam, LPARAM) {
    // Stored before the window is destroyed, because PostNcDestroy sends this member on. The
    // return value uses only wParam, as the object may be gone by then.
    m_nResult = static_cast<int>(wParam);
    DestroyWindow();
    return static_cast<LRESULT>(wParam);
}

void CCopyModelessDlg::PostNcDestroy() {
    // The owner is told first, so it can drop its pointer before the object goes. Then the job's
    // thread gets the result, and the deletion comes last, which means this dialog must be created
    // with new.
    if (m_pWindowOwner)
        m_pWindowOwner->CopyWindowGone(this);
    if (m_pJobContext)
        ::PostThreadMessageW(m_pJobContext->m_nThreadID, WM_COPY_WINDOW_CLOSED, 0,
                             static_cast<LPARAM>(m_nResult));
    delete this;
}

// ---------------------------------------------------------------------------------------
// Colours and the frame

HBRUSH CCopyDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_COPY_TITLE) {
        pDC->SetTextColor(RGB(51, 51, 51));
        pDC->SetBkMode(TRANSPARENT);
        // The null brush leaves the painted title strip visible behind the text.
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    if (nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetTextColor(id == IDC_COPY_STATUS_LABEL || id == IDC_COPY_FILE_LABEL ? RGB(119, 119, 119)
                                                                                   : RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
    }
    return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
}

BOOL CCopyDlg::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    TelvaPaintPopupFrame(pDC, client);
    // Tells Windows that the background is done, so it is not erased again over the frame.
    return TRUE;
}

LRESULT CCopyDlg::OnNcHitTest(CPoint point) {
    // The point arrives in screen coordinates and is converted in a copy, since the base method
    // needs the original. The top strip answers as a caption, so the window can be dragged by it,
    // while child buttons there get their own hit tests.
    CPoint local = point;
    ScreenToClient(&local);
    if (local.y >= 0 && local.y < TelvaScaled(28) + 1)
        return HTCAPTION;
    return CDialog::OnNcHitTest(point);
}
