/*
 * Shows running transfers as tiles with live progress bars and works out a copy's remaining time.
 * The list sets itself up once, from whichever of PreSubclassWindow and OnCreate first finds a
 * window that takes columns. Painting then drives it: OnCustomDraw asks for the item, subitem and
 * post-paint stages, and the last of these calls PlaceBar, which finds the row's record in its
 * item data, makes the bar on first use and moves it into place. The time text is independent of
 * the list and keeps its own running amounts between calls.
 */
#include "SyncingFileListCtrl.h"

#include "DpiScale.h"
#include "TelvaStringTable.h"

BEGIN_MESSAGE_MAP(CSyncingFileProgressCtrl, CProgressCtrl)
ON_WM_PAINT()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CSyncingFileListCtrl, CBCGPListCtrl)
ON_WM_CREATE()
ON_WM_NCCALCSIZE()
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &ThisClass::OnCustomDraw)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CEstimateTimeStatic, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kRowText = RGB(47, 47, 47);
constexpr COLORREF kStatusText = RGB(119, 119, 119);
constexpr COLORREF kRowLine = RGB(201, 204, 207);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// The column headings are never shown (the tiles show the rows' texts).
constexpr UINT kColumnTitles[] = {IDS_HISTORY_NAS, IDS_COLUMN_IP_ADDRESS, IDS_COLUMN_USER_NAME};

} // namespace

void CSyncingFileProgressCtrl::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // Drawn whole into a memory bitmap and copied in one go, so the bar never flickers.
    CDC memory;
    CBitmap bitmap;
    if (!memory.CreateCompatibleDC(&dc) ||
        !bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height()))
        return;
    CBitmap* old = memory.SelectObject(&bitmap);
    int lower = 0, upper = 0;
    GetRange(lower, upper);
    // An empty range counts as nothing done instead of dividing by zero. Position 40 in the range
    // 0 to 100 gives 0.4, and an inner width of 298 then gets 119 blue pixels, the cast dropping
    // the fraction.
    const double fraction = upper > lower ? static_cast<double>(GetPos() - lower) / (upper - lower) : 0.0;
    CRect frame = client;
    memory.DrawEdge(&frame, EDGE_SUNKEN, BF_FLAT | BF_RECT);
    CRect inner = client;
    inner.DeflateRect(1, 1);
    memory.FillSolidRect(&inner, kTrack);
    CRect done = inner;
    done.right = inner.left + static_cast<int>(inner.Width() * fraction);
    if (done.right > done.left)
        memory.FillSolidRect(&done, kBar);
    dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    // The bitmap is destroyed before the memory DC, being declared after it, and a bitmap still
    // selected into a DC cannot be deleted, so the old one goes back first.
    memory.SelectObject(old);
}

void CSyncingFileListCtrl::PreSubclassWindow() {
    CBCGPListCtrl::PreSubclassWindow();
    Init();
}

// A list made by Create reaches PreSubclassWindow before its WM_CREATE is handled, when columns
// are still refused, so the set-up is tried again here. A list attached to an existing window gets
// no WM_CREATE and relies on PreSubclassWindow alone.
int CSyncingFileListCtrl::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CBCGPListCtrl::OnCreate(lpCreateStruct) == -1)
        return -1;
    if (!m_bInitDone)
        Init();
    return 0;
}

BOOL CSyncingFileListCtrl::Init() {
    if (m_bInitDone)
        return TRUE;
    for (int c = 0; c < 3; ++c)
        if (InsertColumn(c, TelvaLoadString(kColumnTitles[c]), LVCFMT_LEFT, 50) < 0)
            return FALSE;
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    m_bSuppressHScroll = TRUE;
    SetView(LV_VIEW_TILE);
    LVTILEVIEWINFO tiles{};
    tiles.cbSize = sizeof(tiles);
    tiles.dwMask = LVTVIM_TILESIZE | LVTVIM_COLUMNS;
    tiles.dwFlags = LVTVIF_FIXEDSIZE;
    tiles.sizeTile = {TelvaScaled(400), TelvaScaled(60)};
    tiles.cLines = 3;
    SetTileViewInfo(&tiles);
    m_bInitDone = TRUE;
    return TRUE;
}

void CSyncingFileListCtrl::OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp) {
    // The style has to go before the base class works out the client area from it. The flags of 0
    // keep ModifyStyle from calling SetWindowPos, whose frame change would send this message
    // again.
    if (m_bSuppressHScroll)
        ModifyStyle(WS_HSCROLL, 0, 0);
    CBCGPListCtrl::OnNcCalcSize(bCalcValidRects, lpncsp);
}

void CSyncingFileListCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    const int row = static_cast<int>(cd->nmcd.dwItemSpec);
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        *pResult = CDRF_NOTIFYITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT:
        cd->clrText = kRowText;
        // The list never shows a selection: a selected or focused row is drawn as any other.
        if ((GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) || (cd->nmcd.uItemState & CDIS_FOCUS)) {
            cd->clrFace = kWhite;
            cd->clrTextBk = kWhite;
            // Clearing the selection repaints the row, and that pass finds nothing selected, so it
            // does not repeat.
            SetItemState(row, 0, LVIS_SELECTED);
        }
        *pResult = CDRF_NOTIFYSUBITEMDRAW | CDRF_NEWFONT;
        return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        if (cd->iSubItem == 0)
            cd->clrText = kRowText;
        else if (cd->iSubItem == 2)
            cd->clrText = kStatusText;
        *pResult = CDRF_NOTIFYPOSTPAINT;
        return;
    case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM:
        PlaceBar(row, cd->nmcd.hdc);
        *pResult = CDRF_DODEFAULT;
        return;
    default:
        *pResult = CDRF_DODEFAULT;
    }
}

