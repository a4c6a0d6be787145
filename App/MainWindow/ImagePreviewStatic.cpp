/*
 * Draws a picture file into the control's window through GDI+. InitGraphics needs an existing
 * window and has to run before SetImagePath, since DrawItem returns at once without m_pGraphics.
 * DrawItem then picks by the path's extension between the photo and DrawPlaceholder, and a failed
 * load or drawing leaves its status in m_lastStatus.
 */
#include "ImagePreviewStatic.h"

#include "ApplicationService.h"
#include "TelvaResource.h"
#include "WinApp.h"

IMPLEMENT_DYNAMIC(CImagePreviewStatic, CStatic)

namespace {

// A bitmap is an image to the flat interface.
GpImage* AsImage(GpBitmap* bitmap) {
    return reinterpret_cast<GpImage*>(bitmap);
}

} // namespace

CImagePreviewStatic::~CImagePreviewStatic() {
    if (m_pGraphics)
        GdipDeleteGraphics(m_pGraphics);
}

BOOL CImagePreviewStatic::InitGraphics() {
    if (!GetSafeHwnd())
        return FALSE;
    // A repeated call replaces the surface; the old one is deleted first, as the member owns it.
    if (m_pGraphics) {
        GdipDeleteGraphics(m_pGraphics);
        m_pGraphics = nullptr;
    }
    GpGraphics* graphics = nullptr;
    m_lastStatus = GdipCreateFromHWND(m_hWnd, &graphics);
    if (m_lastStatus == Gdiplus::Ok)
        m_pGraphics = graphics;
    return TRUE;
}

void CImagePreviewStatic::SetImagePath(CString strPath) {
    if (strPath.IsEmpty())
        return;
    m_strImagePath = strPath;
    DrawItem(nullptr);
}

void CImagePreviewStatic::DrawItem(LPDRAWITEMSTRUCT) {
    if (!m_pGraphics || !GetSafeHwnd())
        return;
    CRect client;
    GetClientRect(&client);
    const float w = static_cast<float>(client.Width()), h = static_cast<float>(client.Height());
    const int dot = m_strImagePath.ReverseFind(L'.');
    if (dot < 0) {
        DrawPlaceholder(client);
        return;
    }
    const CString extension = m_strImagePath.Mid(dot);
    IApplicationService* app = TelvaGetApp();
    if (!app || !app->IsPhotoFile(extension)) {
        DrawPlaceholder(client);
        return;
    }
    GpBitmap* bitmap = nullptr;
    GpStatus status = GdipCreateBitmapFromFile(m_strImagePath, &bitmap);
    // No bitmap was made, so there is nothing to dispose of, and the picture on screen stays.
    if (status != Gdiplus::Ok) {
        m_lastStatus = status;
        return;
    }
    UINT width = 0, height = 0;
    GdipGetImageWidth(AsImage(bitmap), &width);
    GdipGetImageHeight(AsImage(bitmap), &height);
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    // A picture or a control without area has no proportions to keep.
    if (W > 0 && H > 0 && w > 0 && h > 0) {
        // The larger scale wins so that no edge stays bare: a 400 x 300 photo in a 100 x 100
        // control is drawn 133.3 wide and 100 high from x = -16.7.
        if (H / h > W / w)
            status = GdipDrawImageRect(m_pGraphics, AsImage(bitmap), 0, (h - H * w / W) * 0.5f, w, H * w / W);
        else
            status = GdipDrawImageRect(m_pGraphics, AsImage(bitmap), (w - W * h / H) * 0.5f, 0, W * h / H, h);
        if (status != Gdiplus::Ok)
            m_lastStatus = status;
    }
    // GDI+ keeps the file locked while the bitmap lives, so it is released as soon as the drawing
    // is done.
    GdipDisposeImage(AsImage(bitmap));
}

void CImagePreviewStatic::DrawPlaceholder(const CRect& client) {
    HBITMAP placeholder = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDB_PREVIEW_PLACEHOLDER));
    if (!placeholder)
        return;
    GpBitmap* bitmap = nullptr;
    GpStatus status = GdipCreateBitmapFromHBITMAP(placeholder, nullptr, &bitmap);
    if (status == Gdiplus::Ok) {
        UINT width = 0, height = 0;
        GdipGetImageWidth(AsImage(bitmap), &width);
        GdipGetImageHeight(AsImage(bitmap), &height);
        // Unlike the photo, the whole placeholder is stretched over the client area, whatever its
        // proportions.
        status =
            GdipDrawImageRectRectI(m_pGraphics, AsImage(bitmap), client.left, client.top, client.Width() + 1,
                                   client.Height() + 1, 0, 0, static_cast<INT>(width),
                                   static_cast<INT>(height), Gdiplus::UnitPixel, nullptr, nullptr, nullptr);
        // The GDI+ bitmap goes before the GDI bitmap it was made from is deleted.
        GdipDisposeImage(AsImage(bitmap));
    }
    if (status != Gdiplus::Ok)
        m_lastStatus = status;
    ::DeleteObject(placeholder);
}
