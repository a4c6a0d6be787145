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

// The library is started.
bool IsStarted();

// One property item of a picture: its id, type and value bytes.
struct Property {
    ULONG id = 0;
    WORD type = 0;
    std::vector<uint8_t> value;
};
// The property items of a picture file's bytes (a JPEG's EXIF entries; none for others).
std::vector<Property> ReadProperties(const uint8_t* data, size_t size);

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
    std::vector<gdiplus::Property> properties;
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

// A drawing surface: on a window's client area, or on an image.
class GpGraphics {
public:
    HWND hwnd = nullptr;
    GpImage* target = nullptr;
};
