/*
 * Paints and sizes flat list headers through two shared routines: the OnPaint handlers hand
 * PaintHeader a HeaderLook, and the OnLayout handlers hand LayOut the extra height. What a column
 * shows besides its title is kept in the header item's own image field: clicks, SetCheckState and
 * SetColumnImage write a code there, and painting reads it back. The chevron pictures are loaded
 * in the CChevronHeadCtrl constructor, and their indexes decide which codes stand for them.
 */
#include "HeaderCtrls.h"

#include "DpiScale.h"
#include "TelvaResource.h"
#include "WinApp.h"

#include <cstdlib>

IMPLEMENT_DYNAMIC(CCustomHeadCtrl, CHeaderCtrl)
IMPLEMENT_DYNAMIC(CChevronHeadCtrl, CHeaderCtrl)
IMPLEMENT_DYNAMIC(CCheckHeadCtrl, CChevronHeadCtrl)
IMPLEMENT_DYNAMIC(CListHeaderCtrl, CChevronHeadCtrl)

BEGIN_MESSAGE_MAP(CCustomHeadCtrl, CHeaderCtrl)
ON_WM_PAINT()
ON_MESSAGE(HDM_LAYOUT, &ThisClass::OnLayout)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CCheckHeadCtrl, CChevronHeadCtrl)
ON_WM_PAINT()
ON_MESSAGE(HDM_LAYOUT, &ThisClass::OnLayout)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CListHeaderCtrl, CChevronHeadCtrl)
ON_WM_PAINT()
ON_MESSAGE(HDM_LAYOUT, &ThisClass::OnLayout)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kBand = RGB(240, 240, 240);
constexpr COLORREF kLine = RGB(201, 204, 207);
constexpr COLORREF kBoxFrame = RGB(47, 47, 47);

enum class Chevrons { Never, AfterFirst, Every };

struct HeaderLook {
    bool checkFirst = false;
    Chevrons chevrons = Chevrons::Never;
    int textMargin = 10;
    const CChevronHeadCtrl* images = nullptr;
};

int ImageCode(const CHeaderCtrl& header, int item) {
    HDITEMW hdi{};
    hdi.mask = HDI_IMAGE;
    if (!header.GetItem(item, &hdi))
        return 0;
    return hdi.iImage;
}

void SetImageCode(CHeaderCtrl& header, int item, int code) {
    HDITEMW hdi{};
    hdi.mask = HDI_IMAGE;
    hdi.iImage = code;
    header.SetItem(item, &hdi);
}

// The chevron a code shows, or -1; a chevron whose icon did not load is never shown.
int ChevronFor(const CChevronHeadCtrl& images, int code) {
    // Without the test for >= 0, an icon that did not load (-1) would match code 0, the code of an
    // item with no image set, and index -1 would be drawn.
    if (images.m_nDownImage >= 0 && code == images.m_nDownImage + 1)
        return images.m_nDownImage;
    if (images.m_nUpImage >= 0 && code == images.m_nUpImage + 1)
        return images.m_nUpImage;
    return -1;
}

void DrawCheckBox(CDC& dc, const CRect& item, bool checked) {
    const double scale = TelvaGetDpiScale();
    const int s = TelvaScaled(12, scale);
    const int left = item.left + (item.Width() - s) / 2;
    const int top = item.top + (item.Height() - s) / 2;
    CPen frame(PS_SOLID, 1, kBoxFrame);
    CPen* old = dc.SelectObject(&frame);
    dc.Rectangle(left, top, left + s, top + s);
    if (checked) {
        CPen tick(PS_SOLID, 1, kBoxFrame);
        dc.SelectObject(&tick);
        const int step = static_cast<int>(s / (4 * scale));
        TelvaDrawCheckTick(dc, static_cast<int>(3 * scale * step + left), top + step, scale,
                           static_cast<int>(3 * scale));
        // The tick pen is destroyed at the end of this block and must not be selected then, since
        // GDI does not delete a selected pen.
        dc.SelectObject(&frame);
    }
    dc.SelectObject(old);
}

