/*
 * Turns an image file's bytes into frames, then flattens those frames into the picture shown at a
 * given index. DecodeImage chooses a decoder by the leading bytes: BMP is unpacked here through
 * win32::DecodeDib, the other formats by their own decoders. ComposeFrame replays the decoded
 * frames from the first up to the one asked for, drawing and disposing on a canvas of its own. No
 * state is kept between calls, so a later frame costs a replay of those before it; GpImage::Canvas
 * holds on to the result.
 */
#include "GdiPlusImage.h"

#include "GdiPlusInternal.h"
#include "UserResources.h"

#include <algorithm>
#include <cstring>

namespace gdiplus {

namespace {

GpStatus DecodeBmp(const uint8_t* data, size_t size, DecodedImage& image) {
    BITMAPFILEHEADER file{};
    if (size < sizeof(file))
        return Gdiplus::InvalidParameter;
    memcpy(&file, data, sizeof(file));
    const uint8_t* dib = data + sizeof(file);
    const size_t dibSize = size - sizeof(file);
    auto pixels = win32::DecodeDib(dib, dibSize, false);
    if (!pixels)
        return Gdiplus::InvalidParameter;
    // The factors are widened before multiplying so the product is not computed in int. The limit
    // itself is allowed: 4096 x 4096 is exactly kMaxPixels and passes, 4097 x 4096 does not.
    if (static_cast<size_t>(pixels->width) * static_cast<size_t>(pixels->height) > kMaxPixels)
        return Gdiplus::OutOfMemory;
    BITMAPINFOHEADER header{};
    memcpy(&header, dib, sizeof(header));
    ImageFrame frame;
    frame.width = pixels->width;
    frame.height = pixels->height;
    frame.argb = pixels->bgra;
    // A BMP's fourth byte is padding, not coverage: the picture is opaque, as GDI+ reads it.
    for (uint32_t& p : frame.argb)
        p |= 0xFF000000u;
    image.format = ImageFormat::Bmp;
    image.width = frame.width;
    image.height = frame.height;
    image.bitsPerPixel = header.biBitCount;
    image.frames.clear();
    image.frames.push_back(std::move(frame));
    return Gdiplus::Ok;
}

// Draws a frame's see-through-aware pixels over the canvas, clipped to it.
void DrawFrame(const DecodedImage& image, const ImageFrame& frame, std::vector<uint32_t>& canvas) {
    // A frame at left -2 and 5 wide on a canvas 4 wide is drawn for x 0 to 2, read from its own
    // columns 2 to 4. A frame wholly outside leaves x1 <= x0 or y1 <= y0 and draws nothing.
    const int x0 = std::max(frame.left, 0), y0 = std::max(frame.top, 0);
    const int x1 = std::min(frame.left + frame.width, image.width);
    const int y1 = std::min(frame.top + frame.height, image.height);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const uint32_t p =
                frame.argb[static_cast<size_t>(y - frame.top) * static_cast<size_t>(frame.width) +
                           static_cast<size_t>(x - frame.left)];
            // Any alpha but 0 replaces the canvas pixel outright, without blending; alpha 0 lets
            // the earlier frames show through.
            if (p >> 24)
                canvas[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] =
                    p;
        }
    }
}

// Clears the frame's whole rectangle, including pixels the frame left see-through. The clipping
// must match DrawFrame's.
void ClearRect(const DecodedImage& image, const ImageFrame& frame, std::vector<uint32_t>& canvas) {
    const int x0 = std::max(frame.left, 0), y0 = std::max(frame.top, 0);
    const int x1 = std::min(frame.left + frame.width, image.width);
    const int y1 = std::min(frame.top + frame.height, image.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            canvas[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] = 0;
}

} // namespace

GpStatus DecodeImage(const uint8_t* data, size_t size, DecodedImage& image) {
    image = DecodedImage{};
    if (!data && size)
        return Gdiplus::InvalidParameter;
    GpStatus status = Gdiplus::UnknownImageFormat;
    // Each size test stands before its byte comparison and keeps it inside the data. Empty input
    // matches nothing and stays UnknownImageFormat.
    if (size >= 6 && (memcmp(data, "GIF87a", 6) == 0 || memcmp(data, "GIF89a", 6) == 0))
        status = DecodeGif(data, size, image);
    else if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        status = DecodeBmp(data, size, image);
    else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        status = DecodeJpeg(data, size, image);
    else if (size >= 8 && memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        status = DecodePng(data, size, image);
    if (status != Gdiplus::Ok)
        image = DecodedImage{}; // nothing half-read is handed on
    return status;
}

std::vector<uint32_t> ComposeFrame(const DecodedImage& image, size_t index) {
    if (index >= image.frames.size())
        return {};
    std::vector<uint32_t> canvas(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0);
    std::vector<uint32_t> saved;
    // No end condition is needed: index was checked against the frame count, so the return below
    // is reached.
    for (size_t i = 0;; ++i) {
        const ImageFrame& frame = image.frames[i];
        // The copy must be taken before drawing, as it is what disposal 3 puts back. The requested
        // frame is returned undisposed and needs none.
        if (frame.disposal == 3 && i < index)
            saved = canvas;
        DrawFrame(image, frame, canvas);
        if (i == index)
            return canvas;
        if (frame.disposal == 2)
            ClearRect(image, frame, canvas);
        else if (frame.disposal == 3)
            canvas.swap(saved);
    }
}

} // namespace gdiplus
