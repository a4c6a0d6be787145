#include "CameraImportConfigDlg.h"

#include "CameraImportPages.h"
#include "DpiScale.h"
#include "ImportResource.h"
#include "MainWindowService.h"
#include "PromptDialogSupport.h"
#include "TelvaDebugLog.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"

#include "Threads.h"
#include "WinApp.h"

namespace {

constexpr DWORD kDetectRetryMs = 2000;
constexpr DWORD kDetectEndMs = 3000;

int Scaled(double pixels) {
    return TelvaScaled(pixels);
}

} // namespace

BEGIN_MESSAGE_MAP(CCameraImportConfigDlg, CNewImportWizDialog)
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
ON_WM_NCHITTEST()
ON_COMMAND(IDC_IMPORT_CLOSE, &CCameraImportConfigDlg::OnClose)
ON_MESSAGE(WM_IMPORT_PREPARE, &CCameraImportConfigDlg::OnPrepareWizard)
ON_MESSAGE(WM_IMPORT_START_DETECTION, &CCameraImportConfigDlg::OnStartDetection)
ON_MESSAGE(WM_IMPORT_DETECTION_DONE, &CCameraImportConfigDlg::OnDetectionDone)
END_MESSAGE_MAP()

CCameraImportConfigDlg::CCameraImportConfigDlg(CWnd* pParent)
    : CNewImportWizDialog(IDD_CAMERA_IMPORT_CONFIG, pParent) {
    m_brBackground.CreateSolidBrush(RGB(255, 255, 255));
}

CCameraImportConfigDlg::~CCameraImportConfigDlg() {
    // The device pages are the wizard's own; the intro page is its maker's.
    for (CNewImportWizPage* page :
         {static_cast<CNewImportWizPage*>(m_pSettings1), static_cast<CNewImportWizPage*>(m_pSettings2),
          static_cast<CNewImportWizPage*>(m_pSettings3)}) {
        if (!page)
            continue;
        RemovePage(page->m_nResourceID);
        delete page;
    }
    m_brBackground.DeleteObject();
    m_fontTitle.DeleteObject();
}

BOOL CCameraImportConfigDlg::OnInitDialog() {
    m_nPlaceholderId = IDC_IMPORT_PAGE_AREA;
    CNewImportWizDialog::OnInitDialog();

    const CString title = TelvaLoadString(m_bDeviceFound || m_bDeviceImportRequest ? IDS_IMPORT_CAPTION_MIBBLE
                                                                                   : IDS_IMPORT_CAPTION_USB);
    SetDlgItemText(IDC_IMPORT_TITLE, title);
    SetWindowText(title);

    m_btnClose.SubclassDlgItem(IDC_IMPORT_CLOSE, this);
    m_btnImport.SubclassDlgItem(IDC_WIZARD_IMPORT, this);
    m_btnBack.SubclassDlgItem(IDC_WIZARD_BACK, this);
    m_btnNext.SubclassDlgItem(IDC_WIZARD_NEXT, this);
    m_btnCancel.SubclassDlgItem(IDCANCEL, this);
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, IDD_CAMERA_IMPORT_CONFIG, 96.0 * TelvaGetDpiScale());
    telvaprompt::SetUpCloseButton(*this, m_btnClose, IDC_IMPORT_CLOSE);

    // The page area starts under the title band.
    CRect area = telvaprompt::RectOf(*this, IDC_IMPORT_PAGE_AREA);
    area.top = Scaled(28) + 2;
    telvaprompt::Place(*this, IDC_IMPORT_PAGE_AREA, area);
    SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    m_waiting.SubclassDlgItem(IDC_IMPORT_WAITING, this);
    m_waiting.ShowWindow(SW_HIDE);
    const UINT gif = TelvaPickByDpi<UINT>(IDR_GIF_IMPORT_WAIT_100, IDR_GIF_IMPORT_WAIT_125,
                                          IDR_GIF_IMPORT_WAIT_150, IDR_GIF_IMPORT_WAIT_200);
    m_waiting.LoadFromResource(AfxGetResourceHandle(), MAKEINTRESOURCEW(gif));
    m_waiting.SetDlgCtrlID(IDC_IMPORT_WAITING);

    if (CWnd* area = GetDlgItem(IDC_IMPORT_PAGE_AREA))
        area->ShowWindow(SW_HIDE);
    telvaprompt::MakeTahoma(m_fontTitle, 13);
    if (CWnd* text = GetDlgItem(IDC_IMPORT_TITLE))
        text->SetFont(&m_fontTitle);
    LayoutButtons();
    PostMessage(WM_IMPORT_PREPARE, 0, 0);
    return TRUE;
}