void DrawTitle(CHeaderCtrl& header, CDC& dc, int index, const CRect& item, const HeaderLook& look) {
    CFont* font = header.GetFont();
    CFont* oldFont = font ? dc.SelectObject(font) : nullptr;
    int fontHeight = 0;
    LOGFONTW lf{};
    if (font && font->GetLogFont(&lf)) {
        fontHeight = std::abs(static_cast<int>(lf.lfHeight));
    } else {
        TEXTMETRICW tm{};
        dc.GetTextMetrics(&tm);
        fontHeight = tm.tmHeight;
    }

    wchar_t text[256] = {};
    HDITEMW hdi{};
    hdi.mask = HDI_TEXT | HDI_IMAGE;
    hdi.pszText = text;
    hdi.cchTextMax = 256;
    header.GetItem(index, &hdi);

    const bool chevrons =
        look.chevrons == Chevrons::Every || (look.chevrons == Chevrons::AfterFirst && index > 0);
    // Drawn before the title, from the middle of the column, so a long title is written over the
    // chevron.
    if (chevrons && look.images) {
        const int chevron = ChevronFor(*look.images, hdi.iImage);
        if (chevron >= 0)
            ::ImageList_Draw(look.images->m_sortImages.GetSafeHandle(), chevron, dc.GetSafeHdc(),
                             item.left + item.Width() / 2, item.top, ILD_TRANSPARENT);
    }

    CRect r = item;
    r.left += look.textMargin;
    // Centres the title and lifts it one pixel: height 34 with a font of 14 gives 9. In a header
    // too low for that, the title starts at the item's top.
    const int t = (item.Height() - fontHeight) / 2 - 1;
    if (t > 0)
        r.top += t;
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    // Format 0: left-aligned, clipped at the column's edge, no ellipsis.
    dc.DrawText(hdi.pszText, -1, &r, 0);
    dc.SetBkMode(oldMode);
    if (oldFont)
        dc.SelectObject(oldFont);
}

void PaintHeader(CHeaderCtrl& header, const HeaderLook& look) {
    CPaintDC dc(&header);
    CRect client;
    header.GetClientRect(&client);
    CBrush band(kBand);
    dc.FillRect(&client, &band);

    CPen line(PS_SOLID, 1, kLine);
    const int count = header.GetItemCount();
    for (int i = 0; i < count; ++i) {
        CRect item;
        if (!header.GetItemRect(i, &item))
            continue;
        CPen* old = dc.SelectObject(&line);
        dc.MoveTo(item.right - 1, item.top);
        dc.LineTo(item.right - 1, item.bottom);
        dc.SelectObject(old);
        if (look.checkFirst && i == 0) {
            DrawCheckBox(dc, item, ImageCode(header, 0) == 2);
            continue;
        }
        DrawTitle(header, dc, i, item, look);
    }

    CRect window;
    header.GetWindowRect(&window);
    header.ScreenToClient(&window);
    CPen* old = dc.SelectObject(&line);
    dc.MoveTo(window.left - 1, window.bottom - 1);
    dc.LineTo(window.right, window.bottom - 1);
    dc.SelectObject(old);
}

// The rows start lower by the header's extra height: the sum in floating point, truncated.
LRESULT LayOut(CHeaderCtrl& header, LPARAM lParam, double extra) {
    // The default layout fills in the position and the rectangle that are then enlarged, so it has
    // to run first.
    LRESULT result = header.DefWindowProc(HDM_LAYOUT, 0, lParam);
    auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
    if (result && layout && layout->pwpos && layout->prc) {
        // prc->top has to go down by as much as the header grows, or the list's rows would start
        // under the header. A height of 24 with an extra of 12.5 becomes 36.
        layout->pwpos->cy = static_cast<int>(layout->pwpos->cy + extra);
        layout->prc->top = static_cast<LONG>(layout->prc->top + extra);
    }
    return result;
}

} // namespace

// At scale 1 with strokeHeight 3, starting at (9, 3), the long arm has strokes at x 9, 8, 7, 6
// with tops 3 to 6, and the short arm at x 5, 4, 3 with tops 7, 6, 5. The caller selects the pen.
void TelvaDrawCheckTick(CDC& dc, int x, int y, double scale, int strokeHeight) {
    for (int i = 0; i < 4 * scale; ++i) {
        dc.MoveTo(x, y);
        dc.LineTo(x, y + strokeHeight);
        --x;
        ++y;
    }
    for (int j = 0; j < 3 * scale; ++j) {
        dc.MoveTo(x, y);
        dc.LineTo(x, y + strokeHeight);
        --x;
        --y;
    }
}

