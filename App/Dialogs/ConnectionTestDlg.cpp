/*
 * Tests a NAS connection in two stages, with the slow work on a worker thread. OnInitDialog posts
 * a message to OnInitContinue, which checks the network and starts CheckNASStatus; OnCheckDone
 * shows that verdict and enables Start, which runs SpeedTest, a copy of a temporary file to the
 * NAS and back. The workers touch no controls: they store results in shared members and post
 * messages, and the window's handlers do the drawing. One worker exists at a time, and m_bStop
 * with m_hStopEvent asks it to end early.
 */
#include "ConnectionTestDlg.h"

#include "ConnectionTestResource.h"
#include "DpiScale.h"
#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "DataExchange.h"
#include "Norb.h"

#include <ctime>
#include <random>

using namespace telvaprompt;

namespace {

const COLORREF kCaption = RGB(51, 51, 51);
const COLORREF kHeading = RGB(47, 47, 47);
const COLORREF kText = RGB(119, 119, 119);
const COLORREF kPassed = RGB(1, 185, 34);
const COLORREF kFailed = RGB(255, 0, 0);
const WCHAR kNoSpeed[] = L"- KB/s";

// The worker's waits for the connection's own threads.
constexpr DWORD kPollMs = 500;
// How long the dialog's end waits for its worker before ending it.
constexpr DWORD kWorkerEndMs = 3000;

// Raw ticks; OnCopyProgress divides a difference of two of them by the counter's frequency to get
// seconds.
LONGLONG PerformanceCounter() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// An engine file, closed when it goes.
struct EngineFile {
    // Copying is ruled out because two owners of one handle would both close it.
    HANDLE h = nullptr;
    EngineFile() = default;
    EngineFile(const EngineFile&) = delete;
    EngineFile& operator=(const EngineFile&) = delete;
    ~EngineFile() { NorbCloseFile(&h); }
};

} // namespace

BEGIN_MESSAGE_MAP(CConnectionTestDlg, CTelvaPopupDlg)
ON_MESSAGE(WM_TELVA_CONNTEST_CONTINUE, &CConnectionTestDlg::OnInitContinue)
ON_MESSAGE(WM_TELVA_CONNTEST_CHECK_DONE, &CConnectionTestDlg::OnCheckDone)
ON_MESSAGE(WM_TELVA_CONNTEST_SPEED_DONE, &CConnectionTestDlg::OnSpeedTestDone)
ON_MESSAGE(WM_TELVA_CONNTEST_SHOW_SPEED, &CConnectionTestDlg::ShowSpeed)
ON_MESSAGE(WM_TELVA_CONNTEST_PROGRESS, &CConnectionTestDlg::OnCopyProgress)
ON_BN_CLICKED(IDC_CONNTEST_START, &CConnectionTestDlg::OnStartSpeedTest)
ON_BN_CLICKED(IDC_CONNTEST_CLOSE, &CConnectionTestDlg::OnCloseButton)
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

void CConnectionTestDlg::CopyContext::Reset(LONGLONG total, int direction) {
    // bPosted is left alone on purpose of the queue: a progress message may still be waiting, and
    // its handler clears the flag. A dLastShown of 0 makes the first figures of the new copy
    // appear without delay.
    nDirection = direction;
    llTotal = total;
    llDone = 0;
    llStart = 0;
    dLastShown = 0;
}

