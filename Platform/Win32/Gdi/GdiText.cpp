// Text: the metrics provider, measuring, TextOut and DrawText's layout (lines, word breaks,
// alignment, ellipses, prefixes, tabs and DT_CALCRECT).
#include "GdiInternal.h"

#include "CodePages.h"
#include "LastError.h"

#include <algorithm>
#include <cwchar>

namespace win32 {

namespace {

// Measures text through one replaceable provider and turns text calls into recorded drawing
// operations. The built-in provider derives its sizes from the font height alone; the current one
// sits in a slot guarded by a lock. The DrawText calls meet in DrawTextCore, which fixes font,
// provider and tab size in a Measure, lets LayoutText split, wrap and shorten the text, and then
// either sizes the rectangle or records one operation. TextOutW goes through ExtTextOutW, which
// places a single run by the DC's alignment instead.
class FixedMetrics final : public TextMetricsProvider {
public:
    // The sign is dropped, so -14 and 14 measure alike, and a zero height falls back to 12.
    static int Height(const LOGFONTW& font) {
        int h = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
        return h ? h : 12;
    }
    void Metrics(const LOGFONTW& font, TEXTMETRICW& tm) override {
        // Fields not set below stay zero, among them the external leading, so DT_EXTERNALLEADING
        // adds nothing with this provider.
        tm = TEXTMETRICW{};
        int h = Height(font);
        tm.tmHeight = h;
        // Four fifths of the height, rounded: 14 gives (56 + 2) / 5 = 11. The descent is the
        // remainder, 3, so the two always add up to the height.
        tm.tmAscent = (h * 4 + 2) / 5;
        tm.tmDescent = h - tm.tmAscent;
        // The same formula as in Advance. Tab stops are multiples of this width, so they line up
        // with characters only while the two agree.
        tm.tmAveCharWidth = (h + 1) / 2;
        tm.tmMaxCharWidth = (h + 1) / 2;
        tm.tmWeight = font.lfWeight ? font.lfWeight : FW_NORMAL;
        tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
        tm.tmFirstChar = 0x20;
        tm.tmLastChar = 0xFFFC;
        tm.tmDefaultChar = 0x1F;
        tm.tmBreakChar = 0x20;
        tm.tmItalic = font.lfItalic;
        tm.tmUnderlined = font.lfUnderline;
        tm.tmStruckOut = font.lfStrikeOut;
        tm.tmPitchAndFamily = TMPF_VECTOR | TMPF_TRUETYPE;
        tm.tmCharSet = font.lfCharSet;
    }
    int Advance(const LOGFONTW& font, wchar_t ch) override {
        // Control characters take no room. A tab is let through so that it counts as one ordinary
        // character where tabs are not expanded.
        if (ch < 0x20 && ch != L'\t')
            return 0;
        return (Height(font) + 1) / 2;
    }
};

// Guards the slot, not the provider: calls into a provider run outside the lock.
std::mutex g_providerLock;
std::shared_ptr<TextMetricsProvider>& ProviderSlot() {
    // Created on first use and never deleted, so the slot still exists while other static objects
    // are destroyed. The result is a reference, so the callers hold the lock while they use it.
    static auto* slot = new std::shared_ptr<TextMetricsProvider>(std::make_shared<FixedMetrics>());
    return *slot;
}

} // namespace

// Null puts the built-in provider back, so the slot never holds null.
void SetTextMetricsProvider(std::shared_ptr<TextMetricsProvider> provider) {
    std::lock_guard guard(g_providerLock);
    ProviderSlot() = provider ? std::move(provider) : std::make_shared<FixedMetrics>();
}

// Returns a shared copy, which keeps the provider alive for its user even if another one is
// installed meanwhile.
std::shared_ptr<TextMetricsProvider> CurrentTextMetricsProvider() {
    std::lock_guard guard(g_providerLock);
    return ProviderSlot();
}

namespace gdi {

void MetricsOf(const LOGFONTW& font, TEXTMETRICW& tm) {
    CurrentTextMetricsProvider()->Metrics(font, tm);
}

int CharAdvance(const LOGFONTW& font, wchar_t ch) {
    return CurrentTextMetricsProvider()->Advance(font, ch);
}

SIZE Extent(const LOGFONTW& font, std::wstring_view text) {
    // Fetched once, so that height and widths come from the same provider. Empty text still gets
    // the line height, which GetTextExtentExPointW relies on.
    auto p = CurrentTextMetricsProvider();
    TEXTMETRICW tm;
    p->Metrics(font, tm);
    SIZE s{0, tm.tmHeight};
    for (wchar_t c : text)
        s.cx += p->Advance(font, c);
    return s;
}

} // namespace gdi

} // namespace win32

