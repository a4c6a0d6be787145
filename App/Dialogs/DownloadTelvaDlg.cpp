#include "DownloadTelvaDlg.h"

#include "DpiScale.h"
#include "IcmpHelper.h"
#include "PromptDialogSupport.h"
#include "PromptResource.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"
#include "UpdateNotification.h"

#include "DataExchange.h"
#include "Environment.h"
#include "Files.h"
#include "Norb.h"
#include "Threads.h"
#include "WinApp.h"

#include <cwchar>

using namespace telvaprompt;

namespace {

constexpr UINT WM_DOWNLOAD_START = WM_USER + 601;
constexpr UINT WM_DOWNLOAD_DONE = WM_USER + 602;
constexpr UINT WM_DOWNLOAD_PROGRESS = WM_USER + 2133;
constexpr int kStringDownloadFailed = 599;
constexpr int kStringSecureFailure = 652;
// The numbered names tried when the installer's own is taken.
constexpr int kMaxNumberedNames = 100;

// Whether a path names a folder that is there, as the engine library sees it.
bool FolderPresent(const CString& folder) {
    BOOL present = FALSE;
    return !folder.IsEmpty() &&
           NorbIsPathPresent(nullptr, 2, folder, TRUE, FALSE, L"", nullptr, &present) == 0 && present;
}

} // namespace

BEGIN_MESSAGE_MAP(CDownloadTelvaDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_DOWNLOAD_CLOSE, &CDownloadTelvaDlg::OnClose)
ON_WM_DESTROY()
ON_MESSAGE(WM_DOWNLOAD_START, &CDownloadTelvaDlg::OnStartDownload)
ON_MESSAGE(WM_DOWNLOAD_DONE, &CDownloadTelvaDlg::OnDownloadDone)
ON_MESSAGE(WM_DOWNLOAD_PROGRESS, &CDownloadTelvaDlg::OnProgress)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDownloadTelvaDlg::CDownloadTelvaDlg(CWnd* pParent) : CTelvaPopupDlg(IDD_DOWNLOAD_TELVA, pParent) {}

CDownloadTelvaDlg::~CDownloadTelvaDlg() {
    m_fontLabel.DeleteObject();
}

void CDownloadTelvaDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_DOWNLOAD_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_DOWNLOAD_PROGRESS, m_progress);
}

BOOL CDownloadTelvaDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    m_hSelf = m_hWnd;
    CString title;
    GetDlgItemText(IDC_DOWNLOAD_TITLE, title);
    SetWindowText(L"Telva - " + title);

    const int closeSize = Scaled(8);
    const auto icon = [closeSize](UINT id) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                               closeSize, closeSize, LR_DEFAULTCOLOR));
    };
    m_btnClose.SetImage(icon(IDI_MESSAGE_BOX_CLOSE), TRUE, icon(IDI_MESSAGE_BOX_CLOSE_HOT));
    m_btnClose.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnClose.m_bTransparent = TRUE;
    m_btnCancel.SizeToText();

    CRect client;
    GetClientRect(&client);
    const CRect cancel = RectOf(*this, IDCANCEL);
    MoveTo(*this, IDCANCEL, client.right - Scaled(35) - cancel.Width(),
           client.bottom - Scaled(25) - cancel.Height());
    const int closeSide = Scaled(10);
    const int closeTop = static_cast<int>((28 * TelvaGetDpiScale() - 8) / 2);
    Place(*this, IDC_DOWNLOAD_CLOSE,
          CRect(client.right - Scaled(12) - closeSide, closeTop, client.right - Scaled(12),
                closeTop + closeSide));

    m_progress.SetRange(0, 100);
    m_progress.SetBarColor(RGB(41, 121, 255));
    m_progress.SetBkColor(RGB(227, 229, 232));
    MakeTahoma(m_fontLabel, 13);
    for (int id : {IDC_DOWNLOAD_LABEL, IDC_DOWNLOAD_TITLE})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontLabel, TRUE);
    LoadProxySettings();
    PostMessage(WM_DOWNLOAD_START, 0, 0);
    return TRUE;
}