CConnectionTestDlg::CConnectionTestDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_CONNECTION_TEST, pParent) {
    // The progress callback is static and gets nothing but its context, so each context carries
    // the way back to the dialog.
    m_copy[0].pDialog = m_copy[1].pDialog = this;
    // A manual-reset event: once set it stays set, so later waits in WaitStop return at once as
    // well.
    m_hStopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// The worker uses this object until its last line, so it is told to stop and waited for before any
// member goes. After a normal OnDestroy it has already ended and the wait returns immediately.
CConnectionTestDlg::~CConnectionTestDlg() {
    // A dialog whose window never went still owns its last worker.
    __atomic_store_n(&m_bStop, 1, __ATOMIC_RELEASE);
    if (m_hStopEvent)
        ::SetEvent(m_hStopEvent);
    WaitWorker(INFINITE);
    delete m_pWorker;
    if (m_hStopEvent)
        ::CloseHandle(m_hStopEvent);
    for (HICON& icon : m_hIcons)
        if (icon)
            ::DestroyIcon(icon);
    m_fontHeading.DeleteObject();
    m_fontText.DeleteObject();
}

// Turns a connect status into a string id. 0 means there is no text of its own, and CheckNASStatus
// then falls back to the general failure text.
int CConnectionTestDlg::ErrorMessageOf(int lastError) {
    switch (lastError) {
    case -3:
    case -29:
        return IDS_CONN_NOT_ENABLED;
    case -4:
        return IDS_CONN_NOT_USER;
    case -6:
        return IDS_CONNTEST_INVALID_USER;
    case -7:
        return IDS_CONN_FORCE_SSL;
    case -10:
        return IDS_CONN_BAD_CREDENTIALS;
    case -19:
        return IDS_CONNTEST_FW_INCOMPATIBLE;
    case -21:
        return IDS_CONNTEST_PROXY_AUTH;
    case -30:
        return IDS_CONN_MIGRATING_DB;
    case -31:
        return IDS_CONN_RECOVERING_DB;
    case -33:
        return IDS_STATUS_NO_PERMISSION;
    case -34:
        return IDS_CONN_BACKUP_STOP;
    case -36:
        return IDS_CONN_NEED_TWO_STEP;
    case -37:
        return IDS_CONN_SETUP_TWO_STEP;
    default:
        return 0;
    }
}

// The same for the NAS's status code. Code 1 is missing because the caller asks only when the
// status is something else; 0 again leads to the general text.
int CConnectionTestDlg::NasStatusMessageOf(int status) {
    switch (status) {
    case 4:
        return IDS_CONN_HOME_DISABLED;
    case 5:
        return IDS_CONN_NOT_USER;
    case 6:
        return IDS_CONN_DEVICE_DB_CRASHED;
    case 7:
        return IDS_CONN_SHARE_DB_CRASHED;
    default:
        return 0;
    }
}

void CConnectionTestDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CONNTEST_GAUGE, m_gauge);
    DDX_Control(pDX, IDC_CONNTEST_NETWORK_BUSY, m_busyNetwork);
    DDX_Control(pDX, IDC_CONNTEST_NAS_BUSY, m_busyNas);
    DDX_Control(pDX, IDC_CONNTEST_NETWORK_RESULT, m_iconNetwork);
    DDX_Control(pDX, IDC_CONNTEST_NAS_RESULT, m_iconNas);
    DDX_Control(pDX, IDC_CONNTEST_START, m_btnStart);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDC_CONNTEST_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_CONNTEST_LINE, m_line);
}

