// The PNG, JPEG, GIF and WebP decoders behind the image-format registry:
// pixels of small known files, and hostile input that must fail cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "raster/vexa_fmt_codecs.h"

namespace vexa {
namespace {

std::string ReadData(const std::string &name) {
    std::ifstream in(std::string(RASTREL_TEST_DATA_DIR) + "/images/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Load(const std::string &bytes, TPictura &img) {
    return LoadPicturaFromBytes(img, bytes.data(), bytes.size());
}

// The 4 x 3 test picture: straight-alpha ARGB, row by row.
constexpr TColor32 kPicture[12] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                                   0xFF000000, 0xFFFFFF00, 0xFF00FFFF, 0x00FF00FF,
                                   0xFF0A141E, 0x80C86432, 0xFF2850A0, 0xFF5A5A5A};

TEST(ImageCodecs, LosslessFormatsGiveTheExactPixels) {
    for (const char *name : {"rgba_4x3.png", "rgba_4x3.webp", "pal_4x3.gif"}) {
        SCOPED_TRACE(name);
        TPictura img;
        ASSERT_TRUE(Load(ReadData(name), img));
        ASSERT_EQ(img.Width(), 4);
        ASSERT_EQ(img.Height(), 3);
        const bool gif = std::string(name).ends_with(".gif");
        for (int i = 0; i < 12; ++i) {
            TColor32 expected = kPicture[i];
            if (gif && i == 7)
                expected = 0; // the transparent palette index
            else if (gif)
                expected |= 0xFF000000; // GIF has no partial alpha
            if ((expected >> 24) == 0)
                EXPECT_EQ(img.GetPixel(i % 4, i / 4) >> 24, 0u) << i;
            else
                EXPECT_EQ(img.GetPixel(i % 4, i / 4), expected) << i;
        }
    }
}

TEST(ImageCodecs, SixteenBitGreyAndJpegColours) {
    TPictura grey;
    ASSERT_TRUE(Load(ReadData("grey16_4x3.png"), grey));
    EXPECT_EQ(grey.GetPixel(0, 0), 0xFF000000u);
    // Brighter to the right, opaque, grey.
    const TColor32 c = grey.GetPixel(3, 2);
    EXPECT_EQ(c >> 24, 0xFFu);
    EXPECT_EQ((c >> 16) & 0xFF, c & 0xFF);
    EXPECT_GT(c & 0xFF, grey.GetPixel(3, 0) & 0xFF);

    for (const char *name : {"flat_16x16.jpg", "flat_16x16_cmyk.jpg"}) {
        SCOPED_TRACE(name);
        TPictura img;
        ASSERT_TRUE(Load(ReadData(name), img));
        ASSERT_EQ(img.Width(), 16);
        const TColor32 p = img.GetPixel(8, 8);
        EXPECT_EQ(p >> 24, 0xFFu);
        EXPECT_NEAR(int((p >> 16) & 0xFF), 200, 12);
        EXPECT_NEAR(int((p >> 8) & 0xFF), 40, 12);
        EXPECT_NEAR(int(p & 0xFF), 60, 12);
    }
}

TEST(ImageCodecs, RegisteredAndDetectedByContent) {
    for (const char *ext : {"png", "JPG", "jpeg", "gif", "webp", "bmp"})
        EXPECT_TRUE(IsRegisteredFormat(ext)) << ext;
    // The content decides, not the name: JPEG bytes behind a PNG-looking
    // call still load as JPEG.
    std::istringstream jpeg(ReadData("flat_16x16.jpg"));
    TPictura img;
    EXPECT_TRUE(LoadPicturaFromStream(img, jpeg));
    // Saving is not offered by the decoders.
    std::ostringstream out;
    EXPECT_FALSE(SavePicturaToStream(img, out, "png"));
}

TEST(ImageCodecs, HostileInputFailsAndLeavesTheImage) {
    std::string hugePng = ReadData("rgba_4x3.png");
    // IHDR width and height of 100000 x 100000 (the CRC no longer matches,
    // which the size check must not depend on).
    for (int i : {16, 20}) {
        hugePng[size_t(i)] = 0;
        hugePng[size_t(i) + 1] = 0x01;
        hugePng[size_t(i) + 2] = char(0x86);
        hugePng[size_t(i) + 3] = char(0xA0);
    }
    std::string gifHugeScreen = ReadData("pal_4x3.gif");
    gifHugeScreen[6] = char(0xFF);
    gifHugeScreen[7] = char(0xFF);
    gifHugeScreen[8] = char(0xFF);
    gifHugeScreen[9] = char(0xFF);

    std::vector<std::string> cases = {hugePng, gifHugeScreen};
    for (const char *name : {"rgba_4x3.png", "rgba_4x3.webp", "pal_4x3.gif", "flat_16x16.jpg"}) {
        const std::string whole = ReadData(name);
        // Cut after the signature, in the middle and just before the end.
        for (size_t cut : {size_t(12), whole.size() / 2, whole.size() - 3})
            cases.push_back(whole.substr(0, cut));
        // Scrambled body behind an intact signature.
        std::string noise = whole;
        std::srand(7);
        for (size_t i = 12; i < noise.size(); ++i)
            noise[i] = char(std::rand());
        cases.push_back(noise);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        TPictura img(1, 1);
        img.Clear(0xFF123456);
        if (!Load(cases[i], img)) {
            EXPECT_EQ(img.Width(), 1);
            EXPECT_EQ(img.GetPixel(0, 0), 0xFF123456u);
        } else {
            // A decoder may recover a damaged body, never a size it refused.
            EXPECT_LE(int64_t(img.Width()) * img.Height(), kMaxDecodedPixels);
        }
    }
    EXPECT_FALSE(AcceptableImageSize(100000, 100000));
    EXPECT_FALSE(AcceptableImageSize(0, 5));
    EXPECT_TRUE(AcceptableImageSize(1024, 1024));
}

} // namespace
} // namespace vexa
