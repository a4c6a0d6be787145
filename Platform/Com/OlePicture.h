// OLE pictures as far as the program uses them: a picture loaded from a stream of BMP or GIF
// data (OleLoadPicture), its size in HIMETRIC units (hundredths of a millimetre) and its
// drawing into a device context (IPicture::Render).
//
// A picture is a bitmap. A BMP gives the whole bitmap; a GIF gives its first image alone,
// at that image's own size and with its see-through pixels kept see-through when drawn
// (so one frame cut out of an animation is drawn at the frame's place and size). The
// HIMETRIC size is the pixel size at the screen's resolution when the picture was loaded.
#pragma once

#include "Com.h"
#include "Stream.h"

#include "Gdi.h"

typedef UINT OLE_HANDLE;
typedef LONG OLE_XPOS_HIMETRIC;
typedef LONG OLE_YPOS_HIMETRIC;
typedef LONG OLE_XSIZE_HIMETRIC;
typedef LONG OLE_YSIZE_HIMETRIC;

#define PICTYPE_UNINITIALIZED (-1)
#define PICTYPE_NONE 0
#define PICTYPE_BITMAP 1

// The data is no picture of a format read here.
#define CTL_E_INVALIDPICTURE (static_cast<HRESULT>(0x800A01E1u))

extern const IID IID_IPicture;

struct IPicture : IUnknown {
    // The bitmap (an HBITMAP as a number); the picture keeps it and deletes it with itself.
    virtual HRESULT STDMETHODCALLTYPE get_Handle(OLE_HANDLE* pHandle) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_hPal(OLE_HANDLE* phPal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Type(SHORT* pType) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Width(OLE_XSIZE_HIMETRIC* pWidth) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Height(OLE_YSIZE_HIMETRIC* pHeight) = 0;
    // Draws the source rectangle (HIMETRIC, its y axis running up from the picture's
    // bottom: (0, height, width, -height) is the whole picture upright) into the
    // destination rectangle (the device context's units), stretched to fit.
    virtual HRESULT STDMETHODCALLTYPE Render(HDC hDC, LONG x, LONG y, LONG cx, LONG cy,
                                             OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                                             OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                                             LPCRECT pRcWBounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE set_hPal(OLE_HANDLE hPal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurDC(HDC* phDC) = 0;
    virtual HRESULT STDMETHODCALLTYPE SelectPicture(HDC hDCIn, HDC* phDCOut, OLE_HANDLE* phBmpOut) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_KeepOriginalFormat(BOOL* pKeep) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_KeepOriginalFormat(BOOL keep) = 0;
    virtual HRESULT STDMETHODCALLTYPE PictureChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveAsFile(LPSTREAM pStream, BOOL fSaveMemCopy, LONG* pCbSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Attributes(DWORD* pDwAttr) = 0;

protected:
    ~IPicture() = default;
};
typedef IPicture* LPPICTURE;

// Reads lSize bytes of the stream (0 or less: up to its end) and makes a picture of them.
// CTL_E_INVALIDPICTURE for data of no format read here or damaged data (also when the
// stream holds fewer than lSize bytes), E_OUTOFMEMORY for a picture larger than the
// decoders take, E_NOINTERFACE for an interface other than IPicture and IUnknown.
HRESULT OleLoadPicture(LPSTREAM lpstream, LONG lSize, BOOL fRunmode, REFIID riid, LPVOID* lplpvObj);