BOOL CConnectionTestDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    m_pMainWnd = TelvaGetMainWindow();
    CString caption;
    GetDlgItemText(IDC_CONNTEST_CAPTION, caption);
    SetWindowText(caption);

    const int closeSize = Scaled(8);
    const auto icon = [](UINT id, int size) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, size,
                                               size, LR_DEFAULTCOLOR));
    };
    m_btnClose.SetImage(icon(IDI_MESSAGE_BOX_CLOSE, closeSize), TRUE,
                        icon(IDI_MESSAGE_BOX_CLOSE_HOT, closeSize));
    m_btnClose.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnClose.m_bTransparent = TRUE;
    m_line.m_clrLine = RGB(221, 221, 221);
    m_hIcons[0] = icon(IDI_CONNTEST_PASSED, Scaled(19));
    m_hIcons[1] = icon(IDI_CONNTEST_FAILED, Scaled(19));

    // Stays disabled until OnCheckDone has seen a good NAS check.
    m_btnStart.EnableWindow(FALSE);
    if (CWnd* result = GetDlgItem(IDC_CONNTEST_RESULT))
        result->ShowWindow(SW_HIDE);
    MakeTahoma(m_fontHeading, 18);
    MakeTahoma(m_fontText, 13);
    if (CWnd* heading = GetDlgItem(IDC_CONNTEST_HEADING))
        heading->SetFont(&m_fontHeading, TRUE);
    for (int id : {IDC_CONNTEST_CAPTION, IDC_CONNTEST_SPEED, IDC_CONNTEST_NETWORK, IDC_CONNTEST_NAS})
        if (CWnd* text = GetDlgItem(id))
            text->SetFont(&m_fontText, TRUE);
    // Needs the fonts set above, since the pictures are placed by the measured width of each text.
    PlaceAfterText(IDC_CONNTEST_NETWORK, IDC_CONNTEST_NETWORK_BUSY, IDC_CONNTEST_NETWORK_RESULT);
    PlaceAfterText(IDC_CONNTEST_NAS, IDC_CONNTEST_NAS_BUSY, IDC_CONNTEST_NAS_RESULT);
    for (CPictureEx* busy : {&m_busyNetwork, &m_busyNas}) {
        busy->ShowWindow(SW_HIDE);
        const int animation = TelvaPickByDpi(IDR_GIF_SPINNER_100, IDR_GIF_SPINNER_125, IDR_GIF_SPINNER_150,
                                             IDR_GIF_SPINNER_200);
        if (busy->LoadFromResource(AfxGetResourceHandle(), MAKEINTRESOURCEW(animation)))
            busy->SetBkColor();
    }
    m_iconNetwork.ShowWindow(SW_HIDE);
    m_iconNas.ShowWindow(SW_HIDE);

    // "Close" 35 pixels from the right and 25 from the bottom.
    CRect client, close = RectOf(*this, IDOK);
    GetClientRect(&client);
    // Moves the button by the distance to its target. Unscaled, a client area of 400 by 300 puts
    // its right edge at 365 and its bottom at 275. Start then takes over the top edge but keeps
    // its horizontal place.
    close.OffsetRect(client.right - Scaled(35) - close.right, client.bottom - Scaled(25) - close.bottom);
    Place(*this, IDOK, close);
    CRect start = RectOf(*this, IDC_CONNTEST_START);
    start.OffsetRect(0, close.top - start.top);
    Place(*this, IDC_CONNTEST_START, start);
    const int box = Scaled(10);
    // Centres the cross vertically in a strip 28 high: unscaled, a box of 10 runs from 9 to 19.
    Place(*this, IDC_CONNTEST_CLOSE,
          CRect(client.right - Scaled(12) - box, (Scaled(28) - box) / 2, client.right - Scaled(12),
                (Scaled(28) + box) / 2));

    CenterWindow();
    // Posted rather than called, so the checks begin only after OnInitDialog has finished setting
    // up the dialog.
    PostMessage(WM_TELVA_CONNTEST_CONTINUE);
    return TRUE;
}

// The spinner and the result icon share one square, since one replaces the other. Unscaled, a text
// at left 40 and 100 wide ends at 142 and the square runs from 146 to 165. With the text 15 high
// at top 50, the square sits 2 higher, from 48 to 67.
void CConnectionTestDlg::PlaceAfterText(int textId, int busyId, int iconId) {
    CWnd* text = GetDlgItem(textId);
    if (!text)
        return;
    CString words;
    text->GetWindowText(words);
    CClientDC dc(this);
    CFont* old = dc.SelectObject(text->GetFont());
    const int width = dc.GetTextExtent(words).cx;
    dc.SelectObject(old);
    CRect at = RectOf(*this, textId);
    // The text as wide as it is, so that its background does not cover the pictures.
    at.right = at.left + width + Scaled(2);
    Place(*this, textId, at);
    const int size = Scaled(19);
    const CRect place(at.left + width + Scaled(6), at.top + (at.Height() - size) / 2,
                      at.left + width + Scaled(6) + size, at.top + (at.Height() - size) / 2 + size);
    Place(*this, busyId, place);
    Place(*this, iconId, place);
}

void CConnectionTestDlg::ShowBusy(CPictureEx& busy, bool show) {
    if (show) {
        busy.ShowWindow(SW_SHOW);
        busy.Draw();
    } else {
        busy.StopAnimation();
        busy.ShowWindow(SW_HIDE);
    }
}

// An icon id other than the passed one shows the failed picture. Slot 0 of m_nIconShown belongs to
// the network row, slot 1 to the NAS row.
void CConnectionTestDlg::ShowResultIcon(int id, int icon) {
    CStatic& control = id == IDC_CONNTEST_NETWORK_RESULT ? m_iconNetwork : m_iconNas;
    control.SetIcon(m_hIcons[icon == IDI_CONNTEST_PASSED ? 0 : 1]);
    m_nIconShown[id == IDC_CONNTEST_NETWORK_RESULT ? 0 : 1] = icon;
    control.ShowWindow(SW_SHOW);
}

