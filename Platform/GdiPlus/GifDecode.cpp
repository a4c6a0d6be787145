// GIF pixels over giflib, read record by record rather than all at once: each image's size
// is checked against the limits before anything is allocated for it, which giflib's
// whole-file reader does not do.
#include "GdiPlusInternal.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace gdiplus {

namespace {

// More frames than any animation has: each costs giflib a record even when it is tiny.
constexpr size_t kMaxFrames = 1u << 16;

struct Source {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int ReadSource(GifFileType* gif, GifByteType* out, int wanted) {
    auto* source = static_cast<Source*>(gif->UserData);
    if (wanted <= 0)
        return 0;
    const size_t n = std::min(static_cast<size_t>(wanted), source->size - source->position);
    memcpy(out, source->data + source->position, n);
    source->position += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// What the last graphic control extension said, for the image that follows it.
struct Control {
    bool present = false;
    int delay = -1;
    int disposal = 0;
    int transparent = -1;
};

bool ReadExtension(GifFileType* gif, Control& control) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        control.present = true;
        control.disposal = (block[1] >> 2) & 7;
        control.delay = block[2] | (block[3] << 8);
        control.transparent = (block[1] & 1) ? block[4] : -1;
    }
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return false;
    }
    return true;
}

GpStatus ReadImage(GifFileType* gif, const Control& control, size_t& pixelsSoFar, DecodedImage& image) {
    if (DGifGetImageDesc(gif) != GIF_OK)
        return Gdiplus::InvalidParameter;
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0)
        return Gdiplus::InvalidParameter;
    const size_t pixels = static_cast<size_t>(desc.Width) * static_cast<size_t>(desc.Height);
    if (pixels > kMaxPixels || pixelsSoFar + pixels > kMaxPixels)
        return Gdiplus::OutOfMemory;
    pixelsSoFar += pixels;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map)
        return Gdiplus::InvalidParameter;

    // The rows in the order the data holds them. The buffer grows with the rows actually
    // decoded: an image that claims millions of pixels over a few bytes of data fails
    // before it has cost more than those bytes are worth.
    const size_t width = static_cast<size_t>(desc.Width);
    const int rows = desc.Height;
    std::vector<GifPixelType> stored;
    std::vector<int> order;
    if (desc.Interlace) {
        // Four passes: every eighth row from 0, every eighth from 4, every fourth from 2,
        // every second from 1.
        static const int start[] = {0, 4, 2, 1};
        static const int step[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = start[pass]; row < rows; row += step[pass])
                order.push_back(row);
    }
    for (int i = 0; i < rows; ++i) {
        stored.resize(stored.size() + width);
        if (DGifGetLine(gif, stored.data() + stored.size() - width, desc.Width) != GIF_OK)
            return Gdiplus::InvalidParameter;
    }
    std::vector<GifPixelType> indexes;
    if (desc.Interlace) {
        indexes.resize(pixels);
        for (size_t i = 0; i < order.size(); ++i)
            memcpy(indexes.data() + static_cast<size_t>(order[i]) * width, stored.data() + i * width, width);
    } else {
        indexes.swap(stored);
    }

    ImageFrame frame;
    frame.left = desc.Left;
    frame.top = desc.Top;
    frame.width = desc.Width;
    frame.height = desc.Height;
    frame.delay = control.present ? control.delay : -1;
    frame.disposal = control.present ? control.disposal : 0;
    frame.argb.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const int index = indexes[i];
        if (index == control.transparent) {
            frame.argb[i] = 0;
        } else if (index < map->ColorCount) {
            const GifColorType& c = map->Colors[index];
            frame.argb[i] = 0xFF000000u | (static_cast<uint32_t>(c.Red) << 16) |
                            (static_cast<uint32_t>(c.Green) << 8) | c.Blue;
        } else {
            frame.argb[i] = 0xFF000000u; // an index past the table shows black
        }
    }
    image.frames.push_back(std::move(frame));
    return Gdiplus::Ok;
}

} // namespace

GpStatus DecodeGif(const uint8_t* data, size_t size, DecodedImage& image) {
    Source source{data, size, 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, ReadSource, &error));
    if (!gif)
        return Gdiplus::InvalidParameter;
    if (gif->SWidth <= 0 || gif->SHeight <= 0)
        return Gdiplus::InvalidParameter;
    if (static_cast<size_t>(gif->SWidth) * static_cast<size_t>(gif->SHeight) > kMaxPixels)
        return Gdiplus::OutOfMemory;
    image.format = ImageFormat::Gif;
    image.width = gif->SWidth;
    image.height = gif->SHeight;
    image.bitsPerPixel = 8;

    Control control;
    size_t pixels = 0;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) {
            // Data that simply stops after a whole frame, without the trailer, still
            // shows what it holds.
            if (source.position == source.size && !image.frames.empty())
                return Gdiplus::Ok;
            return Gdiplus::InvalidParameter;
        }
        switch (type) {
        case IMAGE_DESC_RECORD_TYPE: {
            if (image.frames.size() >= kMaxFrames)
                return Gdiplus::OutOfMemory;
            GpStatus status = ReadImage(gif.get(), control, pixels, image);
            if (status != Gdiplus::Ok)
                return status;
            control = Control{};
            break;
        }
        case EXTENSION_RECORD_TYPE:
            if (!ReadExtension(gif.get(), control))
                return Gdiplus::InvalidParameter;
            break;
        case TERMINATE_RECORD_TYPE:
            return image.frames.empty() ? Gdiplus::InvalidParameter : Gdiplus::Ok;
        default:
            return Gdiplus::InvalidParameter;
        }
    }
}

} // namespace gdiplus
