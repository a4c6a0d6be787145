#include "EmptySyncFolderMessageBoxDlg.h"

#include "PromptDialogSupport.h"
#include "PromptResource.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"

#include "DataExchange.h"

using namespace telvaprompt;

BEGIN_MESSAGE_MAP(CEmptySyncFolderMessageBoxDlg, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_EMPTY_COPY, &CEmptySyncFolderMessageBoxDlg::OnCopy)
ON_BN_CLICKED(IDC_EMPTY_DELETE, &CEmptySyncFolderMessageBoxDlg::OnDelete)
ON_BN_CLICKED(IDC_EMPTY_PAUSE, &CEmptySyncFolderMessageBoxDlg::OnPause)
ON_BN_CLICKED(IDC_EMPTY_CHECK_AGAIN, &CEmptySyncFolderMessageBoxDlg::OnCheckAgain)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CEmptySyncFolderMessageBoxDlg::CEmptySyncFolderMessageBoxDlg(CWnd* pParent)
    : CTelvaPopupDlg(IDD_EMPTY_SYNC_FOLDER, pParent) {}

CEmptySyncFolderMessageBoxDlg::~CEmptySyncFolderMessageBoxDlg() {
    m_fontText.DeleteObject();
}

void CEmptySyncFolderMessageBoxDlg::SetMessage(UINT textId) {
    const CString text = TelvaLoadString(textId);
    if (!text.IsEmpty())
        m_strMessage = text;
    m_strTitle = TelvaLoadString(IDS_STATUS_WARNING);
}

void CEmptySyncFolderMessageBoxDlg::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EMPTY_SHARE_PATH, m_shareFolder);
    DDX_Control(pDX, IDC_EMPTY_DATA_PATH, m_dataPath);
    DDX_Control(pDX, IDC_EMPTY_ICON, m_icon);
    DDX_Control(pDX, IDC_EMPTY_COPY, m_btnCopy);
    DDX_Control(pDX, IDC_EMPTY_DELETE, m_btnDelete);
    DDX_Control(pDX, IDC_EMPTY_PAUSE, m_btnPause);
    DDX_Control(pDX, IDC_EMPTY_CHECK_AGAIN, m_btnCheckAgain);
}

BOOL CEmptySyncFolderMessageBoxDlg::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    SetWindowText(L"Telva - " + TelvaLoadString(IDS_STATUS_WARNING));
    SetDlgItemText(IDC_EMPTY_TITLE, m_strTitle);
    SetDlgItemText(IDC_EMPTY_MESSAGE, m_strMessage);
    LayoutButtons();
    MakeTahoma(m_fontText, 13);
    for (int id : {IDC_EMPTY_TITLE, IDC_EMPTY_MESSAGE, IDC_EMPTY_SHARE_LABEL, IDC_EMPTY_SHARE_PATH,
                   IDC_EMPTY_DATA_LABEL, IDC_EMPTY_DATA_PATH, IDC_EMPTY_COPY_TEXT, IDC_EMPTY_DELETE_TEXT,
                   IDC_EMPTY_CHECK_TEXT, IDC_EMPTY_PAUSE_TEXT})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    // The side that was emptied decides which way Copy and Delete go; the local side wins.
    if (m_bLocalEmpty) {
        SetDlgItemText(IDC_EMPTY_COPY_TEXT, TelvaLoadString(IDS_EMPTY_COPY_TO_LOCAL));
        SetDlgItemText(IDC_EMPTY_DELETE_TEXT, TelvaLoadString(IDS_EMPTY_DELETE_NAS));
    } else if (m_bNasEmpty) {
        SetDlgItemText(IDC_EMPTY_COPY_TEXT, TelvaLoadString(IDS_EMPTY_COPY_TO_NAS));
        SetDlgItemText(IDC_EMPTY_DELETE_TEXT, TelvaLoadString(IDS_EMPTY_DELETE_LOCAL));
    }
    for (auto [label, text] : {std::pair{&m_shareFolder, &m_strShareFolder}, std::pair{&m_dataPath, &m_strDataPath}}) {
        label->m_clrBack = RGB(247, 247, 249);
        label->m_clrText = RGB(47, 47, 47);
        label->SetTextFont(&m_fontText);
        label->SetText(*text);
        label->SetWindowText(*text);
        label->UpdateToolTip();
    }
    m_icon.SetIcon(IDI_MESSAGE_BOX_WARNING, Scaled(32), Scaled(32));
    CenterWindow();
    SetForegroundWindow();
    return TRUE;
}

void CEmptySyncFolderMessageBoxDlg::LayoutButtons() {
    // Pause 35 from the right edge and 25 above the bottom; Check again, Delete and Copy to
    // its left, 8 apart, on the same bottom line.
    CRect client;
    GetClientRect(&client);
    int right = client.right - Scaled(35);
    const int bottom = client.bottom - Scaled(25);
    for (int id : {IDC_EMPTY_PAUSE, IDC_EMPTY_CHECK_AGAIN, IDC_EMPTY_DELETE, IDC_EMPTY_COPY}) {
        const CRect r = RectOf(*this, id);
        MoveTo(*this, id, right - r.Width(), bottom - r.Height());
        right -= r.Width() + Scaled(8);
    }
}

void CEmptySyncFolderMessageBoxDlg::OnCopy() {
    EndPopup(EMPTY_FOLDER_COPY);
}

void CEmptySyncFolderMessageBoxDlg::OnDelete() {
    EndPopup(EMPTY_FOLDER_DELETE);
}

void CEmptySyncFolderMessageBoxDlg::OnPause() {
    EndPopup(EMPTY_FOLDER_PAUSE);
}

void CEmptySyncFolderMessageBoxDlg::OnCheckAgain() {
    EndPopup(EMPTY_FOLDER_CHECK_AGAIN);
}

void CEmptySyncFolderMessageBoxDlg::OnPaint() {
    CPaintDC dc(this);
    // The grey box behind the two paths.
    const CRect box = RectOf(*this, IDC_EMPTY_BOX);
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, RGB(227, 227, 227));
    CBrush fill;
    fill.CreateSolidBrush(RGB(247, 247, 249));
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&fill);
    dc.Rectangle(&box);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    pen.DeleteObject();
    fill.DeleteObject();
}

BOOL CEmptySyncFolderMessageBoxDlg::OnEraseBkgnd(CDC* pDC) {
    DrawFrame(*this, *pDC);
    return TRUE;
}

HBRUSH CEmptySyncFolderMessageBoxDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const HBRUSH base = CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    COLORREF colour = RGB(47, 47, 47);
    switch (pWnd && pWnd != this ? pWnd->GetDlgCtrlID() : 0) {
    case IDC_EMPTY_TITLE:
        colour = RGB(51, 51, 51);
        break;
    case IDC_EMPTY_SHARE_LABEL:
    case IDC_EMPTY_DATA_LABEL:
        colour = RGB(102, 102, 102);
        break;
    case IDC_EMPTY_COPY_TEXT:
    case IDC_EMPTY_DELETE_TEXT:
    case IDC_EMPTY_CHECK_TEXT:
    case IDC_EMPTY_PAUSE_TEXT:
        colour = RGB(119, 119, 119);
        break;
    default:
        return OtherControlColor(pDC, nCtlColor, base);
    }
    pDC->SetTextColor(colour);
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
}
