#include "AutoTestPages.h"

#include "AutoTestDlg.h"
#include "AutoTestResource.h"
#include "EditConnectionResource.h"
#include "ImportResource.h"
#include "ManageDialogsResource.h"
#include "PromptDialogSupport.h"
#include "SessionService.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"

#include "Norb.h"

#include "WinApp.h"

#include <algorithm>
#include <climits>
#include <cwctype>
#include <memory>

namespace autotest {

int LeadingNumber(const CString& text) {
    long long value = 0;
    for (int i = 0; i < text.GetLength() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

CString LocalTimeText() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    CString text;
    text.Format(L"%04d/%02d/%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond);
    return text;
}

CString CountText(int count, int total) {
    CString text;
    text.Format(L"%d/%d", count, total);
    return text;
}

UINT TimerPeriod(int seconds) {
    const unsigned long long ms = static_cast<unsigned long long>(std::max(seconds, 0)) * 1000ull;
    return static_cast<UINT>(std::min<unsigned long long>(ms, USER_TIMER_MAXIMUM));
}

} // namespace autotest

namespace {

using autotest::CountText;
using autotest::LeadingNumber;
using autotest::LocalTimeText;
using autotest::TimerPeriod;

constexpr UINT_PTR kTimerStep = 1;
constexpr UINT_PTR kTimerButtons = 2;

CString Formatted(UINT textId, const CString& name) {
    CString text;
    text.Format(TelvaLoadString(textId), name);
    return text;
}

CString Number(int value) {
    CString text;
    text.Format(L"%d", value);
    return text;
}

bool IsStatic(CWnd* control) {
    wchar_t name[32] = {};
    ::GetClassNameW(control->GetSafeHwnd(), name, 32);
    return _wcsicmp(name, L"Static") == 0;
}

} // namespace

// ---- the pages' base

CAutoTestPageBase::CAutoTestPageBase(UINT nResourceID, CAutoTestDlg* host)
    : CNewImportWizPage(nResourceID, host), m_pAutoTest(host) {}

CAutoTestPageBase::~CAutoTestPageBase() {
    m_fontNormal.DeleteObject();
    m_fontBold.DeleteObject();
}

void CAutoTestPageBase::ShowText(UINT id, const CString& text) {
    SetDlgItemText(id, text);
    RedrawControl(id);
}

void CAutoTestPageBase::ShowHostButton(int id, BOOL show) {
    if (CWnd* button = m_pAutoTest ? m_pAutoTest->GetDlgItem(id) : nullptr)
        button->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CAutoTestPageBase::SetHostButtonText(int id, UINT textId) {
    if (CWnd* button = m_pAutoTest ? m_pAutoTest->GetDlgItem(id) : nullptr) {
        button->SetWindowText(TelvaLoadString(textId));
        button->Invalidate();
    }
}

void CAutoTestPageBase::EnableHostButton(int id, BOOL enable) {
    if (CWnd* button = m_pAutoTest ? m_pAutoTest->GetDlgItem(id) : nullptr)
        button->EnableWindow(enable);
}

void CAutoTestPageBase::SetUpFonts() {
    int dpi = -1;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
    }
    m_fontScaler.Attach(AfxGetResourceHandle(), m_hWnd, m_nResourceID, dpi);
    telvaprompt::MakeTahoma(m_fontNormal, 13);
    m_fontBold.CreateFont(-telvaprompt::Scaled(13), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
}

void CAutoTestPageBase::ApplyFonts(std::initializer_list<int> boldIds) {
    for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT))
        if (IsStatic(child))
            child->SetFont(&m_fontNormal);
    for (int id : boldIds)
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontBold);
}

void CAutoTestPageBase::DrawLinesUnder(CDC& dc, std::initializer_list<int> lineIds) {
    CPen pen(PS_SOLID, 1, RGB(221, 221, 221));
    CPen* old = dc.SelectObject(&pen);
    for (int id : lineIds) {
        const CRect r = telvaprompt::RectOf(*this, id);
        if (r.IsRectEmpty() && r.Width() == 0)
            continue;
        dc.MoveTo(r.left, r.bottom);
        dc.LineTo(r.right, r.bottom);
    }
    dc.SelectObject(old);
}

