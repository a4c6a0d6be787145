#include "IconBitmapCache.h"

#include "ExtHelpers.h"
#include "User.h"
#include "UserResources.h"

#include <vector>

IconBitmapCache* g_pIconBitmapCache = nullptr;

IconBitmapCache::IconBitmapCache() {
    if (!IsVistaOrLater())
        return;
    m_uxtheme = LoadLibraryW(L"UXTHEME.DLL");
    if (!m_uxtheme)
        return;
    m_beginPaint = reinterpret_cast<BeginPaint>(GetProcAddress(m_uxtheme, "BeginBufferedPaint"));
    m_paintBits = reinterpret_cast<PaintBits>(GetProcAddress(m_uxtheme, "GetBufferedPaintBits"));
    m_endPaint = reinterpret_cast<EndPaint>(GetProcAddress(m_uxtheme, "EndBufferedPaint"));
}

IconBitmapCache::~IconBitmapCache() {
    for (auto& [id, bitmap] : m_bitmaps)
        DeleteObject(bitmap);
    m_bitmaps.clear();
    if (m_uxtheme)
        FreeLibrary(m_uxtheme);
}

HBITMAP IconBitmapCache::GetIconBitmap(HMODULE module, UINT iconId) {
    if (auto it = m_bitmaps.find(iconId); it != m_bitmaps.end())
        return it->second;
    HICON icon =
        static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(iconId), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    HBITMAP bitmap = icon ? ConvertIcon(icon) : nullptr;
    if (icon)
        DestroyIcon(icon);
    if (bitmap)
        m_bitmaps[iconId] = bitmap;
    return bitmap;
}

HBITMAP IconBitmapCache::ConvertIcon(HICON icon) const {
    if (!icon || !m_beginPaint || !m_paintBits || !m_endPaint)
        return nullptr;
    const SIZE size = {GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)};
    const RECT rect = {0, 0, size.cx, size.cy};
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = nullptr;
    if (dc && size.cx > 0 && size.cy > 0) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = size.cx;
        info.bmiHeader.biHeight = size.cy; // bottom-up
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap) {
            HGDIOBJ previous = SelectObject(dc, bitmap);
            BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            BP_PAINTPARAMS params = {sizeof(BP_PAINTPARAMS), BPPF_ERASE, nullptr, &blend};
            HDC paint = nullptr;
            if (HPAINTBUFFER buffer = m_beginPaint(dc, &rect, BPBF_DIB, &params, &paint)) {
                if (DrawIconEx(paint, 0, 0, icon, size.cx, size.cy, 0, nullptr, DI_NORMAL))
                    FixAlpha(buffer, icon, size);
                m_endPaint(buffer, TRUE);
            }
            SelectObject(dc, previous);
        }
    }
    if (dc)
        DeleteDC(dc);
    if (screen)
        ReleaseDC(nullptr, screen);
    return bitmap;
}

// An icon without its own alpha is opaque where its mask is clear and transparent where
// it is set; one with alpha is left as drawn.
void IconBitmapCache::FixAlpha(HPAINTBUFFER buffer, HICON icon, SIZE size) const {
    RGBQUAD* pixels = nullptr;
    int rowWidth = 0;
    if (FAILED(m_paintBits(buffer, &pixels, &rowWidth)) || !pixels)
        return;
    for (int y = 0; y < size.cy; ++y)
        for (int x = 0; x < size.cx; ++x)
            if (pixels[y * rowWidth + x].rgbReserved)
                return;
    ICONINFO info{};
    if (!GetIconInfo(icon, &info))
        return;
    if (info.hbmMask) {
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        format.bmiHeader.biWidth = size.cx;
        format.bmiHeader.biHeight = -size.cy; // the paint buffer's rows run top first
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        std::vector<uint32_t> mask(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy));
        HDC screen = GetDC(nullptr);
        const int lines = GetDIBits(screen, info.hbmMask, 0, static_cast<UINT>(size.cy), mask.data(), &format,
                                    DIB_RGB_COLORS);
        if (screen)
            ReleaseDC(nullptr, screen);
        if (lines == size.cy)
            for (int y = 0; y < size.cy; ++y)
                for (int x = 0; x < size.cx; ++x) {
                    RGBQUAD& pixel = pixels[y * rowWidth + x];
                    if (mask[static_cast<size_t>(y) * static_cast<size_t>(size.cx) + static_cast<size_t>(x)])
                        pixel = RGBQUAD{0, 0, 0, 0};
                    else
                        pixel.rgbReserved = 255;
                }
    }
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
}
