// The GDI+ flat interface as far as the program calls it: starting and stopping the
// library, bitmaps read from a stream or a file (GIF, BMP, JPEG and PNG data; the frames of
// an animated GIF) or made from a GDI bitmap, their size, pixel format and format, their
// frames, and their pixels read back one by one or through a locked rectangle, or made
// into a GDI bitmap; a drawing surface on a window that draws them, scaled.
//
// What a bitmap holds comes from the decoders of GdiPlusImage.h. A frame of an animated
// GIF is the canvas as it shows that frame (the frames before it drawn with their
// disposal), as GDI+ gives it. Every call but the start answers GdiplusNotInitialized
// while the library is not started. Bitmaps are read-only here: locking bits for writing
// answers NotImplemented.
#pragma once

#include "Gdi.h"
#include "WinTypes.h"

struct IStream;

namespace Gdiplus {

enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

typedef DWORD ARGB;
typedef INT PixelFormat;
typedef float REAL;
typedef BOOL(CALLBACK* DrawImageAbort)(VOID* data);

enum Unit {
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};

#define PixelFormatIndexed 0x00010000
#define PixelFormatGDI 0x00020000
#define PixelFormatAlpha 0x00040000
#define PixelFormatPAlpha 0x00080000
#define PixelFormatCanonical 0x00200000
#define PixelFormat1bppIndexed (1 | (1 << 8) | PixelFormatIndexed | PixelFormatGDI)
#define PixelFormat4bppIndexed (2 | (4 << 8) | PixelFormatIndexed | PixelFormatGDI)
#define PixelFormat8bppIndexed (3 | (8 << 8) | PixelFormatIndexed | PixelFormatGDI)
#define PixelFormat24bppRGB (8 | (24 << 8) | PixelFormatGDI)
#define PixelFormat32bppRGB (9 | (32 << 8) | PixelFormatGDI)
#define PixelFormat32bppARGB (10 | (32 << 8) | PixelFormatAlpha | PixelFormatGDI | PixelFormatCanonical)

enum ImageLockMode {
    ImageLockModeRead = 0x0001,
    ImageLockModeWrite = 0x0002,
    ImageLockModeUserInputBuf = 0x0004,
};

struct GdiplusStartupInput {
    UINT32 GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

struct Rect {
    INT X = 0;
    INT Y = 0;
    INT Width = 0;
    INT Height = 0;
};

struct BitmapData {
    UINT Width = 0;
    UINT Height = 0;
    INT Stride = 0;
    Gdiplus::PixelFormat PixelFormat = 0;
    void* Scan0 = nullptr;
    UINT_PTR Reserved = 0;
};

enum RotateFlipType {
    RotateNoneFlipNone = 0,
    Rotate90FlipNone = 1,
    Rotate180FlipNone = 2,
    Rotate270FlipNone = 3,
    RotateNoneFlipX = 4,
    Rotate90FlipX = 5,
    Rotate180FlipX = 6,
    Rotate270FlipX = 7,
};

// PropertyItem types.
#define PropertyTagTypeByte 1
#define PropertyTagTypeASCII 2
#define PropertyTagTypeShort 3
#define PropertyTagTypeLong 4
#define PropertyTagTypeRational 5
#define PropertyTagOrientation 0x0112

typedef ULONG PROPID;
struct PropertyItem {
    PROPID id;
    ULONG length; // bytes of value
    WORD type;
    VOID* value;
};

struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const WCHAR* CodecName;
    const WCHAR* DllName;
    const WCHAR* FormatDescription;
    const WCHAR* FilenameExtension;
    const WCHAR* MimeType;
    DWORD Flags;
    DWORD Version;
    DWORD SigCount;
    DWORD SigSize;
    const BYTE* SigPattern;
    const BYTE* SigMask;
};

struct EncoderParameters; // none are read

// The image formats (GdipGetImageRawFormat) and the frame dimensions.
extern const GUID ImageFormatBMP;
extern const GUID ImageFormatGIF;
extern const GUID ImageFormatJPEG;
extern const GUID ImageFormatPNG;
extern const GUID FrameDimensionTime; // the frames of an animated GIF
extern const GUID FrameDimensionPage; // the one page of any other image
extern const GUID ImageFormatTIFF;
// The image encoders' class ids.
extern const CLSID EncoderBMP;
extern const CLSID EncoderJPEG;
extern const CLSID EncoderGIF;
extern const CLSID EncoderTIFF;
extern const CLSID EncoderPNG;

} // namespace Gdiplus

typedef Gdiplus::Status GpStatus;
typedef Gdiplus::Rect GpRect;

class GpImage;
class GpBitmap;
class GpGraphics;
class GpImageAttributes;

