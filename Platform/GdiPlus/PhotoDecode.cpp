// The photo formats of the GDI+ stand-in: JPEG over libjpeg and PNG over libpng, both
// decoded to opaque or see-through ARGB, refused before decoding when the picture claims
// more pixels than the decoders take.
#include "GdiPlusInternal.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// The Windows types already name INT32, as X11's do.
#define XMD_H
#include <jpeglib.h>
#include <png.h>

namespace gdiplus {

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

[[noreturn]] void JpegFail(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}

bool Fits(size_t width, size_t height) {
    return width > 0 && height > 0 && width * height <= kMaxPixels;
}

} // namespace

GpStatus DecodeJpeg(const uint8_t* data, size_t size, DecodedImage& image) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    error.manager.emit_message = JpegQuiet;
    // Between here and the end no object with a destructor is made on the stack: a jump
    // back would skip it. The row buffer is libjpeg's, freed with the decompressor.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return Gdiplus::InvalidParameter;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return Gdiplus::InvalidParameter;
    }
    if (!Fits(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return Gdiplus::OutOfMemory;
    }
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image.format = ImageFormat::Jpeg;
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.bitsPerPixel = grey ? 8 : 24;
    image.frames.assign(1, ImageFrame{});
    ImageFrame* frame = &image.frames[0];
    frame->width = image.width;
    frame->height = image.height;
    frame->argb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    JSAMPARRAY rows =
        (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                  info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
    while (info.output_scanline < info.output_height) {
        const size_t y = info.output_scanline;
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            break;
        uint32_t* out = frame->argb.data() + y * static_cast<size_t>(image.width);
        for (size_t x = 0; x < info.output_width; ++x) {
            const uint8_t* p = rows[0] + x * static_cast<size_t>(info.output_components);
            out[x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
        }
    }
    // A file that ends early leaves the rest of the picture as libjpeg fills it, as GDI+ shows it.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Gdiplus::Ok;
}

GpStatus DecodePng(const uint8_t* data, size_t size, DecodedImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size))
        return Gdiplus::InvalidParameter;
    if (!Fits(png.width, png.height)) {
        png_image_free(&png);
        return Gdiplus::OutOfMemory;
    }
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = PNG_FORMAT_BGRA;
    ImageFrame frame;
    frame.width = static_cast<int>(png.width);
    frame.height = static_cast<int>(png.height);
    frame.argb.resize(static_cast<size_t>(png.width) * static_cast<size_t>(png.height));
    if (!png_image_finish_read(&png, nullptr, frame.argb.data(), 0, nullptr)) {
        png_image_free(&png);
        return Gdiplus::InvalidParameter;
    }
    image.format = ImageFormat::Png;
    image.width = frame.width;
    image.height = frame.height;
    image.bitsPerPixel = alpha ? 32 : 24;
    image.frames.assign(1, std::move(frame));
    return Gdiplus::Ok;
}

} // namespace gdiplus