HBRUSH CAutoTestPageBase::PageColour(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH white = static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    switch (nCtlColor) {
    case CTLCOLOR_EDIT:
    case CTLCOLOR_LISTBOX:
    case CTLCOLOR_BTN:
    case CTLCOLOR_SCROLLBAR:
        pDC->SetTextColor(RGB(0, 0, 0));
        pDC->SetBkColor(RGB(246, 253, 255));
        return white;
    case CTLCOLOR_STATIC:
        pDC->SetBkMode(TRANSPARENT);
        pDC->SetTextColor(pWnd && pWnd->GetDlgCtrlID() == IDC_AUTOTEST_PAGE_AREA ? RGB(255, 255, 255)
                                                                                 : RGB(47, 47, 47));
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    default:
        return white;
    }
}

HBRUSH CAutoTestPageBase::ValuesPageColour(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (nCtlColor == CTLCOLOR_EDIT) {
        pDC->SetTextColor(RGB(54, 62, 136));
        pDC->SetBkColor(RGB(255, 255, 255));
        return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    }
    return PageColour(pDC, pWnd, nCtlColor);
}

void CAutoTestPageBase::ShowValuesPage(CWnd& firstValue) {
    SetFocus();
    ShowHostButton(IDC_WIZARD_NEXT, TRUE);
    ShowHostButton(IDC_WIZARD_BACK, TRUE);
    SetHostButtonText(IDCANCEL, IDS_SHARING_CANCEL);
    SetHostButtonText(IDC_WIZARD_NEXT, IDS_AUTOTEST_START_BUTTON);
    firstValue.SetFocus();
}

// ---- page 1: the choice of the test

BEGIN_MESSAGE_MAP(CAutoTestPage1, CAutoTestPageBase)
ON_WM_SHOWWINDOW()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CAutoTestPage1::CAutoTestPage1(CAutoTestDlg* host) : CAutoTestPageBase(IDD_AUTOTEST_CHOICE, host) {}

BOOL CAutoTestPage1::OnInitDialog() {
    CNewImportWizPage::OnInitDialog();
    SetUpFonts();
    if (CWnd* prompt = GetWindow(GW_CHILD))
        prompt->SetFont(&m_fontNormal);
    m_cbKind.SubclassDlgItem(IDC_AUTOTEST_KIND, this);
    const int login = m_cbKind.AddString(TelvaLoadString(IDS_AUTOTEST_LOGIN));
    m_cbKind.SetItemData(login, AUTOTEST_TYPE_LOGIN);
    m_cbKind.SetCurSel(login);
    const int pairs = m_cbKind.AddString(TelvaLoadString(IDS_AUTOTEST_ADD_PAIR));
    m_cbKind.SetItemData(pairs, AUTOTEST_TYPE_ADD_PAIR);
    m_cbKind.AdjustItemHeights();
    return TRUE;
}

void CAutoTestPage1::OnShowWindow(BOOL bShow, UINT nStatus) {
    CNewImportWizPage::OnShowWindow(bShow, nStatus);
    if (!bShow)
        return;
    SetHostButtonText(IDC_WIZARD_NEXT, IDS_EDIT1_NEXT);
    ShowHostButton(IDC_WIZARD_BACK, FALSE);
    ShowHostButton(IDC_WIZARD_NEXT, TRUE);
    EnableHostButton(IDC_WIZARD_NEXT, TRUE);
    SetFocus();
}

int CAutoTestPage1::OnWizardNext() {
    const int selected = m_cbKind.GetCurSel();
    if (selected < 0 || !m_pAutoTest)
        return -1;
    m_pAutoTest->m_nTestType = static_cast<int>(m_cbKind.GetItemData(selected));
    ShowHostButton(IDC_WIZARD_BACK, TRUE);
    SetHostButtonText(IDC_WIZARD_NEXT, IDS_EDIT1_NEXT);
    // A test chosen again after Back starts on fresh pages.
    for (UINT id :
         {IDD_AUTOTEST_LOGIN_VALUES, IDD_AUTOTEST_LOGIN_RUN, IDD_AUTOTEST_PAIR_VALUES, IDD_AUTOTEST_PAIR_RUN})
        m_pAutoTest->DropPage(id);
    if (m_pAutoTest->m_nTestType == AUTOTEST_TYPE_ADD_PAIR) {
        m_pAutoTest->AppendPage(std::make_unique<CAutoTestAddSyncPairPage2>(m_pAutoTest));
        m_pAutoTest->AppendPage(std::make_unique<CAutoTestAddSyncPairPage3>(m_pAutoTest));
        return IDD_AUTOTEST_PAIR_VALUES;
    }
    m_pAutoTest->AppendPage(std::make_unique<CAutoTestPage2>(m_pAutoTest));
    m_pAutoTest->AppendPage(std::make_unique<CAutoTestPage3>(m_pAutoTest));
    return IDD_AUTOTEST_LOGIN_VALUES;
}

