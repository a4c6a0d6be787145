// The bitmaps of the library's icons for menu items: menus show an item bitmap's alpha
// only in a 32-bit bitmap with premultiplied alpha, so each icon is turned into one, once
// per process, through UxTheme's buffered painting (loaded by name, absent on systems that
// have no such menus).
#pragma once

#include "BufferedPaint.h"
#include "Win32.h"

#include <map>

class IconBitmapCache {
public:
    IconBitmapCache();
    ~IconBitmapCache();
    IconBitmapCache(const IconBitmapCache&) = delete;
    IconBitmapCache& operator=(const IconBitmapCache&) = delete;

    // The bitmap of icon resource `iconId` of `module` at the small-icon size, made on the
    // first request and kept; null (and not kept) when it cannot be made. The cache owns it.
    HBITMAP GetIconBitmap(HMODULE module, UINT iconId);
    // The icon as a premultiplied 32-bit bitmap of the small-icon size, owned by the caller.
    HBITMAP ConvertIcon(HICON icon) const;

private:
    using BeginPaint = HPAINTBUFFER (*)(HDC, const RECT*, BP_BUFFERFORMAT, BP_PAINTPARAMS*, HDC*);
    using PaintBits = HRESULT (*)(HPAINTBUFFER, RGBQUAD**, int*);
    using EndPaint = HRESULT (*)(HPAINTBUFFER, BOOL);

    void FixAlpha(HPAINTBUFFER buffer, HICON icon, SIZE size) const;

    std::map<UINT, HBITMAP> m_bitmaps;
    HMODULE m_uxtheme = nullptr;
    BeginPaint m_beginPaint = nullptr;
    PaintBits m_paintBits = nullptr;
    EndPaint m_endPaint = nullptr;
};

// The library's one cache, from process attach to detach; null outside.
extern IconBitmapCache* g_pIconBitmapCache;
