/*
 * Encodes small generated pictures and checks the result from two sides: DecodePng gives access to
 * chunks, checksums and row filters, while libpng serves as an independent decoder of the samples.
 * The saving tests work in a TempDir and look at the directory afterwards, so a leftover temporary
 * file shows up as a wrong entry count. File modes depend on the process-wide umask, which those
 * tests set and put back. The remaining tests cover the step before encoding, where premultiplied
 * bitmap pixels become the straight RGBA bytes that TPngImage holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <thread>

#include "app/graph_utils.h"
#include "app/png_writer.h"
#include "png_reader.h"

#include <png.h>

using namespace rastrel;
using namespace rastrel::testing;
namespace fs = std::filesystem;

namespace {

// Owns a directory for the length of one test: it is made on construction and removed with its
// contents on destruction. Tests that count entries rely on it starting empty.
class TempDir {
public:
    TempDir() {
        path =
            fs::temp_directory_path() / ("rastrel-png-" + std::to_string(std::random_device{}()));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

} // namespace

TEST(PngWriter, FileLayoutMatchesTheFormatWeWrite) {
    // Noise does not compress, so the stream must be split over several IDATs.
    TPngImage img(300, 300);
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int y = 0; y < img.Height(); ++y)
        for (auto &b : img.Row(y))
            b = uint8_t(rng());
    const auto png = DecodePng(img.Encode());
    ASSERT_TRUE(png.Ok);
    EXPECT_EQ(png.Width, 300u);
    EXPECT_EQ(png.Height, 300u);
    EXPECT_EQ(png.BitDepth, 8);
    EXPECT_EQ(png.ColorType, 6);
    EXPECT_EQ(png.Interlace, 0);
    // Four is the least that shows a split: IHDR, two IDATs and IEND. The raw data is 300 * (1200
    // + 1) = 360300 bytes, which as noise needs about six chunks of 65535.
    ASSERT_GE(png.Chunks.size(), 4u);
    EXPECT_EQ(png.Chunks.front().Type, "IHDR");
    EXPECT_EQ(png.Chunks.back().Type, "IEND");
    for (size_t i = 1; i + 1 < png.Chunks.size(); ++i) {
        EXPECT_EQ(png.Chunks[i].Type, "IDAT");
        EXPECT_LE(png.Chunks[i].Data.size(), 65535u);
        // The last IDAT holds whatever remains and may be shorter; the ones before it must be
        // full.
        if (i + 2 < png.Chunks.size()) {
            EXPECT_EQ(png.Chunks[i].Data.size(), 65535u);
        }
    }
    for (const auto &c : png.Chunks)
        EXPECT_TRUE(c.CrcOk) << c.Type;
    // zlib header of a level 7 stream: deflate, 32K window, FLEVEL 3.
    ASSERT_GE(png.Zlib.size(), 2u);
    EXPECT_EQ(png.Zlib[0], 0x78);
    // The top two bits of 0xDA are the FLEVEL 3. The low bits make the header divisible by 31, as
    // zlib requires: 0x78DA = 30938 = 31 * 998.
    EXPECT_EQ(png.Zlib[1], 0xDA);
    // A picture of this size is written without row filters by default.
    for (uint8_t f : png.Filters)
        EXPECT_EQ(f, 0);
    // The 1200 below is the row length in bytes, 300 pixels of 4 bytes, and has to change together
    // with the image width.
    for (int y = 0; y < img.Height(); ++y) {
        auto row = img.Row(y);
        ASSERT_TRUE(std::equal(row.begin(), row.end(), png.Rgba.begin() + long(y) * 1200));
    }
}

TEST(PngWriter, SaveReplacesExistingFileAndLeavesNoTemporaries) {
    TempDir dir;
    const std::string file = (dir.path / "a.png").string();
    { std::ofstream(file) << "old contents"; }
    TPngImage img(2, 1);
    // Green and blue are not set here, so the expected 0x0A0000FF also depends on a new image
    // starting out as zeros.
    img.Row(0)[0] = 10;
    img.Row(0)[3] = 255;
    img.SaveToFile(file);
    const auto png = DecodePng(ReadFileBytes(file));
    ASSERT_TRUE(png.Ok);
    EXPECT_EQ(png.Pixel(0, 0), 0x0A0000FFu);
    // The replaced file is the one entry allowed; a temporary file left beside it would make the
    // count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(PngWriter, ReplacedFilesKeepTheirMode) {
    TempDir dir;
    // With this umask a newly created file cannot get group write: 0664 would become 0644. The
    // mode of the old file therefore has to be carried over explicitly.
    const mode_t old = umask(022);
    TPngImage img(1, 1);
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664), mode_t(0444)}) {
        SCOPED_TRACE(::testing::Message() << std::oct << mode);
        const std::string file = (dir.path / "kept.png").string();
        // A new file for each mode; on the first pass there is nothing to remove, which is no
        // error.
        fs::remove(file);
        { std::ofstream(file) << "old"; }
        // Unlike the mode given when a file is created, chmod is not cut by the umask, so the file
        // really has the listed mode before the save.
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        img.SaveToFile(file);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
        EXPECT_TRUE(DecodePng(ReadFileBytes(file)).Ok);
    }
    umask(old);
}

TEST(PngWriter, FailedSaveKeepsTheOldFile) {
    TempDir dir;
    // The target is a directory: the rename fails, and what was there stays.
    const fs::path target = dir.path / "x.png";
    // The inner folder gives the target some content, so the check after the failed save can tell
    // an untouched directory from one that was emptied or made anew.
    fs::create_directories(target / "inner");
    TPngImage img(1, 1);
    EXPECT_THROW(img.SaveToFile(target.string()), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(target / "inner"));
    // The iterator does not descend, so x.png counts once and its inner folder not at all. A
    // second entry would be the temporary file of the failed save.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
    // A directory that does not exist.
    EXPECT_THROW(img.SaveToFile((dir.path / "missing" / "y.png").string()), std::runtime_error);
}

TEST(PngWriter, RefusesAnImageWithoutRowsOrColumns) {
    // A zero dimension would make an IHDR that no reader accepts.
    for (const auto &[w, h] : {std::pair{0, 5}, {5, 0}, {0, 0}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        // Construction has to succeed with these sizes; the refusal is expected from Encode, and
        // an exception here would fail the test.
        TPngImage img(w, h);
        EXPECT_THROW(img.Encode(), std::runtime_error);
    }
}

TEST(PngWriter, FilesGetTheUmaskModeAndSavingOnThreadsLeavesTheUmaskAlone) {
    // The umask is process-wide: a writer that clears it even briefly can
    // leave it cleared when another thread reads it at the same moment.
    TempDir dir;
    const mode_t old = umask(022);
    // One image is shared by the four threads without a lock, so SaveToFile must not change the
    // object in a way that other callers can notice.
    TPngImage img(4, 4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                img.SaveToFile(
                    (dir.path / (std::to_string(t) + "-" + std::to_string(i) + ".png")).string());
        });
    // All saves have to be finished before the umask is read and changed below, or late files
    // would be created under 077.
    for (auto &th : threads)
        th.join();
    // The umask can be read only by setting it. This call returns the value the threads left and
    // at the same time prepares the private file, whose mode becomes 0666 without 077, that is
    // 0600.
    const mode_t after = umask(077);
    img.SaveToFile((dir.path / "private.png").string());
    // Put back before the checks, since a failing ASSERT leaves the test at once.
    umask(old);
    EXPECT_EQ(after, mode_t(022));
    for (const auto &e : fs::directory_iterator(dir.path)) {
        struct stat st {};
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        const mode_t expected = e.path().filename() == "private.png" ? 0600 : 0644;
        ASSERT_EQ(st.st_mode & 0777, expected) << e.path();
    }
    // Four threads with 100 files each, plus private.png.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 401);
}

TEST(GraphUtils, UnpremultiplyRoundsHalfToEven) {
    // The exact halves go to the even neighbour: 255 * 1 / 10 = 25.5 gives 26, but 255 * 3 / 10 =
    // 76.5 gives 76. A channel above its alpha is limited, as 255 / 254 would give 256, and alpha
    // 0 gives 0 whatever the channel holds.
    struct Case {
        int c, a, expected;
    } cases[] = {{0, 0, 0},       {1, 2, 128},     {3, 6, 128},    {1, 10, 26},
                 {3, 10, 76},     {100, 200, 128}, {1, 254, 1},    {254, 254, 255},
                 {255, 254, 255}, {200, 255, 200}, {64, 128, 128}, {7, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.c << "/" << c.a);
        EXPECT_EQ(UnpremultiplyChannel(uint8_t(c.c), uint8_t(c.a)), c.expected);
    }
    // Every premultiplied pair against floating point, which divides these
    // integers exactly at halves and rounds them to even; opaque pixels keep
    // their channels.
    for (int a = 1; a < 256; ++a)
        for (int c = 0; c <= a; ++c) {
            SCOPED_TRACE(::testing::Message() << c << "/" << a);
            ASSERT_EQ(UnpremultiplyChannel(uint8_t(c), uint8_t(a)),
                      int(std::nearbyint(255.0 * c / a)));
        }
    for (int c = 0; c < 256; ++c)
        ASSERT_EQ(UnpremultiplyChannel(uint8_t(c), 255), c);
}

TEST(GraphUtils, BitmapToPng) {
    // An image without pixels cannot be encoded, so an empty bitmap is expected to turn into a
    // single transparent pixel.
    TBitmap32 empty;
    auto one = BitmapToPng(empty);
    EXPECT_EQ(one->Width(), 1);
    EXPECT_EQ(one->Height(), 1);
    EXPECT_EQ(one->Row(0)[3], 0);

    TBitmap32 bmp(2, 1);
    bmp.SetAlphaFormat(TAlphaFormat::afDefined);
    bmp.SetPixel(0, 0, 0x80402010u); // A=128 R=64 G=32 B=16, premultiplied
    bmp.SetPixel(1, 0, 0xFF112233u);
    auto png = BitmapToPng(bmp);
    auto row = png->Row(0);
    // Dividing by alpha 128 gives 64 * 255 / 128 = 127.5, rounded to 128, then 63.75 to 64 and
    // 31.875 to 32. The opaque pixel passes unchanged.
    EXPECT_EQ(std::vector<int>(row.begin(), row.end()),
              (std::vector<int>{128, 64, 32, 128, 0x11, 0x22, 0x33, 255}));

    // With alpha ignored the stored red of 64 comes out undivided.
    bmp.SetAlphaFormat(TAlphaFormat::afIgnored);
    png = BitmapToPng(bmp);
    EXPECT_EQ(png->Row(0)[0], 64);
}

namespace {

/// The file's samples as libpng widens them to 8-bit RGBA: a decoder that is
/// not ours, for every colour type and bit depth.
std::vector<uint8_t> DecodeWithLibpng(const std::vector<uint8_t> &file, int &w, int &h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return {};
    // Has to be set after the header is read and before the buffer is sized, because
    // PNG_IMAGE_SIZE depends on the format.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        return {};
    // Width and height are passed on after a complete read; on failure the caller's values stay as
    // they were and the result is empty.
    w = int(image.width);
    h = int(image.height);
    return rgba;
}

using TPixelOf = std::function<uint32_t(int x, int y)>; // 0xRRGGBBAA

// Builds an image by asking pixel for each position and splitting its 0xRRGGBBAA value into bytes,
// red first.
TPngImage MakeImage(int w, int h, const TPixelOf &pixel) {
    TPngImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = pixel(x, y);
            uint8_t *p = img.Row(y).data() + size_t(x) * 4;
            p[0] = uint8_t(c >> 24);
            p[1] = uint8_t(c >> 16);
            p[2] = uint8_t(c >> 8);
            p[3] = uint8_t(c);
        }
    return img;
}

void ExpectSameSamples(const TPngImage &img, const std::vector<uint8_t> &file) {
    // Starting from 0 makes a failed decode stop at the size checks, before the empty buffer is
    // read.
    int w = 0, h = 0;
    const std::vector<uint8_t> rgba = DecodeWithLibpng(file, w, h);
    ASSERT_EQ(w, img.Width());
    ASSERT_EQ(h, img.Height());
    for (int y = 0; y < h; ++y)
        ASSERT_TRUE(
            std::equal(img.Row(y).begin(), img.Row(y).end(), rgba.begin() + long(y) * w * 4))
            << "row " << y;
}

} // namespace

TEST(PngWriter, TheSmallestFormDecodesToTheSameSamples) {
    // Odd widths leave part of the last byte of packed rows unused.
    struct Case {
        const char *name;
        TPixelOf pixel;
        // Colour types as PNG numbers them: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA.
        int colorType, bitDepth;
    } cases[] = {
        {"opaque, many colours",
         [](int x, int y) { return uint32_t(x * 5) << 24 | uint32_t(y * 3) << 16 | 0x40FFu; }, 2,
         8},
        {"black and white", [](int x, int y) { return (x + y) % 3 ? 0xFFFFFFFFu : 0x000000FFu; }, 0,
         1},
        {"four greys", [](int x, int) { return uint32_t(x % 4 * 85) * 0x01010100u | 0xFF; }, 0, 2},
        {"sixteen greys",
         [](int x, int y) { return uint32_t((x + y) % 16 * 17) * 0x01010100u | 0xFF; }, 0, 4},
        {"any greys", [](int x, int y) { return uint32_t((x * 7 + y) % 251) * 0x01010100u | 0xFF; },
         0, 8},
        {"greys with alpha",
         [](int x, int y) { return uint32_t(x * 3 % 256) * 0x01010100u | uint32_t(y * 5 % 256); },
         4, 8},
        {"three colours, one clear",
         [](int x, int) { return x % 3 == 0   ? 0u
                                 : x % 3 == 1 ? 0xFF000080u
                                              : 0x00FF00FFu; }, 3, 2},
        {"two colours", [](int x, int y) { return (x ^ y) & 1 ? 0x3366CCFFu : 0xCC6633FFu; }, 3, 1},
        {"two hundred colours",
         [](int x, int y) {
             // With k from 0 to 199 this is red 255, green k and alpha 55 + k: 200 palette
             // entries, too many for 4 bits and few enough for 8.
             return uint32_t((x + y * 13) % 200) << 16 | 0xFF0000u << 8 |
                    uint32_t(55 + (x + y * 13) % 200);
         },
         3, 8},
        {"translucent, many colours",
         [](int x, int y) { return uint32_t(x) << 24 | uint32_t(y) << 16 | uint32_t(x + y); }, 6,
         8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // At 1 bit per pixel a row of 37 fills 5 bytes with 3 bits over. The 1073 pixels also
        // allow more than 256 distinct colours, which rules out a palette in the cases with many
        // colours.
        const TPngImage img = MakeImage(37, 29, c.pixel);
        const std::vector<uint8_t> file = img.Encode({.optimize = true});
        const TDecodedPng png = DecodePng(file);
        ASSERT_FALSE(png.Chunks.empty());
        EXPECT_EQ(png.ColorType, c.colorType);
        EXPECT_EQ(png.BitDepth, c.bitDepth);
        for (const auto &chunk : png.Chunks)
            EXPECT_TRUE(chunk.CrcOk) << chunk.Type;
        ExpectSameSamples(img, file);
        // Without the option the file stays 8-bit RGBA.
        EXPECT_EQ(DecodePng(img.Encode()).ColorType, 6);
    }
}

TEST(PngWriter, EveryCompressionKeepsThePixels) {
    // A picture above the sampled size with a gradient (where row filters
    // pay) and flat shapes (where they do not), at each choice.
    const int w = 600, h = 480;
    // Guards the choice of size: 600 * 480 = 288000 pixels must stay above the constant, or the
    // sampling would not be exercised.
    ASSERT_GT(size_t(w) * h, kSampledPngPixels);
    const TPngImage gradient = MakeImage(w, h, [](int x, int y) {
        return uint32_t(x * 255 / w) << 24 | uint32_t(y * 255 / h) << 16 |
               uint32_t((x + y) % 256) << 8 | 0xFF;
    });
    const TPngImage flat = MakeImage(w, h, [](int x, int y) {
        return (x / 40 + y / 40) % 2 ? 0xFF0000FFu : (x < 300 ? 0u : 0x0000FF80u);
    });
    for (const TPngImage *img : {&gradient, &flat}) {
        // Indexed by the enum value, so the three choices must keep the values 0 to 2, from fast
        // to best.
        size_t sizes[3] = {};
        for (const auto compression :
             {TPngCompression::pcFast, TPngCompression::pcDefault, TPngCompression::pcBest}) {
            for (const bool optimize : {false, true}) {
                SCOPED_TRACE(::testing::Message() << (img == &flat ? "flat " : "gradient ")
                                                  << int(compression) << " " << optimize);
                const std::vector<uint8_t> file = img->Encode({compression, optimize});
                ExpectSameSamples(*img, file);
                if (!optimize)
                    sizes[int(compression)] = file.size();
            }
        }
        // Best may equal the default but not exceed it. The fast size is not compared, since
        // nothing is promised about it here.
        EXPECT_LE(sizes[2], sizes[1]);
    }
    // Filters pay on the gradient: the default finds that on its sample.
    const TDecodedPng png = DecodePng(gradient.Encode());
    ASSERT_TRUE(png.Ok);
    EXPECT_TRUE(std::any_of(png.Filters.begin(), png.Filters.end(), [](uint8_t f) { return f; }));
    const TDecodedPng flatPng = DecodePng(flat.Encode({TPngCompression::pcFast}));
    ASSERT_TRUE(flatPng.Ok);
    EXPECT_TRUE(std::all_of(flatPng.Filters.begin(), flatPng.Filters.end(),
                            [](uint8_t f) { return f == 0; }));
}
