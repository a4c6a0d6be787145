#include "OlePicture.h"

#include "GdiPlusImage.h"
#include "User.h"

#include <cstdint>
#include <vector>

const IID IID_IPicture = {0x7BF80980, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};

namespace {

// More than any picture the decoders would take, so a longer stream is refused unread.
constexpr ULONG kMaxPictureBytes = 256u << 20;

int ScreenDpi(int index) {
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, index) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

class Picture final : public com::RefCounted<IPicture> {
public:
    Picture(HBITMAP bitmap, int width, int height, bool seeThrough)
        : m_bitmap(bitmap), m_width(width), m_height(height), m_seeThrough(seeThrough),
          m_himetricWidth(MulDiv(width, 2540, ScreenDpi(LOGPIXELSX))),
          m_himetricHeight(MulDiv(height, 2540, ScreenDpi(LOGPIXELSY))) {}

    HRESULT STDMETHODCALLTYPE get_Handle(OLE_HANDLE* pHandle) override {
        if (!pHandle)
            return E_POINTER;
        *pHandle = static_cast<OLE_HANDLE>(reinterpret_cast<uintptr_t>(m_bitmap));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_hPal(OLE_HANDLE* phPal) override {
        if (!phPal)
            return E_POINTER;
        *phPal = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Type(SHORT* pType) override {
        if (!pType)
            return E_POINTER;
        *pType = PICTYPE_BITMAP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Width(OLE_XSIZE_HIMETRIC* pWidth) override {
        if (!pWidth)
            return E_POINTER;
        *pWidth = m_himetricWidth;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Height(OLE_YSIZE_HIMETRIC* pHeight) override {
        if (!pHeight)
            return E_POINTER;
        *pHeight = m_himetricHeight;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Render(HDC hDC, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
                                     OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc,
                                     OLE_YSIZE_HIMETRIC cySrc, LPCRECT) override {
        if (!hDC || m_himetricWidth <= 0 || m_himetricHeight <= 0)
            return E_INVALIDARG;
        if (cx == 0 || cy == 0)
            return S_OK;
        // HIMETRIC rows count up from the bottom; pixel rows down from the top.
        auto row = [this](LONG yHimetric) {
            return m_height - MulDiv(yHimetric, m_height, m_himetricHeight);
        };
        const int sx = MulDiv(xSrc, m_width, m_himetricWidth);
        const int sw = MulDiv(cxSrc, m_width, m_himetricWidth);
        const int sy = row(ySrc);
        const int sh = row(ySrc + cySrc) - sy;
        HDC source = CreateCompatibleDC(hDC);
        if (!source)
            return E_FAIL;
        HGDIOBJ old = SelectObject(source, m_bitmap);
        BOOL drawn = FALSE;
        if (m_seeThrough) {
            BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            drawn = AlphaBlend(hDC, x, y, cx, cy, source, sx, sy, sw, sh, blend);
        } else {
            drawn = StretchBlt(hDC, x, y, cx, cy, source, sx, sy, sw, sh, SRCCOPY);
        }
        SelectObject(source, old);
        DeleteDC(source);
        return drawn ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE set_hPal(OLE_HANDLE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CurDC(HDC* phDC) override {
        if (!phDC)
            return E_POINTER;
        *phDC = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SelectPicture(HDC, HDC*, OLE_HANDLE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_KeepOriginalFormat(BOOL* pKeep) override {
        if (!pKeep)
            return E_POINTER;
        *pKeep = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_KeepOriginalFormat(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PictureChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SaveAsFile(LPSTREAM, BOOL, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Attributes(DWORD* pDwAttr) override {
        if (!pDwAttr)
            return E_POINTER;
        *pDwAttr = 0;
        return S_OK;
    }

protected:
    const IID& InterfaceId() const override { return IID_IPicture; }

private:
    ~Picture() override { DeleteObject(m_bitmap); }

    HBITMAP m_bitmap;
    int m_width;
    int m_height;
    bool m_seeThrough;
    LONG m_himetricWidth;
    LONG m_himetricHeight;
};

} // namespace

HRESULT OleLoadPicture(LPSTREAM lpstream, LONG lSize, BOOL, REFIID riid, LPVOID* lplpvObj) {
    if (!lplpvObj)
        return E_POINTER;
    *lplpvObj = nullptr;
    if (!lpstream)
        return E_POINTER;
    if (!IsEqualIID(riid, IID_IPicture) && !IsEqualIID(riid, IID_IUnknown))
        return E_NOINTERFACE;
    std::vector<uint8_t> bytes;
    if (lSize > 0) {
        if (static_cast<ULONG>(lSize) > kMaxPictureBytes)
            return E_OUTOFMEMORY;
        bytes.resize(static_cast<size_t>(lSize));
        ULONG read = 0;
        if (FAILED(lpstream->Read(bytes.data(), static_cast<ULONG>(lSize), &read)) ||
            read != static_cast<ULONG>(lSize))
            return CTL_E_INVALIDPICTURE;
    } else {
        uint8_t chunk[65536];
        for (;;) {
            ULONG read = 0;
            if (FAILED(lpstream->Read(chunk, sizeof(chunk), &read)))
                return CTL_E_INVALIDPICTURE;
            if (read == 0)
                break;
            if (bytes.size() + read > kMaxPictureBytes)
                return E_OUTOFMEMORY;
            bytes.insert(bytes.end(), chunk, chunk + read);
        }
    }
    gdiplus::DecodedImage image;
    const GpStatus status = gdiplus::DecodeImage(bytes.data(), bytes.size(), image);
    if (status == Gdiplus::OutOfMemory)
        return E_OUTOFMEMORY;
    // The decoders read photos too; an OLE picture here is a BMP or a GIF.
    if (status != Gdiplus::Ok ||
        (image.format != gdiplus::ImageFormat::Bmp && image.format != gdiplus::ImageFormat::Gif))
        return CTL_E_INVALIDPICTURE;
    const gdiplus::ImageFrame& first = image.frames.front();
    bool seeThrough = false;
    for (uint32_t p : first.argb)
        seeThrough = seeThrough || (p >> 24) != 0xFF;
    HBITMAP bitmap = CreateBitmap(first.width, first.height, 1, 32, first.argb.data());
    if (!bitmap)
        return E_OUTOFMEMORY;
    auto* picture = new Picture(bitmap, first.width, first.height, seeThrough);
    *lplpvObj = static_cast<IPicture*>(picture);
    return S_OK;
}
