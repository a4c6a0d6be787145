#include "DlgShareFileCheck.h"

#include "PromptDialogSupport.h"
#include "ShareLinkResource.h"
#include "TelvaResource.h"
#include "TelvaStringTable.h"

#include "DataExchange.h"
#include "WinApp.h"

using namespace telvaprompt;

namespace {

const COLORREF kTitle = RGB(51, 51, 51);
const COLORREF kLabel = RGB(102, 102, 102);
const COLORREF kText = RGB(47, 47, 47);

} // namespace

CString ShareCheckTotalText(int files, int folders) {
    CString text;
    if (files && folders)
        text.Format(TelvaLoadString(IDS_SHARE_FILES_AND_FOLDERS), files, folders);
    else if (files)
        text.Format(L"%d %s", files, TelvaLoadString(IDS_SHARE_FILES));
    else if (folders)
        text.Format(L"%d %s", folders, TelvaLoadString(IDS_SHARE_FOLDERS));
    return text;
}

CString ShareCheckCountText(int files, int folders) {
    CString text;
    if (files && !folders)
        text.Format(L"%d %s", files, TelvaLoadString(IDS_SHARE_FILES));
    else if (folders && !files)
        text.Format(L"%d %s", folders, TelvaLoadString(IDS_SHARE_FOLDERS));
    else
        text.Format(L"%d %s, %d %s", files, TelvaLoadString(IDS_SHARE_FILES), folders,
                    TelvaLoadString(IDS_SHARE_FOLDERS));
    return text;
}

BEGIN_MESSAGE_MAP(CDlgShareFileCheck, CTelvaPopupDlg)
ON_BN_CLICKED(IDC_CHECK_DETAILS, &CDlgShareFileCheck::OnDetails)
ON_BN_CLICKED(IDC_CHECK_CLOSE_BOX, &CDlgShareFileCheck::OnCloseBox)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDlgShareFileCheck::CDlgShareFileCheck(CWnd* pParent) : CTelvaPopupDlg(IDD_SHARE_FILE_CHECK, pParent) {}

CDlgShareFileCheck::~CDlgShareFileCheck() {
    for (CFont* font : {&m_fontText, &m_fontRows, &m_fontHeader})
        font->DeleteObject();
}

void CDlgShareFileCheck::DoDataExchange(CDataExchange* pDX) {
    CTelvaPopupDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CHECK_LIST, m_list);
    DDX_Control(pDX, IDOK, m_btnClose);
    DDX_Control(pDX, IDC_CHECK_DETAILS, m_btnDetails);
    DDX_Control(pDX, IDC_CHECK_CLOSE_BOX, m_btnCloseBox);
    DDX_Control(pDX, IDC_CHECK_PICTURE, m_picture);
}

