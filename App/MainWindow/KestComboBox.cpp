#include "KestComboBox.h"

#include "DpiScale.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CKestComboBox, CComboBox)

BEGIN_MESSAGE_MAP(CKestComboBox, CComboBox)
ON_WM_PAINT()
ON_CONTROL_REFLECT_EX(CBN_SETFOCUS, &CKestComboBox::OnReflectSetFocus)
ON_CONTROL_REFLECT_EX(CBN_KILLFOCUS, &CKestComboBox::OnReflectKillFocus)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kText = RGB(47, 47, 47);
constexpr COLORREF kDisabled = RGB(174, 174, 174);
constexpr COLORREF kFocusBand = RGB(228, 239, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// Item 0 is this much taller than the others; its extra band stays unpainted.
constexpr int kFirstItemExtra = 10;

CString ItemText(const CComboBox& combo, int index) {
    CString text;
    if (index >= 0 && index < combo.GetCount())
        combo.GetLBText(index, text);
    return text;
}

} // namespace

CKestComboBox::CKestComboBox() {
    m_brBack.CreateSolidBrush(kWhite);
    m_font.CreateFont(TelvaScaled(-12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                      L"Tahoma");
}

CKestComboBox::~CKestComboBox() {
    m_brBack.DeleteObject();
    m_font.DeleteObject();
}

void CKestComboBox::PreSubclassWindow() {
    CComboBox::PreSubclassWindow();
    ModifyStyle(0, CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS | CBS_NOINTEGRALHEIGHT);
}

void CKestComboBox::MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct) {
    if (lpMeasureItemStruct->CtlType == ODT_COMBOBOX && lpMeasureItemStruct->itemHeight < 30)
        lpMeasureItemStruct->itemHeight = 30;
}

void CKestComboBox::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    const int id = static_cast<int>(lpDrawItemStruct->itemID);
    CString text;
    if (id >= 0 && id < GetCount())
        GetLBText(id, text);
    const COLORREF oldText = pDC->GetTextColor();
    const COLORREF oldBack = pDC->GetBkColor();

    CRect fill(lpDrawItemStruct->rcItem);
    if (id == 0 && GetCount() > 1)
        fill.top += kFirstItemExtra;
    CRect rectText = fill;
    COLORREF back = kWhite;
    if ((lpDrawItemStruct->itemAction & ODA_FOCUS) && (lpDrawItemStruct->itemState & ODS_FOCUS)) {
        back = kFocusBand;
        pDC->SetBkColor(back);
    }
    pDC->FillSolidRect(&fill, back);
    pDC->SetTextColor(kText);
    rectText.left += 10;

    // Cut the text from the end, one character more at each try, until it fits with "...".
    CString shown = text;
    const int n = text.GetLength();
    CRect measured = rectText;
    pDC->DrawText(shown, &measured, DT_CALCRECT | DT_SINGLELINE);
    for (int cut = 0, step = 0; measured.Width() > rectText.Width() && !shown.IsEmpty() && shown != L"...";) {
        const int keep = std::max(0, n - cut);
        shown = text.Left(keep) + L"...";
        measured = rectText;
        pDC->DrawText(shown, &measured, DT_CALCRECT | DT_SINGLELINE);
        ++step;
        cut += step;
    }
    pDC->DrawText(shown, &rectText, DT_SINGLELINE | DT_VCENTER);
    pDC->SetTextColor(oldText);
    pDC->SetBkColor(oldBack);
}