using namespace win32;
using namespace win32::gdi;

namespace {

// Font and provider are held together for a whole layout, so wrapping, shortening and alignment
// all work from the same widths.
struct Measure {
    LOGFONTW font;
    std::shared_ptr<TextMetricsProvider> p;
    bool expandTabs = false;
    int tabPixels = 0;

    int Width(std::wstring_view s) const {
        int x = 0;
        for (wchar_t c : s) {
            // A tab moves to the next stop, even from a stop: with 56 pixels, x = 25 goes to 56
            // and x = 56 to 112. The test for a positive size prevents a division by zero. Because
            // of the stops, widths of parts do not simply add up, and callers measure the whole
            // candidate string.
            if (c == L'\t' && expandTabs && tabPixels > 0)
                x = (x / tabPixels + 1) * tabPixels;
            else
                x += p->Advance(font, c);
        }
        return x;
    }
};

// Removes the mnemonic marks: "&&" stays one '&', "&x" becomes "x".
std::wstring StripPrefixes(std::wstring_view s) {
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'&') {
            // The character after the mark is taken unread, so the second '&' of a pair is not
            // seen as a new mark: "a&&b&c" becomes "a&bc". A single '&' at the end disappears.
            if (i + 1 < s.size())
                out += s[++i];
            continue;
        }
        out += s[i];
    }
    return out;
}

std::wstring EndEllipsis(const Measure& m, std::wstring_view s, int width) {
    if (m.Width(s) <= width)
        return std::wstring(s);
    std::wstring dots = L"...";
    // Tries the longest head first. At 10 pixels a character and a width of 50, "abcdef" ends as
    // "ab...".
    for (size_t n = s.size(); n > 0; --n) {
        std::wstring c = std::wstring(s.substr(0, n - 1)) + dots;
        if (m.Width(c) <= width)
            return c;
    }
    // Even the dots alone are too wide here; they are returned anyway, so the result can exceed
    // the width.
    return dots;
}

std::wstring WordEllipsis(const Measure& m, std::wstring_view s, int width) {
    if (m.Width(s) <= width)
        return std::wstring(s);
    for (size_t n = s.size(); n > 0; --n) {
        // Cuts only in front of a blank. At 10 pixels a character and a width of 100, "one two
        // three" becomes "one two...".
        if (n < s.size() && s[n] != L' ')
            continue;
        std::wstring c = std::wstring(s.substr(0, n)) + L"...";
        if (m.Width(c) <= width)
            return c;
    }
    // Not even the first word fits with its dots, so the cut falls inside it.
    return EndEllipsis(m, s, width);
}

std::wstring PathEllipsis(const Measure& m, std::wstring_view s, int width) {
    if (m.Width(s) <= width)
        return std::wstring(s);
    size_t slash = s.find_last_of(L"\\/");
    if (slash == std::wstring_view::npos)
        return EndEllipsis(m, s, width);
    // The last separator stays with the file name, and the head before it shrinks from its end. At
    // 10 pixels a character and a width of 140, "C:\dir\file.txt" becomes "C:...\file.txt".
    std::wstring_view last = s.substr(slash);
    for (size_t k = slash; k > 0; --k) {
        std::wstring c = std::wstring(s.substr(0, k - 1)) + L"..." + std::wstring(last);
        if (m.Width(c) <= width)
            return c;
    }
    // No head fits, so the name behind the dots is itself cut at its end.
    return EndEllipsis(m, std::wstring(L"...") + std::wstring(last), width);
}

// Breaks a paragraph into lines of at most `width`, at blanks; a word wider than the line is
// cut between characters only with `breakWords` (DT_EDITCONTROL).
void Wrap(const Measure& m, const std::wstring& para, int width, bool breakWords,
          std::vector<std::wstring>& out) {
    // An empty paragraph still yields a line, so blank lines keep their height.
    if (para.empty()) {
        out.emplace_back();
        return;
    }
    std::wstring line;
    size_t i = 0;
    while (i < para.size()) {
        size_t end = para.find(L' ', i);
        std::wstring word = para.substr(i, end == std::wstring::npos ? std::wstring::npos : end - i);
        size_t next = end == std::wstring::npos ? para.size() : end + 1;
        std::wstring candidate = line.empty() ? word : line + L" " + word;
        // Without breakWords, a word that is too wide is accepted on an empty line and sticks out.
        if (m.Width(candidate) <= width || (line.empty() && !breakWords)) {
            line = candidate;
        } else if (line.empty()) {
            // A word longer than the line: as many characters as fit.
            std::wstring part;
            for (wchar_t c : word) {
                // The test for an empty part puts at least one character on each line, however
                // narrow the width. At 10 pixels a character and a width of 25, "abcde" gives "ab"
                // and "cd", and "e" stays open for the next word.
                if (!part.empty() && m.Width(part + c) > width) {
                    out.push_back(part);
                    part.clear();
                }
                part += c;
            }
            line = part;
        } else {
            out.push_back(line);
            line.clear();
            // Leaving i alone cannot loop forever: the line is now empty, so the next pass takes
            // one of the two branches that advance.
            continue; // the word starts the next line
        }
        i = next;
    }
    out.push_back(line);
}

