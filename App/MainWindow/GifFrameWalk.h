// The walk of the animated picture over GIF data: the blocks by their first bytes and
// their lengths, the frames (a graphic control extension, if any, up to the end of an
// image), and a one-frame GIF cut out for each frame (the header, the logical screen and
// its colour table, the frame's bytes and the trailer), so each frame loads as a picture
// of its own.
//
// The data comes from resources and from files, so nothing is read past its end: a block
// whose length is not positive or that would end past the data cannot be skipped, and
// the walk ends there.
#pragma once

#include "WinTypes.h"

#include <cstddef>
#include <vector>

enum class GifBlockKind { Application, Comment, GraphicControl, PlainText, Image, Trailer, Unknown };

struct GifFrameSpan {
    size_t begin = 0; // the graphic control extension, or the image when there is none
    size_t end = 0;   // just past the image's data
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    UINT delay = static_cast<UINT>(-1); // hundredths of a second; -1 without a control extension
    int disposal = 0;
};

// The logical screen: its size, the global colour table and where the blocks start.
struct GifScreen {
    int width = 0;
    int height = 0;
    size_t colorTableSize = 0;  // bytes
    bool hasBackground = false; // the background index lies in the colour table
    COLORREF background = 0;
    size_t firstBlock = 0; // 13 + the colour table
};

// FALSE for data that does not begin with "GIF" or ends inside its screen or colour table.
bool ReadGifScreen(const BYTE* data, size_t size, GifScreen& screen);
GifBlockKind GifBlockAt(const BYTE* data, size_t size, size_t at);
// The length of the block at `at`, 0 for an unknown block or one that ends past the data.
size_t GifBlockLength(const BYTE* data, size_t size, size_t at);
// The next frame from `at`, which moves past it; false when the walk ends (the trailer, an
// unknown block, a block that cannot be skipped).
bool NextGifFrame(const BYTE* data, size_t size, size_t& at, GifFrameSpan& frame);
// A GIF of the screen and this one frame.
std::vector<BYTE> OneFrameGif(const BYTE* data, const GifScreen& screen, const GifFrameSpan& frame);
