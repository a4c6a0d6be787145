// The picture readers: the whole input is a picture file's bytes (GIF, BMP, JPEG or PNG), handed to
// the GDI+ stand-in's decoders with their exact length and, through a memory stream of
// exactly that size, to the OLE picture loader, which the animated picture also feeds with
// the frames it cuts out of a GIF.
#include "FuzzSupport.h"

#include "GdiPlusImage.h"
#include "Memory.h"
#include "OlePicture.h"
#include "Win32.h"

#include <cstdlib>
#include <cstring>

namespace {

// Composing a frame costs a canvas of pixels, which a few bytes can make as large as the
// decoders allow: a few frames of canvases up to a million pixels show that it works.
constexpr size_t kFramesComposed = 3;
constexpr size_t kCanvasComposed = size_t(1) << 20;

void Decode(const uint8_t* data, size_t size) {
    gdiplus::DecodedImage image;
    if (gdiplus::DecodeImage(data, size, image) != Gdiplus::Ok) {
        if (!image.frames.empty())
            abort(); // a refusal hands nothing on
        return;
    }
    if (image.frames.empty() || image.width <= 0 || image.height <= 0)
        abort();
    for (const gdiplus::ImageFrame& frame : image.frames)
        if (frame.argb.size() != static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height))
            abort();
    if (static_cast<size_t>(image.width) * static_cast<size_t>(image.height) > kCanvasComposed)
        return;
    for (size_t i = 0; i < image.frames.size() && i < kFramesComposed; ++i)
        if (gdiplus::ComposeFrame(image, i).size() !=
            static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
            abort();
}

void LoadPicture(const uint8_t* data, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block)
        return;
    if (size)
        memcpy(GlobalLock(block), data, size);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return;
    }
    IPicture* picture = nullptr;
    if (SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                 reinterpret_cast<void**>(&picture)))) {
        OLE_XSIZE_HIMETRIC w = 0;
        OLE_YSIZE_HIMETRIC h = 0;
        if (FAILED(picture->get_Width(&w)) || FAILED(picture->get_Height(&h)) || w <= 0 || h <= 0)
            abort();
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP target = CreateCompatibleBitmap(dc, 8, 8);
        HGDIOBJ old = SelectObject(dc, target);
        picture->Render(dc, 0, 0, 8, 8, 0, h, w, -h, nullptr);
        SelectObject(dc, old);
        DeleteObject(target);
        DeleteDC(dc);
        picture->Release();
    }
    stream->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Decode(data, size);
    LoadPicture(data, size);
    return 0;
}