void CDownloadTelvaDlg::LoadProxySettings() {
    TelvaUpdateProxy proxy;
    TelvaLoadUpdateProxy(proxy);
    m_nProxyMode = proxy.nMode;
    m_strProxyServer = proxy.strServer;
    m_nProxyPort = proxy.nPort;
    m_nProxyAuth = proxy.nAuth;
    m_strProxyUserName = proxy.strUserName;
    m_strProxyPassword = proxy.strPassword;
    m_strProxy = proxy.strAddress;
}

LRESULT CDownloadTelvaDlg::OnStartDownload(WPARAM, LPARAM) {
    unsigned id = 0;
    m_hDownloadThread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &DownloadThreadProc, this, 0, &id));
    if (!m_hDownloadThread) {
        EndPopup(-1);
        return 0;
    }
    CenterWindow();
    SetForegroundWindow();
    return 0;
}

unsigned __stdcall CDownloadTelvaDlg::DownloadThreadProc(void* context) {
    auto* dialog = static_cast<CDownloadTelvaDlg*>(context);
    const int error = dialog->m_arrDownloadURLs.empty() ? 0 : dialog->Download();
    ::PostMessageW(dialog->m_hSelf, WM_DOWNLOAD_DONE, 0, error);
    return 0;
}

int CDownloadTelvaDlg::Download() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_strChosenURL.Empty();
    }
    _GetDownloadURL();
    const CString url = GetChosenURL();
    const CString name = InstallerName(url);
    if (name.IsEmpty()) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CDownloadTelvaDlg::DownloadThreadProc no file name in (%s)",
                  url.GetString());
        return kStringDownloadFailed;
    }
    CString folder = ChooseDownloadFolder();
    if (folder.Right(1) != L"\\")
        folder += L"\\";
    CString path = folder + name;
    // A folder of that name is the user's: it is neither replaced nor removed.
    const DWORD existing = GetFileAttributesW(path);
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CDownloadTelvaDlg::DownloadThreadProc (%s) is a folder",
                  path.GetString());
        return kStringDownloadFailed;
    }
    // So is a file or link of that name: the installer takes the first free name of the form
    // "name (1).exe", made anew, never through a link.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int n = 0; n < kMaxNumberedNames && file == INVALID_HANDLE_VALUE; ++n) {
        path = folder + (n ? NumberedName(name, n) : name);
        file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CDownloadTelvaDlg::DownloadThreadProc CreateFile(%s) failed (%d)",
                  path.GetString(), GetLastError());
        return 0;
    }
    const int result = DownloadFile(url, file, &DownloadProgressCallback, this);
    int error = 0;
    bool kept = false;
    if (result == 0) {
        Sleep(1000);
        // The user who cancelled in the meantime gets no installer either.
        kept = !m_nCancel.load();
        if (kept)
            m_strDownloadedFile = path;
    } else {
        error = result == ERROR_WINHTTP_SECURE_FAILURE ? kStringSecureFailure : kStringDownloadFailed;
    }
    CloseHandle(file);
    if (!kept)
        NorbDeleteFileByPath(nullptr, path, FALSE, L"", nullptr);
    return error;
}

CString CDownloadTelvaDlg::NumberedName(const CString& name, int n) {
    const int dot = name.ReverseFind(L'.');
    CString numbered;
    if (dot > 0)
        numbered.Format(L"%s (%d)%s", name.Left(dot).GetString(), n, name.Mid(dot).GetString());
    else
        numbered.Format(L"%s (%d)", name.GetString(), n);
    return numbered;
}

