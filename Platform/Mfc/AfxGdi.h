// The GDI wrappers: CGdiObject and its pens, brushes, fonts, bitmaps and regions, and CDC
// with the device contexts of painting (CPaintDC), of a window (CClientDC, CWindowDC) and
// the double buffer (CMemDC). Each object owns its handle and deletes it when destroyed;
// FromHandle answers the object attached to a handle, or a temporary one that lives until
// the thread next goes idle, as in MFC.
#pragma once

#include "AfxCore.h"
#include "AfxTypes.h"
#include "CString.h"
#include "Gdi.h"

class CWnd;

class CGdiObject : public CObject {
    DECLARE_DYNCREATE(CGdiObject)
public:
    CGdiObject() = default;
    // An empty wrapper makes this a no-op. Select the object out of every DC before it goes away,
    // because GDI objects should not be deleted while selected.
    ~CGdiObject() override { DeleteObject(); }

    HGDIOBJ m_hObject = nullptr;
    operator HGDIOBJ() const { return GetSafeHandle(); }
    // Answers a null handle for a null wrapper pointer: the empty asm hides from the compiler that
    // self came from this, so the null test is kept and the field is not read.
    HGDIOBJ GetSafeHandle() const {
        const CGdiObject* self = this;
        asm("" : "+r"(self));
        return self ? self->m_hObject : nullptr;
    }

    // The pointer is not the caller's to delete. Take the raw handle if it must be kept past idle
    // time, since DeleteTempMap ends the temporary wrappers.
    static CGdiObject* FromHandle(HGDIOBJ hObject);
    static void DeleteTempMap();
    // Takes ownership, and deletes a different object already held. A null handle answers FALSE
    // and leaves the wrapper as it was, so a Create call that fails keeps the earlier object.
    BOOL Attach(HGDIOBJ hObject);
    // Gives ownership to the caller, who must then delete the handle; null when the wrapper was
    // empty.
    HGDIOBJ Detach();
    BOOL DeleteObject();
    int GetObject(int nCount, LPVOID lpObject) const { return ::GetObjectW(m_hObject, nCount, lpObject); }
    UINT GetObjectType() const { return static_cast<UINT>(::GetObjectType(m_hObject)); }
    // Stock objects belong to the system, and the later DeleteObject on one does no harm.
    BOOL CreateStockObject(int nIndex) { return Attach(::GetStockObject(nIndex)); }
    // Makes no GDI call; the answer only tells whether a handle is held.
    BOOL UnrealizeObject() { return m_hObject != nullptr; }
    // Compares handles, not contents: two red pens made separately differ, and two empty wrappers
    // are equal.
    bool operator==(const CGdiObject& other) const { return m_hObject == other.m_hObject; }
    bool operator!=(const CGdiObject& other) const { return m_hObject != other.m_hObject; }

protected:
    // The typed FromHandle of a wrapper class: its attached object or a temporary of T.
    template <class T> static T* FromHandleAs(HGDIOBJ hObject);
};

class CPen : public CGdiObject {
    DECLARE_DYNAMIC(CPen)
public:
    CPen() = default;
    // A constructor cannot answer FALSE; when creation fails the handle stays null.
    CPen(int nPenStyle, int nWidth, COLORREF crColor) { CreatePen(nPenStyle, nWidth, crColor); }
    static CPen* FromHandle(HPEN hPen);
    BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor) {
        return Attach(::CreatePen(nPenStyle, nWidth, crColor));
    }
    // nStyleCount and lpStyle describe the dashes and gaps of a PS_USERSTYLE pen; other styles
    // need 0 and null. A cosmetic pen must have width 1.
    BOOL CreatePen(int nPenStyle, int nWidth, const LOGBRUSH* pLogBrush, int nStyleCount = 0,
                   const DWORD* lpStyle = nullptr) {
        return Attach(::ExtCreatePen(static_cast<DWORD>(nPenStyle), static_cast<DWORD>(nWidth), pLogBrush,
                                     static_cast<DWORD>(nStyleCount), lpStyle));
    }
    BOOL CreatePenIndirect(LPLOGPEN lpLogPen) { return Attach(::CreatePenIndirect(lpLogPen)); }
    int GetLogPen(LOGPEN* pLogPen) { return GetObject(sizeof(LOGPEN), pLogPen); }
    // Lets the wrapper go straight into GDI calls that want an HPEN. The cast is unchecked and
    // relies on only pens being attached here.
    operator HPEN() const { return static_cast<HPEN>(GetSafeHandle()); }
};

class CBitmap;

