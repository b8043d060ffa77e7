// Bitmap format and image-format registry.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "raster/vexa_fmt_bmp.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes &b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

/// A 40-byte info header (no file header).
Bytes InfoHeader(int32_t w, int32_t h, uint16_t bits, uint32_t compression = 0,
                 uint32_t colorsUsed = 0) {
    Bytes b;
    Put32(b, 40);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h));
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, compression);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, colorsUsed);
    Put32(b, 0);
    return b;
}

void Append(Bytes &b, std::initializer_list<uint8_t> more) {
    b.insert(b.end(), more);
}

/// Pads to at least 40 bytes so that the size check never hides what a case
/// is about.
Bytes Padded(Bytes b) {
    while (b.size() < 48)
        b.push_back(0);
    return b;
}

std::vector<TColor32> Decode(const Bytes &b, bool &ok, int &w, int &h) {
    TPictura img;
    ok = TImageFormat_BMP::LoadFromBytes(b.data(), b.size(), img);
    w = img.Width();
    h = img.Height();
    return img.Pixels();
}

struct DecodeCase {
    const char *name;
    Bytes data;
    int width, height;
    std::vector<TColor32> pixels; // top row first
};

TEST(BmpDecode, HandBuiltImagesGiveExactPixels) {
    std::vector<DecodeCase> cases;
    {
        // 24 bits, bottom-up, rows padded to 8 bytes.
        Bytes b = InfoHeader(2, 2, 24);
        Append(b, {0, 0, 255, 0, 255, 0, 0, 0});  // bottom row: red, green
        Append(b, {255, 0, 0, 10, 20, 30, 0, 0}); // top row: blue, (30,20,10)
        cases.push_back(
            {"24-bit bottom-up", b, 2, 2, {0xFF0000FF, 0xFF1E140A, 0xFFFF0000, 0xFF00FF00}});
    }
    {
        Bytes b = InfoHeader(1, -2, 24); // top-down
        Append(b, {1, 2, 3, 0, 4, 5, 6, 0});
        cases.push_back({"24-bit top-down", b, 1, 2, {0xFF030201, 0xFF060504}});
    }
    {
        // 16 bits 5-5-5 without masks: 16 of 31 scales to round(16 * 255 / 31) = 132.
        Bytes b = InfoHeader(2, 1, 16);
        Put16(b, 0x7C00);
        Put16(b, uint16_t(16 << 5 | 1));
        cases.push_back({"16-bit 555", Padded(b), 2, 1, {0xFFFF0000, 0xFF008408}});
    }
    {
        // 16 bits 5-6-5 with bit fields: 32 of 63 green is round(32 * 255 / 63) = 130.
        Bytes b = InfoHeader(1, 1, 16, 3);
        Put32(b, 0xF800);
        Put32(b, 0x07E0);
        Put32(b, 0x001F);
        Put16(b, uint16_t(32 << 5));
        Append(b, {0, 0});
        cases.push_back({"16-bit 565 fields", b, 1, 1, {0xFF008200}});
    }
    {
        // A bit field with a gap: only red's lowest run (0x000000FF) counts,
        // the high bits set in the pixel do not index past the tables.
        Bytes b = InfoHeader(1, 1, 32, 3);
        Put32(b, 0xF00000FF);
        Put32(b, 0x0000FF00);
        Put32(b, 0x00FF0000);
        Put32(b, 0xA1428000);
        cases.push_back({"32-bit gapped field", b, 1, 1, {0xFF008042}});
    }
    {
        // 32 bits whose alphas are all 0 become opaque.
        Bytes b = InfoHeader(2, 1, 32);
        Append(b, {1, 2, 3, 0, 4, 5, 6, 0});
        cases.push_back({"32-bit no alpha", b, 2, 1, {0xFF030201, 0xFF060504}});
    }
    {
        // 32 bits with alpha keep it.
        Bytes b = InfoHeader(1, 1, 32);
        Append(b, {1, 2, 3, 128});
        cases.push_back({"32-bit alpha", Padded(b), 1, 1, {0x80030201}});
    }
    {
        // 1 bit, two-entry palette, most significant bit first.
        Bytes b = InfoHeader(3, 1, 1);
        Append(b, {0, 0, 0, 0, 255, 255, 255, 0});
        Append(b, {0b10100000, 0, 0, 0});
        cases.push_back({"1-bit", b, 3, 1, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}});
    }
    {
        // 4 bits with colors-used 2: index 5 lies beyond the palette.
        Bytes b = InfoHeader(2, 1, 4, 0, 2);
        Append(b, {0, 0, 255, 0, 0, 255, 0, 0});
        Append(b, {0x15, 0, 0, 0});
        cases.push_back({"4-bit index beyond palette", b, 2, 1, {0xFF00FF00, 0}});
    }
    {
        // Old core header: 16-bit sides, 3-byte palette entries right after
        // its 12 bytes.
        Bytes b;
        Put32(b, 12);
        Put16(b, 2);
        Put16(b, 1);
        Put16(b, 1);
        Put16(b, 8);
        for (int i = 0; i < 256; ++i)
            Append(b, {uint8_t(i), 0, 0}); // blue ramp
        Append(b, {7, 200, 0, 0});
        cases.push_back({"core header", b, 2, 1, {0xFF000007, 0xFF0000C8}});
    }
    {
        // Run-length 8 bits: a run, an absolute block (odd, padded), end of
        // line, then the second row and end of bitmap.
        Bytes b = InfoHeader(4, 2, 8, 1, 3);
        Append(b, {0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}); // black, red, blue
        Append(b, {2, 1, 0, 3, 2, 0, 1, 0, 0, 0});           // red red | blue black (red cut off)
        Append(b, {4, 2, 0, 1});
        // Row 0 (bottom): red red blue black; row 1 (top): blue x4.
        cases.push_back({"RLE8",
                         b,
                         4,
                         2,
                         {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFFFF0000, 0xFFFF0000,
                          0xFF0000FF, 0xFF000000}});
    }
    {
        // Run-length 4 bits: a run alternates the nibbles, high first.
        Bytes b = InfoHeader(3, 1, 4, 2, 2);
        Append(b, {0, 0, 0, 0, 255, 255, 255, 0});
        Append(b, {3, 0x10, 0, 1});
        cases.push_back({"RLE4", Padded(b), 3, 1, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}});
    }
    {
        // A file header whose pixel offset skips filler bytes.
        Bytes b;
        Append(b, {'B', 'M'});
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, 14 + 40 + 6);
        const Bytes info = InfoHeader(1, 1, 24);
        b.insert(b.end(), info.begin(), info.end());
        Append(b, {9, 9, 9, 9, 9, 9, 1, 2, 3, 0});
        cases.push_back({"file header offset", b, 1, 1, {0xFF030201}});
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        int w = 0, h = 0;
        const auto px = Decode(c.data, ok, w, h);
        ASSERT_TRUE(ok);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(px, c.pixels);
    }
}