BOOL CDlgShareFileCheck::OnInitDialog() {
    CTelvaPopupDlg::OnInitDialog();
    if (m_strLocalFolder.Right(1) != L"\\")
        m_strLocalFolder += L"\\";
    CString title;
    GetDlgItemText(IDC_CHECK_TITLE, title);
    SetWindowText(title);

    const std::pair<int, UINT> labels[] = {{IDC_CHECK_TOTAL_LABEL, IDS_SHARE_TOTAL_ITEMS},
                                           {IDC_CHECK_FILTERED_LABEL, IDS_SHARE_FILTERED_ITEMS},
                                           {IDC_CHECK_FAILED_LABEL, IDS_SHARE_FAILED_ITEMS}};
    for (const auto& [id, text] : labels)
        SetDlgItemText(id, TelvaLoadString(text));
    SetDlgItemText(IDC_CHECK_TOTAL, ShareCheckTotalText(m_nTotalFiles, m_nTotalFolders));
    SetDlgItemText(IDC_CHECK_FILTERED, ShareCheckCountText(m_nFilteredFiles, m_nFilteredFolders));
    SetDlgItemText(IDC_CHECK_FAILED, ShareCheckCountText(m_nFailedFiles, m_nFailedFolders));

    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    ::SetWindowTheme(m_list.GetSafeHwnd(), L"Explorer", nullptr);
    CRect client;
    m_list.GetClientRect(&client);
    int pathWidth = client.Width() - 2 * Scaled(60);
    if (pathWidth < 1)
        pathWidth = Scaled(300);
    m_list.InsertColumn(0, TelvaLoadString(IDS_HISTORY_COLUMN_PATH), LVCFMT_LEFT, pathWidth);
    m_list.InsertColumn(1, TelvaLoadString(IDS_SHARE_COLUMN_TYPE), LVCFMT_LEFT, Scaled(60));
    m_list.InsertColumn(2, L"", LVCFMT_LEFT, Scaled(60));
    // Each group is inserted at its own indexes from 0 on: the filtered rows, inserted
    // last, stand before the failed ones.
    const auto insert = [&](const ShareItemList& items, UINT state) {
        for (size_t i = 0; i < items.size(); ++i) {
            const int row = m_list.InsertItem(static_cast<int>(i), m_strLocalFolder + items[i].first);
            m_list.SetItemText(
                row, 1,
                TelvaLoadString(items[i].second == SHARE_ITEM_FOLDER ? IDS_SHARE_FOLDER : IDS_SHARE_FILE));
            m_list.SetItemText(row, 2, TelvaLoadString(state));
        }
    };
    insert(m_FailedItems, IDS_HISTORY_FAILED);
    insert(m_FilteredItems, IDS_SHARE_FILTERED);

    MakeTahoma(m_fontText, 13);
    MakeTahoma(m_fontRows, 26);
    LOGFONTW bold{};
    m_fontText.GetLogFont(&bold);
    bold.lfWeight = FW_BOLD;
    m_fontHeader.CreateFontIndirect(&bold);
    for (int id : {IDC_CHECK_TITLE, IDC_CHECK_TOTAL_LABEL, IDC_CHECK_TOTAL, IDC_CHECK_FILTERED_LABEL,
                   IDC_CHECK_FILTERED, IDC_CHECK_FAILED_LABEL, IDC_CHECK_FAILED, IDC_CHECK_LIST_LABEL})
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(&m_fontText, TRUE);
    m_list.SetFont(&m_fontRows, TRUE);
    m_list.m_pRowFont = &m_fontRows;
    if (m_list.m_header.GetSafeHwnd())
        m_list.m_header.SetFont(&m_fontHeader, TRUE);

    m_picture.SetBitmap(
        static_cast<HBITMAP>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDB_SHARE_CHECK_PICTURE),
                                          IMAGE_BITMAP, Scaled(40), Scaled(37), LR_DEFAULTCOLOR)));
    const auto icon = [](UINT id, int size) {
        return static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, size,
                                               size, LR_DEFAULTCOLOR));
    };
    m_btnCloseBox.SetImage(icon(IDI_MESSAGE_BOX_CLOSE, Scaled(8)), TRUE,
                           icon(IDI_MESSAGE_BOX_CLOSE_HOT, Scaled(8)));
    m_btnCloseBox.m_nFlatStyle = CMFCButton::BUTTONSTYLE_NOBORDERS;
    m_btnCloseBox.m_bTransparent = TRUE;
    m_btnClose.SizeToText();
    SetDetailsIcon();

    // Starts collapsed.
    m_bExpanded = TRUE;
    ToggleDetails();
    CenterWindow();
    return TRUE;
}

void CDlgShareFileCheck::SetDetailsIcon() {
    const int size = Scaled(16);
    m_btnDetails.SetImage(
        static_cast<HICON>(::LoadImageW(
            AfxGetResourceHandle(), MAKEINTRESOURCEW(m_bExpanded ? IDI_SHARE_EXPANDED : IDI_SHARE_COLLAPSED),
            IMAGE_ICON, size, size, LR_DEFAULTCOLOR)),
        TRUE);
    m_btnDetails.m_bRightImage = TRUE;
}