class CBrush : public CGdiObject {
    DECLARE_DYNAMIC(CBrush)
public:
    CBrush() = default;
    // Explicit, so that a plain COLORREF is not silently turned into a brush.
    explicit CBrush(COLORREF crColor) { CreateSolidBrush(crColor); }
    CBrush(int nIndex, COLORREF crColor) { CreateHatchBrush(nIndex, crColor); }
    explicit CBrush(CBitmap* pBitmap);
    static CBrush* FromHandle(HBRUSH hBrush);
    BOOL CreateSolidBrush(COLORREF crColor) { return Attach(::CreateSolidBrush(crColor)); }
    BOOL CreateHatchBrush(int nIndex, COLORREF crColor) {
        return Attach(::CreateHatchBrush(nIndex, crColor));
    }
    BOOL CreateBrushIndirect(const LOGBRUSH* lpLogBrush) { return Attach(::CreateBrushIndirect(lpLogBrush)); }
    // Deleting the brush leaves the bitmap alone, so one bitmap can serve several brushes.
    BOOL CreatePatternBrush(CBitmap* pBitmap);
    BOOL CreateSysColorBrush(int nIndex) { return Attach(::GetSysColorBrush(nIndex)); }
    int GetLogBrush(LOGBRUSH* pLogBrush) { return GetObject(sizeof(LOGBRUSH), pLogBrush); }
    operator HBRUSH() const { return static_cast<HBRUSH>(GetSafeHandle()); }
};

class CDC;

class CFont : public CGdiObject {
    DECLARE_DYNAMIC(CFont)
public:
    CFont() = default;
    static CFont* FromHandle(HFONT hFont);
    // lfHeight is taken as it stands, in logical units; CreatePointFontIndirect ends here after
    // converting from tenths of a point.
    BOOL CreateFontIndirect(const LOGFONTW* lpLogFont) { return Attach(::CreateFontIndirectW(lpLogFont)); }
    BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                    BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                    BYTE nQuality, BYTE nPitchAndFamily, LPCWSTR lpszFacename) {
        return Attach(::CreateFontW(nHeight, nWidth, nEscapement, nOrientation, nWeight, bItalic, bUnderline,
                                    cStrikeOut, nCharSet, nOutPrecision, nClipPrecision, nQuality,
                                    nPitchAndFamily, lpszFacename));
    }
    // nPointSize in tenths of a point, for the DPI of pDC (the screen when null).
    BOOL CreatePointFont(int nPointSize, LPCWSTR lpszFaceName, CDC* pDC = nullptr);
    // Here lfHeight is in tenths of a point and its sign is ignored. The pixel height is fixed for
    // the DPI of pDC, so make a new font for a device with another DPI.
    BOOL CreatePointFontIndirect(const LOGFONTW* lpLogFont, CDC* pDC = nullptr);
    int GetLogFont(LOGFONTW* pLogFont) { return GetObject(sizeof(LOGFONTW), pLogFont); }
    operator HFONT() const { return static_cast<HFONT>(GetSafeHandle()); }
};

class CBitmap : public CGdiObject {
    DECLARE_DYNAMIC(CBitmap)
public:
    CBitmap() = default;
    static CBitmap* FromHandle(HBITMAP hBitmap);
    // The id travels inside the pointer as MAKEINTRESOURCE, so this and the name overload share
    // one search for the module that holds the resource.
    BOOL LoadBitmap(UINT nIDResource);
    BOOL LoadBitmap(LPCWSTR lpszResourceName);
    // A null instance makes the system look among its own predefined bitmaps instead of the
    // application's resources.
    BOOL LoadOEMBitmap(UINT nIDBitmap) { return Attach(::LoadBitmapW(nullptr, MAKEINTRESOURCEW(nIDBitmap))); }
    BOOL CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitcount, const void* lpBits) {
        return Attach(::CreateBitmap(nWidth, nHeight, nPlanes, nBitcount, lpBits));
    }
    BOOL CreateBitmapIndirect(LPBITMAP lpBitmap) { return Attach(::CreateBitmapIndirect(lpBitmap)); }
    BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight);
    int GetBitmap(BITMAP* pBitMap) { return GetObject(sizeof(BITMAP), pBitMap); }
    operator HBITMAP() const { return static_cast<HBITMAP>(GetSafeHandle()); }
};

