// VGetExifInfo over JPEG bytes made here: both byte orders, the failure codes, values and
// directories beyond the data.
#include "ExifInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A JPEG start, an APP1 Exif segment with a TIFF block, and an end marker.
class ExifBuilder {
public:
    // The first directory must start at 8 or later, because the TIFF header takes the first 8
    // bytes.
    explicit ExifBuilder(bool little, DWORD firstDirectory = 8) : m_little(little), m_first(firstDirectory) {}

    // One directory entry of 12 bytes: tag, type, count and a 4-byte value or offset. The count is
    // written as given and not checked against the data, so a test can make it lie.
    struct Field {
        WORD tag;
        WORD type;
        DWORD count;
        std::vector<BYTE> data; // at most 4 bytes go in the entry, more after the directories
    };
    // Fields of the first directory and of the Exif directory. An empty `exif` leaves out both
    // that directory and the entry that links to it.
    std::vector<Field> ifd0, exif;

    // Lays the TIFF block out as header, first directory, Exif directory, then the values too long
    // for an entry. The offsets inside count from the start of the TIFF block, which is byte 12 of
    // the JPEG.
    std::vector<BYTE> Build() const {
        std::vector<BYTE> tiff;
        tiff.push_back(m_little ? 'I' : 'M');
        tiff.push_back(m_little ? 'I' : 'M');
        Put16(tiff, 42);
        Put32(tiff, m_first);
        // Zeros fill the gap between the header and a directory placed beyond 8; at 8 nothing is
        // added.
        tiff.resize(m_first, 0);
        std::vector<Field> first = ifd0;
        // The link goes into a copy of the fields, so Build stays const and can be repeated. Its
        // value is filled in later, when the tag is met in the loop.
        if (!exif.empty())
            first.push_back({34665, 4, 1, {}});
        // A directory takes 2 bytes for its count, 12 for each entry and 4 for the offset of the
        // next one. The five entries of Camera, link included, make 66 bytes: from 8 the Exif
        // directory stands at 74, and its four entries (54 bytes) put the data at 128.
        const DWORD firstBytes = 2 + 12 * static_cast<DWORD>(first.size()) + 4;
        const DWORD exifAt = m_first + firstBytes;
        const DWORD exifBytes = exif.empty() ? 0 : 2 + 12 * static_cast<DWORD>(exif.size()) + 4;
        DWORD dataAt = exifAt + exifBytes;
        std::vector<BYTE> data;
        // Both directories append their long values to the same `data`, so an offset is `dataAt`
        // plus what has been collected so far. In Camera the make stands at 128 and, being 6 bytes
        // long, puts the date at 134.
        auto directory = [&](const std::vector<Field>& fields) {
            Put16(tiff, static_cast<WORD>(fields.size()));
            for (const Field& f : fields) {
                Put16(tiff, f.tag);
                Put16(tiff, f.type);
                Put32(tiff, f.count);
                if (f.tag == 34665) {
                    Put32(tiff, exifAt);
                } else if (f.data.size() <= 4) {
                    // Short values stand at the front of the 4 bytes in either byte order, padded
                    // with zeros.
                    std::vector<BYTE> inline4 = f.data;
                    inline4.resize(4, 0);
                    tiff.insert(tiff.end(), inline4.begin(), inline4.end());
                } else {
                    Put32(tiff, dataAt + static_cast<DWORD>(data.size()));
                    data.insert(data.end(), f.data.begin(), f.data.end());
                }
            }
            // A next-directory offset of 0 ends the chain.
            Put32(tiff, 0);
        };
        directory(first);
        if (!exif.empty())
            directory(exif);
        tiff.insert(tiff.end(), data.begin(), data.end());

        std::vector<BYTE> jpeg = {0xFF, 0xD8, 0xFF, 0xE1};
        // The segment length counts itself (2), the signature (6) and the TIFF block, but not the
        // marker. It is big-endian whatever the byte order of the TIFF block.
        const WORD length = static_cast<WORD>(2 + 6 + tiff.size());
        jpeg.push_back(static_cast<BYTE>(length >> 8));
        jpeg.push_back(static_cast<BYTE>(length));
        // The explicit length of 6 keeps the two zeros of the signature, which a plain C string
        // would lose.
        for (char c : std::string("Exif\0\0", 6))
            jpeg.push_back(static_cast<BYTE>(c));
        jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
        jpeg.push_back(0xFF);
        jpeg.push_back(0xD9);
        return jpeg;
    }

