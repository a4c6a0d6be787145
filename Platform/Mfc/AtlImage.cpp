/*
 * Turns a stream into a bitmap that GDI can draw without GDI+: the picture is decoded, its pixels
 * are copied into a DIB section, and the GDI+ object is dropped before loading ends. Drawing
 * selects that section into a temporary memory DC and stretches it to the target. The image object
 * owns the bitmap handle until it is destroyed or loaded again.
 */
#include "AtlImage.h"

#include "GdiPlus.h"

#include <cstring>
#include <mutex>

namespace {

// GDI+ for the images, started once.
bool StartImages() {
    static std::once_flag once;
    static bool started = false;
    // Runs for the first caller only, while concurrent callers wait. A failed start is remembered,
    // so every later load fails as well.
    std::call_once(once, [] {
        ULONG_PTR token = 0;
        Gdiplus::GdiplusStartupInput input;
        started = GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    });
    return started;
}

} // namespace

HRESULT CImage::Load(IStream* pStream) {
    // The old picture goes first, so a failed load leaves the image empty rather than unchanged.
    Destroy();
    if (!pStream || !StartImages())
        return E_FAIL;
    GpBitmap* bitmap = nullptr;
    if (GdipCreateBitmapFromStream(pStream, &bitmap) != Gdiplus::Ok || !bitmap)
        return E_FAIL;
    auto* image = reinterpret_cast<GpImage*>(bitmap);
    UINT width = 0, height = 0;
    Gdiplus::PixelFormat format = 0;
    GdipGetImageWidth(image, &width);
    GdipGetImageHeight(image, &height);
    GdipGetImagePixelFormat(image, &format);
    HRESULT hr = E_FAIL;
    Gdiplus::BitmapData data;
    if (width > 0 && height > 0 &&
        GdipBitmapLockBits(bitmap, nullptr, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) ==
            Gdiplus::Ok) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = static_cast<LONG>(width);
        info.bmiHeader.biHeight = -static_cast<LONG>(height); // rows top first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (dib) {
            // Rows of 32-bit pixels need no padding in the DIB, so a width of 3 takes 12 bytes.
            // The source steps by its own Stride, which may differ.
            const size_t row = static_cast<size_t>(width) * 4;
            for (UINT y = 0; y < height; ++y)
                memcpy(static_cast<BYTE*>(bits) + row * y,
                       static_cast<const BYTE*>(data.Scan0) + static_cast<size_t>(data.Stride) * y, row);
            m_hBitmap = dib;
            m_nWidth = static_cast<int>(width);
            m_nHeight = static_cast<int>(height);
            // Taken from the picture's own format, since the locked pixels are always requested
            // with an alpha channel.
            m_bHasAlpha = (format & PixelFormatAlpha) != 0;
            hr = S_OK;
        }
        // Also reached when no DIB could be made, because the lock is held either way.
        GdipBitmapUnlockBits(bitmap, &data);
    }
    GdipDisposeImage(image);
    return hr;
}

void CImage::Destroy() {
    if (m_hBitmap)
        DeleteObject(m_hBitmap);
    // Clearing the handle makes a second call harmless, such as the destructor after an explicit
    // Destroy.
    m_hBitmap = nullptr;
    m_nWidth = m_nHeight = 0;
    m_bHasAlpha = false;
}

BOOL CImage::Draw(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight) const {
    if (!m_hBitmap || !hDestDC)
        return FALSE;
    HDC source = CreateCompatibleDC(hDestDC);
    if (!source)
        return FALSE;
    HGDIOBJ old = SelectObject(source, m_hBitmap);
    BOOL drawn;
    if (m_bHasAlpha) {
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        drawn = AlphaBlend(hDestDC, xDest, yDest, nDestWidth, nDestHeight, source, 0, 0, m_nWidth, m_nHeight,
                           blend);
    } else {
        SetStretchBltMode(hDestDC, COLORONCOLOR);
        drawn = StretchBlt(hDestDC, xDest, yDest, nDestWidth, nDestHeight, source, 0, 0, m_nWidth, m_nHeight,
                           SRCCOPY);
    }
    // The bitmap must leave the DC before the DC is deleted; the image keeps it for later draws,
    // and DeleteObject fails on a bitmap that is still selected.
    SelectObject(source, old);
    DeleteDC(source);
    return drawn;
}