void CCameraImportConfigDlg::LayoutButtons() {
    m_btnImport.SizeToText();
    m_btnBack.SizeToText();
    m_btnNext.SizeToText();
    m_btnCancel.SizeToText();
    CRect client;
    GetClientRect(&client);
    const int bottom = client.bottom - Scaled(25);
    int right = client.right - Scaled(35);
    // Cancel at the right, then each 8 x scale left of the one before.
    for (int id : {IDCANCEL, IDC_WIZARD_IMPORT, IDC_WIZARD_NEXT, IDC_WIZARD_BACK}) {
        const CRect r = telvaprompt::RectOf(*this, id);
        telvaprompt::MoveTo(*this, id, right - r.Width(), bottom - r.Height());
        right = right - r.Width() - Scaled(8);
    }
    const int side = Scaled(10);
    const int top = (Scaled(28) + 2 - 10) / 2;
    telvaprompt::Place(*this, IDC_IMPORT_CLOSE,
                       CRect(client.right - Scaled(12) - side, top, client.right - Scaled(12), top + side));
}

void CCameraImportConfigDlg::PlaceButtonsForPage(int flag) {
    CRect client;
    GetClientRect(&client);
    const CRect cancel = telvaprompt::RectOf(*this, IDCANCEL);
    const int cancelLeft = client.right - Scaled(35) - cancel.Width();
    telvaprompt::MoveTo(*this, IDCANCEL, cancelLeft, cancel.top);
    const int middleId = flag ? IDC_WIZARD_IMPORT : IDC_WIZARD_NEXT;
    const CRect middle = telvaprompt::RectOf(*this, middleId);
    const int middleLeft = cancelLeft - Scaled(10) - middle.Width();
    telvaprompt::MoveTo(*this, middleId, middleLeft, middle.top);
    const CRect back = telvaprompt::RectOf(*this, IDC_WIZARD_BACK);
    telvaprompt::MoveTo(*this, IDC_WIZARD_BACK, middleLeft - Scaled(10) - back.Width(), back.top);
}

void CCameraImportConfigDlg::ShowWaiting(BOOL show) {
    if (show) {
        m_waiting.ShowWindow(SW_SHOW);
        m_waiting.Draw();
    } else {
        m_waiting.StopAnimation();
        m_waiting.ShowWindow(SW_HIDE);
    }
}

LRESULT CCameraImportConfigDlg::OnPrepareWizard(WPARAM, LPARAM) {
    for (int id : {IDC_WIZARD_IMPORT, IDC_WIZARD_BACK, IDC_WIZARD_NEXT})
        if (CWnd* button = GetDlgItem(id))
            button->ShowWindow(SW_HIDE);
    // From the tray the intro page asks for the detection later.
    if (m_bDeviceImportRequest)
        PostMessage(WM_IMPORT_DETECTION_DONE, 0, 0);
    else
        PostMessage(WM_IMPORT_START_DETECTION, 0, 0);
    return 0;
}

LRESULT CCameraImportConfigDlg::OnStartDetection(WPARAM wParam, LPARAM) {
    if (m_hDetectThread)
        return 0;
    m_bRedetect = wParam ? TRUE : FALSE;
    m_hDetectThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CCameraImportConfigDlg::DetectDeviceThreadProc, this, 0, nullptr));
    if (!m_hDetectThread) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CCameraImportConfigDlg::OnStartDetection _beginthreadex Failed(%d)",
                  static_cast<int>(::GetLastError()));
        ShowWaiting(FALSE);
        return 0;
    }
    ShowWaiting(TRUE);
    return 0;
}

unsigned __stdcall CCameraImportConfigDlg::DetectDeviceThreadProc(void* context) {
    auto* host = static_cast<CCameraImportConfigDlg*>(context);
    const int tries = host->m_bRedetect ? 2 : 5;
    for (int walk = 1; walk <= tries; ++walk) {
        host->WalkDevices();
        if (host->m_usb.m_bIdsComplete) {
            if (host->m_usb.m_bDeviceFound) {
                for (int i = 0; i < host->m_usb.GetDeviceCount(); ++i) {
                    const MibbleDeviceInfo* device = host->m_usb.GetDeviceAt(i);
                    if (!host->m_strDrive.IsEmpty() && (device->m_strInternalPath == host->m_strDrive ||
                                                        device->m_strSDPath == host->m_strDrive)) {
                        host->m_bDeviceFound = TRUE;
                        host->m_strDeviceId = device->m_strDeviceId;
                        break;
                    }
                }
            }
            break;
        }
        // A device whose id is still to be read: walk again a little later.
        if (walk < tries)
            ::Sleep(kDetectRetryMs);
    }
    ::PostMessageW(host->GetSafeHwnd(), WM_IMPORT_DETECTION_DONE, 0, 0);
    return 0;
}