void CSyncingFileListCtrl::PlaceBar(int row, HDC dc) {
    CRect bounds;
    if (dc && GetItemRect(row, &bounds, LVIR_BOUNDS)) {
        CRect client;
        GetClientRect(&client);
        CDC* target = CDC::FromHandle(dc);
        CPen pen(PS_SOLID, 1, kRowLine);
        CPen* old = target->SelectObject(&pen);
        target->MoveTo(bounds.left, bounds.bottom - 1);
        target->LineTo(client.right, bounds.bottom - 1);
        target->SelectObject(old);
    }
    auto* record = reinterpret_cast<SyncingFileItem*>(GetItemData(row));
    if (!record)
        return;
    LVITEMINDEX index{row, 0};
    CRect label;
    if (!GetItemIndexRect(&index, 1, LVIR_LABEL, &label))
        return;
    CRect bar;
    bar.left = label.left;
    bar.top = label.top + 4;
    bar.right = bar.left + TelvaScaled(300);
    bar.bottom = bar.top + TelvaScaled(8);
    if (!record->pProgress) {
        auto* progress = new CSyncingFileProgressCtrl;
        // A failed creation leaves pProgress null, and the next draw of the row tries again.
        if (!progress->Create(WS_CHILD | WS_VISIBLE, bar, this, 1)) {
            delete progress;
            return;
        }
        progress->SetRange32(0, 100);
        ::SetWindowTheme(progress->m_hWnd, L"", L"");
        record->pProgress = progress;
    }
    // The position is cut to a whole percent of the 0 to 100 range: 99.7 shows as 99.
    record->pProgress->SetPos(static_cast<int>(record->transfer.dProgress));
    record->pProgress->MoveWindow(&bar, TRUE);
    record->pProgress->ShowWindow(SW_SHOW);
    UpdateWindow();
}

CEstimateTimeStatic::CEstimateTimeStatic() : m_clrBackground(::GetSysColor(COLOR_BTNFACE)) {
    m_brBackground.CreateSolidBrush(m_clrBackground);
}

CEstimateTimeStatic::~CEstimateTimeStatic() {
    m_brBackground.DeleteObject();
}

LONGLONG CEstimateTimeStatic::NowSeconds() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // 100-ns ticks from 1601 to 1970.
    constexpr ULONGLONG kEpochTicks = 116444736000000000ull;
    // A clock set before 1970 gives 0, as the unsigned subtraction would wrap. 25,000,000 ticks
    // past the epoch are 2 seconds.
    return ticks > kEpochTicks ? static_cast<LONGLONG>((ticks - kEpochTicks) / 10000000ull) : 0;
}

// The amount done, the total and the start time are left alone. The rate of 1.0 lets the first
// estimate through once one unit has arrived.
void CEstimateTimeStatic::Reset() {
    m_dSinceLast = 0;
    m_llLastElapsed = 0;
    m_dRate = 1.0;
    m_strShown.Empty();
    if (GetSafeHwnd()) {
        SetWindowText(m_strShown);
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

void CEstimateTimeStatic::UpdateEstimate(double copied) {
    m_dSinceLast += copied;
    m_dDone += copied;
    const LONGLONG elapsed = NowSeconds() - m_llStartTime;
    // The amounts above are added even when no estimate follows. With 200 of 1000 copied after 10
    // seconds the rate becomes 20 and the remaining time 800 * 10 / 200 = 40 seconds; the next
    // estimate waits for 20 more to arrive and for the 11th second.
    if (elapsed < 2 || elapsed <= m_llLastElapsed || m_dSinceLast < m_dRate)
        return;
    m_dSinceLast = 0;
    m_llLastElapsed = elapsed;
    m_dRate = m_dDone / static_cast<double>(elapsed);
    // Nothing done yet gives no rate to go by.
    if (m_dDone <= 0)
        return;
    const double remaining = (m_dTotal - m_dDone) * static_cast<double>(elapsed) / m_dDone;
    if (remaining < 0)
        return;
    // As a time span's "%H:%M:%S": the hours within the day.
    const LONGLONG seconds = static_cast<LONGLONG>(remaining);
    CString text;
    text.Format(L"%02d:%02d:%02d", static_cast<int>((seconds / 3600) % 24),
                static_cast<int>((seconds / 60) % 60), static_cast<int>(seconds % 60));
    if (text == m_strShown)
        return;
    m_strShown = text;
    if (GetSafeHwnd()) {
        SetWindowText(m_strShown);
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

HBRUSH CEstimateTimeStatic::CtlColor(CDC* pDC, UINT) {
    pDC->SetBkColor(m_clrBackground);
    pDC->SetTextColor(m_clrText);
    // The system paints with this brush after the return, so it has to be the member's and not a
    // local one's.
    return static_cast<HBRUSH>(m_brBackground.GetSafeHandle());
}
