// Damaged font data never crashes the reader or what sits on it: every
// truncation and many corruptions of a built font, and the inputs the
// fuzzer once stumbled on (tests/text/data/fuzz_regressions).
#include "text/vexa_text.h"
#include "text/vexa_text_chunks.h"

#include "font_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

using namespace vexa;
using namespace fontbuild;

namespace {

/// Loads the bytes and, when they load, uses every query the text drawing
/// makes. Returns whether the font loaded.
bool Exercise(const Bytes &bytes) {
    TFontReader reader;
    if (!reader.LoadFromBytes(bytes.data(), bytes.size())) {
        EXPECT_FALSE(reader.IsValidFontFormat());
        return false;
    }
    int32_t nextX = 0;
    TGlyphInfo info;
    for (uint32_t cp : {0u, 32u, 65u, 71u, 84u, 86u, 97u, 105u, 109u, 111u, 0x4E00u, 0x4E01u,
                        0xFFFFu, 0x1F600u}) {
        EXPECT_TRUE(reader.GetGlyphInfo(cp, nextX, info));
        for (const TPathD &p : info.paths)
            for (const TPointD &pt : p)
                EXPECT_TRUE(std::isfinite(pt.X) && std::isfinite(pt.Y));
    }
    const int32_t w = reader.GetWeight();
    EXPECT_TRUE(w >= 100 && w <= 900 && w % 100 == 0) << w;
    TFontCache cache(&reader, 20);
    double end = 0;
    (void)cache.GetTextOutline(0, 0, u"AV To\x4E00", 2, end);
    EXPECT_TRUE(std::isfinite(end));
    TChunkedText chunks(u"AV A\nTo ma", 0, clBlack32, &cache);
    (void)chunks.GetTextGlyphs({0, 0, 60, 80}, taJustify, tvaTop, 0);
    return true;
}

Bytes ReadFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FontRobustness, EveryTruncationOfAFontIsSafe) {
    const Bytes full = StandardFont().Build();
    ASSERT_TRUE(Exercise(full));
    size_t shortestLoaded = full.size();
    for (size_t len = 0; len < full.size(); ++len) {
        SCOPED_TRACE(len);
        if (Exercise(Bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(len))))
            shortestLoaded = std::min(shortestLoaded, len);
    }
    // Only cuts into the last table, the optional 32-byte post table, still
    // load (without it).
    EXPECT_EQ(shortestLoaded, full.size() - 32);
}

// Under AddressSanitizer and UBSan these tests also prove that no read
// leaves the font's bytes; in every build, each damaged font either fails to
// load (and says it is no valid font) or loads and answers every query with
// sound values (Exercise checks both).
TEST(FontRobustness, CorruptedBytesLoadSoundlyOrFailClearly) {
    TestFont f = StandardFont();
    f.longLoca = true;
    f.cmap12 = {{'A', 'Z', gA}, {0x1F600, 0x1F600, gI}};
    const Bytes full = f.Build();
    // Every byte set to values that break counts, offsets and signs.
    int loaded = 0, refused = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        for (uint8_t v : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFF)}) {
            if (full[i] == v)
                continue;
            SCOPED_TRACE(testing::Message() << "byte " << i << " = " << int(v));
            Bytes b = full;
            b[i] = v;
            ++(Exercise(b) ? loaded : refused);
        }
    }
    // Both outcomes occur: most bytes (glyph data, metrics) leave a usable
    // font, while broken table directories and headers are refused.
    EXPECT_GT(loaded, refused);
    EXPECT_GT(refused, 0);
}

TEST(FontRobustness, FuzzerFindingsAndSeedsLoadSoundlyOrFailClearly) {
    int files = 0, seedsLoaded = 0;
    for (const char *dir : {"fuzz_regressions", "font_seeds"}) {
        const std::filesystem::path d = std::filesystem::path(RASTREL_TEST_DATA_DIR) / dir;
        if (!std::filesystem::exists(d))
            continue;
        for (const auto &entry : std::filesystem::directory_iterator(d)) {
            SCOPED_TRACE(entry.path().string());
            const bool ok = Exercise(ReadFile(entry.path()));
            seedsLoaded += ok && std::string_view(dir) == "font_seeds";
            ++files;
        }
    }
    EXPECT_GT(files, 0);
    // The seeds are whole fonts (findings need not be).
    EXPECT_GT(seedsLoaded, 0);
}