LRESULT CConnectionTestDlg::OnInitContinue(WPARAM, LPARAM) {
    ShowBusy(m_busyNetwork, true);
    const BOOL alive = TelvaUtils::IsConnectionAlive();
    if (!alive)
        TELVA_LOG(TELVA_LOG_INFO,
                  L"CConnectionTestDlg::OnInitContinue(!IsNetworkAlive/!InternetGetConnectedState (%d))",
                  ::GetLastError());
    ShowBusy(m_busyNetwork, false);
    ShowResultIcon(IDC_CONNTEST_NETWORK_RESULT, alive ? IDI_CONNTEST_PASSED : IDI_CONNTEST_FAILED);
    if (!alive) {
        // Without a network the NAS cannot be reached either, so both rows fail, no worker starts
        // and Start stays disabled. The id is set first because ShowResultText and OnCtlColor read
        // it.
        m_nErrorId = IDS_CONNTEST_UNREACHABLE;
        ShowResultIcon(IDC_CONNTEST_NAS_RESULT, IDI_CONNTEST_FAILED);
        ShowResultText();
        return 0;
    }
    // Reset before the worker starts, as it writes the same two members.
    m_bNasOk = FALSE;
    m_nErrorId = 0;
    if (!StartWorker(&CConnectionTestDlg::CheckNASStatusThreadProc)) {
        ShowResultIcon(IDC_CONNTEST_NAS_RESULT, IDI_CONNTEST_FAILED);
        return 0;
    }
    // Cannot come too late, even for a very quick worker: its end arrives as a posted message,
    // which is handled after this handler has returned.
    ShowBusy(m_busyNas, true);
    return 0;
}

