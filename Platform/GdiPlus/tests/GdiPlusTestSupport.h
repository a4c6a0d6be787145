// What the GDI+ stand-in's tests share: the library started for each test, bitmaps read
// from streams over copies of some bytes, and every bitmap a test made disposed of after it.
#pragma once

#include "GdiPlus.h"

#include "Memory.h"
#include "Stream.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace gdiplustest {

class GdiPlusTest : public telvatest::TelvaTest {
protected:
    void SetUp() override {
        TelvaTest::SetUp();
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(GdiplusStartup(&m_token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override {
        for (GpBitmap* b : m_bitmaps)
            GdipDisposeImage(reinterpret_cast<GpImage*>(b));
        GdiplusShutdown(m_token);
        TelvaTest::TearDown();
    }

    // A stream over a copy of the bytes in a global block of exactly their size.
    static IStream* StreamOf(const std::vector<uint8_t>& bytes) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        if (!bytes.empty())
            memcpy(GlobalLock(block), bytes.data(), bytes.size());
        IStream* stream = nullptr;
        EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
        return stream;
    }
    GpStatus Load(const std::vector<uint8_t>& bytes, GpBitmap** bitmap) {
        IStream* stream = StreamOf(bytes);
        GpStatus status = GdipCreateBitmapFromStream(stream, bitmap);
        stream->Release();
        Keep(status, *bitmap);
        return status;
    }
    // A bitmap made elsewhere, disposed of with the rest.
    void Keep(GpStatus status, GpBitmap* bitmap) {
        if (status == Gdiplus::Ok)
            m_bitmaps.push_back(bitmap);
    }
    static GpImage* Image(GpBitmap* b) { return reinterpret_cast<GpImage*>(b); }
    static std::vector<Gdiplus::ARGB> Row(GpBitmap* b, int y, int width) {
        std::vector<Gdiplus::ARGB> row;
        for (int x = 0; x < width; ++x) {
            Gdiplus::ARGB c = 0x12345678;
            EXPECT_EQ(GdipBitmapGetPixel(b, x, y, &c), Gdiplus::Ok);
            row.push_back(c);
        }
        return row;
    }

    ULONG_PTR m_token = 0;
    std::vector<GpBitmap*> m_bitmaps;
};

} // namespace gdiplustest
