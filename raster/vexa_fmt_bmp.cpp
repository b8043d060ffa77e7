/*
 * Keeps the process-wide table from file extensions to image format factories, loads and saves
 * pictures through it, and reads and writes Windows bitmaps. Files and memory blocks are loaded as
 * streams: the formats are asked in table order whether they know the bytes, and the first that
 * does decodes them. Saving chooses by extension instead. A shared mutex guards the table, and
 * probing works on a copy of it. The bitmap reader first turns the headers into a checked layout
 * record on which the pixel decoders rely; the writer builds the whole bitmap in one byte vector.
 */
#include "raster/vexa_fmt_bmp.h"

#include "raster/vexa_fmt_codecs.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <shared_mutex>
#include "raster/vexa_limits.h"

namespace vexa {

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------

namespace {

// Callers must hold RegistryMutex as long as they use the reference. Names are unique apart from
// letter case, and RegisterImageFormatClass keeps them so.
std::vector<TImgFmtRec> &Registry() {
    // Filled on first use rather than by a static initializer: a static
    // library drops object files nobody references, and with them their
    // initializers.
    // Every format is in the list from its creation on: the registry holds
    // no state that changes while documents draw.
    static std::vector<TImgFmtRec> list{
        {"BMP", cpLow, &NewImageFormatBMP},  {"PNG", cpLow, &NewImageFormatPNG},
        {"JPG", cpLow, &NewImageFormatJPEG}, {"JPEG", cpLow, &NewImageFormatJPEG},
        {"GIF", cpLow, &NewImageFormatGIF},  {"WEBP", cpLow, &NewImageFormatWEBP}};
    return list;
}

// Formats register at start-up; documents on any thread look them up.
std::shared_mutex &RegistryMutex() {
    // Built on the first call, so a registration made during static initialization finds it ready.
    static std::shared_mutex m;
    return m;
}

// Folds only the ASCII letters A to Z, so the result does not depend on the locale.
bool EqualIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lo = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
        if (lo(a[i]) != lo(b[i]))
            return false;
    }
    return true;
}