class CRgn : public CGdiObject {
    DECLARE_DYNAMIC(CRgn)
public:
    CRgn() = default;
    static CRgn* FromHandle(HRGN hRgn);
    // The right and bottom edges lie outside: (0, 0, 10, 10) holds pixels 0 to 9 each way. Success
    // replaces and deletes the region held before.
    BOOL CreateRectRgn(int x1, int y1, int x2, int y2) { return Attach(::CreateRectRgn(x1, y1, x2, y2)); }
    BOOL CreateRectRgnIndirect(LPCRECT lpRect) { return Attach(::CreateRectRgnIndirect(lpRect)); }
    BOOL CreateEllipticRgn(int x1, int y1, int x2, int y2) {
        return Attach(::CreateEllipticRgn(x1, y1, x2, y2));
    }
    BOOL CreateEllipticRgnIndirect(LPCRECT lpRect) { return Attach(::CreateEllipticRgnIndirect(lpRect)); }
    // x3 and y3 are the width and height of the corner ellipse, not a point.
    BOOL CreateRoundRectRgn(int x1, int y1, int x2, int y2, int x3, int y3) {
        return Attach(::CreateRoundRectRgn(x1, y1, x2, y2, x3, y3));
    }
    BOOL CreatePolygonRgn(LPPOINT lpPoints, int nCount, int nMode) {
        return Attach(::CreatePolygonRgn(lpPoints, nCount, nMode));
    }
    // Writes into the region this object already holds, so create one first, for instance with
    // CreateRectRgn(0, 0, 0, 0). The answer is a region kind such as NULLREGION or COMPLEXREGION,
    // and ERROR on failure.
    int CombineRgn(const CRgn* pRgn1, const CRgn* pRgn2, int nCombineMode) {
        return ::CombineRgn(*this, pRgn1 ? static_cast<HRGN>(*pRgn1) : nullptr,
                            pRgn2 ? static_cast<HRGN>(*pRgn2) : nullptr, nCombineMode);
    }
    // Copies the shape into the existing handle and leaves the source with its owner. pRgnSrc must
    // not be null, and this object must hold a region.
    int CopyRgn(const CRgn* pRgnSrc) { return ::CombineRgn(*this, *pRgnSrc, nullptr, RGN_COPY); }
    // Reshapes the region in place, so the handle stays the same and no new object is made.
    void SetRectRgn(int x1, int y1, int x2, int y2) { ::SetRectRgn(*this, x1, y1, x2, y2); }
    void SetRectRgn(LPCRECT lpRect) {
        ::SetRectRgn(*this, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
    }
    int OffsetRgn(int x, int y) { return ::OffsetRgn(*this, x, y); }
    int OffsetRgn(POINT point) { return ::OffsetRgn(*this, point.x, point.y); }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
    BOOL PtInRegion(POINT point) const { return ::PtInRegion(*this, point.x, point.y); }
    BOOL RectInRegion(LPCRECT lpRect) const { return ::RectInRegion(*this, lpRect); }
    int GetRgnBox(LPRECT lpRect) const { return ::GetRgnBox(*this, lpRect); }
    BOOL EqualRgn(const CRgn* pRgn) const { return ::EqualRgn(*this, *pRgn); }
    operator HRGN() const { return static_cast<HRGN>(GetSafeHandle()); }
};

class CDC : public CObject {
    DECLARE_DYNCREATE(CDC)
public:
    CDC() = default;
    // Meant for DCs that DeleteDC may end, such as those of CreateCompatibleDC and CreateDC. The
    // window DC classes detach in their own destructors, which run first, so m_hDC is null by the
    // time this runs.
    ~CDC() override {
        if (m_hDC)
            ::DeleteDC(Detach());
    }

    // The output DC: drawing goes here, and its value decides what the destructor deletes.
    HDC m_hDC = nullptr;
    // The DC that GetDeviceCaps, GetTextExtent and GetTextMetrics ask. Attach sets both fields to
    // one handle; where this one is null, those methods fall back to m_hDC.
    HDC m_hAttribDC = nullptr;
    operator HDC() const { return GetSafeHdc(); }
    // Keeps the null test in the same way as CGdiObject::GetSafeHandle, and answers the output DC,
    // not the attribute DC.
    HDC GetSafeHdc() const {
        const CDC* self = this;
        asm("" : "+r"(self));
        return self ? self->m_hDC : nullptr;
    }

    static CDC* FromHandle(HDC hDC);
    static void DeleteTempMap();
    // Sets both fields without releasing a DC held before, so use it on an empty object. A null
    // handle answers FALSE and changes nothing.
    BOOL Attach(HDC hDC);
    HDC Detach();
    // This and the next three methods change one field alone and leave the handle map and GDI
    // untouched, so output and measuring can go to different DCs.
    virtual void SetAttribDC(HDC hDC) { m_hAttribDC = hDC; }
    virtual void SetOutputDC(HDC hDC) { m_hDC = hDC; }
    virtual void ReleaseAttribDC() { m_hAttribDC = nullptr; }
    virtual void ReleaseOutputDC() { m_hDC = nullptr; }
    CWnd* GetWindow() const;

