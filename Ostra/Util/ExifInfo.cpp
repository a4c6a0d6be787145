#include "ExifInfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr DWORD kEntryBytes = 12;

enum Tag : WORD {
    kImageDescription = 270,
    kMake = 271,
    kModel = 272,
    kOrientation = 274,
    kDateTime = 306,
    kExposureTime = 33434,
    kFNumber = 33437,
    kExifDirectory = 34665,
    kDateTimeOriginal = 36867,
    kFocalLength = 37386,
};

// Reads of the TIFF block in its byte order, each checked against the end of the data.
class TiffReader {
public:
    TiffReader(const BYTE* bytes, DWORD count, DWORD tiff, bool little)
        : m_bytes(bytes), m_count(count), m_tiff(tiff), m_little(little) {}

    bool Fits(DWORD position, DWORD length) const {
        return position <= m_count && length <= m_count - position;
    }
    bool U16(DWORD position, WORD& value) const {
        if (!Fits(position, 2))
            return false;
        const BYTE* p = m_bytes + position;
        value = m_little ? static_cast<WORD>(p[0] | (p[1] << 8)) : static_cast<WORD>((p[0] << 8) | p[1]);
        return true;
    }
    bool U32(DWORD position, DWORD& value) const {
        if (!Fits(position, 4))
            return false;
        const BYTE* p = m_bytes + position;
        value = m_little ? static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
                               (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24)
                         : (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) |
                               (static_cast<DWORD>(p[2]) << 8) | static_cast<DWORD>(p[3]);
        return true;
    }
    // An offset of the block: counted from the TIFF header.
    bool Resolve(DWORD offset, DWORD& position) const {
        if (offset > m_count - m_tiff)
            return false;
        position = m_tiff + offset;
        return true;
    }
    const BYTE* At(DWORD position) const { return m_bytes + position; }

private:
    const BYTE* m_bytes;
    DWORD m_count;
    DWORD m_tiff;
    bool m_little;
};

struct Entry {
    WORD tag = 0;
    WORD type = 0;
    DWORD count = 0;
    DWORD value = 0;         // the value field as a number
    DWORD valuePosition = 0; // where the value field itself lies
};

// The text of an entry: up to 4 bytes stand in the value field, more at its offset.
void TakeText(const TiffReader& r, const Entry& e, char*& out) {
    DWORD position = e.valuePosition;
    if (e.count > 4 && !r.Resolve(e.value, position))
        return;
    if (!r.Fits(position, e.count))
        return;
    char* text = static_cast<char*>(calloc(static_cast<size_t>(e.count) + 1, 1));
    if (!text)
        return;
    memcpy(text, r.At(position), e.count);
    free(out); // a repeated tag keeps its last value
    out = text;
}

bool Rational(const TiffReader& r, const Entry& e, DWORD& numerator, DWORD& denominator) {
    DWORD position = 0;
    return r.Resolve(e.value, position) && r.U32(position, numerator) && r.U32(position + 4, denominator);
}

float Quotient(DWORD numerator, DWORD denominator) {
    return static_cast<double>(denominator) < 1e-20
               ? 0.0f
               : static_cast<float>(static_cast<double>(numerator) / denominator);
}

// Calls `take` for each entry of the directory at `position` that lies within the data.
template <class Take> void WalkDirectory(const TiffReader& r, DWORD position, Take take) {
    WORD entries = 0;
    if (!r.U16(position, entries))
        return;
    for (DWORD i = 0; i < entries; ++i) {
        const DWORD at = position + 2 + i * kEntryBytes;
        Entry e;
        if (!r.Fits(at, kEntryBytes) || !r.U16(at, e.tag) || !r.U16(at + 2, e.type) ||
            !r.U32(at + 4, e.count) || !r.U32(at + 8, e.value))
            return;
        e.valuePosition = at + 8;
        take(e);
    }
}

// Where the block's TIFF header and first directory lie: 0, or one of the codes.
int LocateExif(const BYTE* bytes, DWORD count, DWORD& tiff, bool& little, DWORD& first) {
    DWORD marker = 0;
    while (marker + 1 < count && !(bytes[marker] == 0xFF && bytes[marker + 1] == 0xE1))
        ++marker;
    if (marker + 1 >= count)
        return VEXIF_ERROR_NO_EXIF;
    // The marker, two length bytes, then "Exif" and two zero bytes.
    if (count - marker < 7 || bytes[marker + 4] != 'E' || bytes[marker + 5] != 'x' ||
        bytes[marker + 6] != 'i')
        return VEXIF_ERROR_NO_EXIF;
    tiff = marker + 10;
    if (count < 2 || tiff > count - 2 || bytes[tiff] != bytes[tiff + 1] ||
        (bytes[tiff] != 'I' && bytes[tiff] != 'M'))
        return VEXIF_ERROR_BYTE_ORDER;
    little = bytes[tiff] == 'I';
    const TiffReader r(bytes, count, tiff, little);
    DWORD offset = 0;
    if (!r.U32(tiff + 4, offset) || !r.Resolve(offset, first) || first >= count)
        return VEXIF_ERROR_DIRECTORY;
    return 0;
}