    std::vector<BYTE> Text(const std::string& s) const { return std::vector<BYTE>(s.begin(), s.end()); }
    // Numerator and denominator, 8 bytes in the builder's byte order, so the value always goes to
    // the data area.
    std::vector<BYTE> Rational(DWORD numerator, DWORD denominator) const {
        std::vector<BYTE> out;
        Put32(out, numerator);
        Put32(out, denominator);
        return out;
    }

private:
    void Put16(std::vector<BYTE>& out, WORD v) const {
        if (m_little) {
            out.push_back(static_cast<BYTE>(v));
            out.push_back(static_cast<BYTE>(v >> 8));
        } else {
            out.push_back(static_cast<BYTE>(v >> 8));
            out.push_back(static_cast<BYTE>(v));
        }
    }
    // Splits the value into two halves and orders them as Put16 orders bytes: 8 becomes 08 00 00
    // 00 in little-endian form and 00 00 00 08 in big-endian form.
    void Put32(std::vector<BYTE>& out, DWORD v) const {
        if (m_little) {
            Put16(out, static_cast<WORD>(v));
            Put16(out, static_cast<WORD>(v >> 16));
        } else {
            Put16(out, static_cast<WORD>(v >> 16));
            Put16(out, static_cast<WORD>(v));
        }
    }
    bool m_little;
    DWORD m_first;
};

// A set of fields that covers values inside the entry (4 bytes or fewer) and behind the
// directories. The make has a zero in its middle to show that the count decides its length, and
// the description has no terminator of its own.
ExifBuilder Camera(bool little, DWORD firstDirectory = 8) {
    ExifBuilder b(little, firstDirectory);
    b.ifd0 = {{271, 2, 6, b.Text(std::string("Vorn\0", 5) + "X")},
              {272, 2, 4, b.Text(std::string("Z1\0\0", 4))},
              {306, 2, 20, b.Text(std::string("2023:05:06 07:08:09\0", 20))},
              {270, 2, 3, b.Text("abc")}};
    // Read back, 1/250 is 0.004, 28/10 is 2.8 and 35/1 is 35.
    b.exif = {{33434, 5, 1, b.Rational(1, 250)},
              {33437, 5, 1, b.Rational(28, 10)},
              {36867, 2, 20, b.Text(std::string("2023:05:06 07:08:00\0", 20))},
              {37386, 5, 1, b.Rational(35, 1)}};
    return b;
}

// Frees the strings of the record when the scope ends, also when a failed ASSERT leaves the test
// early.
struct Info {
    VExifInfo v{};
    ~Info() { VFreeExifInfo(&v); }
};

TEST(ExifInfo, BothByteOrders) {
    for (bool little : {true, false}) {
        for (DWORD first : {8u, 20u}) { // a first directory away from 8 is found from the TIFF header
            const std::vector<BYTE> jpeg = Camera(little, first).Build();
            Info info;
            ASSERT_EQ(VGetExifInfo(jpeg.data(), static_cast<DWORD>(jpeg.size()), &info.v), 0);
            EXPECT_EQ(info.v.nByteOrder, little ? 1 : 0);
            ASSERT_NE(info.v.pszMake, nullptr);
            EXPECT_EQ(std::string(info.v.pszMake, 6), std::string("Vorn\0X", 6)) << "count bytes and a zero";
            EXPECT_STREQ(info.v.pszModel, "Z1") << "four bytes stand in the entry";
            EXPECT_STREQ(info.v.pszDateTime, "2023:05:06 07:08:09");
            EXPECT_STREQ(info.v.pszImageDescription, "abc");
            EXPECT_STREQ(info.v.pszDateTimeOriginal, "2023:05:06 07:08:00");
            EXPECT_FLOAT_EQ(info.v.fExposureTime, 0.004f);
            EXPECT_FLOAT_EQ(info.v.fFNumber, 2.8f);
            EXPECT_EQ(info.v.nFocalLength, 35);
        }
    }
}

