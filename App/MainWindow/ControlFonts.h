// The fonts the program's controls make and own: Tahoma of a pixel height at the screen's
// scale.
#pragma once

#include "AfxGdi.h"
#include "DpiScale.h"

// Null when the font cannot be made (the control then falls back to another one).
inline CFont* NewScaledTahoma(int height, int weight = FW_DONTCARE) {
    auto* font = new CFont;
    if (!font->CreateFont(TelvaScaled(height), 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma")) {
        delete font;
        return nullptr;
    }
    return font;
}

inline void DeleteOwnedFont(CFont*& font) {
    if (!font)
        return;
    font->DeleteObject();
    delete font;
    font = nullptr;
}