void CCustomHeadCtrl::OnPaint() {
    PaintHeader(*this, HeaderLook{false, Chevrons::Never, 10, nullptr});
}

LRESULT CCustomHeadCtrl::OnLayout(WPARAM, LPARAM lParam) {
    return LayOut(*this, lParam, 10);
}

CChevronHeadCtrl::CChevronHeadCtrl() {
    const double scale = TelvaGetDpiScale();
    m_sortImages.Create(static_cast<int>(10 * scale), static_cast<int>(13 * scale), ILC_COLOR32 | ILC_MASK,
                        10, 10);
    // Add numbers the pictures in the order they load: 0 and 1 when both do, but 0 for the up
    // chevron when the down icon is missing. Codes must therefore be built from the members, not
    // from fixed numbers.
    HINSTANCE module = AfxGetResourceHandle();
    if (HICON down = ::LoadIconW(module, MAKEINTRESOURCEW(IDI_HEADER_CHEVRON_DOWN)))
        m_nDownImage = m_sortImages.Add(down);
    if (HICON up = ::LoadIconW(module, MAKEINTRESOURCEW(IDI_HEADER_CHEVRON_UP)))
        m_nUpImage = m_sortImages.Add(up);
}

CChevronHeadCtrl::~CChevronHeadCtrl() {
    m_sortImages.DeleteImageList();
}

void CCheckHeadCtrl::OnColumnClick(NMLISTVIEW* pNotify, LRESULT* pResult) {
    if (pResult)
        *pResult = 0;
    if (!pNotify || pNotify->iSubItem != 0)
        return;
    // Only code 1 turns into checked; 2 and an unset 0 turn into 1. A first click therefore checks
    // the box only after SetCheckState has stored a 1.
    const int code = ImageCode(*this, 0) == 1 ? 2 : 1;
    SetImageCode(*this, 0, code);
    // Posted, not sent, so the notify window acts after this click has been handled; the new state
    // travels in lParam.
    if (m_pNotifyWnd)
        m_pNotifyWnd->PostMessage(WM_TELVA_HEADER_CHECK, 0, code == 2 ? 1 : 0);
}

void CCheckHeadCtrl::SetCheckState(int bChecked) {
    SetImageCode(*this, 0, bChecked == 1 ? 2 : 1);
}

BOOL CCheckHeadCtrl::GetCheckState() const {
    return ImageCode(*this, 0) == 2 ? TRUE : FALSE;
}

void CCheckHeadCtrl::OnPaint() {
    PaintHeader(*this, HeaderLook{true, Chevrons::AfterFirst, TelvaScaled(10), this});
}

LRESULT CCheckHeadCtrl::OnLayout(WPARAM, LPARAM lParam) {
    // Here the extra height grows with the scale, 12.5 at 1.25; the other two headers add a fixed
    // 10.
    return LayOut(*this, lParam, 10 * TelvaGetDpiScale());
}

void CListHeaderCtrl::SetColumnImage(int nColumn, int nKind) {
    // The cast turns a negative column into a huge number, so one comparison rejects both ends.
    if (static_cast<unsigned>(nColumn) >= static_cast<unsigned>(GetItemCount()))
        return;
    // An icon that did not load gives -1 + 1 = 0, which clears the column's chevron.
    if (nKind == 1)
        SetImageCode(*this, nColumn, m_nDownImage + 1);
    else if (nKind == 2)
        SetImageCode(*this, nColumn, m_nUpImage + 1);
}

void CListHeaderCtrl::SetSortImage(NMLISTVIEW*, LRESULT* pResult) {
    if (pResult)
        *pResult = 0;
}

void CListHeaderCtrl::OnPaint() {
    PaintHeader(*this, HeaderLook{false, Chevrons::Every, 10, this});
}

LRESULT CListHeaderCtrl::OnLayout(WPARAM, LPARAM lParam) {
    return LayOut(*this, lParam, 10);
}