// Version 1 to 3; UnsupportedGdiplusVersion otherwise. Every successful start wants its
// shutdown with the token it gave.
GpStatus GdiplusStartup(ULONG_PTR* token, const Gdiplus::GdiplusStartupInput* input,
                        Gdiplus::GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// Reads the stream from its position to its end and decodes what it holds:
// UnknownImageFormat for data of no format read here, OutOfMemory for a picture larger
// than the decoders take (16 million pixels), InvalidParameter for a damaged one.
GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap);
// Reads the whole file and decodes it as the stream is: Win32Error, with the file's error
// as the last error, when it cannot be opened or read.
GpStatus GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap);
// A copy of a GDI bitmap's pixels, opaque (the palette is not read): InvalidParameter for a
// handle that is no bitmap.
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE hpal, GpBitmap** bitmap);
GpStatus GdipDisposeImage(GpImage* image);
GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
// As stored: 8bppIndexed for a GIF, a BMP's own depth.
GpStatus GdipGetImagePixelFormat(GpImage* image, Gdiplus::PixelFormat* format);
GpStatus GdipGetImageRawFormat(GpImage* image, GUID* format);

GpStatus GdipImageGetFrameDimensionsCount(GpImage* image, UINT* count);
// InsufficientBuffer when count is below the number of dimensions.
GpStatus GdipImageGetFrameDimensionsList(GpImage* image, GUID* dimensionIDs, UINT count);
// InvalidParameter for a dimension the image does not have.
GpStatus GdipImageGetFrameCount(GpImage* image, const GUID* dimensionID, UINT* count);
// Selects the frame the pixel calls read; InvalidParameter past the last frame.
GpStatus GdipImageSelectActiveFrame(GpImage* image, const GUID* dimensionID, UINT frameIndex);

// The active frame's pixel; InvalidParameter outside the bitmap.
GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, Gdiplus::ARGB* color);
// The active frame's pixels in rect (null: all) as 32bppARGB, 32bppRGB or 24bppRGB, rows
// top first; WrongState while the bitmap is already locked.
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, Gdiplus::PixelFormat format,
                            Gdiplus::BitmapData* lockedBitmapData);
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, Gdiplus::BitmapData* lockedBitmapData);
// A 32-bit GDI bitmap of the active frame drawn over the background colour.
GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbmReturn, Gdiplus::ARGB background);

// A drawing surface on a window's client area: Win32Error (last error
// ERROR_INVALID_WINDOW_HANDLE) for a handle that is no window. What it draws goes through
// the window's DC, so it is recorded in the window's drawing.
GpStatus GdipCreateFromHWND(HWND hwnd, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
// The active frame stretched into the rectangle (rounded to whole pixels), as one image
// operation; Win32Error when the window has gone.
GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, Gdiplus::REAL x, Gdiplus::REAL y,
                           Gdiplus::REAL width, Gdiplus::REAL height);
// Part of the active frame (source rectangle in srcUnit; only UnitPixel is read) stretched
// into the destination; the attributes and the abort callback are not read.
GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT dstx, INT dsty, INT dstwidth,
                                INT dstheight, INT srcx, INT srcy, INT srcwidth, INT srcheight,
                                Gdiplus::Unit srcUnit, const GpImageAttributes* imageAttributes,
                                Gdiplus::DrawImageAbort callback, VOID* callbackData);

// ---- bitmaps the program makes and saves

// An empty bitmap (24 or 32 bits per pixel; opaque black, or see-through with alpha), or a
// copy of the rows at scan0 (stride bytes apart, BGR or BGRA): NotImplemented for other
// formats, OutOfMemory past the pixel limit.
GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, Gdiplus::PixelFormat format,
                                   BYTE* scan0, GpBitmap** bitmap);
// A drawing surface on the image itself; GdipDeleteGraphics ends it.
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
// The image's active frame scaled into the rectangle, on a window's or an image's surface.
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height);
// Turns the picture clockwise by quarter turns (then mirrors it for the FlipX types).
GpStatus GdipImageRotateFlip(GpImage* image, Gdiplus::RotateFlipType type);
// The property items: their total size (items and values) and number, then all of them in
// one buffer of that size (InvalidParameter for any other size or number).
GpStatus GdipGetPropertySize(GpImage* image, UINT* totalBufferSize, UINT* numProperties);
GpStatus GdipGetAllPropertyItems(GpImage* image, UINT totalBufferSize, UINT numProperties,
                                 Gdiplus::PropertyItem* allItems);
// The encoders: their number and the bytes of their records with the texts, then the
// records (GenericError for another number or size).
GpStatus GdipGetImageEncodersSize(UINT* numEncoders, UINT* size);
GpStatus GdipGetImageEncoders(UINT numEncoders, UINT size, Gdiplus::ImageCodecInfo* encoders);
// Writes the active frame with the encoder of that class id (FileNotFound for none);
// Win32Error, with the file's error as the last error, when the file cannot be written.
GpStatus GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                             const Gdiplus::EncoderParameters* encoderParams);
void* GdipAlloc(size_t size);
void GdipFree(void* pointer);

// ---- test hooks ----

namespace gdiptest {
// Called with the path of each file GdipSaveImageToFile wrote, on the saving thread (null:
// none).
typedef void (*SaveObserver)(const WCHAR* path, void* context);
void SetSaveObserver(SaveObserver observer, void* context);
} // namespace gdiptest
