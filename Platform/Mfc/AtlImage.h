// The image object the windows draw decoded pictures with: a picture read from a stream
// through GDI+ becomes a 32-bit DIB section, which is drawn stretched into a rectangle,
// blended where the picture has an alpha channel and copied otherwise. GDI+ is started on
// the first load and stays started until the process ends.
#pragma once

#include "Gdi.h"
#include "WinError.h"
#include "WinTypes.h"

struct IStream;

class CImage {
public:
    CImage() = default;
    ~CImage() { Destroy(); }
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Decodes what the stream holds from its position on: S_OK, or E_FAIL for data that
    // is no picture GDI+ reads (the image stays empty).
    HRESULT Load(IStream* pStream);
    void Destroy();
    bool IsNull() const { return m_hBitmap == nullptr; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetBPP() const { return m_hBitmap ? 32 : 0; }
    bool HasAlphaChannel() const { return m_bHasAlpha; }
    operator HBITMAP() const { return m_hBitmap; }

    // The whole picture stretched into (x, y, width, height) on the DC.
    BOOL Draw(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight) const;
    BOOL Draw(HDC hDestDC, const RECT& rectDest) const {
        return Draw(hDestDC, rectDest.left, rectDest.top, rectDest.right - rectDest.left,
                    rectDest.bottom - rectDest.top);
    }

private:
    HBITMAP m_hBitmap = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bHasAlpha = false;
};