HBRUSH CAutoTestPage1::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    return PageColour(pDC, pWnd, nCtlColor);
}

// ---- page 2: the login test's values

BEGIN_MESSAGE_MAP(CAutoTestPage2, CAutoTestPageBase)
ON_WM_SHOWWINDOW()
ON_WM_CTLCOLOR()
ON_EN_CHANGE(IDC_AUTOTEST_RUNS, &CAutoTestPage2::OnValueChanged)
ON_EN_CHANGE(IDC_AUTOTEST_DISCONNECT, &CAutoTestPage2::OnValueChanged)
ON_EN_CHANGE(IDC_AUTOTEST_RECONNECT, &CAutoTestPage2::OnValueChanged)
END_MESSAGE_MAP()

CAutoTestPage2::CAutoTestPage2(CAutoTestDlg* host) : CAutoTestPageBase(IDD_AUTOTEST_LOGIN_VALUES, host) {}

BOOL CAutoTestPage2::OnInitDialog() {
    CNewImportWizPage::OnInitDialog();
    SetUpFonts();
    m_edRuns.SubclassDlgItem(IDC_AUTOTEST_RUNS, this);
    m_edDisconnect.SubclassDlgItem(IDC_AUTOTEST_DISCONNECT, this);
    m_edReconnect.SubclassDlgItem(IDC_AUTOTEST_RECONNECT, this);
    for (CKestEditVC* edit : {&m_edRuns, &m_edDisconnect, &m_edReconnect})
        if (::IsRectEmpty(&edit->m_rcNcUpper))
            edit->RecalcFrame();
    SetDlgItemText(IDC_AUTOTEST_DISCONNECT, L"180");
    SetDlgItemText(IDC_AUTOTEST_RECONNECT, L"180");
    ApplyFonts({IDC_AUTOTEST_VALUES_TITLE});
    return TRUE;
}

void CAutoTestPage2::OnShowWindow(BOOL bShow, UINT nStatus) {
    CNewImportWizPage::OnShowWindow(bShow, nStatus);
    if (!bShow)
        return;
    ShowValuesPage(m_edRuns);
    Validate();
}

void CAutoTestPage2::OnValueChanged() {
    Validate();
}

void CAutoTestPage2::Validate() {
    BOOL valid = TRUE;
    for (UINT id : {IDC_AUTOTEST_RUNS, IDC_AUTOTEST_DISCONNECT, IDC_AUTOTEST_RECONNECT}) {
        CString text;
        GetDlgItemText(id, text);
        if (text.IsEmpty() || LeadingNumber(text) <= 0)
            valid = FALSE;
    }
    EnableHostButton(IDC_WIZARD_NEXT, valid);
}

int CAutoTestPage2::OnWizardNext() {
    if (!m_pAutoTest)
        return -1;
    CString runs, disconnect, reconnect;
    GetDlgItemText(IDC_AUTOTEST_RUNS, runs);
    GetDlgItemText(IDC_AUTOTEST_DISCONNECT, disconnect);
    GetDlgItemText(IDC_AUTOTEST_RECONNECT, reconnect);
    m_pAutoTest->m_nTestCount = LeadingNumber(runs);
    m_pAutoTest->m_nDisconnectSeconds = LeadingNumber(disconnect);
    m_pAutoTest->m_nReconnectSeconds = LeadingNumber(reconnect);
    return IDD_AUTOTEST_LOGIN_RUN;
}

HBRUSH CAutoTestPage2::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    return ValuesPageColour(pDC, pWnd, nCtlColor);
}

// ---- page 3: the login test's run

BEGIN_MESSAGE_MAP(CAutoTestPage3, CAutoTestPageBase)
ON_WM_SHOWWINDOW()
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_MESSAGE(WM_AUTOTEST_INIT_BUTTONS, &CAutoTestPage3::OnShowStep)
ON_MESSAGE(WM_AUTOTEST_CONNECT_STATUS, &CAutoTestPage3::OnUpdateAutoTestConnectStatus)
END_MESSAGE_MAP()

