// The bitmap a thread renders into and the buffers it encodes PNG files in
// are kept from one picture to the next: nothing of one picture may show in
// the next, whatever its size, and a picture that fails on the way must not
// leave anything behind either.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

#include "app/graph_utils.h"
#include "app/png_writer.h"
#include "png_reader.h"
#include "raster/vexa_cancel.h"
#include "svg/vexa_svg_budget.h"
#include "svgdoc/pictura_svg_factory.h"
#include "temp_dir.h"

using namespace rastrel;
using namespace rastrel::testing;
namespace fs = std::filesystem;

namespace {

/// What `work` gives when run on a new thread, whose kept buffers are fresh.
/// Expects `work` to throw an error whose message contains `text`.
void ExpectFailure(const std::function<void()> &work, const std::string &text) {
    try {
        work();
        ADD_FAILURE() << "no error";
    } catch (const std::exception &e) {
        EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
}

template <typename T> T OnNewThread(const std::function<T()> &work) {
    T result{};
    std::thread([&] { result = work(); }).join();
    return result;
}

std::vector<uint8_t> Bytes(std::span<const uint8_t> s) {
    return {s.begin(), s.end()};
}

TPngImage Noise(int width, int height, unsigned seed) {
    TPngImage img(width, height);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
        for (auto &b : img.Row(y))
            b = uint8_t(rng());
    return img;
}

vexa::ISVGPtr Document(const std::string &source) {
    vexa::ISVGPtr svg = vexa::SharedSvgFactory()->NewSvg();
    svg->SetSource(source);
    return svg;
}

/// A big document that covers its whole picture with opaque, noisy colour.
const std::string kBigOpaque =
    "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='200'>"
    "<rect width='300' height='200' fill='#0f0'/>"
    "<circle cx='150' cy='100' r='90' fill='#f0f' stroke='#00f' stroke-width='7'/></svg>";
/// A smaller document, twice as wide as high, that leaves its right half
/// transparent; fitted into a square it leaves bands above and below.
const std::string kSmallHalf = "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                               "<rect width='10' height='10' fill='#f00' opacity='0.5'/></svg>";

} // namespace

TEST(ReusedBuffers, EncodingFromRowsGivesTheImageBackExactly) {
    // Sizes from one pixel to several IDAT chunks; every sample value.
    for (const auto &[w, h] :
         std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {1, 700}, {300, 300}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        const TPngImage img = Noise(w, h, unsigned(w * 31 + h));
        const auto file = Bytes(EncodePngRows(
            w, h, [&](int y, uint8_t *rgba) { std::copy_n(img.Row(y).data(), w * 4, rgba); }));
        EXPECT_EQ(file, img.Encode());
        const TDecodedPng png = DecodePng(file);
        ASSERT_TRUE(png.Ok);
        for (int y = 0; y < h; ++y)
            ASSERT_TRUE(std::equal(img.Row(y).begin(), img.Row(y).end(),
                                   png.Rgba.begin() + long(y) * w * 4))
                << "row " << y;
    }
}

TEST(ReusedBuffers, TheNextEncodingOnAThreadShowsNothingOfTheLast) {
    const TPngImage small = Noise(5, 3, 1);
    const auto fresh = OnNewThread<std::vector<uint8_t>>([&] { return small.Encode(); });
    // Each step leaves the thread's buffers dirty in its own way before the
    // small image is encoded again.
    const std::vector<std::pair<const char *, std::function<void()>>> before = {
        {"a larger image", [] { (void)Noise(400, 300, 2).Encode(); }},
        {"a wider image", [] { (void)Noise(2000, 1, 3).Encode(); }},
        {"an image without rows",
         [] {
             EXPECT_THROW((void)EncodePngRows(4, 0, [](int, uint8_t *) {}), std::runtime_error);
         }},
        {"a source that fails halfway",
         [] {
             EXPECT_THROW((void)EncodePngRows(64, 64,
                                              [](int y, uint8_t *rgba) {
                                                  std::fill_n(rgba, 64 * 4, uint8_t(0xAB));
                                                  if (y == 40)
                                                      throw std::runtime_error("no row");
                                              }),
                          std::runtime_error);
         }},
    };
    for (const auto &[what, step] : before) {
        SCOPED_TRACE(what);
        step();
        EXPECT_EQ(small.Encode(), fresh);
    }
}

TEST(ReusedBuffers, BitmapsAreEncodedAsTheirPngImage) {
    TBitmap32 bmp(3, 2);
    bmp.SetAlphaFormat(TAlphaFormat::afDefined);
    const uint32_t pixels[] = {0x80402010u, 0xFF112233u, 0, 0x01010101u, 0x7F7F007Fu, 0xFEFEFEFEu};
    for (int i = 0; i < 6; ++i)
        bmp.SetPixel(i % 3, i / 3, pixels[i]);
    for (const TAlphaFormat f : {TAlphaFormat::afDefined, TAlphaFormat::afIgnored}) {
        bmp.SetAlphaFormat(f);
        EXPECT_EQ(Bytes(EncodeBitmapAsPng(bmp)), BitmapToPng(bmp)->Encode());
    }
    EXPECT_EQ(Bytes(EncodeBitmapAsPng(TBitmap32())), BitmapToPng(TBitmap32())->Encode());
}

TEST(ReusedBuffers, ASmallPictureAfterABigOneOnTheSameThreadIsDrawnAlone) {
    // The same document object and the same thread for every picture, as a
    // worker of a run has them; the background differs between pictures.
    const vexa::ISVGPtr svg = Document(kBigOpaque);
    const uint32_t kBlueBackground = 0x400000FFu;
    const auto expected = OnNewThread<std::vector<uint8_t>>([&] {
        const vexa::ISVGPtr own = Document(kSmallHalf);
        return RenderSvgToPng(40, 40, *own, true, kBlueBackground);
    });
    (void)RenderSvgToPng(300, 200, *svg, true, 0xFFFF0000u);
    svg->SetSource(kSmallHalf);
    const auto file = RenderSvgToPng(40, 40, *svg, true, kBlueBackground);
    EXPECT_EQ(file, expected);
    // By hand: the bands above and below and the right half show the
    // background alone, the left half red at half opacity over it.
    const TDecodedPng png = DecodePng(file);
    ASSERT_TRUE(png.Ok);
    ASSERT_EQ(png.Width, 40u);
    for (const auto &[x, y] : std::vector<std::pair<int, int>>{{0, 0}, {39, 9}, {30, 20}, {5, 35}})
        EXPECT_EQ(png.Pixel(uint32_t(x), uint32_t(y)), 0x0000FF40u) << x << "," << y;
    // 128 red of alpha 128 over 64 blue of alpha 64: 128 + 64 * 127 / 255
    // of alpha, its colour unpremultiplied.
    EXPECT_EQ(png.Pixel(5, 20), 0xCC0033A0u) << std::hex << png.Pixel(5, 20);
}

TEST(ReusedBuffers, AFailingPictureBetweenTwoGoodOnesLeavesNothingBehind) {
    TempDir dir;
    const fs::path out = fs::path(dir.Path()) / "out.png";
    const fs::path notAFolder = fs::path(dir.Path()) / "file";
    std::ofstream(notAFolder) << "x";
    const auto expected = OnNewThread<std::vector<uint8_t>>([&] {
        const vexa::ISVGPtr own = Document(kSmallHalf);
        return RenderSvgToPng(40, 40, *own, true, 0);
    });
    // 8^5 rectangles drawn through uses of uses: a narrow budget ends the
    // drawing halfway.
    std::string tooMany = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink="
                          "'http://www.w3.org/1999/xlink' width='300' height='300'><defs>"
                          "<rect id='g0' width='2' height='2' fill='#0ff'/>";
    for (int level = 1; level <= 5; ++level) {
        tooMany += "<g id='g" + std::to_string(level) + "'>";
        for (int i = 0; i < 8; ++i)
            tooMany += "<use xlink:href='#g" + std::to_string(level - 1) + "' x='" +
                       std::to_string(i * (1 << (level - 1))) + "'/>";
        tooMany += "</g>";
    }
    tooMany += "</defs><use xlink:href='#g5'/></svg>";

    const std::vector<std::pair<const char *, std::function<void()>>> failures = {
        {"the PNG file cannot be written",
         [&] {
             const vexa::ISVGPtr big = Document(kBigOpaque);
             ExpectFailure(
                 [&] { SaveSvgAsPng(300, 200, *big, true, (notAFolder / "x.png").string(), 0); },
                 "Cannot create file");
         }},
        {"the drawing fails halfway",
         [&] {
             vexa::SetWorkLimitFactor(1.0 / 64);
             struct TRestore {
                 ~TRestore() { vexa::SetWorkLimitFactor(1); }
             } restore;
             const vexa::ISVGPtr big = Document(tooMany);
             ExpectFailure([&] { SaveSvgAsPng(300, 300, *big, true, out.string(), 0); },
                           "too complex");
         }},
        {"the drawing is cancelled",
         [&] {
             const std::atomic<bool> cancel{true};
             const vexa::TCancelScope scope(&cancel);
             const vexa::ISVGPtr big = Document(kBigOpaque);
             EXPECT_THROW(SaveSvgAsPng(300, 200, *big, true, out.string(), 0),
                          vexa::EVexaCancelled);
         }},
    };
    for (const auto &[what, fail] : failures) {
        SCOPED_TRACE(what);
        const vexa::ISVGPtr before = Document(kBigOpaque);
        SaveSvgAsPng(300, 200, *before, true, out.string(), 0xFF00FF00u);
        fail();
        const vexa::ISVGPtr after = Document(kSmallHalf);
        SaveSvgAsPng(40, 40, *after, true, out.string(), 0);
        std::ifstream in(out, std::ios::binary);
        const std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(written, expected);
    }
}

TEST(ReusedBuffers, LargeImagesAreCompressedAsTheirRowsCome) {
    // Below the threshold the file is EncodePngRows' in one piece; above it
    // the rows are compressed as they come and handed over a chunk at a
    // time. Either file reads back as the image.
    for (const auto &[w, h] :
         std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {1, 700}, {300, 300}, {2000, 40}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        const TPngImage img = Noise(w, h, unsigned(w * 7 + h));
        const TPngRowSource rows = [&](int y, uint8_t *rgba) {
            std::copy_n(img.Row(y).data(), w * 4, rgba);
        };
        for (const size_t streamAbove : {kStreamedPngBytes, size_t(0)}) {
            std::vector<uint8_t> file;
            size_t pieces = 0, largest = 0;
            WritePngRows(
                w, h, rows,
                [&](std::span<const uint8_t> bytes) {
                    file.insert(file.end(), bytes.begin(), bytes.end());
                    ++pieces;
                    largest = std::max(largest, bytes.size());
                },
                {}, streamAbove);
            if (streamAbove != 0) {
                EXPECT_EQ(file, img.Encode());
                EXPECT_EQ(pieces, 1u);
            } else {
                // Signature and header, IDAT chunks, IEND.
                EXPECT_GE(pieces, 3u);
                EXPECT_LE(largest, size_t(65535 + 12));
            }
            const TDecodedPng png = DecodePng(file);
            ASSERT_TRUE(png.Ok) << streamAbove;
            ASSERT_EQ(png.Width, uint32_t(w));
            ASSERT_EQ(png.Height, uint32_t(h));
            for (int y = 0; y < h; ++y)
                ASSERT_TRUE(std::equal(img.Row(y).begin(), img.Row(y).end(),
                                       png.Rgba.begin() + long(y) * w * 4))
                    << "row " << y << " streamed " << (streamAbove == 0);
        }
    }
    EXPECT_THROW(WritePngRows(
                     0, 5, {}, [](std::span<const uint8_t>) {}, {}, 0),
                 std::runtime_error);
}

TEST(ReusedBuffers, ATransparentRenderTakesOverTheDocumentsPicture) {
    // RenderInto gives the pixels of SetSize and PaintTo; over a transparent
    // bitmap of the picture's own size the document's picture becomes the
    // bitmap instead of being copied (a poster is then held once).
    const std::string kHalfOpaque =
        "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='20'>"
        "<rect width='30' height='20' fill='#08f' fill-opacity='0.5'/>"
        "<circle cx='15' cy='10' r='8' fill='#f80'/></svg>";
    struct Case {
        const char *name;
        std::string source;
        int width, height;
        uint32_t background;
        bool taken;
    };
    const Case cases[] = {
        {"opaque", kBigOpaque, 300, 200, 0, true},
        {"half transparent", kHalfOpaque, 60, 40, 0, true},
        {"over a colour", kHalfOpaque, 60, 40, 0x80402010u, false},
        {"fitted with bands", kSmallHalf, 40, 40, 0, false},
    };
    for (const Case &c : cases) {
        for (const bool options : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (options ? " with options" : ""));
            auto setUp = [&](vexa::ISVG &svg) {
                if (options) {
                    svg.SetOpacity(0.6f);
                    svg.SetInvert(true);
                }
            };
            const vexa::ISVGPtr painted = Document(c.source);
            setUp(*painted);
            TBitmap32 expected;
            expected.SetSize(c.width, c.height, c.background);
            painted->PaintTo(expected, 0, 0, float(c.width), float(c.height), true);

            auto rendered = std::dynamic_pointer_cast<vexa::TPicturaSVG>(Document(c.source));
            ASSERT_TRUE(rendered);
            setUp(*rendered);
            TBitmap32 bitmap(7, 3); // old pixels of another size
            rendered->RenderInto(bitmap, c.width, c.height, c.background, true);
            ASSERT_EQ(bitmap.Width(), c.width);
            ASSERT_EQ(bitmap.Height(), c.height);
            EXPECT_EQ(bitmap.Pixels(), expected.Pixels());
            EXPECT_EQ(rendered->Pictura().IsEmpty(), c.taken);
            // Drawn again at the same size, with the picture taken.
            rendered->RenderInto(bitmap, c.width, c.height, c.background, true);
            EXPECT_EQ(bitmap.Pixels(), expected.Pixels());
        }
    }
}

TEST(ReusedBuffers, APngOverTransparencyKeepsTheDrawingsStraightColour) {
    // The picture is drawn with straight colour: handed over for a PNG file
    // it is written as it is, not premultiplied and divided again, which
    // moved translucent colours by a level or two.
    const std::string kTranslucent =
        "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
        "<rect width='4' height='4' fill='#336699' fill-opacity='0.3'/></svg>";
    const vexa::ISVGPtr svg = Document(kTranslucent);
    const TDecodedPng png = DecodePng(RenderSvgToPng(4, 4, *svg, true, 0));
    ASSERT_TRUE(png.Ok);
    EXPECT_EQ(png.Pixel(1, 1), 0x3366994Cu);
    // The bitmap of a render keeps premultiplied colour for every other use.
    TBitmap32 bitmap;
    RenderSvgToBitmap(bitmap, 4, 4, *Document(kTranslucent), true, 0);
    EXPECT_NE(bitmap.AlphaFormat(), TAlphaFormat::afStraight);
    EXPECT_EQ(bitmap.Pixels()[5] >> 24, 0x4Cu);
    EXPECT_EQ(bitmap.Pixels()[5] & 0xFF, (0x99u * 0x4C + 127) / 255);
}