CString CDownloadTelvaDlg::InstallerName(const CString& url) {
    const int slash = url.ReverseFind(L'/');
    CString name = slash >= 0 ? url.Mid(slash + 1) : url;
    // The query and fragment name no part of the file.
    const int query = name.FindOneOf(L"?#");
    if (query >= 0)
        name = name.Left(query);
    if (name.IsEmpty() || name.GetLength() > 255 || name == L"." || name == L"..")
        return CString();
    for (int i = 0; i < name.GetLength(); ++i) {
        const wchar_t c = name[i];
        if (c < 0x20 || wcschr(L"\\/:*?\"<>|", c))
            return CString();
    }
    const wchar_t last = name[name.GetLength() - 1];
    if (last == L'.' || last == L' ')
        return CString();
    return name;
}

CString CDownloadTelvaDlg::ChooseDownloadFolder() {
    CString stored;
    if (TelvaUtils::GetDownloadsFolder(stored) && !stored.IsEmpty()) {
        WCHAR expanded[MAX_PATH * 4] = {};
        if (ExpandEnvironmentStringsW(stored, expanded, static_cast<DWORD>(std::size(expanded))) > 0 &&
            FolderPresent(expanded))
            return CString(expanded);
    }
    WCHAR temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    WCHAR display[MAX_PATH * 4] = {};
    if (TelvaUtils::GetPathDisplayName(temp, display, static_cast<DWORD>(std::size(display))))
        return CString(display);
    return CString(temp);
}

void CDownloadTelvaDlg::StartProbeThread(const CString& url) {
    auto* probe = new Probe;
    probe->pDialog = this;
    probe->strURL = url;
    // Entered in the arrays before it can end and take itself out again.
    std::lock_guard<std::mutex> hold(m_lock);
    unsigned id = 0;
    probe->hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ProbeThreadProc, probe, 0, &id));
    if (!probe->hThread) {
        delete probe;
        return;
    }
    m_arrProbes.push_back(probe);
    m_arrProbeThreads.push_back(probe->hThread);
}

int CDownloadTelvaDlg::RunningProbes() {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_arrProbes.size());
}

CString CDownloadTelvaDlg::GetChosenURL() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_strChosenURL;
}

void CDownloadTelvaDlg::_GetDownloadURL() {
    for (const CString& url : m_arrDownloadURLs)
        StartProbeThread(url);
    const auto chosen = [this] { return !GetChosenURL().IsEmpty(); };
    while (!chosen() && RunningProbes() > 0) {
        MSG msg;
        while (!chosen() && RunningProbes() > 0 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        Sleep(1);
        if (chosen() || RunningProbes() == 0)
            break;
        Sleep(200);
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_strChosenURL.IsEmpty() && !m_arrDownloadURLs.empty())
            m_strChosenURL = m_arrDownloadURLs.back();
    }
    TELVA_LOG(TELVA_LOG_ERROR, L"CTelvaDlg::_GetDownloadURL URL (%s)", GetChosenURL().GetString());
}

unsigned __stdcall CDownloadTelvaDlg::ProbeThreadProc(void* context) {
    auto* probe = static_cast<Probe*>(context);
    CDownloadTelvaDlg* dialog = probe->pDialog;
    bool answered = false;
    const int scheme = probe->strURL.Find(L"://");
    if (scheme >= 0) {
        CString host = probe->strURL.Mid(scheme + 3);
        const int slash = host.Find(L'/');
        if (slash >= 0)
            host = host.Left(slash);
        IcmpHelper icmp;
        if (icmp.Load()) {
            IcmpHelper::Reply reply;
            answered = icmp.Ping(host, reply) != FALSE;
            icmp.Unload();
        }
    }
    std::lock_guard<std::mutex> hold(dialog->m_lock);
    if (answered && dialog->m_strChosenURL.IsEmpty())
        dialog->m_strChosenURL = probe->strURL;
    auto& probes = dialog->m_arrProbes;
    probes.erase(std::remove(probes.begin(), probes.end(), probe), probes.end());
    delete probe;
    return 0;
}

