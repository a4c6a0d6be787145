// Thumbnails of an uploaded picture, made here so the NAS's photo views need not make
// them: three sizes, in the picture's own format, into the user's temporary folder, each
// with the NAS path where the engine puts it (".@__thumb/" beside the picture).
#include "TelvaSession.h"

#include "BackJob.h"
#include "SessionPathText.h"
#include "TelvaDebugLog.h"
#include "TelvaUtils.h"

#include "GdiPlus.h"
#include "Norb.h"
#include "Win32.h"

#include <cstdlib>
#include <cstring>

using namespace sessionpath;

namespace {

struct ThumbnailSize {
    int box;
    LPCWSTR prefix;
};
constexpr ThumbnailSize kSizes[] = {{100, L"s100"}, {400, L"default"}, {800, L"s800"}};

LPCWSTR EncoderMimeOf(const CString& leaf) {
    const int dot = leaf.ReverseFind(L'.');
    CString extension = dot < 0 ? CString() : leaf.Mid(dot);
    extension.MakeLower();
    if (extension == L".bmp")
        return L"image/bmp";
    if (extension == L".tiff" || extension == L".tif")
        return L"image/tiff";
    if (extension == L".png")
        return L"image/png";
    if (extension == L".gif")
        return L"image/gif";
    return L"image/jpeg";
}

// A bitmap is an image to the flat calls (the header names them apart).
GpImage* AsImage(GpBitmap* bitmap) {
    return reinterpret_cast<GpImage*>(bitmap);
}

LPWSTR NewText(const CString& text) {
    auto* copy = new (std::nothrow) WCHAR[text.GetLength() + 1];
    if (copy)
        wcscpy(copy, text.GetString());
    return copy;
}

// The EXIF orientation of the picture: 1 (as stored) unless its first orientation item
// is a SHORT.
int OrientationOf(GpImage* image) {
    UINT size = 0, count = 0;
    if (GdipGetPropertySize(image, &size, &count) != Gdiplus::Ok || size == 0 || count == 0)
        return 1;
    auto* items = static_cast<Gdiplus::PropertyItem*>(std::malloc(size));
    if (!items)
        return 1;
    int orientation = 1;
    if (GdipGetAllPropertyItems(image, size, count, items) == Gdiplus::Ok)
        for (UINT i = 0; i < count; ++i)
            if (items[i].id == PropertyTagOrientation) {
                if (items[i].type == PropertyTagTypeShort && items[i].length >= 2 && items[i].value)
                    orientation = *static_cast<const WORD*>(items[i].value);
                break;
            }
    std::free(items);
    return orientation;
}

} // namespace

BOOL FindImageEncoderClsid(LPCWSTR lpszMimeType, CLSID* pClsid) {
    UINT count = 0, size = 0;
    if (!lpszMimeType || !pClsid || GdipGetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0)
        return FALSE;
    auto* encoders = static_cast<Gdiplus::ImageCodecInfo*>(std::malloc(size));
    if (!encoders)
        return FALSE;
    BOOL found = FALSE;
    if (GdipGetImageEncoders(count, size, encoders) == Gdiplus::Ok)
        for (UINT i = 0; i < count && !found; ++i)
            if (encoders[i].MimeType && wcscmp(encoders[i].MimeType, lpszMimeType) == 0) {
                *pClsid = encoders[i].Clsid;
                found = TRUE;
            }
    std::free(encoders);
    return found;
}

GpBitmap* ScalePhotoImage(GpImage* pImage, int nWidth, int nHeight) {
    UINT w = 0, h = 0;
    GdipGetImageWidth(pImage, &w);
    GdipGetImageHeight(pImage, &h);
    const double width = w, height = h;
    UINT newWidth = static_cast<UINT>(nWidth), newHeight = static_cast<UINT>(nHeight);
    // The shorter side gets the box, the aspect ratio stays.
    if (width > height)
        newWidth = static_cast<UINT>(width / height * nHeight);
    else if (width > 0)
        newHeight = static_cast<UINT>(height / width * nWidth);
    Gdiplus::PixelFormat format = PixelFormat32bppARGB;
    if (GdipGetImagePixelFormat(pImage, &format) != Gdiplus::Ok || (format & PixelFormatIndexed))
        format = PixelFormat32bppARGB;
    GpBitmap* scaled = nullptr;
    if (GdipCreateBitmapFromScan0(static_cast<INT>(newWidth), static_cast<INT>(newHeight), 0, format, nullptr,
                                  &scaled) != Gdiplus::Ok &&
        GdipCreateBitmapFromScan0(static_cast<INT>(newWidth), static_cast<INT>(newHeight), 0,
                                  PixelFormat32bppARGB, nullptr, &scaled) != Gdiplus::Ok)
        return nullptr;
    GpGraphics* graphics = nullptr;
    if (GdipGetImageGraphicsContext(AsImage(scaled), &graphics) == Gdiplus::Ok) {
        GdipDrawImageRectI(graphics, pImage, 0, 0, static_cast<INT>(newWidth), static_cast<INT>(newHeight));
        GdipDeleteGraphics(graphics);
    }
    return scaled;
}