CAutoTestPage3::CAutoTestPage3(CAutoTestDlg* host) : CAutoTestPageBase(IDD_AUTOTEST_LOGIN_RUN, host) {}

CAutoTestPage3::~CAutoTestPage3() {
    if (GetSafeHwnd()) {
        KillTimer(kTimerStep);
        KillTimer(kTimerButtons);
    }
}

BOOL CAutoTestPage3::OnInitDialog() {
    CNewImportWizPage::OnInitDialog();
    SetUpFonts();
    ApplyFonts({IDC_AUTOTEST_RUN_TITLE, IDC_AUTOTEST_CASE, IDC_AUTOTEST_STATUS_HEADING,
                IDC_AUTOTEST_RESULT_HEADING});
    return TRUE;
}

CString CAutoTestPage3::TimeText(LONGLONG ms) {
    CString text;
    text.Format(L"%0.2f s", static_cast<double>(ms) / 1000.0);
    return text;
}

void CAutoTestPage3::ShowStep(UINT textId) {
    const CString text = TelvaLoadString(textId);
    if (!text.IsEmpty())
        ShowText(IDC_AUTOTEST_STEP, text);
}

LRESULT CAutoTestPage3::OnShowStep(WPARAM, LPARAM lParam) {
    if (lParam > 0)
        ShowStep(static_cast<UINT>(lParam));
    return 0;
}

void CAutoTestPage3::OnShowWindow(BOOL bShow, UINT nStatus) {
    CNewImportWizPage::OnShowWindow(bShow, nStatus);
    if (!bShow || !m_pAutoTest)
        return;
    ShowHostButton(IDC_WIZARD_NEXT, FALSE);
    ShowHostButton(IDC_WIZARD_BACK, FALSE);
    SetHostButtonText(IDCANCEL, IDS_STATUS_STOP);

    m_bStopRequested = FALSE;
    m_nRuns = m_nSuccessRuns = m_nFailedRuns = 0;
    m_llTotalMs = m_llMinMs = m_llMaxMs = m_llLastMs = 0;
    m_strRunStart.Empty();
    m_strConnectionName.Empty();
    m_bTiming = m_bStepArmed = FALSE;

    const int total = m_pAutoTest->m_nTestCount;
    ShowText(IDC_AUTOTEST_RUNS, Number(total));
    ShowText(IDC_AUTOTEST_DISCONNECT, Number(m_pAutoTest->m_nDisconnectSeconds));
    ShowText(IDC_AUTOTEST_RECONNECT, Number(m_pAutoTest->m_nReconnectSeconds));
    ShowText(IDC_AUTOTEST_STATUS, L"{" + m_strConnectionName + L"}");
    for (UINT id : {IDC_AUTOTEST_COUNT, IDC_AUTOTEST_SUCCESS, IDC_AUTOTEST_FAILED})
        ShowText(id, CountText(0, total));
    ShowText(IDC_AUTOTEST_STEP, CString());
    for (UINT id : {IDC_AUTOTEST_START, IDC_AUTOTEST_END, IDC_AUTOTEST_AVERAGE, IDC_AUTOTEST_MIN,
                    IDC_AUTOTEST_MIN_START, IDC_AUTOTEST_MAX, IDC_AUTOTEST_MAX_START})
        ShowText(id, L"-");

    if (IConnectionService* connection = m_pAutoTest->GetConnection()) {
        m_bRunning = TRUE;
        ShowText(IDC_AUTOTEST_START, LocalTimeText());
        m_strConnectionName = connection->GetServerName();
        ShowText(IDC_AUTOTEST_STATUS, Formatted(IDS_AUTOTEST_TESTING, m_strConnectionName));
        m_nPhase = connection->IsConnectedFlag() ? 1 : 2;
        UpdateConnectStatus();
    }
    SetTimer(kTimerButtons, 0, nullptr);
    SetFocus();
}

void CAutoTestPage3::RequestCheck(BOOL reconnect) {
    IConnectionService* connection = m_pAutoTest->GetConnection();
    if (!connection)
        return;
    // The keep-alive thread clears the flag as its round begins and then checks at once.
    connection->SetForceCheckConnection(TRUE);
    connection->RequestCheckConnection(reconnect);
}

