// Inside the GDI+ stand-in: the format decoders and what an image object holds. Nothing
// outside Platform/GdiPlus includes it.
#pragma once

#include "GdiPlusImage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gdiplus {

GpStatus DecodeGif(const uint8_t* data, size_t size, DecodedImage& image);
GpStatus DecodeJpeg(const uint8_t* data, size_t size, DecodedImage& image);
GpStatus DecodePng(const uint8_t* data, size_t size, DecodedImage& image);

} // namespace gdiplus

class GpImage {
public:
    virtual ~GpImage() = default;

    gdiplus::DecodedImage decoded;
    // Where it came from, handed on to what it draws: "file:<path>" for a file, the GDI
    // bitmap's name for a copy of one, empty for a stream.
    std::wstring name;
    size_t activeFrame = 0;
    // The active frame as the canvas shows it, made when first read.
    std::vector<uint32_t> canvas;
    bool canvasReady = false;
    // The buffer GdipBitmapLockBits handed out, until it is unlocked.
    std::vector<uint8_t> locked;
    bool isLocked = false;

    const std::vector<uint32_t>& Canvas() {
        if (!canvasReady) {
            canvas = gdiplus::ComposeFrame(decoded, activeFrame);
            canvasReady = true;
        }
        return canvas;
    }
};

class GpBitmap : public GpImage {};
