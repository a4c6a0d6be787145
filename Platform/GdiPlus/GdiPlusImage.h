// The decoders behind the GDI+ stand-in, also read by the other picture stand-ins (the OLE
// picture): an image file's bytes in, its canvas and each frame's own picture out.
//
// Every decoder reads only the bytes it is given and refuses what it cannot trust: a
// canvas or a frame with no pixels, more pixels than kMaxPixels in the canvas or in all
// frames together (a few compressed bytes can claim gigabytes), data that ends inside a
// frame. Formats read: BMP (a BITMAPFILEHEADER and a DIB), GIF (GIF87a and GIF89a, over
// giflib: interlaced images, local colour tables, transparency, delays and disposal), JPEG
// (over libjpeg, opaque) and PNG (over libpng, with its transparency).
#pragma once

#include "GdiPlus.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gdiplus {

constexpr size_t kMaxPixels = size_t(1) << 24;

enum class ImageFormat { Bmp, Gif, Jpeg, Png };

struct ImageFrame {
    // Where the frame's own picture lies on the canvas (it may reach past the canvas).
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    // Its pixels as ARGB (0xAARRGGBB), top row first; alpha 0 where it is see-through.
    std::vector<uint32_t> argb;
    // GIF: the delay in hundredths of a second (-1 without a graphic control extension)
    // and the disposal method (0 without one).
    int delay = -1;
    int disposal = 0;
};

struct DecodedImage {
    ImageFormat format = ImageFormat::Bmp;
    int width = 0; // the canvas
    int height = 0;
    int bitsPerPixel = 0; // as stored
    std::vector<ImageFrame> frames;
};

// Gdiplus::Ok with at least one frame, or: UnknownImageFormat for bytes of no format read
// here, OutOfMemory past kMaxPixels, InvalidParameter for damaged data.
GpStatus DecodeImage(const uint8_t* data, size_t size, DecodedImage& image);

// The canvas (width x height ARGB, top row first) as it shows frame `index`: starting
// see-through, each earlier frame drawn over it in turn and then disposed of (1 and 0 keep
// it, 2 clears its rectangle to see-through, 3 puts back what was under it), then this one
// drawn. Empty for an index past the last frame.
std::vector<uint32_t> ComposeFrame(const DecodedImage& image, size_t index);

} // namespace gdiplus