LRESULT CCameraImportConfigDlg::OnDetectionDone(WPARAM, LPARAM) {
    if (m_hDetectThread) {
        ::WaitForSingleObject(m_hDetectThread, INFINITE);
        ::CloseHandle(m_hDetectThread);
        m_hDetectThread = nullptr;
    }
    ShowWaiting(FALSE);
    if (m_bRedetect) {
        // The device's intro page asked: on to the device page.
        CNewImportWizPage* active = GetActivePage();
        const int at = active ? GetPageIndex(active) : -1;
        if (at >= 0 && at + 1 < static_cast<int>(m_pageList.size()))
            ActivatePage(m_pageList[static_cast<size_t>(at) + 1]);
        if (CWnd* back = GetDlgItem(IDC_WIZARD_BACK))
            back->ShowWindow(SW_SHOW);
        return 0;
    }
    if ((m_bDeviceFound || m_bDeviceImportRequest) && !m_pSettings1) {
        m_pSettings1 = new CMibbleImportSettings1(this);
        m_pSettings2 = new CMibbleImportSettings2(this);
        m_pSettings3 = new CMibbleImportSettings3(this);
        m_pageList.push_back(m_pSettings1);
        m_pageList.push_back(m_pSettings2);
        m_pageList.push_back(m_pSettings3);
        if (auto* intro = dynamic_cast<CCameraImportDlg*>(GetFirstPage()))
            intro->SetTexts(TelvaLoadString(IDS_IMPORT_MIBBLE_TITLE),
                            TelvaLoadString(IDS_IMPORT_MIBBLE_TEXT));
        const CString title = TelvaLoadString(IDS_IMPORT_CAPTION_MIBBLE);
        SetDlgItemText(IDC_IMPORT_TITLE, title);
        SetWindowText(title);
    }
    ShowFirstPage(FALSE);
    return 0;
}

void CCameraImportConfigDlg::OnClose() {
    OnCancel();
}

void CCameraImportConfigDlg::OnDestroy() {
    if (m_hDetectThread) {
        // A walk that hangs is given its time, then ended.
        if (::WaitForSingleObject(m_hDetectThread, kDetectEndMs) != WAIT_OBJECT_0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CCameraImportConfigDlg::OnDestroy the detection did not end; it is ended");
            // A thread held in a call the end does not reach still uses the wizard: the
            // wizard is not handed back before it has run out.
            if (!::TerminateThread(m_hDetectThread, 0)) {
                TELVA_LOG(TELVA_LOG_ERROR,
                          L"CCameraImportConfigDlg::OnDestroy the detection still runs; waiting for it");
                ::WaitForSingleObject(m_hDetectThread, INFINITE);
            }
        }
        ::CloseHandle(m_hDetectThread);
        m_hDetectThread = nullptr;
    }
    m_waiting.StopAnimation();
    CNewImportWizDialog::OnDestroy();
}

HBRUSH CCameraImportConfigDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH white = static_cast<HBRUSH>(m_brBackground.GetSafeHandle());
    if (nCtlColor == CTLCOLOR_DLG)
        return white;
    if (nCtlColor == CTLCOLOR_STATIC) {
        if (pWnd && pWnd->GetDlgCtrlID() == IDC_IMPORT_TITLE)
            pDC->SetTextColor(RGB(51, 51, 51));
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    pDC->SetTextColor(RGB(0, 0, 0));
    pDC->SetBkColor(RGB(206, 206, 195));
    return white;
}

BOOL CCameraImportConfigDlg::OnEraseBkgnd(CDC* pDC) {
    telvaprompt::DrawFrame(*this, *pDC);
    return TRUE;
}

LRESULT CCameraImportConfigDlg::OnNcHitTest(CPoint point) {
    CPoint client = point;
    ScreenToClient(&client);
    if (client.y >= 0 && client.y < Scaled(28) + 1)
        return HTCAPTION;
    return CNewImportWizDialog::OnNcHitTest(point);
}
