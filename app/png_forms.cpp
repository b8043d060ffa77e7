#include "app/png_forms.h"

#include <algorithm>
#include <cstring>

namespace rastrel {

namespace {

uint32_t PackRgba(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

/// The lowest bit depth at which grey value v is exact: a decoder widens a
/// sample s of depth d to s * 255 / (2^d - 1).
uint8_t GreyDepthOf(uint8_t v) {
    if (v == 0 || v == 255)
        return 1;
    if (v % 85 == 0)
        return 2;
    if (v % 17 == 0)
        return 4;
    return 8;
}

uint8_t DepthForCount(size_t n) {
    return n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
}

/// Writes a sample of `depth` bits at pixel x of a packed row (most
/// significant bits first, as PNG packs them).
void PutSample(uint8_t *out, int x, uint8_t depth, uint8_t v) {
    if (depth == 8) {
        out[x] = v;
        return;
    }
    const int perByte = 8 / depth;
    const int shift = (perByte - 1 - x % perByte) * depth;
    uint8_t &b = out[x / perByte];
    if (x % perByte == 0)
        b = 0;
    b = uint8_t(b | v << shift);
}

} // namespace

size_t TPngForm::RowBytes(int width) const {
    const int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    return (size_t(width) * size_t(channels) * bitDepth + 7) / 8;
}

int TPngForm::FilterStride() const {
    const int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    return std::max(1, channels * bitDepth / 8);
}

void TPngFormScan::AddRow(const uint8_t *rgba, int width) {
    for (int x = 0; x < width; ++x, rgba += 4) {
        const uint32_t c = PackRgba(rgba);
        // Runs of one colour are the rule in drawings: skip them quickly.
        if (fHaveLast && c == fLast)
            continue;
        fHaveLast = true;
        fLast = c;
        if (rgba[3] != 255)
            fOpaque = false;
        if (rgba[0] != rgba[1] || rgba[1] != rgba[2])
            fGrey = false;
        else
            fGreyDepth = std::max(fGreyDepth, GreyDepthOf(rgba[0]));
        if (fManyColours)
            continue;
        size_t i = (c * 2654435761u) >> 22 & (kTableSize - 1);
        while (fUsed[i] && fTable[i] != c)
            i = (i + 1) & (kTableSize - 1);
        if (!fUsed[i]) {
            if (++fColours > 256) {
                fManyColours = true;
                continue;
            }
            fUsed[i] = 1;
            fTable[i] = c;
        }
    }
}

TPngForm TPngFormScan::Choose() const {
    TPngForm form;
    if (fGrey && fOpaque) {
        // Grey needs no palette: it wins wherever a palette would be no
        // narrower.
        form.colorType = 0;
        form.bitDepth = fGreyDepth;
        if (fManyColours || DepthForCount(fColours) >= fGreyDepth)
            return form;
    }
    if (!fManyColours) {
        form.colorType = 3;
        form.bitDepth = DepthForCount(fColours);
        for (size_t i = 0; i < kTableSize; ++i)
            if (fUsed[i])
                form.palette.push_back(fTable[i]);
        // Not opaque first, then by value: the file does not depend on the
        // order the colours were met in.
        std::sort(form.palette.begin(), form.palette.end(), [](uint32_t a, uint32_t b) {
            const bool aOpaque = (a & 0xFF) == 0xFF, bOpaque = (b & 0xFF) == 0xFF;
            return aOpaque != bOpaque ? bOpaque : a < b;
        });
        for (size_t i = 0; i < form.palette.size(); ++i)
            form.index.emplace_back(form.palette[i], uint8_t(i));
        std::sort(form.index.begin(), form.index.end());
        return form;
    }
    form.bitDepth = 8;
    form.colorType = fGrey ? 4 : fOpaque ? 2 : 6;
    return form;
}

void PackPngRow(const TPngForm &form, const uint8_t *rgba, int width, uint8_t *out) {
    switch (form.colorType) {
    case 0:
        for (int x = 0; x < width; ++x) {
            const uint8_t v = rgba[size_t(x) * 4];
            PutSample(out, x, form.bitDepth, uint8_t(v * ((1 << form.bitDepth) - 1) / 255));
        }
        break;
    case 2:
        for (int x = 0; x < width; ++x)
            std::memmove(out + size_t(x) * 3, rgba + size_t(x) * 4, 3);
        break;
    case 3: {
        uint32_t last = 0;
        uint8_t lastIndex = 0;
        bool haveLast = false;
        for (int x = 0; x < width; ++x) {
            const uint32_t c = PackRgba(rgba + size_t(x) * 4);
            if (!haveLast || c != last) {
                const auto it = std::lower_bound(form.index.begin(), form.index.end(),
                                                 std::pair<uint32_t, uint8_t>(c, 0));
                lastIndex = it->second;
                last = c;
                haveLast = true;
            }
            PutSample(out, x, form.bitDepth, lastIndex);
        }
        break;
    }
    case 4:
        for (int x = 0; x < width; ++x) {
            const uint8_t grey = rgba[size_t(x) * 4], alpha = rgba[size_t(x) * 4 + 3];
            out[size_t(x) * 2] = grey;
            out[size_t(x) * 2 + 1] = alpha;
        }
        break;
    default:
        if (out != rgba)
            std::memcpy(out, rgba, size_t(width) * 4);
        break;
    }
}

} // namespace rastrel
