/*
 * Gives callers an off-screen 32-bit bitmap to paint into and copies its pixels to the target when
 * painting ends. BeginBufferedPaint builds the bitmap and its memory context and files them in a
 * map under a new handle, GetBufferedPaintBits looks that handle up for direct pixel access, and
 * EndBufferedPaint takes the entry out, copies if asked, and frees both objects. The map and the
 * handle counter are shared between threads and touched only under one lock.
 */
#include "BufferedPaint.h"

#include "GdiInternal.h"
#include "LastError.h"
#include "Modules.h"

#include <cstring>
#include <map>
#include <mutex>

using namespace win32::gdi;

namespace {

struct PaintBuffer {
    HDC target = nullptr;
    RECT rect{};
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    // Points into the memory of the bitmap, so it is valid only until EndBufferedPaint deletes
    // that bitmap.
    uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
};

std::mutex g_lock;
std::map<HPAINTBUFFER, PaintBuffer> g_buffers;
uintptr_t g_next = 0x5000;

const bool kRegistered =
    win32::RegisterSystemProc(L"uxtheme.dll", "BeginBufferedPaint", &BeginBufferedPaint) &&
    win32::RegisterSystemProc(L"uxtheme.dll", "GetBufferedPaintBits", &GetBufferedPaintBits) &&
    win32::RegisterSystemProc(L"uxtheme.dll", "EndBufferedPaint", &EndBufferedPaint);

} // namespace

HPAINTBUFFER BeginBufferedPaint(HDC hdcTarget, const RECT* prcTarget, BP_BUFFERFORMAT,
                                BP_PAINTPARAMS* pPaintParams, HDC* phdc) {
    (void)kRegistered;
    // Cleared before the checks, so a caller that ignores the result still finds null after a
    // failure.
    if (phdc)
        *phdc = nullptr;
    if (!hdcTarget || !prcTarget || !phdc || prcTarget->right <= prcTarget->left ||
        prcTarget->bottom <= prcTarget->top) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    PaintBuffer buffer;
    buffer.target = hdcTarget;
    buffer.rect = *prcTarget;
    buffer.width = prcTarget->right - prcTarget->left;
    buffer.height = prcTarget->bottom - prcTarget->top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = buffer.width;
    info.bmiHeader.biHeight = -buffer.height; // top row first, as the bits are handed out
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    buffer.bitmap = CreateDIBSection(hdcTarget, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    buffer.dc = CreateCompatibleDC(hdcTarget);
    if (!buffer.bitmap || !buffer.dc || !bits) {
        if (buffer.bitmap)
            DeleteObject(buffer.bitmap);
        if (buffer.dc)
            DeleteDC(buffer.dc);
        return nullptr;
    }
    buffer.bits = static_cast<uint32_t*>(bits);
    // A new DIB section is zero already; BPPF_ERASE asks for exactly that.
    if (pPaintParams && (pPaintParams->dwFlags & BPPF_ERASE))
        std::memset(buffer.bits, 0,
                    static_cast<size_t>(buffer.width) * static_cast<size_t>(buffer.height) * 4);
    // The bitmap selected before is kept because EndBufferedPaint puts it back before it deletes
    // the context and the new bitmap.
    buffer.previous = SelectObject(buffer.dc, buffer.bitmap);
    std::lock_guard guard(g_lock);
    // The counter moves before it is used, so the first handle is 0x5010 and the next 0x5020.
    auto handle = reinterpret_cast<HPAINTBUFFER>(g_next += 0x10);
    *phdc = buffer.dc;
    g_buffers[handle] = buffer;
    return handle;
}

// The row length is given in pixels, not bytes, and equals the buffer width because 32-bit rows
// need no padding.
HRESULT GetBufferedPaintBits(HPAINTBUFFER hBufferedPaint, RGBQUAD** ppbBuffer, int* pcxRow) {
    if (!ppbBuffer || !pcxRow)
        return E_POINTER;
    std::lock_guard guard(g_lock);
    auto it = g_buffers.find(hBufferedPaint);
    if (it == g_buffers.end())
        return E_INVALIDARG;
    *ppbBuffer = reinterpret_cast<RGBQUAD*>(it->second.bits);
    *pcxRow = it->second.width;
    return S_OK;
}

HRESULT EndBufferedPaint(HPAINTBUFFER hBufferedPaint, BOOL fUpdateTarget) {
    PaintBuffer buffer;
    {
        std::lock_guard guard(g_lock);
        auto it = g_buffers.find(hBufferedPaint);
        if (it == g_buffers.end())
            return E_INVALIDARG;
        // Copied and erased under the lock, so of two calls with the same handle only one gets the
        // objects and frees them; the other gets E_INVALIDARG. The pixel copy then runs without
        // the lock.
        buffer = it->second;
        g_buffers.erase(it);
    }
    if (fUpdateTarget)
        if (auto dc = LookupDC(buffer.target); dc && dc->s.bitmap) {
            BitmapObj& target = *dc->s.bitmap;
            if (target.dib && target.bitsPixel == 32 && !target.bits.empty()) {
                auto* out = reinterpret_cast<uint32_t*>(target.bits.data());
                for (int y = 0; y < buffer.height; ++y) {
                    const int ty = buffer.rect.top + y;
                    if (ty < 0 || ty >= target.height)
                        continue;
                    // Buffer rows run from the top down. In a bottom-up target of height 100, row
                    // 3 from the top is stored as row 96.
                    const int row = target.topDown ? ty : target.height - 1 - ty;
                    for (int x = 0; x < buffer.width; ++x) {
                        const int tx = buffer.rect.left + x;
                        if (tx >= 0 && tx < target.width)
                            out[static_cast<size_t>(row) * static_cast<size_t>(target.width) +
                                static_cast<size_t>(tx)] =
                                buffer.bits[static_cast<size_t>(y) * static_cast<size_t>(buffer.width) +
                                            static_cast<size_t>(x)];
                    }
                }
            }
        }
    SelectObject(buffer.dc, buffer.previous);
    DeleteDC(buffer.dc);
    DeleteObject(buffer.bitmap);
    return S_OK;
}