int CDownloadTelvaDlg::DownloadFile(const CString& url, HANDLE file, WinHttpProgressCallback callback,
                                    void* context) {
    if (url.IsEmpty() || !file || file == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_PARAMETER;
    CWinHttpRequest request(url, &m_nCancel);
    request.m_nProxyMode = m_nProxyMode;
    if (!m_strProxy.IsEmpty())
        request.m_strProxyServer = m_strProxy;
    if (m_nProxyAuth) {
        if (!m_strProxyUserName.IsEmpty())
            request.m_strProxyUserName = m_strProxyUserName;
        if (!m_strProxyPassword.IsEmpty())
            request.m_strProxyPassword = m_strProxyPassword;
    }
    request.m_strUserAgent = L"Vorn Telva Windows";
    request.m_strExtraHeaders =
        L"Cache-Control: no-cache\r\nPragma: no-cache\r\nConnection: Keep-Alive\r\n\r\n";
    request.m_strCharset = L"utf-8";
    int stage = 0, result = 0, stall = 0;
    const bool ok = request.DownloadToFile(&stage, L"GET", file, callback, context, &result, &stall);
    if (ok && stall == 0)
        return result;
    if (GetLastError() == ERROR_WINHTTP_SECURE_FAILURE)
        return ERROR_WINHTTP_SECURE_FAILURE;
    return result != 0 ? result : -1;
}

int CDownloadTelvaDlg::DownloadProgressCallback(LONGLONG total, LONGLONG received, LONGLONG, LONGLONG, int,
                                                int start, int, int, void* context) {
    auto* dialog = static_cast<CDownloadTelvaDlg*>(context);
    if (dialog->m_nCancel.load())
        return 1;
    if (start)
        return 0;
    dialog->m_dPercent = total > 0 ? static_cast<double>(received) / static_cast<double>(total) * 100.0 : 0.0;
    ::PostMessageW(dialog->m_hSelf, WM_DOWNLOAD_PROGRESS, 0, 0);
    return 0;
}

LRESULT CDownloadTelvaDlg::OnProgress(WPARAM, LPARAM) {
    const int percent = static_cast<int>(m_dPercent.load());
    if (m_progress.GetPos() != percent)
        m_progress.SetPos(percent);
    return 0;
}

LRESULT CDownloadTelvaDlg::OnDownloadDone(WPARAM, LPARAM lParam) {
    m_nErrorString = static_cast<int>(lParam);
    if (m_nCancel.load())
        EndPopup(IDCANCEL);
    else
        EndPopup(lParam != 0 ? -1 : IDOK);
    return 0;
}

void CDownloadTelvaDlg::OnClose() {
    OnCancel();
}

void CDownloadTelvaDlg::OnDestroy() {
    m_nCancel = 1;
    if (m_hDownloadThread) {
        WaitForSingleObject(m_hDownloadThread, INFINITE);
        CloseHandle(m_hDownloadThread);
        m_hDownloadThread = nullptr;
    }
    while (RunningProbes() > 0)
        Sleep(100);
    std::vector<HANDLE> threads;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        threads.swap(m_arrProbeThreads);
    }
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    CTelvaPopupDlg::OnDestroy();
}

BOOL CDownloadTelvaDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    return TRUE;
}

HBRUSH CDownloadTelvaDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    (void)base;
    const int id = pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_DOWNLOAD_TITLE || id == IDC_DOWNLOAD_LABEL) {
        pDC->SetTextColor(id == IDC_DOWNLOAD_TITLE ? RGB(51, 51, 51) : RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    if (nCtlColor == CTLCOLOR_EDIT || nCtlColor == CTLCOLOR_BTN || nCtlColor == CTLCOLOR_SCROLLBAR ||
        nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetTextColor(RGB(47, 47, 47));
        pDC->SetBkMode(TRANSPARENT);
    }
    return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
}
