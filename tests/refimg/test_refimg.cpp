// Reference images: every tests/refimg/<area>/<case>.svg is converted at its
// reference's size through the document object and the PNG output, and
// compared with <case>.png. A mismatch writes <case>.diff.png (expected |
// mask | actual) into the working directory. With RASTREL_REGENERATE_REFIMG=1
// the references are rewritten and the run fails, so that each new image is
// looked at before it is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/graph_utils.h"
#include "app/png_writer.h"
#include "svgdoc/svg_interfaces.h"
#include "tests/app/png_reader.h"

namespace {

namespace fs = std::filesystem;
using rastrel::testing::DecodePng;
using rastrel::testing::ReadFileBytes;

/// Premultiplied channel difference still counted as equal: small changes of
/// edge coverage in the rasterizer pass, a wrong colour or a moved edge does
/// not.
constexpr int kTolerance = 8;

std::vector<fs::path> Cases() {
    std::vector<fs::path> out;
    const fs::path root = fs::path(RASTREL_SOURCE_DIR) / "tests" / "refimg";
    for (const auto &e : fs::recursive_directory_iterator(root))
        if (e.path().extension() == ".svg")
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string CaseName(const fs::path &svg) {
    return svg.parent_path().filename().string() + "/" + svg.stem().string();
}

class RefImg : public testing::TestWithParam<fs::path> {};

TEST_P(RefImg, MatchesReference) {
    const fs::path svgPath = GetParam();
    const fs::path pngPath = fs::path(svgPath).replace_extension(".png");
    const bool regenerate = std::getenv("RASTREL_REGENERATE_REFIMG") != nullptr;

    vexa::ISVGPtr svg = vexa::SharedSvgFactory()->NewSvg();
    svg->LoadFromFile(svgPath.string());
    ASSERT_FALSE(svg->IsEmpty());
    int width = 4 * int(svg->GetWidth() + 0.5f), height = 4 * int(svg->GetHeight() + 0.5f);
    rastrel::testing::TDecodedPng expected;
    if (!regenerate) {
        expected = DecodePng(ReadFileBytes(pngPath.string()));
        ASSERT_TRUE(expected.Ok) << "missing or unreadable reference " << pngPath;
        width = int(expected.Width);
        height = int(expected.Height);
    }
    rastrel::TBitmap32 bitmap;
    bitmap.SetAlphaFormat(rastrel::TAlphaFormat::afDefined);
    bitmap.SetSize(width, height);
    svg->PaintTo(bitmap, 0, 0, float(width), float(height), true);
    const std::unique_ptr<rastrel::TPngImage> actual = rastrel::BitmapToPng(bitmap);

    if (regenerate) {
        actual->SaveToFile(pngPath.string());
        FAIL() << "rewrote " << pngPath << ": look at it before keeping it";
    }

    auto premul = [](const uint8_t *p, int c) { return c == 3 ? p[3] : p[c] * p[3] / 255; };
    rastrel::TPngImage diff(width * 3, height);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t *a = actual->Row(y).data() + size_t(x) * 4;
            const uint8_t *e = &expected.Rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            bool bad = false;
            for (int c = 0; c < 4; ++c)
                bad |= std::abs(premul(a, c) - premul(e, c)) > kTolerance;
            wrong += bad;
            uint8_t *d = diff.Row(y).data();
            for (int c = 0; c < 4; ++c) {
                d[size_t(x) * 4 + size_t(c)] = e[c];
                d[size_t(width + x) * 4 + size_t(c)] =
                    c == 3 ? 255 : (bad ? (c == 0 ? 255 : 0) : 0);
                d[size_t(2 * width + x) * 4 + size_t(c)] = a[c];
            }
        }
    }
    if (wrong > 0) {
        const std::string out = svgPath.stem().string() + ".diff.png";
        diff.SaveToFile(out);
        ADD_FAILURE() << wrong << " pixels differ from " << pngPath << "; see " << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefImg, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<fs::path> &param) {
                             std::string n = CaseName(param.param);
                             for (char &c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

} // namespace