TEST(ExifInfo, FailureCodesAndEdgeValues) {
    Info info;
    const BYTE plainJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F', 0xFF, 0xD9};
    EXPECT_EQ(VGetExifInfo(plainJpeg, sizeof(plainJpeg), &info.v), VEXIF_ERROR_NO_EXIF) << "no APP1";
    EXPECT_EQ(VGetExifInfo(nullptr, 10, &info.v), VEXIF_ERROR_NO_EXIF);
    // The length of 8 covers itself and the 6 bytes up to the zeros; "II" follows where a TIFF
    // block would start, so only the signature tells this segment from Exif.
    const BYTE xmp[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'h', 't', 't', 'p', 0, 0, 'I', 'I'};
    EXPECT_EQ(VGetExifInfo(xmp, sizeof(xmp), &info.v), VEXIF_ERROR_NO_EXIF) << "an APP1 that is not Exif";

    std::vector<BYTE> jpeg = Camera(true).Build();
    // Byte 12 is the first of the two byte-order letters and byte 13 the second.
    jpeg[13] = 'M'; // "IM"
    EXPECT_EQ(VGetExifInfo(jpeg.data(), static_cast<DWORD>(jpeg.size()), &info.v), VEXIF_ERROR_BYTE_ORDER);

    ExifBuilder far(true);
    std::vector<BYTE> bytes = far.Build();
    // Bytes 16 to 19 hold the offset of the first directory, low byte first here, so it becomes
    // 0xFFF0.
    bytes[16] = 0xF0; // first directory offset 0x...F0 beyond the data
    bytes[17] = 0xFF;
    EXPECT_EQ(VGetExifInfo(bytes.data(), static_cast<DWORD>(bytes.size()), &info.v), VEXIF_ERROR_DIRECTORY);

    ExifBuilder zero(false);
    zero.exif = {{33434, 5, 1, zero.Rational(1, 0)}, {33437, 5, 1, zero.Rational(5, 0)}};
    bytes = zero.Build();
    ASSERT_EQ(VGetExifInfo(bytes.data(), static_cast<DWORD>(bytes.size()), &info.v), 0);
    EXPECT_EQ(info.v.fExposureTime, 0.0f) << "a denominator of 0 stores 0";
    EXPECT_EQ(info.v.fFNumber, 0.0f);

    // Without fields the first directory is a count of 0 and a next offset of 0, which is valid.
    ExifBuilder empty(true);
    bytes = empty.Build();
    EXPECT_EQ(VGetExifInfo(bytes.data(), static_cast<DWORD>(bytes.size()), &info.v), 0) << "no entries";
}

TEST(ExifInfo, TruncatedDataIsReadWithinItsBounds) {
    const std::vector<BYTE> whole = Camera(true).Build();
    // Runs through every cut from no bytes to the whole file, so each structure is broken at each
    // of its bytes.
    for (size_t length = 0; length <= whole.size(); ++length) {
        // Exactly as long as the cut, so that a read past it is caught by the address checker.
        std::vector<BYTE> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        Info info;
        const int result =
            VGetExifInfo(cut.empty() ? nullptr : cut.data(), static_cast<DWORD>(cut.size()), &info.v);
        EXPECT_TRUE(result == 0 || result == VEXIF_ERROR_NO_EXIF || result == VEXIF_ERROR_BYTE_ORDER ||
                    result == VEXIF_ERROR_DIRECTORY)
            << length;
        if (info.v.pszDateTime) {
            EXPECT_STREQ(info.v.pszDateTime, "2023:05:06 07:08:09") << "a value is taken whole or not at all";
        }
    }

    // Counts and offsets that point past the data.
    ExifBuilder b(true);
    // The make announces far more bytes than exist. The model's 100 bytes are all there until the
    // cut below.
    b.ifd0 = {{271, 2, 0x7FFFFFFF, b.Text("12345")}, {272, 2, 100, b.Text(std::string(100, 'm'))}};
    std::vector<BYTE> bytes = b.Build();
    // The TIFF block is 143 bytes, with the model at 43 to 142. Taking 40 bytes off the JPEG
    // leaves 105 of them, so the model's count now runs past the end while both directories stay
    // whole.
    bytes.resize(bytes.size() - 40);
    Info info;
    ASSERT_EQ(VGetExifInfo(bytes.data(), static_cast<DWORD>(bytes.size()), &info.v), 0);
    EXPECT_EQ(info.v.pszMake, nullptr) << "a count beyond the data is left out";
    EXPECT_EQ(info.v.pszModel, nullptr);
}

} // namespace