BOOL CConnectionTestDlg::StartWorker(AFX_THREADPROC proc) {
    // The worker before this one has posted its end; what is left of it is waited for.
    WaitWorker(INFINITE);
    delete m_pWorker;
    // Started suspended so that m_bAutoDelete is cleared before the thread runs. Otherwise a quick
    // thread could delete its own object and close the handle that WaitWorker waits on. The dialog
    // owns the object from then on. A failed start leaves m_pWorker null, which WaitWorker takes
    // as ended.
    m_pWorker = AfxBeginThread(proc, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (!m_pWorker)
        return FALSE;
    m_pWorker->m_bAutoDelete = FALSE;
    m_pWorker->ResumeThread();
    return TRUE;
}

// TRUE means that no worker is running, also when none was ever started; FALSE means the time ran
// out.
BOOL CConnectionTestDlg::WaitWorker(DWORD ms) {
    if (!m_pWorker || !m_pWorker->m_hThread)
        return TRUE;
    return ::WaitForSingleObject(m_pWorker->m_hThread, ms) == WAIT_OBJECT_0;
}

// Sleeps for up to the given time, but wakes early on the stop event. The answer comes from the
// flag, not from the wait, so whoever ends the dialog must raise the flag before setting the
// event.
bool CConnectionTestDlg::WaitStop(DWORD ms) {
    if (Stopping())
        return true;
    ::WaitForSingleObject(m_hStopEvent, ms);
    return Stopping();
}

UINT CConnectionTestDlg::CheckNASStatusThreadProc(LPVOID param) {
    static_cast<CConnectionTestDlg*>(param)->CheckNASStatus();
    return 0;
}

// Runs on the worker. It first settles whether the connection works, by the connect thread's
// result, a direct validation or a forced check, and then whether the NAS's status is 1. Anything
// else ends in a message id for the dialog to show.
void CConnectionTestDlg::CheckNASStatus() {
    IConnectionService* c = m_pConnection;
    BOOL ok = FALSE;
    int message = 0;
    // The connection belongs to the main window's side and may be gone, so it is looked up before
    // it is used.
    if (c && m_pMainWnd && m_pMainWnd->IsConnectionValid(c)) {
        m_bNasOk = FALSE;
        m_nErrorId = 0;
        c->SetForceCheckConnection(FALSE);
        SyncPathInfo* nas = c->GetNasPathInfo();
        const HANDLE engine = nas ? nas->hConnection : nullptr;
        BOOL valid = FALSE;
        if (!engine) {
            // Never connected: its own connect thread gives the verdict.
            c->SetForceCheckConnection(TRUE);
            // Polls until the connect thread has connected, has ended or has dropped the request,
            // or the dialog is closing. The connected flag alone then decides.
            while (c->GetForceCheckConnection() && !c->IsConnectedFlag() && c->IsConnectThreadRunning() &&
                   !WaitStop(kPollMs)) {
            }
            valid = c->IsConnectedFlag();
        } else {
            if (c->IsConnectedFlag()) {
                // A connection that claims to be up is validated directly. One that is marked as
                // down skips this and goes straight to the forced check below.
                int32_t error = 0;
                valid = NorbValidateConnection(engine, 0, 0, c->GetSlaveID(), &m_bStop, &error, nullptr);
            }
            if (!valid) {
                // The keep-alive thread checks now; a check it has under way makes way for it.
                // The cut comes first: raised after the wake-up it would cut the forced check
                // itself. The verdict is read once the forced check is over, not as soon as
                // the thread took the flag at the start of its round.
                const ULONG done = c->GetForcedChecksDone();
                c->CancelConnectionCheck();
                c->SetForceCheckConnection(TRUE);
                c->RequestCheckConnection(FALSE);
                // Both conditions are needed. With a count of 7 noted before, the loop goes on
                // while the request is pending or the count is still 7, and ends once the request
                // is taken and the count has moved on.
                while ((c->GetForceCheckConnection() || c->GetForcedChecksDone() == done) &&
                       !WaitStop(kPollMs)) {
                }
                valid = c->IsConnectedFlag();
            }
        }
        if (valid) {
            // A status already known as 1 is trusted; any other is asked for afresh before it is
            // judged.
            if (c->GetNASStatusCode() != 1)
                c->GetNASStatus(&m_bStop);
            const int status = c->GetNASStatusCode();
            ok = status == 1;
            if (!ok)
                message = NasStatusMessageOf(status);
        } else {
            const int error = c->GetConnectStatus();
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CConnectionTestDlg::CheckNASStatusThreadProc !GetConnectionStatus(%d)", error);
            message = ErrorMessageOf(error);
        }
    }
    // Covers a connection that is gone as well as codes without a text of their own, so a failed
    // check does not end without a message.
    if (!ok && message == 0)
        message = IDS_CONNTEST_FAILED;
    // Both results are stored before the message goes out, because OnCheckDone reads them as soon
    // as it arrives.
    m_nErrorId = ok ? 0 : message;
    m_bNasOk = ok;
    PostMessage(WM_TELVA_CONNTEST_CHECK_DONE);
}

void CConnectionTestDlg::ShowResultText() {
    CWnd* result = GetDlgItem(IDC_CONNTEST_RESULT);
    if (!result)
        return;
    const int id = m_nErrorId.load();
    // The "no errors" text needs both a good NAS and an error id of 0; otherwise the id itself
    // names the text. An empty text hides the control.
    const CString text =
        TelvaLoadString(m_bNasOk && id == 0 ? IDS_CONNTEST_NO_ERRORS : static_cast<UINT>(id));
    result->SetWindowText(text);
    result->ShowWindow(text.IsEmpty() ? SW_HIDE : SW_SHOW);
    result->Invalidate();
}

LRESULT CConnectionTestDlg::OnCheckDone(WPARAM, LPARAM) {
    ShowBusy(m_busyNas, false);
    const BOOL ok = m_bNasOk.load();
    ShowResultIcon(IDC_CONNTEST_NAS_RESULT, ok ? IDI_CONNTEST_PASSED : IDI_CONNTEST_FAILED);
    if (ok && !Stopping())
        m_btnStart.EnableWindow(TRUE);
    ShowResultText();
    return 0;
}

void CConnectionTestDlg::OnStartSpeedTest() {
    m_gauge.m_strUpload = kNoSpeed;
    m_gauge.m_strDownload = kNoSpeed;
    m_gauge.m_dPercent = 0;
    m_gauge.RedrawWindow();
    // Start is disabled only once a worker runs, so after a failed start the user can press it
    // again. OnSpeedTestDone enables it at the end.
    if (StartWorker(&CConnectionTestDlg::SpeedTestThreadProc))
        m_btnStart.EnableWindow(FALSE);
}

UINT CConnectionTestDlg::SpeedTestThreadProc(LPVOID param) {
    static_cast<CConnectionTestDlg*>(param)->SpeedTest();
    return 0;
}

// Runs on the worker: creates a local file of the test size, uploads it, removes it, downloads the
// NAS copy to the same local path and finally removes both. A step that fails is logged and the
// steps depending on it are skipped, while the clean-up still runs.
void CConnectionTestDlg::SpeedTest() {
    IConnectionService* c = m_pConnection;
    if (!c || !m_pMainWnd || !m_pMainWnd->IsConnectionValid(c)) {
        // Sent on this early way out too, since its handler is what enables Start again.
        PostMessage(WM_TELVA_CONNTEST_SPEED_DONE);
        return;
    }
    m_bUploadDone = FALSE;
    m_bDownloadDone = FALSE;

    std::minstd_rand random(static_cast<unsigned>(std::time(nullptr)) ^ ::GetTickCount());
    CString name;
    // The random number in hex is the file name on both sides: 48271 gives "bc8f".
    name.Format(L"%x", static_cast<unsigned>(random()));
    WCHAR temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    WCHAR folder[MAX_PATH] = {};
    CString tempFolder = temp;
    if (TelvaUtils::GetPathDisplayName(tempFolder, folder, MAX_PATH))
        tempFolder = folder;
    CString local;
    // Adds a backslash only when the folder does not already end with one, so the path has a
    // single separator before the name.
    local.Format(tempFolder.Right(1) == L"\\" ? L"%s%s" : L"%s\\%s", tempFolder, name);
    SyncPathInfo* record = c->GetNasPathInfo();
    const HANDLE engine = record ? record->hConnection : nullptr;
    const WCHAR separator = record && record->wPathSymbol ? record->wPathSymbol : L'/';
    CString nasPath;
    // With "/" as separator and the name "bc8f" this gives the connect path followed by
    // "/home/.Telva/.telva/bc8f".
    nasPath.Format(L"%s%c%s%c%s%c%s%c%s", record ? record->szConnectPath : L"", separator, L"home", separator,
                   L".Telva", separator, L".telva", separator, name);
    const CString slave = c->GetSlaveID();

    bool made = false;
    {
        // This scope closes the writing handle before the file is opened again for reading. The
        // size comes from moving the file pointer and setting the end of file there; no data is
        // written by this code.
        EngineFile file;
        int code = NorbOpenFile(local, 2, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                CREATE_NEW, 0, nullptr, FALSE, TRUE, L"", &m_bStop, &file.h);
        if (code != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CConnectionTestDlg::CheckNASStatusThreadProc NorbOpenFile failed(%s)(%d)", local,
                      code);
        } else if ((code = NorbSetFilePointer(file.h, m_llTestFileSize, FILE_BEGIN)) != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CConnectionTestDlg::CheckNASStatusThreadProc NorbSetFilePointer failed(%s)(%d)",
                      local, code);
        } else if ((code = NorbEndofFile(file.h)) != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CConnectionTestDlg::CheckNASStatusThreadProc NorbEndofFile failed(%s)(%d)", local,
                      code);
        } else {
            made = true;
        }
    }

    // Declared outside the upload block because the handle that the upload opens on the NAS copy
    // is the source of the download.
    EngineFile remote;
    if (made) {
        EngineFile source;
        int code =
            NorbOpenFile(local, 2, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         OPEN_EXISTING, 0, nullptr, FALSE, TRUE, L"", &m_bStop, &source.h);
        LONGLONG size = 0;
        if (code != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CConnectionTestDlg::CheckNASStatusThreadProc NorbOpenFile (2) failed(%s)(%d)", local,
                      code);
        } else if ((code = NorbGetFileSize(source.h, &m_bStop, &size)) != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CConnectionTestDlg::CheckNASStatusThreadProc NorbGetFileSize failed(%s)(%d)", local,
                      code);
        } else if (size > 0) {
            // The context has to be ready before the copy starts, because CopyProgress may be
            // called from its first moment.
            m_copy[0].Reset(size, 0);
            m_UploadProgress.Reset();
            code = NorbFileCopyToPath(source.h, engine, nasPath, &CConnectionTestDlg::CopyProgress,
                                      &m_copy[0], &m_bStop, 0, 1, slave, &remote.h);
            if (code != 0)
                TELVA_LOG(
                    TELVA_LOG_ERROR,
                    L"CConnectionTestDlg::CheckNASStatusThreadProc NorbFileCopyToPath failed(%s)(%s)(%d)",
                    local, nasPath, code);
        }
    }
    // Frees the local name, which the download below uses again as its target.
    NorbDeleteFileByPath(nullptr, local, 1, L"", nullptr);

    if (remote.h && !Stopping()) {
        m_bUploadDone = TRUE;
        LONGLONG size = 0;
        const int code = NorbGetFileSize(remote.h, &m_bStop, &size);
        if (code != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CConnectionTestDlg::CheckNASStatusThreadProc NorbGetFileSize failed(%s)(%d)(%lld)",
                      nasPath, code, size);
        } else if (size > 0) {
            // Slot 1 is the download. The roles are turned round: the NAS handle is the source,
            // and the target is the local path, given without an engine connection.
            m_copy[1].Reset(size, 1);
            m_DownloadProgress.Reset();
            const int copied = NorbFileCopyToPath(remote.h, nullptr, local, &CConnectionTestDlg::CopyProgress,
                                                  &m_copy[1], &m_bStop, 0, 1, L"", nullptr);
            if (copied == 0)
                m_bDownloadDone = TRUE;
            else
                TELVA_LOG(
                    TELVA_LOG_ERROR,
                    L"CConnectionTestDlg::CheckNASStatusThreadProc NorbFileCopyToPath failed(%s)(%s)(%d)",
                    nasPath, local, copied);
        }
    }

    // Neither test file outlives the test, also when the dialog is closing: the removal
    // on the NAS does not take the stop as its cancel.
    NorbDeleteFileByPath(nullptr, local, 1, L"", nullptr);
    if (remote.h) {
        LONG fresh = 0;
        NorbDeleteFileByPath(engine, nasPath, 1, slave, Stopping() ? &fresh : &m_bStop);
        NorbCloseFile(&remote.h);
    }
    // While the dialog is closing nobody waits for the result, so nothing is posted.
    if (!Stopping())
        PostMessage(WM_TELVA_CONNTEST_SPEED_DONE);
}

