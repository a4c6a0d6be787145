/*
 * Ties GDI handles to C++ wrappers through two handle maps, one for GDI objects and one for device
 * contexts. Attach enters an owned handle as permanent and Detach takes it out, while FromHandle
 * fills a temporary wrapper's fields directly, without going through Attach. The window DCs get a
 * handle in their constructors and must give it back before ~CDC runs, as that would call DeleteDC
 * on it. CMemDC draws through a bitmap and falls back to the original DC when it cannot make one.
 */
#include "AfxGdi.h"

#include "AfxInternal.h"
#include "WinApp.h"
#include "Wnd.h"

IMPLEMENT_DYNCREATE(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNCREATE(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)

// ---- GDI objects ----

template <class T> T* CGdiObject::FromHandleAs(HGDIOBJ hObject) {
    return afx::FromHandleAs<T, HGDIOBJ>(afx::MapKind::GdiObject, hObject,
                                         [](T* o, HGDIOBJ h) { o->m_hObject = h; });
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ hObject) {
    return FromHandleAs<CGdiObject>(hObject);
}

void CGdiObject::DeleteTempMap() {
    afx::DeleteTemporaries(afx::MapKind::GdiObject);
}

BOOL CGdiObject::Attach(HGDIOBJ hObject) {
    if (!hObject)
        return FALSE;
    // A different handle replaces and deletes the old object; the same handle is only registered
    // again, since deleting it would destroy what is being attached.
    if (m_hObject && m_hObject != hObject)
        DeleteObject();
    m_hObject = hObject;
    afx::AddPermanent(afx::MapKind::GdiObject, hObject, this);
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    if (h)
        afx::RemovePermanent(afx::MapKind::GdiObject, h, this);
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject)
        return FALSE;
    // Detach comes first, so the map entry is gone before GDI can reuse the handle value. The
    // wrapper ends up empty even when GDI refuses the deletion, as for a bitmap still selected
    // into a DC.
    return ::DeleteObject(Detach());
}

CPen* CPen::FromHandle(HPEN hPen) {
    return FromHandleAs<CPen>(hPen);
}

CBrush::CBrush(CBitmap* pBitmap) {
    CreatePatternBrush(pBitmap);
}

CBrush* CBrush::FromHandle(HBRUSH hBrush) {
    return FromHandleAs<CBrush>(hBrush);
}

BOOL CBrush::CreatePatternBrush(CBitmap* pBitmap) {
    return Attach(::CreatePatternBrush(pBitmap ? static_cast<HBITMAP>(*pBitmap) : nullptr));
}

CFont* CFont::FromHandle(HFONT hFont) {
    return FromHandleAs<CFont>(hFont);
}

BOOL CFont::CreatePointFont(int nPointSize, LPCWSTR lpszFaceName, CDC* pDC) {
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfHeight = nPointSize;
    // Copying at most LF_FACESIZE - 1 characters leaves the zeroed last one as terminator.
    if (lpszFaceName)
        wcsncpy(lf.lfFaceName, lpszFaceName, LF_FACESIZE - 1);
    return CreatePointFontIndirect(&lf, pDC);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTW* lpLogFont, CDC* pDC) {
    HDC dc = pDC ? (pDC->m_hAttribDC ? pDC->m_hAttribDC : pDC->m_hDC) : ::GetDC(nullptr);
    // Works on a copy, so the caller's LOGFONTW keeps its tenths of a point. For 12 points at 96
    // DPI, 120 * 96 / 720 gives 16, stored as -16; a negative height asks for character height
    // without internal leading.
    LOGFONTW lf = *lpLogFont;
    // Tenths of a point to pixels: a point is 1/72 inch.
    lf.lfHeight = -std::abs(MulDiv(lf.lfHeight, ::GetDeviceCaps(dc, LOGPIXELSY), 720));
    if (!pDC)
        ::ReleaseDC(nullptr, dc);
    return CreateFontIndirect(&lf);
}

CBitmap* CBitmap::FromHandle(HBITMAP hBitmap) {
    return FromHandleAs<CBitmap>(hBitmap);
}