    // With a null pDC the new DC matches the screen. It starts with a one by one monochrome
    // bitmap, so select a real bitmap before drawing.
    BOOL CreateCompatibleDC(CDC* pDC) { return Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr)); }
    BOOL CreateDC(LPCWSTR lpszDriverName, LPCWSTR lpszDeviceName, LPCWSTR lpszOutput,
                  const void* lpInitData) {
        return Attach(::CreateDCW(lpszDriverName, lpszDeviceName, lpszOutput, lpInitData));
    }
    // Detaching first clears both fields and the map entry, so the destructor finds nothing left
    // to delete.
    BOOL DeleteDC() {
        if (!m_hDC)
            return FALSE;
        return ::DeleteDC(Detach());
    }
    int SaveDC() { return ::SaveDC(m_hDC); }
    // Takes the number SaveDC answered, or a negative one counted from the newest, with -1 for the
    // last state saved. States saved after the restored one are dropped too.
    BOOL RestoreDC(int nSavedDC) { return ::RestoreDC(m_hDC, nSavedDC); }
    int GetDeviceCaps(int nIndex) const { return ::GetDeviceCaps(m_hAttribDC ? m_hAttribDC : m_hDC, nIndex); }

    // ---- objects ----
    CPen* SelectObject(CPen* pPen) { return CPen::FromHandle(static_cast<HPEN>(Select(pPen))); }
    // Answers the object that was selected before, which should be selected back before pBrush is
    // destroyed. The result may be a temporary wrapper, so use it soon or keep its handle.
    CBrush* SelectObject(CBrush* pBrush) { return CBrush::FromHandle(static_cast<HBRUSH>(Select(pBrush))); }
    CFont* SelectObject(CFont* pFont) { return CFont::FromHandle(static_cast<HFONT>(Select(pFont))); }
    // Works for memory DCs only, and a bitmap can be selected into one DC at a time.
    CBitmap* SelectObject(CBitmap* pBitmap) {
        return CBitmap::FromHandle(static_cast<HBITMAP>(Select(pBitmap)));
    }
    // Unlike the overloads for pens and brushes this sets the clipping region: GDI copies pRgn,
    // the answer is a region kind rather than an old object, and null removes the clipping.
    int SelectObject(CRgn* pRgn) { return ::SelectClipRgn(m_hDC, pRgn ? static_cast<HRGN>(*pRgn) : nullptr); }
    CGdiObject* SelectObject(CGdiObject* pObject) { return CGdiObject::FromHandle(Select(pObject)); }
    HGDIOBJ SelectObject(HGDIOBJ hObject) { return ::SelectObject(m_hDC, hObject); }
    CGdiObject* SelectStockObject(int nIndex) {
        return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(nIndex)));
    }
    CPen* GetCurrentPen() const {
        return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN)));
    }
    CBrush* GetCurrentBrush() const {
        return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH)));
    }
    CFont* GetCurrentFont() const {
        return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
    }
    CBitmap* GetCurrentBitmap() const {
        return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
    }

    // ---- attributes ----
    COLORREF SetTextColor(COLORREF crColor) { return ::SetTextColor(m_hDC, crColor); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF crColor) { return ::SetBkColor(m_hDC, crColor); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int nBkMode) { return ::SetBkMode(m_hDC, nBkMode); }
    int GetBkMode() const { return ::GetBkMode(m_hDC); }
    UINT SetTextAlign(UINT nFlags) { return ::SetTextAlign(m_hDC, nFlags); }
    UINT GetTextAlign() const { return ::GetTextAlign(m_hDC); }
    int SetROP2(int nDrawMode) { return ::SetROP2(m_hDC, nDrawMode); }
    int GetROP2() const { return ::GetROP2(m_hDC); }
    int SetStretchBltMode(int nStretchMode) { return ::SetStretchBltMode(m_hDC, nStretchMode); }
    int GetStretchBltMode() const { return ::GetStretchBltMode(m_hDC); }
    // The old point starts at zero, so a failed call answers (0, 0) rather than stray values; the
    // other origin and position methods do the same.
    CPoint SetBrushOrg(int x, int y) {
        POINT old{};
        ::SetBrushOrgEx(m_hDC, x, y, &old);
        return old;
    }
    CPoint SetBrushOrg(POINT point) { return SetBrushOrg(point.x, point.y); }
    DWORD SetLayout(DWORD dwLayout) { return ::SetLayout(m_hDC, dwLayout); }
    DWORD GetLayout() const { return ::GetLayout(m_hDC); }

    // ---- coordinates ----
    int SetMapMode(int nMapMode) { return ::SetMapMode(m_hDC, nMapMode); }
    int GetMapMode() const { return ::GetMapMode(m_hDC); }
    // The viewport origin is in device units and is added: with (10, 0) under MM_TEXT, logical x 5
    // is drawn at device x 15.
    CPoint SetViewportOrg(int x, int y) {
        POINT old{};
        ::SetViewportOrgEx(m_hDC, x, y, &old);
        return old;
    }
    CPoint SetViewportOrg(POINT point) { return SetViewportOrg(point.x, point.y); }
    CPoint GetViewportOrg() const {
        POINT p{};
        ::GetViewportOrgEx(m_hDC, &p);
        return p;
    }
    // Adds to the current origin; the old one is answered so that the caller can set it back.
    CPoint OffsetViewportOrg(int nWidth, int nHeight) {
        POINT old{};
        ::OffsetViewportOrgEx(m_hDC, nWidth, nHeight, &old);
        return old;
    }
    // The window origin is in logical units and is subtracted: with (10, 0) under MM_TEXT, logical
    // x 15 is drawn at device x 5.
    CPoint SetWindowOrg(int x, int y) {
        POINT old{};
        ::SetWindowOrgEx(m_hDC, x, y, &old);
        return old;
    }
    CPoint SetWindowOrg(POINT point) { return SetWindowOrg(point.x, point.y); }
    CPoint GetWindowOrg() const {
        POINT p{};
        ::GetWindowOrgEx(m_hDC, &p);
        return p;
    }
    CPoint OffsetWindowOrg(int nWidth, int nHeight) {
        POINT old{};
        ::OffsetWindowOrgEx(m_hDC, nWidth, nHeight, &old);
        return old;
    }
    void DPtoLP(LPPOINT lpPoints, int nCount = 1) const { ::DPtoLP(m_hDC, lpPoints, nCount); }
    // A RECT is four LONGs in the order of two POINTs, so its corners convert as an array of 2.
    // They are not sorted afterwards: in a map mode whose y axis points up, top can end greater
    // than bottom.
    void DPtoLP(LPRECT lpRect) const { ::DPtoLP(m_hDC, reinterpret_cast<LPPOINT>(lpRect), 2); }
    void LPtoDP(LPPOINT lpPoints, int nCount = 1) const { ::LPtoDP(m_hDC, lpPoints, nCount); }
    void LPtoDP(LPRECT lpRect) const { ::LPtoDP(m_hDC, reinterpret_cast<LPPOINT>(lpRect), 2); }

    // ---- clipping ----
    int SelectClipRgn(CRgn* pRgn) {
        // The region counts in device units and is copied, so pRgn may be deleted afterwards; null
        // removes the clipping region.
        return ::SelectClipRgn(m_hDC, pRgn ? static_cast<HRGN>(*pRgn) : nullptr);
    }
    // nMode combines the region with the present clipping, as RGN_AND does for an intersection; a
    // null region is allowed only with RGN_COPY.
    int SelectClipRgn(CRgn* pRgn, int nMode) {
        return ::ExtSelectClipRgn(m_hDC, pRgn ? static_cast<HRGN>(*pRgn) : nullptr, nMode);
    }
    int ExcludeClipRect(int x1, int y1, int x2, int y2) { return ::ExcludeClipRect(m_hDC, x1, y1, x2, y2); }
    int ExcludeClipRect(LPCRECT lpRect) {
        return ::ExcludeClipRect(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
    }
    // Can only narrow the clipping. To widen it again, bracket the drawing with SaveDC and
    // RestoreDC.
    int IntersectClipRect(int x1, int y1, int x2, int y2) {
        return ::IntersectClipRect(m_hDC, x1, y1, x2, y2);
    }
    int IntersectClipRect(LPCRECT lpRect) {
        return ::IntersectClipRect(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
    }
    int OffsetClipRgn(int x, int y) { return ::OffsetClipRgn(m_hDC, x, y); }
    // Answers the bounding box in logical units, while SelectClipRgn takes device units; after an
    // origin shift the two differ.
    int GetClipBox(LPRECT lpRect) const { return ::GetClipBox(m_hDC, lpRect); }

    // ---- lines and shapes ----
    CPoint MoveTo(int x, int y) {
        POINT old{};
        ::MoveToEx(m_hDC, x, y, &old);
        return old;
    }
    CPoint MoveTo(POINT point) { return MoveTo(point.x, point.y); }
    // Draws up to but not including the end point, then makes it the current position: from (0, 0)
    // to (5, 0) pixels 0 to 4 are set.
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT point) { return ::LineTo(m_hDC, point.x, point.y); }
    CPoint GetCurrentPosition() const {
        POINT p{};
        ::GetCurrentPositionEx(m_hDC, &p);
        return p;
    }
    // Neither uses nor moves the current position, unlike LineTo.
    BOOL Polyline(const POINT* lpPoints, int nCount) { return ::Polyline(m_hDC, lpPoints, nCount); }
    // Joins the last point to the first, outlines with the current pen and fills with the current
    // brush.
    BOOL Polygon(const POINT* lpPoints, int nCount) { return ::Polygon(m_hDC, lpPoints, nCount); }
    // Uses both the pen and the brush, so select NULL_BRUSH for an outline alone. The right and
    // bottom edges are excluded in the default graphics mode.
    BOOL Rectangle(int x1, int y1, int x2, int y2) { return ::Rectangle(m_hDC, x1, y1, x2, y2); }
    BOOL Rectangle(LPCRECT lpRect) {
        return ::Rectangle(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
    }
    BOOL RoundRect(int x1, int y1, int x2, int y2, int x3, int y3) {
        return ::RoundRect(m_hDC, x1, y1, x2, y2, x3, y3);
    }
    BOOL RoundRect(LPCRECT lpRect, POINT point) {
        return ::RoundRect(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom, point.x, point.y);
    }
    BOOL Ellipse(int x1, int y1, int x2, int y2) { return ::Ellipse(m_hDC, x1, y1, x2, y2); }
    BOOL Ellipse(LPCRECT lpRect) {
        return ::Ellipse(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
    }
    // The last two pairs need not lie on the ellipse: they fix two radial lines, and the arc runs
    // between them counterclockwise unless the DC's arc direction says otherwise.
    BOOL Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
        return ::Pie(m_hDC, x1, y1, x2, y2, x3, y3, x4, y4);
    }
    BOOL Pie(LPCRECT lpRect, POINT ptStart, POINT ptEnd) {
        return ::Pie(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom, ptStart.x, ptStart.y,
                     ptEnd.x, ptEnd.y);
    }
    BOOL Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
        return ::Arc(m_hDC, x1, y1, x2, y2, x3, y3, x4, y4);
    }
    BOOL Arc(LPCRECT lpRect, POINT ptStart, POINT ptEnd) {
        return ::Arc(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom, ptStart.x, ptStart.y,
                     ptEnd.x, ptEnd.y);
    }
    void FillRect(LPCRECT lpRect, CBrush* pBrush) {
        ::FillRect(m_hDC, lpRect, pBrush ? static_cast<HBRUSH>(*pBrush) : nullptr);
    }
    // Draws a border one logical unit wide with the brush, not the pen.
    void FrameRect(LPCRECT lpRect, CBrush* pBrush) {
        ::FrameRect(m_hDC, lpRect, pBrush ? static_cast<HBRUSH>(*pBrush) : nullptr);
    }
    void InvertRect(LPCRECT lpRect) { ::InvertRect(m_hDC, lpRect); }
    // As MFC: the fill goes through the background colour, which stays set afterwards.
    void FillSolidRect(LPCRECT lpRect, COLORREF clr) {
        ::SetBkColor(m_hDC, clr);
        ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, lpRect, nullptr, 0, nullptr);
    }
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr) {
        // Sizes become edges: x 10 with cx 30 gives right 40.
        RECT r{x, y, x + cx, y + cy};
        FillSolidRect(&r, clr);
    }
    void Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight) {
        Draw3dRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top,
                   clrTopLeft, clrBottomRight);
    }
    // Paints four bars one unit thick. With x 0, y 0, cx 10, cy 8 the top covers columns 0 to 8
    // and the left rows 0 to 6, while right column 9 and bottom row 7 run full length, so the two
    // shared corners take clrBottomRight. The background colour is left at clrBottomRight.
    void Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight) {
        FillSolidRect(x, y, cx - 1, 1, clrTopLeft);
        FillSolidRect(x, y, 1, cy - 1, clrTopLeft);
        FillSolidRect(x + cx - 1, y, 1, cy, clrBottomRight);
        FillSolidRect(x, y + cy - 1, cx, 1, clrBottomRight);
    }
    // Dereferences both pointers, so neither may be null; the region is in logical units.
    BOOL FillRgn(CRgn* pRgn, CBrush* pBrush) { return ::FillRgn(m_hDC, *pRgn, *pBrush); }
    BOOL FrameRgn(CRgn* pRgn, CBrush* pBrush, int nWidth, int nHeight) {
        return ::FrameRgn(m_hDC, *pRgn, *pBrush, nWidth, nHeight);
    }
    BOOL PaintRgn(CRgn* pRgn) { return ::PaintRgn(m_hDC, *pRgn); }
    // lpRect is writable because BF_ADJUST in nFlags shrinks it to the area inside the edge.
    BOOL DrawEdge(LPRECT lpRect, UINT nEdge, UINT nFlags) { return ::DrawEdge(m_hDC, lpRect, nEdge, nFlags); }
    BOOL DrawFrameControl(LPRECT lpRect, UINT nType, UINT nState) {
        return ::DrawFrameControl(m_hDC, lpRect, nType, nState);
    }
    // Drawn by XOR, so a second call with the same rectangle erases it.
    void DrawFocusRect(LPCRECT lpRect) { ::DrawFocusRect(m_hDC, lpRect); }
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
    BOOL DrawIcon(POINT point, HICON hIcon) { return ::DrawIcon(m_hDC, point.x, point.y, hIcon); }
    // The image type is added here, so nFlags need carry only the state; hBrush counts only with
    // DSS_MONO.
    BOOL DrawState(CPoint pt, CSize size, HICON hIcon, UINT nFlags, HBRUSH hBrush = nullptr) {
        return ::DrawStateW(m_hDC, hBrush, nullptr, reinterpret_cast<LPARAM>(hIcon), 0, pt.x, pt.y, size.cx,
                            size.cy, nFlags | DST_ICON);
    }
    BOOL DrawState(CPoint pt, CSize size, HBITMAP hBitmap, UINT nFlags, HBRUSH hBrush = nullptr) {
        return ::DrawStateW(m_hDC, hBrush, nullptr, reinterpret_cast<LPARAM>(hBitmap), 0, pt.x, pt.y, size.cx,
                            size.cy, nFlags | DST_BITMAP);
    }
    // An nTextLen of 0 means a terminated string that GDI measures itself. With bPrefixText an
    // ampersand underlines the next character, otherwise it is drawn as it is.
    BOOL DrawState(CPoint pt, CSize size, LPCWSTR lpszText, UINT nFlags, BOOL bPrefixText = TRUE,
                   int nTextLen = 0, HBRUSH hBrush = nullptr) {
        return ::DrawStateW(m_hDC, hBrush, nullptr, reinterpret_cast<LPARAM>(lpszText),
                            static_cast<WPARAM>(nTextLen), pt.x, pt.y, size.cx, size.cy,
                            nFlags | (bPrefixText ? DST_PREFIXTEXT : DST_TEXT));
    }
    COLORREF SetPixel(int x, int y, COLORREF crColor) { return ::SetPixel(m_hDC, x, y, crColor); }
    COLORREF SetPixel(POINT point, COLORREF crColor) { return ::SetPixel(m_hDC, point.x, point.y, crColor); }
    // Does not report the colour actually painted, which SetPixel answers, and so can be faster.
    BOOL SetPixelV(int x, int y, COLORREF crColor) { return ::SetPixelV(m_hDC, x, y, crColor); }
    // Answers CLR_INVALID for a point outside the clipping region.
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF GetPixel(POINT point) const { return ::GetPixel(m_hDC, point.x, point.y); }
    // dwMode decides whether pMesh is read as GRADIENT_RECT or GRADIENT_TRIANGLE entries, which
    // index into pVertices. TRIVERTEX colours are 16 bits wide, so full red is 0xFF00, not 0xFF.
    BOOL GradientFill(TRIVERTEX* pVertices, ULONG nVertices, void* pMesh, ULONG nMeshElements, DWORD dwMode) {
        return ::GradientFill(m_hDC, pVertices, nVertices, pMesh, nMeshElements, dwMode);
    }

    // ---- images ----
    BOOL PatBlt(int x, int y, int nWidth, int nHeight, DWORD dwRop) {
        return ::PatBlt(m_hDC, x, y, nWidth, nHeight, dwRop);
    }
    // pSrcDC may be null only for raster operations without a source, such as BLACKNESS.
    BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop) {
        return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, dwRop);
    }
    // Source and target sizes with different signs mirror the image; the mode of SetStretchBltMode
    // on this DC decides how pixels are merged when shrinking.
    BOOL StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                    int nSrcHeight, DWORD dwRop) {
        return ::StretchBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc,
                            nSrcWidth, nSrcHeight, dwRop);
    }
    BOOL TransparentBlt(int xDest, int yDest, int nDestWidth, int nDestHeight, CDC* pSrcDC, int xSrc,
                        int ySrc, int nSrcWidth, int nSrcHeight, UINT clrTransparent) {
        return ::TransparentBlt(m_hDC, xDest, yDest, nDestWidth, nDestHeight, pSrcDC->m_hDC, xSrc, ySrc,
                                nSrcWidth, nSrcHeight, clrTransparent);
    }
    // pSrcDC must not be null. With AC_SRC_ALPHA the source colours must already be multiplied by
    // their alpha: red 255 at alpha 128 is stored as 128.
    BOOL AlphaBlend(int xDest, int yDest, int nDestWidth, int nDestHeight, CDC* pSrcDC, int xSrc, int ySrc,
                    int nSrcWidth, int nSrcHeight, BLENDFUNCTION blend) {
        return ::AlphaBlend(m_hDC, xDest, yDest, nDestWidth, nDestHeight, pSrcDC->m_hDC, xSrc, ySrc,
                            nSrcWidth, nSrcHeight, blend);
    }

    // ---- text ----
    BOOL TextOut(int x, int y, LPCWSTR lpszString, int nCount) {
        // nCount is in characters, not bytes, and the string need not be terminated.
        return ::TextOutW(m_hDC, x, y, lpszString, nCount);
    }
    BOOL TextOut(int x, int y, const CString& str) { return ::TextOutW(m_hDC, x, y, str, str.GetLength()); }
    BOOL ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, LPCWSTR lpszString, UINT nCount,
                    LPINT lpDxWidths) {
        return ::ExtTextOutW(m_hDC, x, y, nOptions, lpRect, lpszString, nCount, lpDxWidths);
    }
    BOOL ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, const CString& str, LPINT lpDxWidths) {
        return ::ExtTextOutW(m_hDC, x, y, nOptions, lpRect, str, static_cast<UINT>(str.GetLength()),
                             lpDxWidths);
    }
    // An nCount of -1 means a terminated string. With DT_CALCRECT nothing is drawn and lpRect is
    // resized to fit the text instead.
    int DrawText(LPCWSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat) {
        return ::DrawTextW(m_hDC, lpszString, nCount, lpRect, nFormat);
    }
    int DrawText(const CString& str, LPRECT lpRect, UINT nFormat) {
        return ::DrawTextW(m_hDC, str, str.GetLength(), lpRect, nFormat);
    }
    // The text is writable because DT_MODIFYSTRING stores the shortened string back; GDI may add
    // up to four characters, so leave that much room.
    int DrawTextEx(LPWSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat, LPDRAWTEXTPARAMS lpDTParams) {
        return ::DrawTextExW(m_hDC, lpszString, nCount, lpRect, nFormat, lpDTParams);
    }
    // Measures with the font selected into the attribute DC. GetOutputTextExtent asks the output
    // DC, which matters only once the two handles have been set apart.
    CSize GetTextExtent(LPCWSTR lpszString, int nCount) const {
        SIZE s{};
        ::GetTextExtentPoint32W(m_hAttribDC ? m_hAttribDC : m_hDC, lpszString, nCount, &s);
        return s;
    }
    CSize GetTextExtent(const CString& str) const { return GetTextExtent(str, str.GetLength()); }
    CSize GetOutputTextExtent(LPCWSTR lpszString, int nCount) const {
        SIZE s{};
        ::GetTextExtentPoint32W(m_hDC, lpszString, nCount, &s);
        return s;
    }
    CSize GetOutputTextExtent(const CString& str) const { return GetOutputTextExtent(str, str.GetLength()); }
    // For characters 5 wide and nMaxExtent 12, *lpnFit becomes 2 and alpDx gets the running widths
    // 5 and 10. alpDx needs room for nCount entries.
    BOOL GetTextExtentExPoint(LPCWSTR lpszString, int nCount, int nMaxExtent, LPINT lpnFit, LPINT alpDx,
                              LPSIZE lpSize) const {
        return ::GetTextExtentExPointW(m_hAttribDC ? m_hAttribDC : m_hDC, lpszString, nCount, nMaxExtent,
                                       lpnFit, alpDx, lpSize);
    }
    BOOL GetTextMetrics(LPTEXTMETRICW lpMetrics) const {
        return ::GetTextMetricsW(m_hAttribDC ? m_hAttribDC : m_hDC, lpMetrics);
    }
    BOOL GetOutputTextMetrics(LPTEXTMETRICW lpMetrics) const { return ::GetTextMetricsW(m_hDC, lpMetrics); }
    int GetTextFace(int nCount, LPWSTR lpszFacename) const {
        return ::GetTextFaceW(m_hDC, nCount, lpszFacename);
    }
    int GetTextFace(CString& rString) const;
    // lpBuffer needs one int for each character, both ends included: 26 for A to Z.
    BOOL GetCharWidth(UINT nFirstChar, UINT nLastChar, LPINT lpBuffer) const {
        return ::GetCharWidth32W(m_hDC, nFirstChar, nLastChar, lpBuffer);
    }