void CAutoTestPage3::UpdateConnectStatus() {
    IConnectionService* connection = m_pAutoTest ? m_pAutoTest->GetConnection() : nullptr;
    if (!connection)
        return;
    if (m_nPhase == 1) {
        // Dropping the engine's session of the NAS: the next check finds the link gone.
        auto information = std::make_unique<NorbConnectionInformation>();
        *information = NorbConnectionInformation{};
        if (NorbSetConnectionInformation(connection->GetNasEngineConnection(), NORB_CI_SESSION,
                                         connection->GetSlaveID(), nullptr, information.get()) != 0)
            return;
        ShowStep(IDS_AUTOTEST_DISCONNECTING);
        m_nPhase = 2;
        TELVA_LOG(TELVA_LOG_ERROR, L"CAutoTestPage3::UpdateConnectStatus "
                                   L"CheckConnection(Disconnecting)[IN]----------------------------------");
        RequestCheck(FALSE);
        return;
    }
    ShowStep(IDS_STATUS_CONNECTING);
    m_nPhase = 1;
    m_llLastMs = 0;
    LARGE_INTEGER frequency{}, counter{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    m_llFrequency = frequency.QuadPart;
    m_llCounterStart = counter.QuadPart;
    m_strRunStart = LocalTimeText();
    m_bTiming = TRUE;
    TELVA_LOG(TELVA_LOG_ERROR,
              L"CAutoTestPage3::UpdateConnectStatus "
              L"CheckConnection(Connecting)[IN][%d]----------------------------------",
              m_nRuns + 1);
    RequestCheck(TRUE);
}

LRESULT CAutoTestPage3::OnUpdateAutoTestConnectStatus(WPARAM, LPARAM lParam) {
    if (!m_bRunning || !m_pAutoTest)
        return 0;
    const int total = m_pAutoTest->m_nTestCount;
    if (m_nPhase == 1 && m_bTiming) {
        m_bTiming = FALSE;
        LARGE_INTEGER counter{};
        ::QueryPerformanceCounter(&counter);
        m_llLastMs = m_llFrequency > 0 ? (counter.QuadPart - m_llCounterStart) * 1000 / m_llFrequency : 0;
        TELVA_LOG(TELVA_LOG_ERROR,
                  L"CAutoTestPage3::OnUpdateAutoTestConnectStatus "
                  L"CheckConnection(Connecting)[OUT][%s]----------------------------------",
                  TimeText(m_llLastMs));
        ++m_nRuns;
        if (lParam) {
            ++m_nSuccessRuns;
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CAutoTestPage3::OnUpdateAutoTestConnectStatus "
                      L"CheckConnection(Connecting)(Success)(%d/%d)----------------------------------",
                      m_nSuccessRuns, m_nRuns);
        } else {
            ++m_nFailedRuns;
            TELVA_LOG(TELVA_LOG_INFO,
                      L"CAutoTestPage3::OnUpdateAutoTestConnectStatus "
                      L"CheckConnection(Connecting)(Failed)(%d/%d)----------------------------------",
                      m_nFailedRuns, m_nRuns);
        }
        ShowText(IDC_AUTOTEST_COUNT, CountText(m_nRuns, total));
        ShowText(IDC_AUTOTEST_SUCCESS, CountText(m_nSuccessRuns, total));
        ShowText(IDC_AUTOTEST_FAILED, CountText(m_nFailedRuns, total));
        // A failed reconnect's time counts like a successful one's.
        if (m_llLastMs > 0) {
            m_llTotalMs += m_llLastMs;
            if (m_llMinMs == 0 || m_llLastMs < m_llMinMs) {
                m_llMinMs = m_llLastMs;
                if (!m_strRunStart.IsEmpty())
                    ShowText(IDC_AUTOTEST_MIN_START, m_strRunStart);
                ShowText(IDC_AUTOTEST_MIN, TimeText(m_llMinMs));
            }
            if (m_llMaxMs == 0 || m_llLastMs > m_llMaxMs) {
                m_llMaxMs = m_llLastMs;
                if (!m_strRunStart.IsEmpty())
                    ShowText(IDC_AUTOTEST_MAX_START, m_strRunStart);
                ShowText(IDC_AUTOTEST_MAX, TimeText(m_llMaxMs));
            }
            ShowText(IDC_AUTOTEST_AVERAGE, TimeText(m_llTotalMs / m_nRuns));
        }
    } else if (m_nPhase == 2) {
        TELVA_LOG(TELVA_LOG_ERROR, L"CAutoTestPage3::OnUpdateAutoTestConnectStatus "
                                   L"CheckConnection(Disconnecting)[OUT]----------------------------------");
    }
    if (m_bStopRequested || m_nRuns >= total) {
        Stop();
        return 0;
    }
    // A wait already running is not started again (a pair's polling would put the step off
    // for as long as it keeps asking).
    if (!m_bStepArmed && m_pAutoTest->GetConnection()) {
        m_bStepArmed = TRUE;
        if (m_nPhase == 1) {
            ShowStep(IDS_AUTOTEST_CONNECTED_WAIT);
            SetTimer(kTimerStep, TimerPeriod(m_pAutoTest->m_nDisconnectSeconds), nullptr);
        } else {
            ShowStep(IDS_AUTOTEST_DISCONNECTED_WAIT);
            SetTimer(kTimerStep, TimerPeriod(m_pAutoTest->m_nReconnectSeconds), nullptr);
        }
    }
    return 0;
}