void CKestComboBox::OnPaint() {
    CPaintDC dc(this);
    const double s = TelvaGetDpiScale();
    CRect client;
    GetClientRect(&client);
    if (client.Height() < m_nItemHeight)
        client.bottom = client.top + m_nItemHeight;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    CRect window;
    GetWindowRect(&window);
    const bool hot = window.PtInRect(cursor) != FALSE;
    const bool enabled = IsWindowEnabled() != FALSE;

    CPen frame(PS_SOLID, 1, !enabled ? kDisabled : m_bFocused ? RGB(102, 102, 102) : RGB(176, 176, 176));
    CPen* oldPen = dc.SelectObject(&frame);
    CBrush* oldBrush = dc.SelectObject(&m_brBack);
    dc.Rectangle(&client);

    CRect rectText = client;
    rectText.right = client.right - TelvaScaled(m_nItemHeight, s) + 1;
    const int triangleLeft = rectText.right;
    rectText.DeflateRect(10, 0);
    CFont* oldFont = dc.SelectObject(&m_font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(enabled ? kText : kDisabled);
    dc.DrawText(ItemText(*this, GetCurSel()), &rectText, DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
    dc.SelectObject(oldFont);

    // A filled triangle pointing down, drawn as columns from its apex outward.
    CPen arrow(PS_SOLID, 1, !enabled ? kDisabled : (hot || m_bFocused) ? RGB(0, 0, 0) : RGB(180, 180, 180));
    dc.SelectObject(&arrow);
    const int c = (triangleLeft + client.right) / 2;
    const int apex = (client.top + client.bottom) / 2 + 1;
    const int top = static_cast<int>(apex - 4 * s);
    for (int i = 0; i < 4 * s; ++i) {
        dc.MoveTo(c - i, apex - i);
        dc.LineTo(c - i, top);
    }
    for (int i = 0; i < 4 * s; ++i) {
        dc.MoveTo(c + i, apex - i);
        dc.LineTo(c + i, top);
    }
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

BOOL CKestComboBox::OnReflectSetFocus() {
    m_bFocused = TRUE;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    return FALSE; // the parent hears of it too
}

BOOL CKestComboBox::OnReflectKillFocus() {
    m_bFocused = FALSE;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    return FALSE;
}

void CKestComboBox::AdjustItemHeights() {
    const double s = TelvaGetDpiScale();
    const int h = TelvaScaled(m_nItemHeight, s);
    int sum = 0;
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        const int height = i == 0 ? static_cast<int>(m_nItemHeight * s + kFirstItemExtra) : h;
        SetItemHeight(i, static_cast<UINT>(height));
        sum += height;
    }
    SetItemHeight(-1, static_cast<UINT>(h - 6));
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.Width(), h + sum + 10, SWP_SHOWWINDOW | SWP_NOMOVE);
}

void CKestComboBox::SetDropDownItemCount(int n) {
    if (GetCount() <= n)
        return;
    const double s = TelvaGetDpiScale();
    CRect client, dropped;
    GetClientRect(&client);
    GetDroppedControlRect(&dropped);
    if (CWnd* parent = GetParent())
        parent->ScreenToClient(&dropped);
    const int bottom = static_cast<int>(m_nItemHeight * s * n + client.Height() + dropped.top + 10);
    MoveWindow(dropped.left, dropped.top, dropped.Width(), bottom - dropped.top, TRUE);
}

void CKestComboBox::ResetContent() {
    for (int i = 0, count = GetCount(); i < count; ++i)
        DeleteString(0);
}

void AdjustComboDropWidth(CComboBox* pCombo) {
    if (!pCombo || !pCombo->GetSafeHwnd())
        return;
    CDC* dc = pCombo->GetDC();
    if (!dc)
        return;
    const double s = TelvaGetDpiScale();
    CFont* old = dc->SelectObject(pCombo->GetFont());
    int widest = 0;
    for (int i = 0, count = pCombo->GetCount(); i < count; ++i) {
        CString text;
        pCombo->GetLBText(i, text);
        SIZE extent{};
        ::GetTextExtentPoint32W(dc->GetSafeHdc(), text, text.GetLength(), &extent);
        widest = std::max(widest, static_cast<int>(2 * (s * 10) + extent.cx));
    }
    dc->SelectObject(old);
    pCombo->ReleaseDC(dc);
    if (widest <= 0)
        return;
    CRect client;
    pCombo->GetClientRect(&client);
    pCombo->SetDroppedWidth(static_cast<UINT>(client.Width() - 6 < widest ? widest + 6 : client.Width()));
}
