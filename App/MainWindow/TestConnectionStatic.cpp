/*
 * Paints a connection test's progress ring and two speed panels from the percentage and speed
 * texts held in the members. OnPaint works from left to right: background, ring, percentage, then
 * DrawSpeedPanel for upload and again for download, where the right edge returned by the first
 * call places the second. Fonts, pens and brushes are made once in the constructor and reused by
 * every paint, while positions are recomputed from the DPI scale each time.
 */
#include "TestConnectionStatic.h"

#include "ControlFonts.h"
#include "DpiScale.h"
#include "TelvaStringTable.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_DYNAMIC(CTestConnectionStatic, CStatic)

BEGIN_MESSAGE_MAP(CTestConnectionStatic, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

constexpr double kPi = 3.14159265;
constexpr COLORREF kPercentText = RGB(81, 179, 8);
constexpr COLORREF kTitleText = RGB(119, 119, 119);
constexpr COLORREF kPanel = RGB(245, 246, 248);
constexpr COLORREF kValueText = RGB(2, 192, 36);
constexpr COLORREF kUnitText = RGB(102, 102, 102);

// Selects a font the control may not have (then the DC's stays); the one it replaced.
CFont* Use(CDC& dc, CFont* font) {
    return font ? dc.SelectObject(font) : nullptr;
}

} // namespace