void CTelvaSession::FreeThumbnailTexts(NorbThumbnailInfo* pThumbnails) {
    if (!pThumbnails)
        return;
    for (LPWSTR* text :
         {&pThumbnails->lpTempFiles[0], &pThumbnails->lpTempFiles[1], &pThumbnails->lpTempFiles[2],
          &pThumbnails->lpNasPaths[0], &pThumbnails->lpNasPaths[1], &pThumbnails->lpNasPaths[2]}) {
        delete[] * text;
        *text = nullptr;
    }
}

void CTelvaSession::PhotoThumbnail(CBackJob* pJob, LPCWSTR lpszSrcPath, NorbThumbnailInfo* pThumbnails,
                                   LONG* pbCancel) {
    if (!lpszSrcPath || !lpszSrcPath[0] || !pThumbnails)
        return;
    const CString source(lpszSrcPath);
    const CString root(m_MonitoredPathInfo.szConnectPath);
    if (root.IsEmpty() || !PrefixNoCase(source, root)) {
        TELVA_LOG(TELVA_LOG_INFO, L"CTelvaSession::PhotoThumbnail(%s)(SrcPath(%s) is invalid)",
                  CString(m_DestPathInfo.szPath), source);
        return;
    }
    const CString leaf = FileNameOf(lpszSrcPath);
    CLSID encoder{};
    FindImageEncoderClsid(EncoderMimeOf(leaf), &encoder);
    GpBitmap* picture = nullptr;
    GdipCreateBitmapFromFile(lpszSrcPath, &picture);
    for (const ThumbnailSize& size : kSizes) {
        if (FlagSet(pbCancel))
            break;
        CreateThumbnailFile(AsImage(picture), lpszSrcPath, pThumbnails, size.box, size.prefix, leaf, encoder);
    }
    if (picture)
        GdipDisposeImage(AsImage(picture));
    (void)pJob;
}

void CTelvaSession::CreateThumbnailFile(GpImage* pImage, LPCWSTR lpszSrcPath, NorbThumbnailInfo* pThumbnails,
                                        int nBoxSize, const CString& strPrefix, const CString& strFileName,
                                        const CLSID& clsidEncoder) {
    if (!pImage)
        return; // nothing loaded: no imaging call can succeed
    WCHAR folder[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, folder) == 0)
        return;
    WCHAR display[MAX_PATH] = {};
    CString tempFolder = folder;
    if (TelvaUtils::GetPathDisplayName(tempFolder, display, MAX_PATH) && display[0])
        tempFolder = display;
    const CString tempFile = TelvaUtils::GetTempFileName(tempFolder);
    if (tempFile.IsEmpty())
        return;

    UINT width = 0, height = 0;
    GdipGetImageWidth(pImage, &width);
    GdipGetImageHeight(pImage, &height);
    const bool larger = height > static_cast<UINT>(nBoxSize) && width > static_cast<UINT>(nBoxSize);
    GpBitmap* scaled = larger ? ScalePhotoImage(pImage, nBoxSize, nBoxSize)
                              : ScalePhotoImage(pImage, static_cast<int>(width), static_cast<int>(height));
    if (!scaled)
        return;
    switch (OrientationOf(pImage)) {
    case 3:
        GdipImageRotateFlip(AsImage(scaled), Gdiplus::Rotate180FlipNone);
        break;
    case 6:
        GdipImageRotateFlip(AsImage(scaled), Gdiplus::Rotate90FlipNone);
        break;
    case 8:
        GdipImageRotateFlip(AsImage(scaled), Gdiplus::Rotate270FlipNone);
        break;
    default:
        break;
    }
    if (GdipSaveImageToFile(AsImage(scaled), tempFile, &clsidEncoder, nullptr) != Gdiplus::Ok) {
        GdipDisposeImage(AsImage(scaled));
        return;
    }
    CString parent = TelvaUtils::GetParentPath(
        TranslateBackDir(CString(lpszSrcPath), static_cast<int>(wcslen(m_MonitoredPathInfo.szConnectPath)),
                         CString(m_DestPathInfo.szConnectPath), m_DestPathInfo.hConnection, 0),
        L'/');
    if (parent.IsEmpty() || parent[parent.GetLength() - 1] != L'/')
        parent += L'/';
    CString nasPath;
    nasPath.Format(L"%s%s%s", parent.GetString(), L".@__thumb/", (strPrefix + strFileName).GetString());
    int slot = -1;
    for (int i = 0; i < 3; ++i)
        if (kSizes[i].box == nBoxSize)
            slot = i;
    if (slot >= 0) {
        pThumbnails->lpTempFiles[slot] = NewText(tempFile);
        pThumbnails->lpNasPaths[slot] = NewText(nasPath);
    }
    GdipDisposeImage(AsImage(scaled));
}