// Bytes of one value of each TIFF type; 0 for a type not read.
DWORD TypeBytes(WORD type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 0;
    }
}

// An entry's value in little-endian order: false when it lies beyond the data.
bool TakeValue(const TiffReader& r, const Entry& e, bool little, std::vector<BYTE>& out) {
    const DWORD unit = TypeBytes(e.type);
    if (unit == 0 || e.count > 0xFFFFFFFFu / unit)
        return false;
    const DWORD length = unit * e.count;
    DWORD position = e.valuePosition;
    if (length > 4 && !r.Resolve(e.value, position))
        return false;
    if (!r.Fits(position, length))
        return false;
    out.assign(r.At(position), r.At(position) + length);
    // Numbers are swapped word by word: a RATIONAL is two LONGs.
    const DWORD word = unit == 8 ? 4 : unit;
    if (!little && word > 1)
        for (DWORD i = 0; i + word <= length; i += word)
            std::reverse(out.begin() + i, out.begin() + i + word);
    return true;
}

} // namespace

int VGetExifInfo(const BYTE* bytes, DWORD count, VExifInfo* info) {
    if (!bytes || !info)
        return VEXIF_ERROR_NO_EXIF;
    memset(info, 0, sizeof(*info));

    DWORD tiff = 0, first = 0;
    bool little = false;
    if (const int code = LocateExif(bytes, count, tiff, little, first)) {
        if (code != VEXIF_ERROR_NO_EXIF)
            info->nByteOrder = little ? 1 : 0;
        return code;
    }
    info->nByteOrder = little ? 1 : 0;
    const TiffReader r(bytes, count, tiff, little);

    bool haveExif = false;
    DWORD exif = 0;
    WalkDirectory(r, first, [&](const Entry& e) {
        switch (e.tag) {
        case kImageDescription:
            TakeText(r, e, info->pszImageDescription);
            break;
        case kMake:
            TakeText(r, e, info->pszMake);
            break;
        case kModel:
            TakeText(r, e, info->pszModel);
            break;
        case kDateTime:
            TakeText(r, e, info->pszDateTime);
            break;
        case kOrientation: {
            WORD orientation = 0;
            if (e.type == 3 && e.count >= 1 && r.U16(e.valuePosition, orientation) && orientation >= 1 &&
                orientation <= 8)
                info->nOrientation = orientation;
            break;
        }
        case kExifDirectory:
            haveExif = r.Resolve(e.value, exif);
            break;
        default:
            break;
        }
    });
    if (!haveExif)
        return 0;
    WalkDirectory(r, exif, [&](const Entry& e) {
        DWORD numerator = 0, denominator = 0;
        switch (e.tag) {
        case kExposureTime:
            if (Rational(r, e, numerator, denominator))
                info->fExposureTime = Quotient(numerator, denominator);
            break;
        case kFNumber:
            if (Rational(r, e, numerator, denominator))
                info->fFNumber = Quotient(numerator, denominator);
            break;
        case kDateTimeOriginal:
            TakeText(r, e, info->pszDateTimeOriginal);
            break;
        case kFocalLength:
            if (Rational(r, e, numerator, denominator))
                info->nFocalLength = static_cast<INT32>(numerator);
            break;
        default:
            break;
        }
    });
    return 0;
}

void VFreeExifInfo(VExifInfo* info) {
    if (!info)
        return;
    for (char** text : {&info->pszMake, &info->pszModel, &info->pszDateTime, &info->pszDateTimeOriginal,
                        &info->pszImageDescription}) {
        free(*text);
        *text = nullptr;
    }
}

int VGetExifItems(const BYTE* bytes, DWORD count, std::vector<VExifItem>& items) {
    items.clear();
    if (!bytes)
        return VEXIF_ERROR_NO_EXIF;
    DWORD tiff = 0, first = 0;
    bool little = false;
    if (const int code = LocateExif(bytes, count, tiff, little, first))
        return code;
    const TiffReader r(bytes, count, tiff, little);
    DWORD exif = 0;
    bool haveExif = false;
    const auto take = [&](const Entry& e) {
        if (e.tag == kExifDirectory) {
            haveExif = !haveExif && r.Resolve(e.value, exif);
            return;
        }
        VExifItem item;
        item.wTag = e.tag;
        item.wType = e.type;
        if (TakeValue(r, e, little, item.value))
            items.push_back(std::move(item));
    };
    WalkDirectory(r, first, take);
    if (haveExif && exif != first)
        WalkDirectory(r, exif, [&](const Entry& e) {
            if (e.tag != kExifDirectory)
                take(e);
        });
    return 0;
}