CTestConnectionStatic::CTestConnectionStatic()
    : m_pFontPercent(NewScaledTahoma(-16, FW_BOLD)), m_pFontSpeed(NewScaledTahoma(-16, FW_BOLD)),
      m_pFontTitle(NewScaledTahoma(-14)), m_pFontUnit(NewScaledTahoma(-13)),
      m_pFontPercentSign(NewScaledTahoma(-13)) {
    m_penLight.CreatePen(PS_SOLID, 1, RGB(173, 222, 137));
    m_penDark.CreatePen(PS_SOLID, 1, RGB(91, 196, 13));
    m_penPanel.CreatePen(PS_SOLID, 1, RGB(225, 225, 225));
    m_brLight.CreateSolidBrush(RGB(205, 241, 178));
    m_brDark.CreateSolidBrush(RGB(91, 196, 13));
    m_brPanel.CreateSolidBrush(kPanel);
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

CTestConnectionStatic::~CTestConnectionStatic() {
    // The list holds the addresses of the members, so DeleteOwnedFont is handed the members
    // themselves and not copies of the pointers.
    for (CFont** font : {&m_pFontPercent, &m_pFontSpeed, &m_pFontTitle, &m_pFontUnit, &m_pFontPercentSign})
        DeleteOwnedFont(*font);
}

void CTestConnectionStatic::OnPaint() {
    CPaintDC dc(this);
    const double s = TelvaGetDpiScale();
    CRect client;
    GetClientRect(&client);
    CPen* oldPen = dc.SelectObject(&m_penPanel);
    CBrush* oldBrush = dc.SelectObject(&m_brPanel);
    // Read before any font is selected: Use may select nothing when a font is missing, so its
    // result could not be relied on to restore the DC at the end.
    CFont* oldFont = dc.GetCurrentFont();
    dc.Rectangle(&client);

    // The ring is 64 units across, 20 from the left edge and centred vertically. At scale 1 in a
    // control 100 high it spans x 20 to 84 and y 18 to 82.
    const int left = static_cast<int>(20 * s);
    const int right = static_cast<int>(left + 64 * s);
    const int top = static_cast<int>((client.Height() - 64 * s) * 0.5);
    const int bottom = static_cast<int>(top + 64 * s);
    // The ring is built in three layers whose order matters: a full dark disc, the light pie over
    // it, then a white disc that leaves only the rim visible.
    dc.SelectObject(&m_penDark);
    dc.SelectObject(&m_brDark);
    dc.Ellipse(left, top, right, bottom);

    // The light part is what is still to do: GDI sweeps the pie counter-clockwise from the
    // top, so the dark ring shows the done part clockwise from 12 o'clock.
    const float degrees = static_cast<float>(m_dPercent * 360 / 100);
    const double radians = degrees * kPi / 180;
    // The end point lies on the rim, measured clockwise from the top. At scale 1 and 25 percent,
    // degrees is 90 and the point is 32 to the right of the centre, at 3 o'clock; the pie then
    // covers the other three quarters and the dark part runs from 12 to 3.
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    CPoint end(cx + static_cast<int>(32 * s * std::sin(radians)),
               cy - static_cast<int>(32 * s * std::cos(radians)));
    // At 100 percent the end point would coincide with the start, which GDI draws as a whole
    // ellipse, all light as at 0 percent. One pixel left of the top reduces the light pie to a
    // sliver.
    if (degrees == 360.0f)
        end = CPoint(cx - 1, cy - static_cast<int>(32 * s));
    dc.SelectObject(&m_penLight);
    dc.SelectObject(&m_brLight);
    dc.Pie(left, top, right, bottom, cx, top, end.x, end.y);

    // Inset by 7 units on each side, which is the thickness of the ring: at scale 1 the white disc
    // is 50 wide.
    const CRect inner(static_cast<int>(left + 7 * s), static_cast<int>(top + 7 * s),
                      static_cast<int>(right - 7 * s), static_cast<int>(bottom - 7 * s));
    dc.SelectObject(&m_brWhite);
    dc.Ellipse(&inner);

    CString number;
    // The fraction is cut off, not rounded: 99.9 shows as 99, so 100 appears only when it is
    // reached.
    number.Format(L"%d", static_cast<int>(m_dPercent));
    Use(dc, m_pFontPercent);
    CRect measured(0, 0, 0, 0);
    dc.DrawText(number, &measured, DT_CALCRECT | DT_SINGLELINE);
    const int w1 = measured.Width(), h1 = measured.Height();
    Use(dc, m_pFontPercentSign);
    CRect sign(0, 0, 0, 0);
    dc.DrawText(L"%", -1, &sign, DT_CALCRECT | DT_SINGLELINE);
    const int w2 = sign.Width();
    // Number and sign are centred as one block although their fonts differ. With widths 18 and 11
    // in a disc 50 wide, the number starts 10 from the disc's left edge and the sign 18 further
    // on.
    const int x = inner.left + (inner.Width() - (w1 + w2)) / 2;
    const int y = inner.top + (inner.Height() - h1) / 2;
    const COLORREF oldText = dc.SetTextColor(kPercentText);
    Use(dc, m_pFontPercent);
    CRect text(x, y, x + w1 + w2, y + h1);
    dc.DrawText(number, &text, DT_SINGLELINE);
    Use(dc, m_pFontPercentSign);
    CRect after(x + w1, y, x + w1 + w2, y + h1);
    dc.DrawText(L"%", -1, &after, DT_SINGLELINE | DT_BOTTOM);

    CRect upload = client;
    // Ring margin, ring width and a gap of 25: the upload panel starts at 109 at scale 1. The
    // download panel starts 20 units after the upload panel's right edge, so it moves with the
    // length of the upload text.
    upload.left = static_cast<int>(20 * s + 64 * s + 25 * s);
    const int uploadRight = DrawSpeedPanel(dc, upload, true);
    CRect download = client;
    download.left = static_cast<int>(20 * s + uploadRight);
    DrawSpeedPanel(dc, download, false);

    dc.SetTextColor(oldText);
    // The pens, brushes and fonts outlive this DC, so the original objects go back before it is
    // released.
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    if (oldFont)
        dc.SelectObject(oldFont);
}

int CTestConnectionStatic::DrawSpeedPanel(CDC& dc, CRect rect, bool upload) {
    const double s = TelvaGetDpiScale();
    Use(dc, m_pFontTitle);
    dc.SetTextColor(kTitleText);
    // Text is drawn with an opaque background, so its colour has to match the panel fill.
    dc.SetBkColor(kPanel);
    const CString title = TelvaLoadString(upload ? IDS_TEST_UPLOAD : IDS_TEST_DOWNLOAD);
    CRect titleRect = rect;
    dc.DrawText(title, &titleRect, DT_CALCRECT | DT_SINGLELINE | DT_BOTTOM);
    dc.DrawText(title, &titleRect, DT_SINGLELINE | DT_BOTTOM);

    const CString& speed = upload ? m_strUpload : m_strDownload;
    // The text is split at its first blank, which stays with the unit as the gap between the two:
    // "12.5 MB/s" gives "12.5" and " MB/s". Text without a blank is drawn wholly as unit.
    const int blank = speed.Find(L' ');
    const CString value = blank < 0 ? CString() : speed.Left(blank);
    const CString unit = blank < 0 ? speed : speed.Mid(blank);

    CRect valueRect(titleRect.left, static_cast<int>(15 * s + titleRect.bottom), rect.right, rect.bottom);
    Use(dc, m_pFontSpeed);
    dc.SetTextColor(kValueText);
    // Measuring shrinks the rectangle to the number, and its right edge is where the unit begins.
    dc.DrawText(value, &valueRect, DT_CALCRECT | DT_SINGLELINE);
    dc.DrawText(value, &valueRect, DT_SINGLELINE | DT_BOTTOM);

    CRect unitRect(valueRect.right, valueRect.top, rect.right, rect.bottom);
    Use(dc, m_pFontUnit);
    dc.SetTextColor(kUnitText);
    dc.DrawText(unit, &unitRect, DT_CALCRECT | DT_SINGLELINE | DT_BOTTOM);
    dc.DrawText(unit, &unitRect, DT_SINGLELINE | DT_BOTTOM);
    // Either line may be the wider one, so the panel ends at the larger right edge.
    return std::max(titleRect.right, unitRect.right);
}