// widths[i] belongs to lines[i]; width is the widest line, and height is the line count times
// lineHeight.
struct Layout {
    std::vector<std::wstring> lines;
    std::vector<int> widths;
    int lineHeight = 0;
    int width = 0;
    int height = 0;
};

Layout LayoutText(const Measure& m, std::wstring text, const RECT& rect, UINT format) {
    Layout lay;
    TEXTMETRICW tm;
    m.p->Metrics(m.font, tm);
    lay.lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    // Marks go before splitting and measuring, so they take up no width.
    if (!(format & DT_NOPREFIX))
        text = StripPrefixes(text);
    const int width = rect.right - rect.left;
    std::vector<std::wstring> paras;
    if (format & DT_SINGLELINE) {
        paras.push_back(text);
    } else {
        std::wstring cur;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == L'\r' || text[i] == L'\n') {
                paras.push_back(cur);
                cur.clear();
                // CR, LF and CR LF each count as one break. A break at the very end adds an empty
                // last line.
                if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
                    ++i;
                continue;
            }
            cur += text[i];
        }
        paras.push_back(cur);
    }
    for (auto& p : paras) {
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
            Wrap(m, p, width, (format & DT_EDITCONTROL) != 0, lay.lines);
        else
            lay.lines.push_back(p);
    }
    // Shortening runs per finished line, after wrapping. If several ellipsis flags are set, path
    // wins over word and word over end.
    for (auto& l : lay.lines) {
        if (format & DT_PATH_ELLIPSIS)
            l = PathEllipsis(m, l, width);
        else if (format & DT_WORD_ELLIPSIS)
            l = WordEllipsis(m, l, width);
        else if (format & DT_END_ELLIPSIS)
            l = EndEllipsis(m, l, width);
        int w = m.Width(l);
        lay.widths.push_back(w);
        lay.width = std::max(lay.width, w);
    }
    lay.height = static_cast<int>(lay.lines.size()) * lay.lineHeight;
    return lay;
}

Measure MeasureFor(const DcObj& dc, UINT format, int tabLength) {
    Measure m{CurrentFont(dc), CurrentTextMetricsProvider()};
    TEXTMETRICW tm;
    m.p->Metrics(m.font, tm);
    m.expandTabs = (format & DT_EXPANDTABS) != 0;
    // An explicit length wins, then the byte in the format, then 8. A tab size of 4 with an
    // average width of 7 gives stops every 28 pixels.
    int chars =
        tabLength > 0 ? tabLength : ((format & DT_TABSTOP) ? static_cast<int>((format >> 8) & 0xFF) : 8);
    m.tabPixels = chars * tm.tmAveCharWidth;
    return m;
}

