/*
 * Walks GIF data in place, block by block, without decoding a picture. ReadGifScreen checks the
 * start and yields firstBlock, the offset where the walk begins; NextGifFrame moves that offset
 * past one frame per successful call and fills a span; OneFrameGif joins the screen's bytes, the
 * span and a trailer. Lengths come from GifBlockLength, whose 0 means that a block cannot be
 * measured, and Skip turns that into the end of the walk. The caller's offset is the state that
 * carries over between calls.
 */
#include "GifFrameWalk.h"

#include "Gdi.h"

#include <cstring>

namespace {

constexpr size_t kScreenEnd = 13; // signature, version, logical screen descriptor

// GIF numbers are little-endian: the bytes 2C 01 give 300. The caller must know that at + 1 lies
// inside the data.
unsigned Word16(const BYTE* data, size_t at) {
    return static_cast<unsigned>(data[at] | (data[at + 1] << 8));
}

// Bit 7 tells that a table follows, and the low three bits n stand for 2^(n+1) colours of 3 bytes:
// 0x81 gives 12 bytes, 0x87 gives 768.
size_t ColorTableBytes(BYTE packed) {
    return (packed & 0x80) ? 3u * (2u << (packed & 7)) : 0;
}

// A chain of sub-blocks: (length byte + 1) each, up to and including the empty one; 0
// when the chain runs past the data.
size_t ChainLength(const BYTE* data, size_t size, size_t at) {
    size_t length = 0;
    for (;;) {
        // Tested before a length byte is read, because the step over the last sub-block may have
        // gone past the end. The bytes 02 AA BB 00 count 3 + 1 = 4.
        if (at >= size)
            return 0;
        const size_t n = data[at];
        length += n + 1;
        at += n + 1;
        if (n == 0)
            return length;
    }
}

// A fixed part and the chain behind it; 0 when either runs past the data.
size_t FixedAndChain(const BYTE* data, size_t size, size_t at, size_t fixed) {
    if (fixed > size - at)
        return 0;
    const size_t chain = ChainLength(data, size, at + fixed);
    return chain ? fixed + chain : 0;
}

bool Skip(const BYTE* data, size_t size, size_t& at) {
    const size_t length = GifBlockLength(data, size, at);
    if (length == 0 || length > size - at)
        return false;
    at += length;
    return true;
}

} // namespace

bool ReadGifScreen(const BYTE* data, size_t size, GifScreen& screen) {
    screen = GifScreen{};
    if (!data || size < 3 || memcmp(data, "GIF", 3) != 0 || size < kScreenEnd)
        return false;
    screen.width = static_cast<int>(Word16(data, 6));
    screen.height = static_cast<int>(Word16(data, 8));
    screen.colorTableSize = ColorTableBytes(data[10]);
    // size is at least 13 here, so the subtraction cannot wrap. A failure at this point leaves the
    // width, height and table size filled in, but firstBlock 0.
    if (screen.colorTableSize > size - kScreenEnd)
        return false;
    const size_t index = data[11];
    // A 4-colour table has 12 bytes, so index 3 (9 < 12) gives a background and index 4 (12) gives
    // none.
    if (screen.colorTableSize && 3 * index < screen.colorTableSize) {
        const size_t at = kScreenEnd + 3 * index;
        screen.hasBackground = true;
        screen.background = RGB(data[at], data[at + 1], data[at + 2]);
    }
    screen.firstBlock = kScreenEnd + screen.colorTableSize;
    return true;
}

GifBlockKind GifBlockAt(const BYTE* data, size_t size, size_t at) {
    if (!data || at >= size)
        return GifBlockKind::Unknown;
    switch (data[at]) {
    case 0x2C:
        return GifBlockKind::Image;
    case 0x3B:
        return GifBlockKind::Trailer;
    case 0x21:
        if (at + 1 >= size)
            return GifBlockKind::Unknown;
        switch (data[at + 1]) {
        case 0xFF:
            return GifBlockKind::Application;
        case 0xFE:
            return GifBlockKind::Comment;
        case 0xF9:
            return GifBlockKind::GraphicControl;
        case 0x01:
            return GifBlockKind::PlainText;
        default:
            return GifBlockKind::Unknown;
        }
    default:
        return GifBlockKind::Unknown;
    }
}

size_t GifBlockLength(const BYTE* data, size_t size, size_t at) {
    switch (GifBlockAt(data, size, at)) {
    case GifBlockKind::Application:
        return FixedAndChain(data, size, at, 14);
    case GifBlockKind::Comment:
        return FixedAndChain(data, size, at, 2);
    case GifBlockKind::GraphicControl:
        return 8 <= size - at ? 8 : 0;
    case GifBlockKind::PlainText:
        return FixedAndChain(data, size, at, 15);
    case GifBlockKind::Image: {
        // The descriptor and the code size byte, a local colour table, the image data.
        if (10 > size - at)
            return 0;
        // The test above makes the packed byte at offset 9 readable; a local table of 4 colours
        // makes the fixed part 11 + 12 = 23 bytes.
        return FixedAndChain(data, size, at, 11 + ColorTableBytes(data[at + 9]));
    }
    case GifBlockKind::Trailer:
        return 1;
    case GifBlockKind::Unknown:
        break;
    }
    return 0;
}

bool NextGifFrame(const BYTE* data, size_t size, size_t& at, GifFrameSpan& frame) {
    frame = GifFrameSpan{};
    for (;;) {
        const GifBlockKind kind = GifBlockAt(data, size, at);
        if (kind == GifBlockKind::Application || kind == GifBlockKind::Comment) {
            if (!Skip(data, size, at))
                return false;
            continue;
        }
        if (kind == GifBlockKind::Unknown || kind == GifBlockKind::Trailer)
            return false;
        break;
    }
    // A copy, so that at moves past the frame only when the whole of it was found. Application and
    // comment blocks skipped above have already moved at.
    size_t pos = at;
    frame.begin = pos;
    if (GifBlockAt(data, size, pos) == GifBlockKind::GraphicControl) {
        if (GifBlockLength(data, size, pos) == 0)
            return false;
        frame.delay = Word16(data, pos + 4);
        frame.disposal = (data[pos + 3] >> 2) & 7;
    }
    // Whatever lies between the control extension and the image (plain text among it).
    while (GifBlockAt(data, size, pos) != GifBlockKind::Image) {
        // A control extension met here is stepped over unread: delay and disposal come only from
        // one that opens the frame.
        const GifBlockKind kind = GifBlockAt(data, size, pos);
        if (kind == GifBlockKind::Unknown || kind == GifBlockKind::Trailer || !Skip(data, size, pos))
            return false;
    }
    const size_t image = pos;
    if (!Skip(data, size, pos))
        return false;
    frame.x = static_cast<int>(Word16(data, image + 1));
    frame.y = static_cast<int>(Word16(data, image + 3));
    frame.cx = static_cast<int>(Word16(data, image + 5));
    frame.cy = static_cast<int>(Word16(data, image + 7));
    frame.end = pos;
    at = pos;
    return true;
}

// There is no size to check against, so screen and frame must come from successful reads of this
// same data.
std::vector<BYTE> OneFrameGif(const BYTE* data, const GifScreen& screen, const GifFrameSpan& frame) {
    std::vector<BYTE> out;
    out.reserve(screen.firstBlock + (frame.end - frame.begin) + 1);
    out.insert(out.end(), data, data + screen.firstBlock);
    out.insert(out.end(), data + frame.begin, data + frame.end);
    out.push_back(0x3B);
    return out;
}
