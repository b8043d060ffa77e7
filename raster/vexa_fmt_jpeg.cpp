// The JPEG decoder over libjpeg-turbo.
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "raster/vexa_fmt_codecs.h"

namespace vexa {

namespace {

struct TJpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TJpegError *>(cinfo->err)->jump, 1);
}

void JpegSilentMessage(j_common_ptr, int) {}

/// Decodes into `rows` (width x height BGRA, or CMYK converted after), all
/// through plain C state: nothing with a destructor lives between setjmp and
/// a longjmp out of libjpeg.
bool DecodeJpeg(const uint8_t *data, size_t size, std::vector<uint8_t> &out, int &width,
                int &height, bool &cmyk) {
    jpeg_decompress_struct cinfo;
    TJpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegSilentMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (!AcceptableImageSize(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    width = int(cinfo.output_width);
    height = int(cinfo.output_height);
    // The output size was checked through the header; resize cannot throw
    // past the jump buffer once it succeeded here.
    out.resize(size_t(width) * size_t(height) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + size_t(cinfo.output_scanline) * size_t(width) * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

class TImageFormat_JPEG : public TImageFormat_Codec {
public:
    bool HasSignature(const uint8_t *data, size_t size) const override {
        return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
    }
    bool Decode(const uint8_t *data, size_t size, TPictura &img) const override {
        std::vector<uint8_t> bytes;
        int w = 0, h = 0;
        bool cmyk = false;
        try {
            if (!DecodeJpeg(data, size, bytes, w, h, cmyk))
                return false;
        } catch (const std::bad_alloc &) {
            return false;
        }
        TArrayOfColor32 pixels(size_t(w) * size_t(h));
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint8_t *p = &bytes[i * 4];
            if (cmyk) {
                // Adobe writes CMYK inverted: each byte is already 255 - ink.
                const unsigned k = p[3];
                const unsigned r = p[0] * k / 255, g = p[1] * k / 255, b = p[2] * k / 255;
                pixels[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
            } else {
                pixels[i] = 0xFF000000u | (TColor32(p[2]) << 16) | (TColor32(p[1]) << 8) | p[0];
            }
        }
        img.AssignPixelArray(std::move(pixels), w, h, false);
        return true;
    }
};

} // namespace

std::unique_ptr<TImageFormat> NewImageFormatJPEG() {
    return std::make_unique<TImageFormat_JPEG>();
}

} // namespace vexa