private:
    // A null object answers null without touching the DC, so nothing is deselected.
    HGDIOBJ Select(CGdiObject* pObject) {
        return pObject ? ::SelectObject(m_hDC, pObject->m_hObject) : nullptr;
    }
};

// The device context of a WM_PAINT: BeginPaint at construction, EndPaint at destruction.
class CPaintDC : public CDC {
    DECLARE_DYNAMIC(CPaintDC)
public:
    // Use only while handling WM_PAINT: BeginPaint validates the update region, so the message
    // does not come again for it.
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
    // Public so that the handler can read rcPaint; EndPaint needs the same structure, so leave it
    // unchanged until destruction.
    PAINTSTRUCT m_ps{};

protected:
    // The raw handle is kept so that EndPaint gets the same window as BeginPaint without asking
    // the CWnd again.
    HWND m_hWnd = nullptr;
};

// GetDC of the window's client area, released at destruction.
class CClientDC : public CDC {
    DECLARE_DYNAMIC(CClientDC)
public:
    // A null pWnd gives the DC of the whole screen.
    explicit CClientDC(CWnd* pWnd);
    ~CClientDC() override;

protected:
    // ReleaseDC needs the window that GetDC was given; null stands for the screen.
    HWND m_hWnd = nullptr;
};

// GetWindowDC of the whole window, released at destruction.
class CWindowDC : public CDC {
    DECLARE_DYNAMIC(CWindowDC)
public:
    // Covers the title bar and borders too, with the origin at the window's top left corner rather
    // than the client area's.
    explicit CWindowDC(CWnd* pWnd);
    ~CWindowDC() override;

protected:
    HWND m_hWnd = nullptr;
};