void CDlgShareFileCheck::PlaceButtons() {
    CRect client;
    GetClientRect(&client);
    CRect close = RectOf(*this, IDOK);
    const int closeWidth = close.Width();
    close.right = client.right - Scaled(35);
    close.left = close.right - closeWidth;
    Place(*this, IDOK, close);
    CRect details = RectOf(*this, IDC_CHECK_DETAILS);
    const int detailsWidth = details.Width();
    details.right = close.left - Scaled(10);
    details.left = details.right - detailsWidth;
    Place(*this, IDC_CHECK_DETAILS, details);
}

void CDlgShareFileCheck::ToggleDetails() {
    m_bExpanded = !m_bExpanded;
    SetDetailsIcon();
    PlaceButtons();
    CWnd* frame = GetDlgItem(IDC_CHECK_FRAME);
    if (!frame)
        return;
    CRect frameRect = RectOf(*this, IDC_CHECK_FRAME);
    // What lies outside the frame only works while it shows.
    for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
        CRect r;
        child->GetWindowRect(&r);
        ScreenToClient(&r);
        CRect both;
        if (!both.IntersectRect(&r, &frameRect))
            child->EnableWindow(m_bExpanded);
    }
    CRect window;
    GetWindowRect(&window);
    if (!m_bExpanded) {
        // The full size is kept in the frame the first time, so expanding gives it back
        // whatever happened to the window meanwhile.
        if (::GetWindowLongPtrW(frame->GetSafeHwnd(), GWLP_USERDATA) == 0) {
            ::SetWindowLongPtrW(frame->GetSafeHwnd(), GWLP_USERDATA,
                                static_cast<LONG_PTR>(window.Height()) * 65536 + window.Width());
            frame->ShowWindow(SW_HIDE);
        }
        SetWindowPos(nullptr, 0, 0, frameRect.right, frameRect.bottom, SWP_NOMOVE | SWP_NOZORDER);
    } else {
        const LONG_PTR stored = ::GetWindowLongPtrW(frame->GetSafeHwnd(), GWLP_USERDATA);
        SetWindowPos(nullptr, 0, 0, static_cast<int>(stored % 65536), static_cast<int>(stored / 65536),
                     SWP_NOMOVE | SWP_NOZORDER);
        SendMessage(DM_REPOSITION);
    }
    Invalidate();
}

void CDlgShareFileCheck::OnDetails() {
    ToggleDetails();
}

void CDlgShareFileCheck::OnCloseBox() {
    EndDialog(IDCANCEL);
}

BOOL CDlgShareFileCheck::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, RGB(255, 255, 255));
    DrawFrame(*this, *pDC);
    const CRect frame = RectOf(*this, IDC_CHECK_FRAME);
    if (client.bottom > frame.bottom) {
        CRect below(client.left + 1, frame.bottom, client.right - 1, client.bottom - 1);
        pDC->FillSolidRect(&below, RGB(247, 248, 249));
        CRect list = RectOf(*this, IDC_CHECK_LIST);
        list.InflateRect(1, 1);
        CBrush line(RGB(201, 204, 207));
        pDC->FrameRect(&list, &line);
    }
    return TRUE;
}

HBRUSH CDlgShareFileCheck::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    switch (id) {
    case IDC_CHECK_TITLE:
        pDC->SetTextColor(kTitle);
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    case IDC_CHECK_TOTAL_LABEL:
    case IDC_CHECK_FILTERED_LABEL:
    case IDC_CHECK_FAILED_LABEL:
        pDC->SetTextColor(kLabel);
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    case IDC_CHECK_TOTAL:
    case IDC_CHECK_FILTERED:
    case IDC_CHECK_FAILED:
    case IDC_CHECK_LIST_LABEL:
        pDC->SetTextColor(kText);
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    default:
        return OtherControlColor(pDC, nCtlColor, CTelvaPopupDlg::OnCtlColor(pDC, pWnd, nCtlColor));
    }
}