std::string_view StripDot(std::string_view ext) {
    if (!ext.empty() && ext.front() == '.')
        ext.remove_prefix(1);
    return ext;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// Adds a format or, when its name is listed already in any letter case, replaces the factory and
// priority of that entry. The leading dot is optional. A name that does not start with an ASCII
// letter after the dot is ignored without notice.
void RegisterImageFormatClass(std::string_view ext, TImageFormatClass cls,
                              TClipboardPriority clipPriority) {
    if (ext.empty() || ext == ".")
        return;
    ext = StripDot(ext);
    if (ext.empty() || !IsLetter(ext.front()))
        return;
    std::unique_lock lock(RegistryMutex());
    auto &list = Registry();
    bool found = false;
    for (auto &rec : list)
        if (EqualIgnoreCase(rec.Fmt, ext)) {
            rec.Obj = cls;
            rec.SortOrder = clipPriority;
            found = true;
            break;
        }
    if (!found)
        list.push_back({std::string(ext), clipPriority, cls});
    // The sort is stable, so formats of equal priority keep their earlier order. This is also the
    // order in which the stream overload of GetImageFormatClass asks them.
    std::stable_sort(list.begin(), list.end(), [](const TImgFmtRec &a, const TImgFmtRec &b) {
        return a.SortOrder < b.SortOrder;
    });
}

// Gives null for a name that is not listed. Since names are unique, the direction of the search
// does not affect the result. The factory is copied out under the lock and called by others after
// its release.
TImageFormatClass GetImageFormatClass(std::string_view ext) {
    ext = StripDot(ext);
    std::shared_lock lock(RegistryMutex());
    const auto &list = Registry();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (EqualIgnoreCase(it->Fmt, ext))
            return it->Obj;
    return nullptr;
}

// ImageFormatList returns a copy, so the probes run without the lock. All of them read the same
// stream, so each has to put the position back before it returns, as the bitmap probe does; the
// first match wins.
TImageFormatClass GetImageFormatClass(std::istream &stream) {
    for (const auto &rec : ImageFormatList()) {
        if (!rec.Obj)
            continue;
        if (rec.Obj()->IsValidImageStream(stream))
            return rec.Obj;
    }
    return nullptr;
}

bool IsRegisteredFormat(std::string_view ext) {
    return GetImageFormatClass(ext) != nullptr;
}

std::vector<TImgFmtRec> ImageFormatList() {
    std::shared_lock lock(RegistryMutex());
    return Registry();
}

bool LoadPicturaFromStream(TPictura &img, std::istream &stream, int imgIdx) {
    const TImageFormatClass cls = GetImageFormatClass(stream);
    if (!cls)
        return false;
    // The decoder reads on from the current position, so this relies on the probes having left the
    // stream at the start of the picture.
    return cls()->LoadFromStream(stream, img, imgIdx);
}

namespace {
// A read-only stream over memory, so that bytes decoded from a data URL need
// not be copied into a string stream.
class TMemoryBuf : public std::streambuf {
public:
    // The buffer does not own the bytes, which must outlive it. The const_cast only satisfies
    // setg: there is no put area, so nothing is written through the pointer.
    TMemoryBuf(const void *data, size_t size) {
        char *p = const_cast<char *>(static_cast<const char *>(data));
        setg(p, p, p + size);
    }

protected:
    // The base class refuses every seek. Without this override tellg would fail, and with it a
    // probe that measures the stream, such as the one for bitmaps.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in))
            return pos_type(off_type(-1));
        char *base = eback();
        const off_type size = egptr() - base;
        off_type target = off;
        if (dir == std::ios_base::cur)
            target += gptr() - base;
        else if (dir == std::ios_base::end)
            target += size;
        // A target equal to the size is valid: seeking to the end is how the length is found.
        if (target < 0 || target > size)
            return pos_type(off_type(-1));
        setg(base, base + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};
} // namespace

bool LoadPicturaFromBytes(TPictura &img, const void *data, size_t size) {
    if (!data || size == 0)
        return false;
    TMemoryBuf buf(data, size);
    std::istream in(&buf);
    return LoadPicturaFromStream(img, in);
}

bool LoadPicturaFromFile(TPictura &img, const std::string &filename) {
    std::error_code ec;
    // A directory can be opened as a stream on some platforms, so the kind of file is checked
    // first. The error_code form reports a missing path as false instead of throwing.
    if (!std::filesystem::is_regular_file(filename, ec))
        return false;
    std::ifstream in(filename, std::ios::binary);
    if (!in)
        return false;
    return LoadPicturaFromStream(img, in);
}

bool SavePicturaToStream(const TPictura &img, std::ostream &stream, std::string_view fmtExt,
                         int compressionQuality) {
    const TImageFormatClass cls = GetImageFormatClass(fmtExt);
    if (!cls || img.IsEmpty())
        return false;
    cls()->SaveToStream(stream, img, compressionQuality);
    // The state of the stream is the only sign of a failed write looked at here.
    return bool(stream);
}

bool SavePicturaToFile(const TPictura &img, const std::string &filename, int compressionQuality) {
    // Five characters make the shortest name with one letter before a three-letter extension, such
    // as a.bmp.
    if (img.IsEmpty() || filename.size() < 5)
        return false;
    std::filesystem::path path(filename);
    // Only a bare file name gets the current directory put before it; a relative path with a
    // folder in it is used as it stands.
    if (!path.has_parent_path())
        path = std::filesystem::current_path() / path;
    const TImageFormatClass cls = GetImageFormatClass(path.extension().string());
    if (!cls)
        return false;
    return cls()->SaveToFile(path.string(), img, compressionQuality);
}

// ---------------------------------------------------------------------------
// TImageFormat
// ---------------------------------------------------------------------------

bool TImageFormat::SaveToFile(const std::string &filename, const TPictura &img, int quality) {
    const std::filesystem::path path(filename);
    std::error_code ec;
    // A missing folder is a failure; it is not created.
    if (path.has_parent_path() && !std::filesystem::is_directory(path.parent_path(), ec))
        return false;
    std::ofstream out(filename, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    SaveToStream(out, img, quality);
    // Flushed before the state is tested, because an error such as a full disk may show only when
    // the buffered bytes are written.
    out.flush();
    return bool(out);
}

bool TImageFormat::LoadFromFile(const std::string &filename, TPictura &img) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(filename, ec))
        return false;
    std::ifstream in(filename, std::ios::binary);
    if (!in)
        return false;
    return LoadFromStream(in, img);
}

// ---------------------------------------------------------------------------
// Bitmap decoding
// ---------------------------------------------------------------------------

std::unique_ptr<TImageFormat> NewImageFormatBMP() {
    return std::make_unique<TImageFormat_BMP>();
}

namespace {

constexpr uint16_t kBmSignature = 0x4D42; // "BM"

/// Bounds-checked little-endian reads over untrusted bytes; reads beyond the
/// end give 0.
struct TByteReader {
    const uint8_t *data;
    size_t size;

    // This check covers the wider reads too, since they are built from it. A value cut by the end
    // keeps the bytes that exist: with a size of 5, U32(3) combines bytes 3 and 4 and has zeros
    // above them.
    uint8_t U8(size_t pos) const { return pos < size ? data[pos] : 0; }
    uint16_t U16(size_t pos) const { return uint16_t(U8(pos) | U8(pos + 1) << 8); }
    uint32_t U32(size_t pos) const {
        return uint32_t(U8(pos)) | uint32_t(U8(pos + 1)) << 8 | uint32_t(U8(pos + 2)) << 16 |
               uint32_t(U8(pos + 3)) << 24;
    }
};

struct TMaskInfo {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

// Finds where the mask's lowest run of set bits starts and how long it is: 0x03E0 gives shift 5
// and 5 bits. An empty mask returns early, since its 32 trailing zeros would make the shift below
// undefined.
TMaskInfo AnalyseMask(uint32_t mask) {
    TMaskInfo m;
    m.mask = mask;
    if (mask == 0)
        return m;
    m.shift = std::countr_zero(mask);
    m.bits = std::countr_one(mask >> m.shift);
    return m;
}

// The maximum is computed in 64 bits because a run of 32 set bits would overflow a 32-bit shift.
// With the mask 0x03E0 the value 0x0200 gives c = 16 out of max = 31.
uint8_t ScaleChannel(uint32_t value, const TMaskInfo &m) {
    if (m.bits == 0)
        return 0;
    // Only the mask's lowest run of set bits counts: a mask may have gaps.
    // (Runs wider than a byte are refused before any pixel is read.)
    const uint64_t max = (uint64_t{1} << m.bits) - 1;
    const uint64_t c = (uint64_t{value} >> m.shift) & max;
    if (max <= 255)
        return ByteDivTable[c][max];
    return static_cast<uint8_t>((c * 255 + max / 2) / max);
}

} // namespace

// Needs a seekable stream and puts its position back after the probe. Besides the signature it
// accepts a bitmap without a file header, known by an info header size of 40, 108 or 124 in the
// first four bytes. A 12-byte core header counts only behind the signature.
bool TImageFormat_BMP::IsValidImageStream(std::istream &stream) {
    const auto start = stream.tellg();
    if (start < 0)
        return false;
    stream.seekg(0, std::ios::end);
    const auto end = stream.tellg();
    stream.seekg(start);
    if (end - start <= 4)
        return false;
    uint8_t head[4] = {};
    stream.read(reinterpret_cast<char *>(head), 4);
    const bool ok = bool(stream);
    // Cleared before the seek, since seekg does nothing on a stream whose fail bit is set.
    stream.clear();
    stream.seekg(start);
    if (!ok)
        return false;
    const TByteReader r{head, 4};
    const uint32_t size = r.U32(0);
    return r.U16(0) == kBmSignature || size == 40 || size == 108 || size == 124;
}

bool TImageFormat_BMP::LoadFromStream(std::istream &stream, TPictura &img, int /*imgIndex*/) {
    const auto start = stream.tellg();
    if (start < 0)
        return false;
    // Takes everything up to the end of the stream, so data that follows the bitmap is consumed as
    // well.
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(stream),
                               std::istreambuf_iterator<char>()};
    stream.clear();
    return LoadFromBytes(bytes.data(), bytes.size(), img);
}

namespace {

/// What a bitmap's headers say about its pixels.
struct TBmpLayout {
    int32_t width = 0, height = 0;
    int bitCount = 0;
    uint32_t compression = 0;
    // Holds the sign of the stored height; after a successful ReadBmpLayout the height itself is
    // positive.
    bool topDown = false;
    bool useMasks = false;
    TMaskInfo red, green, blue, alpha;
    std::vector<TColor32> palette;
    size_t pixelPos = 0; ///< where the pixel data starts
    size_t rowSize = 0;  ///< bytes of one uncompressed row, padded to 4

    // An index beyond the palette gives transparent black, so the decoders need not check what the
    // file contains.
    TColor32 PaletteColor(uint32_t idx) const { return idx < palette.size() ? palette[idx] : 0; }
};

/// Reads the file header (when present), the info header, the channel masks
/// and the palette. False for what cannot be decoded.
bool ReadBmpLayout(const TByteReader &r, TBmpLayout &L) {
    // Header positions count from here: 14 behind a file header, 0 when the data begins with the
    // info header. In the second case pixelOffset stays 0, and the end of the palette decides
    // where the pixels begin.
    size_t start = 0;
    size_t pixelOffset = 0;
    if (r.U16(0) == kBmSignature) {
        pixelOffset = r.U32(10);
        start = 14;
    }
    // The info header, zero beyond its declared size.
    uint8_t hdr[40] = {};
    const uint32_t headerSize = r.U32(start);
    if (headerSize < 12)
        return false;
    for (size_t i = 0; i < 40 && i < headerSize; ++i)
        hdr[i] = r.U8(start + i);
    const TByteReader h{hdr, 40};

    uint32_t colorsUsed;
    size_t paletteEntrySize = 4;
    // The 12-byte core header has 16-bit sides, no compression field and palette entries of three
    // bytes instead of four.
    if (headerSize == 12) {
        L.width = int16_t(h.U16(4));
        L.height = int16_t(h.U16(6));
        L.bitCount = h.U16(10);
        L.compression = 0;
        colorsUsed = 0;
        paletteEntrySize = 3;
    } else {
        L.width = int32_t(h.U32(4));
        L.height = int32_t(h.U32(8));
        L.bitCount = h.U16(14);
        L.compression = h.U32(16);
        colorsUsed = h.U32(32);
    }
    // A height of INT_MIN has no magnitude; every side must fit the limit.
    if (L.bitCount > 32 || L.width > kMaxBmpSide || L.height > kMaxBmpSide ||
        L.height < -kMaxBmpSide || L.compression > 3)
        return false;
    if (L.width <= 0 || L.height == 0)
        return false;
    switch (L.bitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return false;
    }
    L.topDown = L.height < 0;
    if (L.topDown)
        L.height = -L.height;

    // Channel masks.
    size_t pos = start + 40;
    if (L.compression == 3) {
        const uint32_t rm = r.U32(start + 40), gm = r.U32(start + 44), bm = r.U32(start + 48);
        // The masks count only when all three are present and none overlap. Otherwise they are
        // ignored: 16 and 24 bits fall back to the fixed masks below, 32 bits to DecodeBmp32.
        if (rm && gm && bm && !(rm & gm) && !(rm & bm) && !(gm & bm)) {
            L.red = AnalyseMask(rm);
            L.green = AnalyseMask(gm);
            L.blue = AnalyseMask(bm);
            L.useMasks = true;
            // Version 3 and later headers carry an alpha mask: without it a
            // bitmap with transparency (as our own encoder writes them)
            // would come back opaque.
            const uint32_t am = headerSize >= 56 ? r.U32(start + 52) : 0;
            if (am && !(am & (rm | gm | bm)))
                L.alpha = AnalyseMask(am);
        }
        // Behind a 40-byte header the three masks take 12 more bytes. In longer headers they are
        // part of the header, and the next test moves the position on to its end.
        pos = start + 52;
    }
    // The palette follows the header: a short (core) header must not push it
    // past the bytes that the fixed 40-byte read took.
    if (headerSize < 40 || pos < start + headerSize)
        pos = start + headerSize;
    // Fixed masks for the depths that bring none of their own, so that DecodeBmpMasked serves them
    // as well.
    if (!L.useMasks && L.bitCount == 24) {
        L.red = AnalyseMask(0x00FF0000);
        L.green = AnalyseMask(0x0000FF00);
        L.blue = AnalyseMask(0x000000FF);
        L.useMasks = true;
    } else if (!L.useMasks && L.bitCount == 16) {
        // Five bits per channel, with the top bit unused.
        L.red = AnalyseMask(0x7C00);
        L.green = AnalyseMask(0x03E0);
        L.blue = AnalyseMask(0x001F);
        L.useMasks = true;
    }
    // Lower depths hold palette indices, so masks given by the file are dropped and the pixels go
    // to DecodeBmpIndexed.
    if (L.bitCount < 16)
        L.useMasks = false;

    // Palette.
    if (colorsUsed > 256)
        colorsUsed = 0;
    // A count of 0 stands for a full palette, 16 entries at 4 bits. At 16 bits and more it stays 0
    // and no palette is read.
    if (colorsUsed == 0 && L.bitCount < 16)
        colorsUsed = 1u << L.bitCount;
    L.palette.resize(colorsUsed);
    for (uint32_t i = 0; i < colorsUsed; ++i) {
        // Entries are stored blue, green, red; a fourth byte is stepped over and every entry
        // becomes opaque. Entries beyond the data come out black.
        const uint8_t b = r.U8(pos), g = r.U8(pos + 1), rr = r.U8(pos + 2);
        L.palette[i] = 0xFF000000u + rr * 65536u + g * 256u + b;
        pos += paletteEntrySize;
    }
    // The stored offset may leave a gap behind the palette, but it cannot point the decoders back
    // into the headers or the palette.
    L.pixelPos = std::max(pos, pixelOffset);
    // Rounds the bits up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32
    // = 8 words, so 32 bytes instead of 30.
    L.rowSize = (size_t(L.bitCount) * size_t(L.width) + 31) / 32 * 4;
    return true;
}

/// Run-length encoded palette indices: 8 bits (compression 1) or 4 bits (2).
/// Decoding stops at the end of the bitmap, at a malformed run and at the end
/// of the data; pixels not reached stay transparent.
void DecodeBmpRle(const TByteReader &r, const TBmpLayout &L, TColor32 *pixels) {
    const bool fourBit = L.compression == 2;
    const size_t w = size_t(L.width), hgt = size_t(L.height), total = w * hgt, size = r.size;
    size_t pos = L.pixelPos;
    size_t out = 0; // index of the next pixel
    uint32_t lastIdx = 0;
    auto put = [&](uint32_t idx, size_t rowEnd) {
        lastIdx = idx;
        if (out < rowEnd && out < total)
            pixels[out] = L.PaletteColor(idx);
        ++out;
    };
    bool stop = false;
    // Rows are filled in the order they are stored; LoadFromBytes turns the picture over
    // afterwards.
    for (size_t row = 0; row < hgt && !stop; ++row) {
        const size_t rowEnd = (row + 1) * w;
        out = row * w;
        while (out < rowEnd && !stop) {
            if (pos + 2 > size) {
                stop = true;
                break;
            }
            const uint8_t n = r.U8(pos), v = r.U8(pos + 1);
            pos += 2;
            if (n > 0) {
                // A run repeats one index n times. In the 4-bit form the two halves of v take
                // turns, the high one first: n = 5 with v = 0x12 gives 1 2 1 2 1. Pixels beyond
                // the end of the row are dropped.
                for (int i = 0; i < n && out < rowEnd; ++i)
                    put(fourBit ? ((i & 1) ? (v & 0xF) : (v >> 4)) : v, rowEnd);
            } else if (v == 0 || v == 1) {
                stop = true;
            } else if (v == 2) {
                const uint8_t dx = r.U8(pos), dy = r.U8(pos + 1);
                pos += 2;
                if (dy != 0) {
                    stop = true;
                } else {
                    const uint32_t idx = lastIdx;
                    for (int i = 0; i < dx && out < rowEnd; ++i)
                        put(idx, rowEnd);
                    if (dx == 0)
                        stop = true; // no progress possible
                }
            } else {
                // From 3 up, v counts indices that follow one by one. All of them are consumed
                // even when the row is already full, so that pos stays in step with the data.
                const size_t count = v;
                size_t bytesUsed = 0;
                for (size_t i = 0; i < count; ++i) {
                    uint32_t idx;
                    if (fourBit) {
                        const uint8_t b = r.U8(pos + i / 2);
                        idx = (i & 1) ? (b & 0xF) : (b >> 4);
                        bytesUsed = i / 2 + 1;
                    } else {
                        idx = r.U8(pos + i);
                        bytesUsed = i + 1;
                    }
                    if (out < rowEnd)
                        put(idx, rowEnd);
                }
                pos += bytesUsed;
                // Literal runs are padded to an even position: five 4-bit indices fill three
                // bytes, and a fourth is skipped.
                if (pos & 1)
                    ++pos;
                if (pos > size)
                    stop = true;
            }
        }
        if (stop)
            break;
        // End of line.
        if (pos + 2 > size || r.U8(pos) != 0 || r.U8(pos + 1) != 0)
            break;
        // Only the pair 0 0 leads on to the next row. Anything else behind a full row, such as the
        // end marker 0 1, has ended the loop above.
        pos += 2;
    }
}

/// Writers that leave every alpha byte 0 mean an opaque image.
void OpaqueUnlessAnyAlpha(TColor32 *pixels, size_t total, bool anyAlpha) {
    if (!anyAlpha)
        for (size_t i = 0; i < total; ++i)
            pixels[i] |= 0xFF000000u;
}

/// 16-, 24- or 32-bit pixels through channel masks. False when a channel is
/// wider than a byte (nothing is decoded then).
bool DecodeBmpMasked(const TByteReader &r, const TBmpLayout &L, TColor32 *pixels) {
    if (L.red.bits > 8 || L.green.bits > 8 || L.blue.bits > 8 || L.alpha.bits > 8)
        return false;
    const size_t w = size_t(L.width), hgt = size_t(L.height);
    bool anyAlpha = false;
    const size_t bytesPerPixel = size_t(L.bitCount) / 8;
    for (size_t row = 0; row < hgt; ++row) {
        const size_t rowPos = L.pixelPos + row * L.rowSize;
        // A row that starts beyond the data ends the decoding; in a row cut short the missing
        // bytes read as 0.
        if (rowPos >= r.size)
            break;
        TColor32 *dst = pixels + row * w;
        for (size_t x = 0; x < w; ++x) {
            const size_t p = rowPos + x * bytesPerPixel;
            // Only the pixel's own bytes: a 24-bit pixel at the end of the
            // data must not pull in bytes beyond it.
            uint32_t v = 0;
            for (size_t b = 0; b < bytesPerPixel; ++b)
                v |= uint32_t(r.U8(p + b)) << (8 * b);
            // Without an alpha mask each pixel read is opaque and sets anyAlpha, so the closing
            // pass then has nothing to change.
            const uint32_t a = L.alpha.mask ? ScaleChannel(v, L.alpha) : 255u;
            if (a)
                anyAlpha = true;
            dst[x] = a << 24 | uint32_t(ScaleChannel(v, L.red)) << 16 |
                     uint32_t(ScaleChannel(v, L.green)) << 8 | ScaleChannel(v, L.blue);
        }
    }
    OpaqueUnlessAnyAlpha(pixels, w * hgt, anyAlpha);
    return true;
}

/// 32-bit pixels without masks: blue, green, red, alpha bytes.
void DecodeBmp32(const TByteReader &r, const TBmpLayout &L, TColor32 *pixels) {
    const size_t w = size_t(L.width), hgt = size_t(L.height);
    bool anyAlpha = false;
    for (size_t row = 0; row < hgt; ++row) {
        const size_t rowPos = L.pixelPos + row * L.rowSize;
        if (rowPos >= r.size)
            break;
        TColor32 *dst = pixels + row * w;
        for (size_t x = 0; x < w; ++x) {
            // The little-endian value already has the layout of TColor32, with alpha in the top
            // byte, and needs no reordering.
            dst[x] = r.U32(rowPos + x * 4);
            if (dst[x] >> 24)
                anyAlpha = true;
        }
    }
    OpaqueUnlessAnyAlpha(pixels, w * hgt, anyAlpha);
}

/// Palette indices of 1, 2, 4 or 8 bits, the leftmost pixel in the high bits.
void DecodeBmpIndexed(const TByteReader &r, const TBmpLayout &L, TColor32 *pixels) {
    const size_t w = size_t(L.width), hgt = size_t(L.height);
    const uint32_t mask = (1u << L.bitCount) - 1;
    for (size_t row = 0; row < hgt; ++row) {
        const size_t rowPos = L.pixelPos + row * L.rowSize;
        if (rowPos >= r.size)
            break;
        TColor32 *dst = pixels + row * w;
        for (size_t x = 0; x < w; ++x) {
            const size_t bitPos = x * size_t(L.bitCount);
            const uint8_t b = r.U8(rowPos + bitPos / 8);
            // Counts from the high end of the byte. At 4 bits, x = 3 is bit 12: byte 1 with shift
            // 8 - 4 - 4 = 0, the low half.
            const int shift = 8 - L.bitCount - int(bitPos % 8);
            dst[x] = L.PaletteColor((uint32_t(b) >> shift) & mask);
        }
    }
}

} // namespace

bool TImageFormat_BMP::LoadFromBytes(const uint8_t *data, size_t size, TPictura &img) {
    if (!data || size < 40)
        return false;
    const TByteReader r{data, size};
    TBmpLayout layout;
    // The headers are checked before the picture is touched, so a refused bitmap leaves img as it
    // was. The decoders index by this width and height, so SetSize has to come before PixelBase.
    if (!ReadBmpLayout(r, layout))
        return false;
    img.BeginUpdate();
    img.SetSize(layout.width, layout.height);
    TColor32 *pixels = img.PixelBase();
    bool decoded = true;
    // The order of the tests matters. Run-length data comes first, since useMasks may be set along
    // with it. Masks then cover 16 and 24 bits and those 32-bit bitmaps whose masks were valid,
    // which leaves the plain 32-bit form for DecodeBmp32.
    if (layout.compression == 1 || layout.compression == 2)
        DecodeBmpRle(r, layout, pixels);
    else if (layout.useMasks)
        decoded = DecodeBmpMasked(r, layout, pixels);
    else if (layout.bitCount == 32)
        DecodeBmp32(r, layout, pixels);
    else if (layout.bitCount <= 8)
        DecodeBmpIndexed(r, layout, pixels);
    // Rows are stored bottom-up unless the height was negative.
    if (decoded && !layout.topDown)
        img.FlipVertical();
    img.EndUpdate();
    return true;
}

// ---------------------------------------------------------------------------
// Bitmap encoding
// ---------------------------------------------------------------------------

namespace {
void PutU16(std::vector<uint8_t> &v, size_t pos, uint16_t x) {
    v[pos] = uint8_t(x);
    v[pos + 1] = uint8_t(x >> 8);
}
void PutU32(std::vector<uint8_t> &v, size_t pos, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[pos + size_t(i)] = uint8_t(x >> (8 * i));
}
} // namespace

// Picks the form from the content: 32 bits with masks for a picture with transparency, a palette
// for up to 256 colours, 24 bits for the rest.
std::vector<uint8_t> TImageFormat_BMP::SaveToBytes(const TPictura &img) const {
    const size_t w = size_t(img.Width()), hgt = size_t(img.Height());
    int bitCount = 32;
    uint32_t headerSize = 40;
    uint32_t compression = 0;
    std::vector<TColor32> palette; // RGB values, ascending
    // The clipboard form skips this choice and stays at plain 32 bits behind a 40-byte header.
    if (!fUseClipboardFormat) {
        if (img.HasTransparency()) {
            // The longer header has room for an alpha mask at offset 52, from which ReadBmpLayout
            // recovers the transparency.
            headerSize = 108;
            compression = 3;
        } else {
            std::vector<TColor32> colors;
            colors.reserve(257);
            bool tooMany = false;
            // Collects the distinct colours in a sorted list, so that membership is a binary
            // search, and gives up at the 257th. Alpha is left out because the picture has no
            // transparency on this branch.
            for (TColor32 c : img.Pixels()) {
                const TColor32 rgb = c & 0x00FFFFFF;
                const auto it = std::lower_bound(colors.begin(), colors.end(), rgb);
                if (it != colors.end() && *it == rgb)
                    continue;
                if (colors.size() == 256) {
                    tooMany = true;
                    break;
                }
                colors.insert(it, rgb);
            }
            if (tooMany || colors.empty()) {
                bitCount = 24;
            } else {
                palette = std::move(colors);
                // Two colours fit 1 bit, three need 4 bits and seventeen need 8; the 2-bit form is
                // read but not written.
                bitCount = palette.size() <= 2 ? 1 : palette.size() <= 16 ? 4 : 8;
            }
        }
    }
    const size_t rowSize = (size_t(bitCount) * w + 31) / 32 * 4;
    const size_t imageSize = rowSize * hgt;
    const size_t fileHeader = fIncludeFileHeaderInSaveStream ? 14 : 0;
    const size_t paletteBytes = palette.size() * 4;
    const size_t pixelStart = fileHeader + headerSize + paletteBytes;
    // The zero fill matters: it supplies the row padding and the header fields not set below, and
    // palette indices are merged into these bytes with OR.
    std::vector<uint8_t> out(pixelStart + imageSize, 0);

    const size_t hp = fileHeader;
    PutU32(out, hp, headerSize);
    PutU32(out, hp + 4, uint32_t(w));
    PutU32(out, hp + 8, uint32_t(hgt));
    PutU16(out, hp + 12, 1);
    PutU16(out, hp + 14, uint16_t(bitCount));
    PutU32(out, hp + 16, compression);
    PutU32(out, hp + 20, uint32_t(imageSize));
    // The real number of entries, not the full size for the depth: three colours at 4 bits store 3
    // entries, and ReadBmpLayout reads as many.
    PutU32(out, hp + 32, uint32_t(palette.size()));
    if (headerSize == 108) {
        PutU32(out, hp + 40, 0x00FF0000);
        PutU32(out, hp + 44, 0x0000FF00);
        PutU32(out, hp + 48, 0x000000FF);
        PutU32(out, hp + 52, 0xFF000000);
    }
    // The colours were stored without alpha, so each entry comes out as blue, green, red and 0.
    for (size_t i = 0; i < palette.size(); ++i)
        PutU32(out, hp + headerSize + i * 4, palette[i]);

    // Rows bottom-up.
    for (size_t y = 0; y < hgt; ++y) {
        const TColor32 *src = img.PixelRow(int32_t(hgt - 1 - y));
        uint8_t *dst = out.data() + pixelStart + y * rowSize;
        for (size_t x = 0; x < w; ++x) {
            const TColor32 c = src[x];
            switch (bitCount) {
            case 32:
                // Copies the value in memory order, which gives blue, green, red, alpha on a
                // little-endian machine.
                std::memcpy(dst + x * 4, &c, 4);
                break;
            case 24:
                dst[x * 3] = uint8_t(c);
                dst[x * 3 + 1] = uint8_t(c >> 8);
                dst[x * 3 + 2] = uint8_t(c >> 16);
                break;
            default: {
                // Each colour of the picture is in the palette, so the search ends exactly on it,
                // and its place in the sorted list is the index.
                const auto it = std::lower_bound(palette.begin(), palette.end(), c & 0x00FFFFFF);
                const uint32_t idx = uint32_t(it - palette.begin());
                const size_t bitPos = x * size_t(bitCount);
                // Mirrors the shift in DecodeBmpIndexed. At 4 bits, x = 2 is bit 8: byte 1 with
                // shift 4, the high half.
                dst[bitPos / 8] |= uint8_t(idx << (8 - bitCount - int(bitPos % 8)));
            }
            }
        }
    }
    if (fIncludeFileHeaderInSaveStream) {
        out[0] = 'B';
        out[1] = 'M';
        PutU32(out, 2, uint32_t(out.size()));
        // This is where the pixels start: 14 + 40 + 2 * 4 = 62 for a picture of two colours.
        // Without a file header the field does not exist, and a reader finds the pixels right
        // behind the palette.
        PutU32(out, 10, uint32_t(out.size() - imageSize));
    }
    return out;
}

void TImageFormat_BMP::SaveToStream(std::ostream &stream, const TPictura &img, int /*quality*/) {
    const std::vector<uint8_t> bytes = SaveToBytes(img);
    stream.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace vexa