void CAutoTestPage3::OnTimer(UINT_PTR nIDEvent) {
    KillTimer(nIDEvent);
    if (nIDEvent == kTimerStep) {
        m_bStepArmed = FALSE;
        if (m_bStopRequested || (m_pAutoTest && m_nRuns >= m_pAutoTest->m_nTestCount))
            Stop();
        else
            UpdateConnectStatus();
    } else if (nIDEvent == kTimerButtons) {
        ShowHostButton(IDC_WIZARD_BACK, FALSE);
        if (!m_bRunning)
            ShowHostButton(IDC_WIZARD_NEXT, TRUE);
    }
}

void CAutoTestPage3::Stop() {
    TELVA_LOG(TELVA_LOG_INFO, L"CAutoTestPage3::Stop");
    KillTimer(kTimerStep);
    m_bStepArmed = m_bTiming = FALSE;
    if (!m_bRunning)
        return;
    ShowText(IDC_AUTOTEST_END, LocalTimeText());
    ShowText(IDC_AUTOTEST_STATUS,
             Formatted(m_bStopRequested ? IDS_AUTOTEST_STOPPED : IDS_AUTOTEST_FINISHED, m_strConnectionName));
    ShowText(IDC_AUTOTEST_STEP, CString());
    SetHostButtonText(IDCANCEL, IDS_AUTOTEST_CLOSE);
    SetHostButtonText(IDC_WIZARD_NEXT, IDS_AUTOTEST_AGAIN);
    ShowHostButton(IDC_WIZARD_NEXT, TRUE);
    ShowHostButton(IDC_WIZARD_BACK, FALSE);
    m_bRunning = FALSE;
}

BOOL CAutoTestPage3::OnQueryCancel() {
    m_bStopRequested = TRUE;
    KillTimer(kTimerStep);
    m_bStepArmed = FALSE;
    if (!m_bRunning)
        return TRUE;
    m_bRunning = FALSE;
    SetHostButtonText(IDCANCEL, IDS_AUTOTEST_CLOSE);
    SetHostButtonText(IDC_WIZARD_NEXT, IDS_AUTOTEST_AGAIN);
    ShowHostButton(IDC_WIZARD_NEXT, TRUE);
    ShowHostButton(IDC_WIZARD_BACK, FALSE);
    ShowText(IDC_AUTOTEST_STATUS, Formatted(IDS_AUTOTEST_STOPPED, m_strConnectionName));
    ShowText(IDC_AUTOTEST_STEP, CString());
    return FALSE;
}

int CAutoTestPage3::OnWizardNext() {
    Stop();
    return IDD_AUTOTEST_LOGIN_VALUES;
}

HBRUSH CAutoTestPage3::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_AUTOTEST_STATUS || id == IDC_AUTOTEST_STEP) {
        COLORREF colour = RGB(0, 0, 255);
        if (id == IDC_AUTOTEST_STATUS)
            colour = m_bStopRequested ? RGB(255, 0, 0) : m_bRunning ? RGB(0, 0, 255) : RGB(53, 183, 21);
        pDC->SetTextColor(colour);
        pDC->SetBkColor(RGB(255, 255, 255));
        return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
    }
    return PageColour(pDC, pWnd, nCtlColor);
}

BOOL CAutoTestPage3::OnEraseBkgnd(CDC* pDC) {
    CDialog::OnEraseBkgnd(pDC);
    DrawLinesUnder(*pDC, {IDC_AUTOTEST_LINE_TOP, IDC_AUTOTEST_LINE_BOTTOM});
    return TRUE;
}