DWORD CALLBACK CConnectionTestDlg::CopyProgress(LARGE_INTEGER, LARGE_INTEGER done, LARGE_INTEGER,
                                                LARGE_INTEGER, DWORD stream, DWORD reason, HANDLE, HANDLE,
                                                LPVOID data) {
    auto* copy = static_cast<CopyContext*>(data);
    CConnectionTestDlg* dialog = copy ? copy->pDialog : nullptr;
    // The way a running copy notices the dialog's end: the next callback after the stop cancels
    // it.
    if (!dialog || dialog->Stopping())
        return PROGRESS_CANCEL;
    if (reason == CALLBACK_STREAM_SWITCH) {
        // The clock starts with the stream, so time spent opening the files does not lower the
        // speed.
        copy->llStart = PerformanceCounter();
    } else if (reason == CALLBACK_CHUNK_FINISHED && stream == 1) {
        // Holds the running total of the copy, not the size of the last chunk. If the message
        // below cannot be posted, bPosted is taken back so that the next chunk tries again.
        copy->llDone = done.QuadPart;
        // One message waits at a time: the dialog reads the latest figures when it comes.
        if (!copy->bPosted.exchange(true) &&
            !::PostMessageW(dialog->GetSafeHwnd(), WM_TELVA_CONNTEST_PROGRESS, copy->nDirection.load(), 0))
            copy->bPosted = false;
    }
    return PROGRESS_CONTINUE;
}