BOOL CBitmap::LoadBitmap(UINT nIDResource) {
    return LoadBitmap(MAKEINTRESOURCEW(nIDResource));
}

BOOL CBitmap::LoadBitmap(LPCWSTR lpszResourceName) {
    HINSTANCE inst = AfxFindResourceHandle(lpszResourceName, RT_BITMAP);
    return Attach(::LoadBitmapW(inst, lpszResourceName));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
    return Attach(::CreateCompatibleBitmap(pDC ? pDC->m_hDC : nullptr, nWidth, nHeight));
}

CRgn* CRgn::FromHandle(HRGN hRgn) {
    return FromHandleAs<CRgn>(hRgn);
}

// ---- device contexts ----

CDC* CDC::FromHandle(HDC hDC) {
    return afx::FromHandleAs<CDC, HDC>(afx::MapKind::DC, hDC, [](CDC* dc, HDC h) {
        dc->m_hDC = h;
        dc->m_hAttribDC = h;
    });
}

void CDC::DeleteTempMap() {
    afx::DeleteTemporaries(afx::MapKind::DC);
}

BOOL CDC::Attach(HDC hDC) {
    if (!hDC)
        return FALSE;
    m_hDC = hDC;
    m_hAttribDC = hDC;
    afx::AddPermanent(afx::MapKind::DC, hDC, this);
    return TRUE;
}

HDC CDC::Detach() {
    HDC h = m_hDC;
    if (h)
        afx::RemovePermanent(afx::MapKind::DC, h, this);
    m_hDC = nullptr;
    m_hAttribDC = nullptr;
    return h;
}

CWnd* CDC::GetWindow() const {
    return CWnd::FromHandle(::WindowFromDC(m_hDC));
}

int CDC::GetTextFace(CString& rString) const {
    wchar_t face[LF_FACESIZE] = {};
    int n = ::GetTextFaceW(m_hDC, LF_FACESIZE, face);
    rString = face;
    return n;
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(AfxSafeHwnd(pWnd)) {
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    // EndPaint has already ended the DC; detaching leaves m_hDC null, so ~CDC does not delete it.
    Detach();
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd ? AfxSafeHwnd(pWnd) : nullptr) {
    Attach(::GetDC(m_hWnd));
}

CClientDC::~CClientDC() {
    ::ReleaseDC(m_hWnd, Detach());
}

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd ? AfxSafeHwnd(pWnd) : nullptr) {
    Attach(::GetWindowDC(m_hWnd));
}

CWindowDC::~CWindowDC() {
    ::ReleaseDC(m_hWnd, Detach());
}

BOOL CMemDC::m_bUseMemoryDC = TRUE;

CMemDC::CMemDC(CDC& dc, CWnd* pWnd) : m_rDC(dc) {
    if (pWnd)
        pWnd->GetClientRect(m_rect);
    Init();
}

CMemDC::CMemDC(CDC& dc, const CRect& rect) : m_rDC(dc), m_rect(rect) {
    Init();
}

void CMemDC::Init() {
    if (!m_bUseMemoryDC || m_rect.IsRectEmpty() || !m_dc.CreateCompatibleDC(&m_rDC))
        return;
    // Made from the original DC because a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would be monochrome too.
    if (!m_bmp.CreateCompatibleBitmap(&m_rDC, m_rect.Width(), m_rect.Height())) {
        m_dc.DeleteDC();
        return;
    }
    m_hOldBmp = static_cast<HBITMAP>(::SelectObject(m_dc, m_bmp));
    // Drawing keeps the original's coordinates: the bitmap's origin is the rectangle's corner.
    m_dc.SetViewportOrg(-m_rect.left, -m_rect.top);
    m_bMemDC = TRUE;
}

CMemDC::~CMemDC() {
    if (!m_bMemDC)
        return;
    // The shifted origin lets both sides use the same corner: for a rectangle from (10, 20) to
    // (110, 70), logical (10, 20) is pixel (0, 0) of the 100 by 50 bitmap.
    m_rDC.BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), &m_dc, m_rect.left, m_rect.top,
                 SRCCOPY);
    ::SelectObject(m_dc, m_hOldBmp);
}