int DrawTextCore(HDC hdc, std::wstring text, LPRECT lprc, UINT format, int tabLength, UINT* drawn) {
    auto dc = LookupDC(hdc);
    if (!dc || !lprc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Measure m = MeasureFor(*dc, format, tabLength);
    // Must follow MeasureFor, which reads the byte. Left in place it would be taken for flags: a
    // tab size of 4 is 0x400, the value of DT_CALCRECT.
    if (format & DT_TABSTOP)
        format &= ~0xFF00u; // the tab size lives in the high byte of the low word
    Layout lay = LayoutText(m, text, *lprc, format);
    // Counts the text as passed in, before marks are removed or lines are cut.
    if (drawn)
        *drawn = static_cast<UINT>(text.size());
    // Measuring moves only the right and bottom edges and records nothing.
    if (format & DT_CALCRECT) {
        lprc->right = lprc->left + lay.width;
        lprc->bottom = lprc->top + lay.height;
        return lay.height;
    }
    const RECT r = *lprc;
    int top = r.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = r.top + (r.bottom - r.top - lay.lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = r.bottom - lay.lineHeight;
    }
    DrawOp op;
    op.kind = DrawKind::Text;
    op.rect = ToDevice(*dc, r);
    op.format = format;
    op.font = m.font;
    op.textColor = dc->s.textColor;
    op.bkColor = dc->s.bkColor;
    op.bkMode = dc->s.bkMode;
    // All lines share one operation: points[i] is where line i starts, and the text joins the
    // lines with line feeds. Layout runs in logical units, and each point is converted as it is
    // stored.
    for (size_t i = 0; i < lay.lines.size(); ++i) {
        int x = r.left;
        if (format & DT_CENTER)
            x = r.left + (r.right - r.left - lay.widths[i]) / 2;
        else if (format & DT_RIGHT)
            x = r.right - lay.widths[i];
        int y = top + static_cast<int>(i) * lay.lineHeight;
        op.points.push_back(ToDevice(*dc, POINT{x, y}));
        if (i)
            op.text += L'\n';
        op.text += lay.lines[i];
    }
    if (!(format & DT_NOCLIP)) {
        op.clipped = true;
        op.clip = {op.rect};
    }
    Record(*dc, std::move(op));
    // With vertical alignment the result runs from the top of the rectangle to the bottom of the
    // text: 1 + 10 = 11 in the example above.
    if (format & (DT_VCENTER | DT_BOTTOM))
        return top - r.top + lay.height;
    return lay.height;
}

} // namespace

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
    auto dc = LookupDC(hdc);
    if (!dc || !lptm) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    MetricsOf(CurrentFont(*dc), *lptm);
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
    auto dc = LookupDC(hdc);
    // A null string is accepted with a count of zero.
    if (!dc || !psizl || c < 0 || (c > 0 && !lpString)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *psizl = Extent(CurrentFont(*dc), std::wstring_view(lpString ? lpString : L"", static_cast<size_t>(c)));
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl) {
    if (c < 0 || (c > 0 && !lpString)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The count is taken again after the conversion, since bytes and wide characters need not
    // match one to one.
    std::wstring wide = AnsiToWide(std::string_view(lpString ? lpString : "", static_cast<size_t>(c)));
    return GetTextExtentPoint32W(hdc, wide.c_str(), static_cast<int>(wide.size()), psizl);
}

BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR s, int n, int nMaxExtent, LPINT lpnFit, LPINT lpnDx,
                           LPSIZE lpSize) {
    auto dc = LookupDC(hdc);
    if (!dc || n < 0 || (n > 0 && !s)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LOGFONTW font = CurrentFont(*dc);
    int x = 0, fit = 0;
    bool fitting = true;
    for (int i = 0; i < n; ++i) {
        x += CharAdvance(font, s[i]);
        if (lpnDx)
            lpnDx[i] = x;
        // Once a character passes the limit, fit stays put. With 7 pixels each and a limit of 20,
        // the sums 7, 14, 21 give 2. Positions and total size still cover the whole string.
        if (fitting && x <= nMaxExtent)
            fit = i + 1;
        else
            fitting = false;
    }
    if (lpnFit)
        *lpnFit = fit;
    if (lpSize)
        *lpSize = SIZE{x, Extent(font, L"").cy};
    return TRUE;
}

int GetTextFaceW(HDC hdc, int c, LPWSTR lpName) {
    auto dc = LookupDC(hdc);
    if (!dc)
        return 0;
    LOGFONTW f = CurrentFont(*dc);
    int len = static_cast<int>(wcslen(f.lfFaceName));
    // Without a buffer the answer counts the terminator; the copied length below does not.
    if (!lpName)
        return len + 1;
    // Leaves room for the terminator: with c = 4, "Tahoma" is stored as "Tah" and 3 is returned.
    int n = std::min(len, c - 1);
    if (n < 0)
        return 0;
    wmemcpy(lpName, f.lfFaceName, static_cast<size_t>(n));
    lpName[n] = 0;
    return n;
}

BOOL GetCharWidth32W(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer) {
    auto dc = LookupDC(hdc);
    if (!dc || !lpBuffer || iLast < iFirst)
        return FALSE;
    LOGFONTW f = CurrentFont(*dc);
    // Both ends are included, so the buffer needs iLast - iFirst + 1 entries.
    for (UINT c = iFirst; c <= iLast; ++c)
        lpBuffer[c - iFirst] = CharAdvance(f, static_cast<wchar_t>(c));
    return TRUE;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                 const INT*) {
    auto dc = LookupDC(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::wstring text(lpString ? lpString : L"", lpString ? c : 0);
    LOGFONTW font = CurrentFont(*dc);
    // Recorded before the text, so the text lies on top, and before the test for empty text, so
    // that a call without text can still fill.
    if ((options & ETO_OPAQUE) && lprect) {
        DrawOp fill;
        fill.kind = DrawKind::FillRect;
        fill.rect = ToDevice(*dc, *lprect);
        fill.brushColor = dc->s.bkColor;
        Record(*dc, std::move(fill));
    }
    if (text.empty())
        return TRUE;
    SIZE size = Extent(font, text);
    TEXTMETRICW tm;
    MetricsOf(font, tm);
    UINT align = dc->s.textAlign;
    POINT origin{x, y};
    // The current position replaces x and y altogether.
    if (align & TA_UPDATECP)
        origin = dc->s.position;
    int left = origin.x, top = origin.y;
    // TA_CENTER contains the bit of TA_RIGHT, so the full value is compared first. The same holds
    // for TA_BASELINE and TA_BOTTOM below. Text 35 wide centred at 100 starts at 83.
    if ((align & TA_CENTER) == TA_CENTER)
        left -= size.cx / 2;
    else if (align & TA_RIGHT)
        left -= size.cx;
    if ((align & TA_BASELINE) == TA_BASELINE)
        top -= tm.tmAscent;
    else if (align & TA_BOTTOM)
        top -= size.cy;
    DrawOp op;
    op.kind = DrawKind::Text;
    op.rect = ToDevice(*dc, RECT{left, top, left + size.cx, top + size.cy});
    op.points = {ToDevice(*dc, POINT{left, top})};
    op.text = text;
    op.flags = align | options;
    op.font = font;
    op.textColor = dc->s.textColor;
    op.bkColor = dc->s.bkColor;
    op.bkMode = dc->s.bkMode;
    if ((options & ETO_CLIPPED) && lprect) {
        op.clipped = true;
        op.clip = {ToDevice(*dc, *lprect)};
    }
    Record(*dc, std::move(op));
    // With left alignment, the next such call continues where this text ends.
    if (align & TA_UPDATECP)
        dc->s.position.x += size.cx;
    return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
    // A negative count would become a huge one in the cast below.
    if (c < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutW(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
}

int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    if (!lpchText)
        return 0;
    std::wstring text =
        cchText < 0 ? std::wstring(lpchText) : std::wstring(lpchText, static_cast<size_t>(cchText));
    int h = DrawTextCore(hdc, text, lprc, format, 0, nullptr);
    if ((format & DT_MODIFYSTRING) && cchText < 0 && lprc) {
        // The shortened text goes back into the caller's buffer when it asks for it.
        auto dc = LookupDC(hdc);
        if (dc && (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS))) {
            // Laid out a second time because DrawTextCore does not hand its lines back.
            Measure m = MeasureFor(*dc, format, 0);
            Layout lay = LayoutText(m, text, *lprc, format & ~DT_CALCRECT);
            if (lay.lines.size() == 1 && lay.lines[0].size() <= text.size() + 4)
                wcscpy(const_cast<LPWSTR>(lpchText), lay.lines[0].c_str());
        }
    }
    return h;
}

int DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    if (!lpchText)
        return 0;
    std::string narrow =
        cchText < 0 ? std::string(lpchText) : std::string(lpchText, static_cast<size_t>(cchText));
    std::wstring wide = AnsiToWide(narrow);
    return DrawTextCore(hdc, wide, lprc, format & ~DT_MODIFYSTRING, 0, nullptr);
}

int DrawTextExW(HDC hdc, LPWSTR lpchText, int cchText, LPRECT lprc, UINT format, LPDRAWTEXTPARAMS lpdtp) {
    if (!lpchText || !lprc)
        return 0;
    std::wstring text =
        cchText < 0 ? std::wstring(lpchText) : std::wstring(lpchText, static_cast<size_t>(cchText));
    // Margins are applied to a copy, so the caller's rectangle changes only when measuring.
    RECT r = *lprc;
    int tab = 0;
    if (lpdtp) {
        r.left += lpdtp->iLeftMargin;
        r.right -= lpdtp->iRightMargin;
        tab = lpdtp->iTabLength;
    }
    UINT drawn = 0;
    int h = DrawTextCore(hdc, text, &r, format, tab, &drawn);
    if (lpdtp) {
        lpdtp->uiLengthDrawn = drawn;
        // The margins are added back, so the caller gets the outer rectangle. Text 35 wide at left
        // 0 with margins of 5 ends at 45.
        if (format & DT_CALCRECT) {
            r.left -= lpdtp->iLeftMargin;
            r.right += lpdtp->iRightMargin;
        }
    }
    if (format & DT_CALCRECT)
        *lprc = r;
    return h;
}
