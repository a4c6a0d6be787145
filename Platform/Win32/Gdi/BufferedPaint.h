// UxTheme's buffered painting, which programs load by name from "uxtheme.dll": a 32-bit
// buffer the size of a rectangle to draw into, its pixels for the program to fix up, and
// the copy of the buffer into the target device context's bitmap at the end.
#pragma once

#include "Gdi.h"

DECLARE_HANDLE(HPAINTBUFFER);

typedef enum _BP_BUFFERFORMAT {
    BPBF_COMPATIBLEBITMAP,
    BPBF_DIB,
    BPBF_TOPDOWNDIB,
    BPBF_TOPDOWNMONODIB,
} BP_BUFFERFORMAT;

#define BPPF_ERASE 0x0001
#define BPPF_NOCLIP 0x0002
#define BPPF_NONCLIENT 0x0004

typedef struct _BP_PAINTPARAMS {
    DWORD cbSize;
    DWORD dwFlags;
    const RECT* prcExclude;
    const BLENDFUNCTION* pBlendFunction;
} BP_PAINTPARAMS, *PBP_PAINTPARAMS;

// A buffer of the rectangle's size with its own memory device context in *phdc (its pixels
// zero with BPPF_ERASE); null, with *phdc null, for an empty rectangle or a missing DC.
HPAINTBUFFER BeginBufferedPaint(HDC hdcTarget, const RECT* prcTarget, BP_BUFFERFORMAT dwFormat,
                                BP_PAINTPARAMS* pPaintParams, HDC* phdc);
// The buffer's pixels, top row first, and the row width in pixels.
HRESULT GetBufferedPaintBits(HPAINTBUFFER hBufferedPaint, RGBQUAD** ppbBuffer, int* pcxRow);
// With fUpdateTarget the buffer is copied into the target's selected 32-bit bitmap at the
// rectangle; the buffer and its device context are freed in any case.
HRESULT EndBufferedPaint(HPAINTBUFFER hBufferedPaint, BOOL fUpdateTarget);
