// One symbol drawn through 1 000 use elements against the same content drawn
// directly 1 000 times (a use should cost about what its target costs), and
// decoding 1024 x 1024 PNG and JPEG images (alone and embedded in a
// document as data URLs).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "raster/vexa_fmt_bmp.h"
#include "svg/vexa_svg_reader.h"

namespace {

// All three shapes stay inside a 16 x 16 box, the cell size of the grid, so neighbouring icons do
// not overlap.
constexpr const char *kSymbolContent =
    "<rect x='1' y='1' width='14' height='14' rx='3' fill='#2a7' stroke='#135' stroke-width='1'/>"
    "<circle cx='8' cy='8' r='4' fill='#fd3'/>"
    "<path d='M3 12 L8 4 L13 12 Z' fill='none' stroke='#a22' stroke-width='1'/>";

/// 1 000 icons in a 40 x 25 grid, through use elements or drawn directly.
std::string IconGrid(bool throughUse) {
    // The view box is exactly the grid: 40 columns x 16 = 640 and 25 rows x 16 = 400.
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 640 400'>";
    // The symbol's view box has the size each use asks for, so a use scales by 1 and places the
    // shapes just where the translated group does. Both variants must keep the same geometry for
    // their times to be comparable.
    if (throughUse)
        s += std::string("<symbol id='icon' viewBox='0 0 16 16'>") + kSymbolContent + "</symbol>";
    for (int i = 0; i < 1000; ++i) {
        // Row-major placement: i = 41 gives x = 16, y = 16, and the last icon, i = 999, gives x =
        // 624, y = 384.
        const int x = (i % 40) * 16, y = (i / 40) * 16;
        if (throughUse)
            s += "<use href='#icon' x='" + std::to_string(x) + "' y='" + std::to_string(y) +
                 "' width='16' height='16'/>";
        else
            s += "<g transform='translate(" + std::to_string(x) + " " + std::to_string(y) + ")'>" +
                 kSymbolContent + "</g>";
    }
    return s + "</svg>";
}

void BM_IconGrid(benchmark::State &state) {
    vexa::TSvgReader reader;
    (void)reader.LoadFromString(IconGrid(state.range(0) != 0));
    // Twice the view box in both directions, so the aspect ratio is kept. Parsing and allocation
    // happen before the timed loop, which measures drawing alone.
    vexa::TPictura img(1280, 800);
    for (auto _ : state) {
        reader.DrawImage(img, true);
        benchmark::DoNotOptimize(img.PixelBase());
    }
    state.SetLabel(state.range(0) ? "1000 uses of a symbol" : "the same content drawn directly");
}
BENCHMARK(BM_IconGrid)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

/// A 1024 x 1024 picture with smooth areas and fine detail.
std::vector<uint8_t> TestPixelsRGB() {
    std::vector<uint8_t> rgb(1024 * 1024 * 3);
    // A fixed seed makes the pixels, and so the encoded sizes, the same in every run.
    uint32_t seed = 1;
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) {
            // The generator steps for every pixel, even where its value goes unused, and relies on
            // unsigned wrap-around modulo 2^32.
            seed = seed * 1103515245u + 12345u;
            uint8_t *p = &rgb[size_t(y * 1024 + x) * 3];
            p[0] = uint8_t(x / 4);
            p[1] = uint8_t(y / 4);
            // Squares of 32 pixels alternate between flat 200 and noise from 0 to 63: (32, 0)
            // gives 200, (32, 32) gives noise. The noise comes from the top byte because the low
            // bits of such a generator repeat after short periods.
            p[2] = uint8_t(((x ^ y) & 32) ? 200 : (seed >> 24) & 63);
        }
    return rgb;
}

std::vector<uint8_t> EncodePng() {
    const std::vector<uint8_t> rgb = TestPixelsRGB();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 1024;
    image.height = 1024;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // This libpng macro takes the structure and size by name and runs the encoder without an
    // output buffer, just to learn the byte count. The row stride of 0 means tightly packed rows.
    png_image_write_get_memory_size(image, size, 0, rgb.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
    out.resize(size);
    return out;
}

std::vector<uint8_t> EncodeJpeg() {
    std::vector<uint8_t> rgb = TestPixelsRGB();
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    // Starting from a null pointer and size 0 makes libjpeg allocate and grow the output itself;
    // the buffer then belongs to this function.
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = 1024;
    cinfo.image_height = 1024;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set before, and the quality after, or it
    // would be overwritten.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < 1024) {
        JSAMPROW row = &rgb[size_t(cinfo.next_scanline) * 1024 * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The pointer and size are final only after jpeg_finish_compress. Destroying the compressor
    // does not release this buffer, hence the separate free.
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return out;
}

const std::vector<uint8_t> &Encoded(int64_t which) {
    // Both images are encoded on the first call, whichever is asked for. Callers fetch the
    // reference before their timed loop, so encoding is not measured.
    static const std::vector<uint8_t> png = EncodePng(), jpeg = EncodeJpeg();
    return which == 0 ? png : jpeg;
}

void BM_Decode1024(benchmark::State &state) {
    const std::vector<uint8_t> &bytes = Encoded(state.range(0));
    for (auto _ : state) {
        vexa::TPictura img;
        benchmark::DoNotOptimize(vexa::LoadPicturaFromBytes(img, bytes.data(), bytes.size()));
    }
    state.SetLabel(std::string(state.range(0) == 0 ? "PNG " : "JPEG ") +
                   std::to_string(bytes.size() / 1024) + " KiB");
}
BENCHMARK(BM_Decode1024)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::string Base64(const std::vector<uint8_t> &bytes) {
    static const char *kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Writing i + 2 < size instead of i < size - 2 avoids unsigned wrap-around for inputs shorter
    // than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int k = 18; k >= 0; k -= 6)
            out += kAlphabet[(v >> k) & 63];
    }
    // One or two bytes are left over, padded to four characters: "M" becomes "TQ==" and "Ma"
    // becomes "TWE=".
    if (i < bytes.size()) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= uint32_t(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

/// Load and draw a document embedding the image (Base64, decoding, placing
/// at 512 x 512): the whole cost of an embedded picture in a conversion.
void BM_EmbeddedImageDocument(benchmark::State &state) {
    const std::string doc =
        std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1024 1024'>"
                    "<image width='1024' height='1024' href='data:image/") +
        (state.range(0) == 0 ? "png" : "jpeg") + ";base64," + Base64(Encoded(state.range(0))) +
        "'/></svg>";
    vexa::TPictura img(512, 512);
    for (auto _ : state) {
        // A new reader per iteration makes each pass parse the document again, with nothing
        // carried over from the last one.
        vexa::TSvgReader reader;
        (void)reader.LoadFromString(doc);
        reader.DrawImage(img, true);
        benchmark::DoNotOptimize(img.PixelBase());
    }
    state.SetLabel(state.range(0) == 0 ? "PNG" : "JPEG");
}
BENCHMARK(BM_EmbeddedImageDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
