// A small PNG reader for checking what the writer produced: chunk list,
// zlib header, filter types and the decoded RGBA samples.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rastrel::testing {

struct TPngChunk {
    std::string Type;
    std::vector<uint8_t> Data;
    // A wrong checksum is only recorded here; decoding goes on, so a test has to check this
    // itself.
    bool CrcOk = false;
};

// Fields are filled as decoding advances, so after a failure the earlier ones, such as Chunks, may
// hold data while Ok is false.
struct TDecodedPng {
    bool Ok = false;
    std::vector<TPngChunk> Chunks;
    uint32_t Width = 0, Height = 0;
    int BitDepth = 0, ColorType = 0, Interlace = 0;
    std::vector<uint8_t> Zlib;                     // concatenated IDAT data
    std::vector<uint8_t> Filters;                  // filter type of each row
    std::vector<uint8_t> Rgba;                     // unfiltered samples
    // Does no range check: x must be below Width, y below Height, and Ok must be true.
    uint32_t Pixel(uint32_t x, uint32_t y) const { // 0xRRGGBBAA
        const uint8_t *p = &Rgba[(size_t(y) * Width + x) * 4];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
};

inline uint32_t ReadU32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline TDecodedPng DecodePng(const std::vector<uint8_t> &file) {
    TDecodedPng png;
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || !std::equal(sig, sig + 8, file.begin()))
        return png;
    size_t pos = 8;
    // A chunk takes 12 bytes besides its data: length, type and checksum of 4 bytes each. The data
    // therefore starts at pos + 8.
    while (pos + 12 <= file.size()) {
        const uint32_t len = ReadU32(&file[pos]);
        if (pos + 12 + len > file.size())
            return png;
        TPngChunk c;
        c.Type.assign(reinterpret_cast<const char *>(&file[pos + 4]), 4);
        c.Data.assign(file.begin() + long(pos + 8), file.begin() + long(pos + 8 + len));
        // The checksum covers the type and the data but not the length field, hence len + 4 bytes
        // from pos + 4.
        c.CrcOk = crc32(0, &file[pos + 4], len + 4) == ReadU32(&file[pos + 8 + len]);
        png.Chunks.push_back(c);
        pos += 12 + len;
    }
    // The 13 bytes checked here keep the reads up to h[12] in range.
    if (png.Chunks.empty() || png.Chunks[0].Type != "IHDR" || png.Chunks[0].Data.size() != 13)
        return png;
    const auto &h = png.Chunks[0].Data;
    png.Width = ReadU32(&h[0]);
    png.Height = ReadU32(&h[4]);
    png.BitDepth = h[8];
    png.ColorType = h[9];
    png.Interlace = h[12];
    // The compressed stream may be split between IDAT chunks at any byte, so it is joined before
    // inflating.
    for (const auto &c : png.Chunks)
        if (c.Type == "IDAT")
            png.Zlib.insert(png.Zlib.end(), c.Data.begin(), c.Data.end());
    // Rows are taken as 4 bytes per pixel, 8-bit RGBA, whatever BitDepth and ColorType say. Each
    // row has one more byte in front for its filter type.
    const size_t stride = size_t(png.Width) * 4;
    std::vector<uint8_t> raw((stride + 1) * png.Height);
    uLongf rawLen = uLongf(raw.size());
    // rawLen goes in as the room available and comes back as the bytes produced; a stream that
    // gives fewer bytes than the rows need is refused.
    if (uncompress(raw.data(), &rawLen, png.Zlib.data(), uLong(png.Zlib.size())) != Z_OK ||
        rawLen != raw.size())
        return png;
    png.Rgba.resize(stride * png.Height);
    for (uint32_t y = 0; y < png.Height; ++y) {
        const uint8_t *src = &raw[y * (stride + 1)];
        png.Filters.push_back(src[0]);
        uint8_t *dst = &png.Rgba[y * stride];
        const uint8_t *up = y ? dst - stride : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            // The neighbours are the same sample of the pixel to the left (a), above (b) and above
            // left (c), already decoded; those outside the picture count as 0.
            const int a = i >= 4 ? dst[i - 4] : 0, b = up ? up[i] : 0,
                      c = (up && i >= 4) ? up[i - 4] : 0;
            int pred = 0;
            switch (src[0]) {
            case 1:
                pred = a;
                break;
            case 2:
                pred = b;
                break;
            case 3:
                pred = (a + b) / 2;
                break;
            case 4: {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                          pc = std::abs(p - c);
                // The neighbour closest to a + b - c wins, ties going to a, then b. With a = 10, b
                // = 20, c = 15 the estimate is 15, the distances are 5, 5 and 0, and c is taken.
                pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default:
                break;
            }
            // The sum wraps modulo 256 as the filters require: 200 + 100 gives 44.
            dst[i] = uint8_t(src[1 + i] + pred);
        }
    }
    png.Ok = true;
    return png;
}

// A file that cannot be opened gives an empty vector, which DecodePng returns with Ok false.
inline std::vector<uint8_t> ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace rastrel::testing
