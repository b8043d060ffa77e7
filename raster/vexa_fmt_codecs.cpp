// The shared part of the read-only decoders, and the PNG and WebP decoders.
#include "raster/vexa_fmt_codecs.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

#include <png.h>
#include <webp/decode.h>

namespace vexa {

// Turns encoded PNG and WebP bytes into 32-bit pixels for a TPictura. The shared codec class
// probes a stream by its first bytes, or reads it whole into memory, and passes the buffer to the
// HasSignature and Decode of the concrete format. Each Decode here reads the header, has the
// stated size approved by the limit check, decodes into a local pixel array and hands that to the
// image last, so a failed decode leaves the image as it was. Saving is refused.
bool AcceptableImageSize(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= ScaledLimit(kMaxDecodedPixels);
}

// ---------------------------------------------------------------------------
// TImageFormat_Codec
// ---------------------------------------------------------------------------

bool TImageFormat_Codec::IsValidImageStream(std::istream &stream) {
    // Sixteen bytes cover the 12 that the WebP check looks at. The real count goes along, so zero
    // padding after a short stream is not taken for data.
    uint8_t head[16] = {};
    const std::streampos pos = stream.tellg();
    stream.read(reinterpret_cast<char *>(head), sizeof head);
    const size_t got = size_t(stream.gcount());
    // A stream shorter than 16 bytes sets its eof and fail bits, and seekg would fail while the
    // fail bit stands, so clearing comes first.
    stream.clear();
    stream.seekg(pos);
    return HasSignature(head, got);
}

void TImageFormat_Codec::SaveToStream(std::ostream &stream, const TPictura &, int) {
    // The method returns nothing, so the stream state is how a caller learns of the refusal.
    stream.setstate(std::ios::failbit);
}

bool TImageFormat_Codec::SaveToFile(const std::string &, const TPictura &, int) {
    return false;
}

bool TImageFormat_Codec::LoadFromStream(std::istream &stream, TPictura &img, int) {
    std::vector<uint8_t> bytes;
    char chunk[65536];
    while (stream) {
        stream.read(chunk, sizeof chunk);
        const size_t got = size_t(stream.gcount());
        // The last short read sets the fail bit yet still delivers bytes, so the loop ends on the
        // count and not on the state.
        if (got == 0)
            break;
        // Tested before the insert, so the buffer never grows past the limit.
        if (bytes.size() + got > ScaledLimitBytes(kMaxEncodedBytes))
            return false;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (bytes.empty() || !HasSignature(bytes.data(), bytes.size()))
        return false;
    return Decode(bytes.data(), bytes.size(), img);
}

// ---------------------------------------------------------------------------
// PNG
// ---------------------------------------------------------------------------

namespace {

class TImageFormat_PNG : public TImageFormat_Codec {
public:
    bool HasSignature(const uint8_t *data, size_t size) const override {
        return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
    }
    bool Decode(const uint8_t *data, size_t size, TPictura &img) const override {
        png_image image;
        // libpng's simplified API needs a zeroed structure with the version set before reading
        // begins.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, data, size))
            return false;
        if (!AcceptableImageSize(image.width, image.height)) {
            // Reading has begun, so libpng holds state that an early return must release.
            png_image_free(&image);
            return false;
        }
        TArrayOfColor32 pixels(size_t(image.width) * image.height);
        if (image.format & PNG_FORMAT_FLAG_LINEAR) {
            // 16-bit channels: read them unconverted (libpng would take them
            // as linear light and brighten them into sRGB) and keep the high
            // byte, as image viewers show such files.
            image.format = PNG_FORMAT_LINEAR_RGB_ALPHA;
            std::vector<uint16_t> wide(pixels.size() * 4);
            if (!png_image_finish_read(&image, nullptr, wide.data(), 0, nullptr)) {
                png_image_free(&image);
                return false;
            }
            for (size_t i = 0; i < pixels.size(); ++i) {
                const uint16_t *p = &wide[i * 4];
                const uint32_t a = p[3];
                // The linear formats come premultiplied.
                auto channel = [a](uint32_t c) {
                    // Undoes the premultiplying and scales to 8 bits with rounding: c = 16384 and
                    // a = 32768 give 128. Zero alpha would divide by zero; the cap keeps a channel
                    // out of its neighbour's bits.
                    return a == 0 ? 0u : std::min<uint32_t>(255, (c * 255 + a / 2) / a);
                };
                pixels[i] = (TColor32(a >> 8) << 24) | (channel(p[0]) << 16) |
                            (channel(p[1]) << 8) | channel(p[2]);
            }
        } else {
            // Memory order blue, green, red, alpha is TColor32's; libpng
            // expands palettes, grey and tRNS transparency to it.
            image.format = PNG_FORMAT_BGRA;
            if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
                png_image_free(&image);
                return false;
            }
        }
        img.AssignPixelArray(std::move(pixels), int32_t(image.width), int32_t(image.height), false);
        return true;
    }
};

// ---------------------------------------------------------------------------
// WebP
// ---------------------------------------------------------------------------

class TImageFormat_WEBP : public TImageFormat_Codec {
public:
    bool HasSignature(const uint8_t *data, size_t size) const override {
        // Bytes 4 to 7 hold the RIFF chunk size, which varies, so they are skipped.
        return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 &&
               std::memcmp(data + 8, "WEBP", 4) == 0;
    }
    bool Decode(const uint8_t *data, size_t size, TPictura &img) const override {
        int w = 0, h = 0;
        if (!WebPGetInfo(data, size, &w, &h) || !AcceptableImageSize(w, h))
            return false;
        TArrayOfColor32 pixels(size_t(w) * size_t(h));
        const size_t bytes = pixels.size() * 4;
        // The stride is in bytes, four per pixel. The output has straight alpha, so no conversion
        // follows.
        if (!WebPDecodeBGRAInto(data, size, reinterpret_cast<uint8_t *>(pixels.data()), bytes,
                                w * 4))
            return false;
        img.AssignPixelArray(std::move(pixels), w, h, false);
        return true;
    }
};

} // namespace

std::unique_ptr<TImageFormat> NewImageFormatPNG() {
    return std::make_unique<TImageFormat_PNG>();
}

std::unique_ptr<TImageFormat> NewImageFormatWEBP() {
    return std::make_unique<TImageFormat_WEBP>();
}

} // namespace vexa
