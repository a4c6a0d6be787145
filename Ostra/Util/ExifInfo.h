// A few picture properties from the EXIF block (APP1) of a JPEG file, and the entries of its
// directories as a picture's property items.
#pragma once

#include "WinTypes.h"

#include <vector>

// No APP1 Exif segment, a bad byte-order mark, a first directory beyond the data.
#define VEXIF_ERROR_NO_EXIF 1983
#define VEXIF_ERROR_BYTE_ORDER 1984
#define VEXIF_ERROR_DIRECTORY 1985

// Texts are blocks of the value's bytes and a terminating zero, or null; VFreeExifInfo
// releases them.
struct VExifInfo {
    INT32 nByteOrder;          // 1 little-endian (II), 0 big-endian (MM)
    char* pszMake;             // tag 271
    char* pszModel;            // tag 272
    char* pszDateTime;         // tag 306
    char* pszDateTimeOriginal; // tag 36867 (Exif directory)
    char* pszImageDescription; // tag 270
    INT32 nFocalLength;        // tag 37386: the numerator of its rational
    float fFNumber;            // tag 33437
    float fExposureTime;       // tag 33434
    INT32 nOrientation;        // tag 274 (0x0112): 1 to 8, 0 when absent
};

// One entry of the first directory or of the Exif directory: its tag, its TIFF type (1
// BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 7 UNDEFINED, 9 SLONG, 10 SRATIONAL) and its
// value's bytes, numbers in little-endian order whatever the file's.
struct VExifItem {
    WORD wTag = 0;
    WORD wType = 0;
    std::vector<BYTE> value;
};

// 0, or one of the codes above. The record is zeroed first. Nothing is read past
// `count`: a value beyond the data is left out and an entry beyond it ends the walk.
int VGetExifInfo(const BYTE* bytes, DWORD count, VExifInfo* info);
void VFreeExifInfo(VExifInfo* info);
// The entries of the block's first directory and of its Exif directory, in file order; an
// entry of an unknown type or whose value lies beyond the data is left out. 0, or one of
// the codes above (then `items` is empty).
int VGetExifItems(const BYTE* bytes, DWORD count, std::vector<VExifItem>& items);
