// A few picture properties from the EXIF block (APP1) of a JPEG file.
#pragma once

#include "WinTypes.h"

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
};

// 0, or one of the codes above. The record is zeroed first. Nothing is read past
// `count`: a value beyond the data is left out and an entry beyond it ends the walk.
int VGetExifInfo(const BYTE* bytes, DWORD count, VExifInfo* info);
void VFreeExifInfo(VExifInfo* info);
