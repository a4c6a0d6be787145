// The animated picture's walk over GIF data: the whole input is the data of a "GIF"
// resource or file, with its exact length. Each frame found is cut out as a GIF of its own
// and decoded, as the picture loads it.
#include "FuzzSupport.h"

#include "GdiPlusImage.h"
#include "GifFrameWalk.h"

#include <cstdlib>

namespace {

// More frames than any animation has; the walk ends by itself long before on real data.
constexpr int kMaxFrames = 4096;
// Decoding costs pixels; a few cut-out frames show the cut is a GIF.
constexpr int kFramesDecoded = 2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GifScreen screen;
    if (!ReadGifScreen(data, size, screen))
        return 0;
    if (screen.firstBlock > size)
        abort();
    size_t at = screen.firstBlock;
    GifFrameSpan frame;
    for (int i = 0; i < kMaxFrames && NextGifFrame(data, size, at, frame); ++i) {
        // A frame lies inside the data, and the walk moves on past it.
        if (frame.begin < screen.firstBlock || frame.begin >= frame.end || frame.end > size ||
            at != frame.end)
            abort();
        const std::vector<BYTE> one = OneFrameGif(data, screen, frame);
        if (one.size() != screen.firstBlock + (frame.end - frame.begin) + 1 || one.back() != 0x3B)
            abort();
        // The walk takes a control extension as its fixed 8 bytes, as the picture does;
        // giflib reads a damaged one by its sub-blocks, so the cut may hold what giflib
        // sees as more images. It must decode safely all the same.
        if (i < kFramesDecoded) {
            gdiplus::DecodedImage image;
            if (gdiplus::DecodeImage(one.data(), one.size(), image) == Gdiplus::Ok && image.frames.empty())
                abort();
        }
    }
    return 0;
}