// The double buffer: GetDC() answers a memory DC of the window's client area (or of rect);
// what is drawn there is copied to the original DC when the object is destroyed.
class CMemDC {
public:
    // dc is held by reference and receives the final copy, so it must outlive this object.
    CMemDC(CDC& dc, CWnd* pWnd);
    CMemDC(CDC& dc, const CRect& rect);
    virtual ~CMemDC();
    // Falls back to the original DC when no buffer was made, so callers draw the same way in both
    // cases.
    CDC& GetDC() { return m_bMemDC ? m_dc : m_rDC; }
    BOOL IsMemDC() const { return m_bMemDC; }
    // Read only during construction: changing it affects objects made later, not live ones.
    static BOOL m_bUseMemoryDC;

protected:
    CDC& m_rDC;
    // Declared before m_bmp and so destroyed after it; the destructor has to select m_hOldBmp
    // back, or m_bmp would still be selected when deleted.
    CDC m_dc;
    // Set last in Init, so TRUE means that DC, bitmap and origin are all ready; it also decides
    // whether the destructor copies.
    BOOL m_bMemDC = FALSE;
    CBitmap m_bmp;
    HBITMAP m_hOldBmp = nullptr;
    // Corner and size in the original DC's coordinates; when it is empty no buffer is made.
    CRect m_rect;

private:
    void Init();
};