LRESULT CConnectionTestDlg::OnCopyProgress(WPARAM wParam, LPARAM) {
    const int direction = wParam == 1 ? 1 : 0;
    CopyContext& copy = m_copy[direction];
    // Cleared before the figures are read. A chunk that finishes from here on posts a new message;
    // clearing it after the reading could lose the last figures.
    copy.bPosted = false;
    const LONGLONG total = copy.llTotal.load();
    if (total <= 0)
        return 0;
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    const LONGLONG done = copy.llDone.load();
    // Ticks to seconds: 25,000,000 ticks at 10,000,000 per second are 2.5 seconds.
    const double elapsed =
        frequency.QuadPart > 0
            ? static_cast<double>(PerformanceCounter() - copy.llStart.load()) / frequency.QuadPart
            : 0;
    const double share = static_cast<double>(done) / static_cast<double>(total);
    // Without elapsed time or data there is no speed to show, and the division below would have no
    // valid divisor.
    if (elapsed <= 0 || share <= 0)
        return 0;
    TransferProgressInfo& progress = direction == 0 ? m_UploadProgress : m_DownloadProgress;
    progress.Reset();
    progress.dPercent = share * 100;
    // Kilobytes per second, averaged since the start of the copy: 5,242,880 bytes in 2.5 seconds
    // are 5120 KB / 2.5 = 2048.
    const double speed = static_cast<double>(done) / 1024 / elapsed;
    // Limits the redraws. Figures shown at 1.0 second are followed by the next after 3.0, except
    // that the first and the final ones are shown at once, so the gauge reaches its end.
    if (copy.dLastShown == 0 || elapsed - copy.dLastShown > 2.0 || done == total) {
        copy.dLastShown = elapsed;
        ShowSpeed(static_cast<WPARAM>(speed), direction);
    }
    return 0;
}

