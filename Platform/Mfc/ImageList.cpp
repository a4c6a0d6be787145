#include "ImageList.h"

#include "AfxGdi.h"
#include "AfxInternal.h"
#include "WinApp.h"

IMPLEMENT_DYNCREATE(CImageList, CObject)

CImageList* CImageList::FromHandle(HIMAGELIST hImageList) {
    return afx::FromHandleAs<CImageList, HIMAGELIST>(
        afx::MapKind::ImageList, hImageList, [](CImageList* o, HIMAGELIST h) { o->m_hImageList = h; });
}

CImageList* CImageList::FromHandlePermanent(HIMAGELIST hImageList) {
    return static_cast<CImageList*>(afx::FindPermanent(afx::MapKind::ImageList, hImageList));
}

void CImageList::DeleteTempMap() {
    afx::DeleteTemporaries(afx::MapKind::ImageList);
}

BOOL CImageList::Attach(HIMAGELIST hImageList) {
    if (!hImageList || m_hImageList)
        return FALSE;
    m_hImageList = hImageList;
    afx::AddPermanent(afx::MapKind::ImageList, hImageList, this);
    return TRUE;
}

HIMAGELIST CImageList::Detach() {
    HIMAGELIST h = m_hImageList;
    if (h)
        afx::RemovePermanent(afx::MapKind::ImageList, h, this);
    m_hImageList = nullptr;
    return h;
}

BOOL CImageList::DeleteImageList() {
    HIMAGELIST h = Detach();
    return h ? ::ImageList_Destroy(h) : FALSE;
}

BOOL CImageList::Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow) {
    return Attach(::ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
}

BOOL CImageList::Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask) {
    return Create(MAKEINTRESOURCEW(nBitmapID), cx, nGrow, crMask);
}

BOOL CImageList::Create(LPCWSTR lpszBitmapID, int cx, int nGrow, COLORREF crMask) {
    CBitmap bitmap;
    if (!bitmap.Attach(::LoadBitmapW(AfxGetResourceHandle(), lpszBitmapID)))
        return FALSE;
    BITMAP bm{};
    bitmap.GetBitmap(&bm);
    if (cx <= 0 || bm.bmWidth <= 0)
        return FALSE;
    UINT flags = ILC_COLOR32 | (crMask != CLR_NONE ? ILC_MASK : 0);
    if (!Create(cx, bm.bmHeight, flags, bm.bmWidth / cx, nGrow))
        return FALSE;
    int added = crMask != CLR_NONE ? ::ImageList_AddMasked(m_hImageList, bitmap, crMask)
                                   : ::ImageList_Add(m_hImageList, bitmap, nullptr);
    if (added < 0) {
        DeleteImageList();
        return FALSE;
    }
    return TRUE;
}

BOOL CImageList::Create(CImageList* pImageList) {
    return pImageList && Attach(::ImageList_Duplicate(pImageList->m_hImageList));
}

int CImageList::Add(CBitmap* pbmImage, CBitmap* pbmMask) {
    return ::ImageList_Add(m_hImageList, pbmImage ? static_cast<HBITMAP>(*pbmImage) : nullptr,
                           pbmMask ? static_cast<HBITMAP>(*pbmMask) : nullptr);
}

int CImageList::Add(CBitmap* pbmImage, COLORREF crMask) {
    return ::ImageList_AddMasked(m_hImageList, pbmImage ? static_cast<HBITMAP>(*pbmImage) : nullptr, crMask);
}

BOOL CImageList::Replace(int nImage, CBitmap* pbmImage, CBitmap* pbmMask) {
    return ::ImageList_Replace(m_hImageList, nImage, pbmImage ? static_cast<HBITMAP>(*pbmImage) : nullptr,
                               pbmMask ? static_cast<HBITMAP>(*pbmMask) : nullptr);
}

BOOL CImageList::Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle) {
    return pDC && ::ImageList_Draw(m_hImageList, nImage, pDC->GetSafeHdc(), pt.x, pt.y, nStyle);
}

BOOL CImageList::DrawEx(CDC* pDC, int nImage, POINT pt, SIZE sz, COLORREF clrBk, COLORREF clrFg,
                        UINT nStyle) {
    return pDC && ::ImageList_DrawEx(m_hImageList, nImage, pDC->GetSafeHdc(), pt.x, pt.y, sz.cx, sz.cy, clrBk,
                                     clrFg, nStyle);
}