TEST(BmpDecode, RefusesBadHeadersAndLeavesImage) {
    struct Case {
        const char *name;
        Bytes data;
    };
    Bytes headerSize8 = InfoHeader(1, 1, 24);
    headerSize8[0] = 8;
    const std::vector<Case> cases = {
        {"shorter than 40 bytes", Bytes(39, 0)},
        {"header size below 12", Padded(headerSize8)},
        {"width beyond 16383", Padded(InfoHeader(16384, 1, 24))},
        {"height beyond 16383", Padded(InfoHeader(1, 16384, 24))},
        {"height INT_MIN", Padded(InfoHeader(1, INT_MIN, 24))},
        {"zero width", Padded(InfoHeader(0, 1, 24))},
        {"negative width", Padded(InfoHeader(-3, 1, 24))},
        {"bit count 33", Padded(InfoHeader(1, 1, 33))},
        {"bit count 3", Padded(InfoHeader(1, 1, 3))},
        {"compression 4", Padded(InfoHeader(1, 1, 24, 4))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TPictura img(3, 2);
        img.Clear(0xFF123456);
        EXPECT_FALSE(TImageFormat_BMP::LoadFromBytes(c.data.data(), c.data.size(), img));
        EXPECT_EQ(img.Width(), 3);
        EXPECT_EQ(img.GetPixel(0, 0), 0xFF123456u);
    }
}

TEST(BmpDecode, TruncatedAndMalformedDataNeverReadsOutOfBounds) {
    // Every prefix of valid files of each kind decodes or fails without
    // touching memory beyond the data (the sanitizer build checks that).
    TPictura src(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            src.SetPixel(x, y, 0xFF000000u | uint32_t(x * 40 + y * 7));
    std::vector<TPictura> pics;
    for (int colours : {2, 9, 15}) {
        TPictura img(5, 3);
        for (int i = 0; i < 15; ++i)
            img.Pixels()[size_t(i)] = 0xFF000000u | uint32_t(i % colours);
        pics.push_back(img);
    }
    pics.push_back(src);
    std::vector<Bytes> files;
    for (const auto &p : pics)
        files.push_back(TImageFormat_BMP().SaveToBytes(p));
    Bytes rle = InfoHeader(4, 4, 8, 1, 2);
    Append(rle, {0, 0, 0, 0, 255, 255, 255, 0, 0, 200, 1}); // absolute block far too long
    files.push_back(rle);
    for (size_t k = 0; k < files.size(); ++k) {
        const Bytes &f = files[k];
        for (size_t n = 0; n <= f.size(); ++n) {
            SCOPED_TRACE("file " + std::to_string(k) + ", first " + std::to_string(n) + " bytes");
            TPictura img(2, 2);
            img.Clear(0xFF123456);
            const bool ok = TImageFormat_BMP::LoadFromBytes(f.data(), n, img);
            if (n < 40) {
                EXPECT_FALSE(ok); // shorter than any header
            }
            if (!ok) {
                // A clear failure leaves the image untouched.
                EXPECT_EQ(img.Width(), 2);
                EXPECT_EQ(img.GetPixel(1, 1), 0xFF123456u);
                continue;
            }
            // Success: the declared size, whatever part of the pixels the
            // bytes held.
            EXPECT_EQ(img.Width(), k + 1 == files.size() ? 4 : 5);
            EXPECT_EQ(img.Height(), k + 1 == files.size() ? 4 : 3);
            EXPECT_EQ(img.Pixels().size(), size_t(img.Width()) * size_t(img.Height()));
        }
    }
    // Every whole file (except the broken RLE one) gives back its pixels.
    for (size_t k = 0; k < pics.size(); ++k) {
        TPictura img;
        ASSERT_TRUE(TImageFormat_BMP::LoadFromBytes(files[k].data(), files[k].size(), img));
        EXPECT_EQ(img.Pixels(), pics[k].Pixels()) << "file " << k;
    }
}

TEST(BmpEncode, RoundTripsAndPicksTheSmallestFormat) {
    struct Case {
        const char *name;
        int colours; // distinct opaque colours; 0 = with transparency
        int bitCount;
    };
    const Case cases[] = {{"one colour", 1, 1},     {"two colours", 2, 1},
                          {"three colours", 3, 4},  {"sixteen colours", 16, 4},
                          {"seventeen", 17, 8},     {"256 colours", 256, 8},
                          {"257 colours", 257, 24}, {"transparency", 0, 32}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TPictura img(23, 17); // odd width exercises row padding at every depth
        for (size_t i = 0; i < img.Pixels().size(); ++i) {
            const uint32_t k = uint32_t(i % size_t(c.colours ? c.colours : 300));
            img.Pixels()[i] = c.colours ? 0xFF000000u | (k * 0x010305u & 0xFFFFFF)
                                        : (uint32_t(i % 256) << 24) | k * 0x0101u;
        }
        const Bytes bytes = TImageFormat_BMP().SaveToBytes(img);
        ASSERT_GE(bytes.size(), 54u);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        EXPECT_EQ(bytes[14 + 14], c.bitCount);
        uint32_t fileSize = 0;
        std::memcpy(&fileSize, bytes.data() + 2, 4);
        EXPECT_EQ(fileSize, bytes.size());

        TPictura back;
        ASSERT_TRUE(LoadPicturaFromBytes(back, bytes.data(), bytes.size()));
        ASSERT_EQ(back.Width(), 23);
        ASSERT_EQ(back.Height(), 17);
        EXPECT_EQ(back.Pixels(), img.Pixels());
    }
}

TEST(ImageFormatRegistry, RegistrationRulesAndStreamDetection) {
    ASSERT_TRUE(IsRegisteredFormat("bmp"));
    ASSERT_TRUE(IsRegisteredFormat(".BMP"));
    EXPECT_FALSE(IsRegisteredFormat("xyz"));
    const size_t before = ImageFormatList().size();

    // Same extension in another case replaces the entry; names that do not
    // start with a letter are ignored.
    RegisterImageFormatClass(".bmp", &NewImageFormatBMP, cpHigh);
    RegisterImageFormatClass("9x", &NewImageFormatBMP, cpLow);
    RegisterImageFormatClass(".", &NewImageFormatBMP, cpLow);
    RegisterImageFormatClass("", &NewImageFormatBMP, cpLow);
    EXPECT_EQ(ImageFormatList().size(), before);
    EXPECT_EQ(ImageFormatList().back().SortOrder, cpHigh);
    RegisterImageFormatClass("bmp", &NewImageFormatBMP, cpLow);

    // Detection peeks without moving the stream.
    TPictura img(2, 2);
    img.Clear(0xFF102030);
    std::stringstream bmp;
    ASSERT_TRUE(SavePicturaToStream(img, bmp, "BMP"));
    bmp.seekg(0);
    EXPECT_NE(GetImageFormatClass(bmp), nullptr);
    EXPECT_EQ(bmp.tellg(), std::streampos(0));

    // Damaged PNG data is not loaded and leaves the image as it was.
    const std::string png = "\x89PNG\r\n\x1a\n0000000000000000000000000000000000000000";
    std::istringstream pngStream(png);
    TPictura target(1, 1);
    target.Clear(0xFFABCDEF);
    EXPECT_FALSE(LoadPicturaFromStream(target, pngStream));
    EXPECT_EQ(target.GetPixel(0, 0), 0xFFABCDEFu);

    // Saving refuses empty images, short names and unknown extensions.
    TPictura empty;
    EXPECT_FALSE(SavePicturaToFile(empty, "/tmp/x.bmp"));
    EXPECT_FALSE(SavePicturaToFile(img, "a.bm"));
    EXPECT_FALSE(SavePicturaToFile(img, "/tmp/x.xyz"));
    EXPECT_FALSE(SavePicturaToFile(img, "/tmp/x.png")); // the decoders do not write
}

} // namespace
} // namespace vexa