// One gauge serves both copies, the upload filling its first half and the download its second: 60
// percent of the upload puts it at 30, 60 percent of the download at 80. The speed arrives as
// whole KB/s. OnCopyProgress calls this directly with the same parameters the message would carry.
LRESULT CConnectionTestDlg::ShowSpeed(WPARAM wParam, LPARAM lParam) {
    const bool upload = lParam == 0;
    TransferProgressInfo& progress = upload ? m_UploadProgress : m_DownloadProgress;
    progress.strSpeed = TransferProgressInfo::SpeedText(static_cast<double>(wParam));
    m_gauge.m_dPercent = upload ? progress.dPercent * 0.5 : progress.dPercent * 0.5 + 50;
    (upload ? m_gauge.m_strUpload : m_gauge.m_strDownload) = progress.strSpeed;
    m_gauge.RedrawWindow();
    return 0;
}

LRESULT CConnectionTestDlg::OnSpeedTestDone(WPARAM, LPARAM) {
    // Without an upload there was nothing to download, so both speeds are cleared; after a failed
    // download the measured upload speed stays.
    if (!m_bUploadDone) {
        m_gauge.m_strUpload = kNoSpeed;
        m_gauge.m_strDownload = kNoSpeed;
    } else if (!m_bDownloadDone) {
        m_gauge.m_strDownload = kNoSpeed;
    }
    m_gauge.RedrawWindow();
    m_btnStart.EnableWindow(TRUE);
    return 0;
}

void CConnectionTestDlg::OnCloseButton() {
    OnCancel();
}

void CConnectionTestDlg::OnDestroy() {
    // The flag is raised before the event, so a worker woken from WaitStop finds it set.
    __atomic_store_n(&m_bStop, 1, __ATOMIC_RELEASE);
    if (m_hStopEvent)
        ::SetEvent(m_hStopEvent);
    m_busyNetwork.StopAnimation();
    m_busyNas.StopAnimation();
    // Gives the worker three seconds to notice the stop. The second wait makes sure that the
    // thread is gone before the window's teardown goes on.
    if (!WaitWorker(kWorkerEndMs)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CConnectionTestDlg::OnDestroy the worker did not end; it is ended");
        ::TerminateThread(m_pWorker->m_hThread, 0);
        WaitWorker(INFINITE);
    }
    // A check stopped in the middle of its wait may have left the request raised. The connection
    // is looked up first, as it may have gone while the dialog was open.
    if (m_pConnection && m_pMainWnd && m_pMainWnd->IsConnectionValid(m_pConnection))
        m_pConnection->SetForceCheckConnection(FALSE);
    // What the workers posted and nobody will read.
    MSG msg{};
    // Has to follow the end of the worker, which could otherwise post again behind it. The filter
    // takes the message numbers from CONTINUE to PROGRESS and leaves others in the queue.
    while (::PeekMessageW(&msg, GetSafeHwnd(), WM_TELVA_CONNTEST_CONTINUE, WM_TELVA_CONNTEST_PROGRESS,
                          PM_REMOVE)) {
    }
    CTelvaPopupDlg::OnDestroy();
}

BOOL CConnectionTestDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    return TRUE;
}

// The result text is green while the error id is 0 and red otherwise. The caption keeps the base
// class's brush, the other listed texts lie on white, and unlisted controls go to
// OtherControlColor.
HBRUSH CConnectionTestDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    COLORREF colour = kText;
    switch (id) {
    case IDC_CONNTEST_CAPTION:
        colour = kCaption;
        break;
    case IDC_CONNTEST_HEADING:
        colour = kHeading;
        break;
    case IDC_CONNTEST_RESULT:
        colour = m_nErrorId.load() == 0 ? kPassed : kFailed;
        break;
    case IDC_CONNTEST_NETWORK:
    case IDC_CONNTEST_NAS:
    case IDC_CONNTEST_SPEED:
        break;
    default:
        return OtherControlColor(pDC, nCtlColor, base);
    }
    pDC->SetTextColor(colour);
    pDC->SetBkMode(TRANSPARENT);
    return id == IDC_CONNTEST_CAPTION ? base : static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
}
