/*
 * Checks the text helpers against tables of inputs and exact outputs: sizes written and parsed,
 * counted nouns, searching, decoding, formatting and version texts. The functions are called
 * directly with no files or shared state, so the tests can run in any order. FormatSize and
 * ParseSize are tied together by one test that formats, parses and formats again. Bad input shows
 * up in the return value: nullopt, 0, replacement characters or an error text.
 */
#include <gtest/gtest.h>

#include "app/text_utils.h"

using namespace rastrel;

TEST(FormatSize, BinaryUnitsChooseDecimalsByMagnitude) {
    // Two decimals below 10, one below 100, none above, so KiB and MiB show about three digits.
    // GiB is the largest unit and keeps two decimals at any size. 1048575 bytes are 1023.999 KiB:
    // the unit is chosen before rounding, hence "1024 KiB".
    const struct {
        int64_t size;
        const char *text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KiB"},
        {1536, "1.50 KiB"},
        {15360, "15.0 KiB"},
        {153600, "150 KiB"},
        {1048575, "1024 KiB"}, // rounding of the display, not a unit change
        {10485760, "10.0 MiB"},
        {3221225472LL, "3.00 GiB"},
        {1024LL * 1024 * 1024 * 2048, "2048.00 GiB"}, // stays in GiB
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(FormatSize(false, c.size), c.text);
    }
}

TEST(FormatSize, DecimalUnitsAndLocaleSeparator) {
    // The first argument switches from steps of 1024 to steps of 1000. The pair in braces gives
    // the decimal separator, then the grouping character.
    EXPECT_EQ(FormatSize(true, 999), "999 B");
    EXPECT_EQ(FormatSize(true, 1500), "1.50 kB");
    EXPECT_EQ(FormatSize(true, 2500000000LL), "2.50 GB");
    EXPECT_EQ(FormatSize(false, 1536, {',', '.'}), "1,50 KiB");
}

TEST(ParseSize, ReadsSizesWithUnits) {
    // "K" alone counts 1000 and "KiB" 1024, in any letter case. TiB and TB are read although
    // FormatSize stops at GiB. An empty text is 0, not a failure. Halves round to the even
    // neighbour: 0.5 gives 0 and 1.5 gives 2.
    const struct {
        const char *text;
        int64_t size;
    } cases[] = {
        {"123 B", 123},
        {"  42  ", 42},
        {"", 0},
        {"1.50 KiB", 1536},
        {"1.20 MiB", 1258291}, // 1.2 * 1048576 = 1258291.2
        {"2 TiB", 2LL * 1024 * 1024 * 1024 * 1024},
        {"2 TB", 2000000000000LL},
        {"1.5K", 1500},
        {"3 gib", 3LL * 1024 * 1024 * 1024},
        {"0.5", 0}, // half to even
        {"1.5", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto v = ParseSize(c.text);
        // ASSERT ends the test here, since the next line may not read an empty optional.
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.size);
    }
}

TEST(ParseSize, RejectsTextsThatAreNoSize) {
    // "B" and "KiB" have a unit but no number, "1e999" is too large for a double, and "nan" is no
    // size even with a unit.
    for (const char *t : {"abc", "12 X", "B", "KiB", "1.2.3 K", "-", "1e999", "nan K"}) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(ParseSize(t).has_value());
    }
    // With a comma locale a point is not a decimal separator.
    EXPECT_EQ(ParseSize("12,5 KB", {',', '.'}), 12500);
    EXPECT_FALSE(ParseSize("12.5 KB", {',', '.'}).has_value());
}

TEST(ParseSize, ReadsBackEveryFormattedSize) {
    for (int64_t size : {int64_t(0), int64_t(1), int64_t(1023), int64_t(1024), int64_t(99999),
                         int64_t(5) << 20, int64_t(7) << 30}) {
        SCOPED_TRACE(size);
        // The texts are compared, not the numbers: 99999 becomes "97.7 KiB", which reads back as
        // 100045 and formats as "97.7 KiB" again.
        std::string text = FormatSize(false, size);
        auto back = ParseSize(text);
        ASSERT_TRUE(back.has_value());
        // The display rounds; reading it back must land within that rounding.
        EXPECT_EQ(FormatSize(false, *back), text);
    }
}

// Only a count of exactly 1 is singular. Grouping starts at five digits, so 9999 stays plain.
TEST(CountText, SingularPluralAndGrouping) {
    EXPECT_EQ(CountText("file", "files", 1), "1 file");
    EXPECT_EQ(CountText("file", "files", 0), "0 files");
    EXPECT_EQ(CountText("file", "files", 9999), "9999 files");
    EXPECT_EQ(CountText("file", "files", 10000), "10,000 files");
    EXPECT_EQ(CountText("file", "files", 1234567, true, {',', '.'}), "1.234.567 files");
    EXPECT_EQ(CountText("file", "files", 1234567, false), "1234567 files");
}

TEST(PosIgnoreCase, FindsFirstOccurrenceFromOne) {
    // Positions count from 1, which leaves 0 free to mean not found; an empty search text also
    // gives 0.
    EXPECT_EQ(PosIgnoreCase("viewbox", "<svg VIEWBOX=\"\""), 6u);
    EXPECT_EQ(PosIgnoreCase("width", "no such"), 0u);
    EXPECT_EQ(PosIgnoreCase("", "text"), 0u);
}

TEST(DecodeBytes, ReplacesBrokenUtf8) {
    EXPECT_EQ(DecodeBytes("abc\xC3\xA4"), "abc\xC3\xA4");
    // The literal is split because 'b' is a hex digit and would otherwise join the escape before
    // it.
    EXPECT_EQ(DecodeBytes("a\xFF"
                          "b"),
              "a\xEF\xBF\xBD"
              "b");
    // Each byte that cannot be decoded gets a replacement character of its own: two here, three
    // for the surrogate.
    EXPECT_EQ(DecodeBytes("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");                 // cut sequence
    EXPECT_EQ(DecodeBytes("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // surrogate
    EXPECT_EQ(DecodeBytes("\xE4", 28591), "\xC3\xA4");
}

TEST(SafeFormat, FormatsOrReportsTheFormat) {
    EXPECT_EQ(SafeFormat("%u png images were created", {7}), "7 png images were created");
    EXPECT_EQ(SafeFormat("Delete \"%s\"", {"/tmp/x"}), "Delete \"/tmp/x\"");
    EXPECT_EQ(SafeFormat("%u directories with %u files deleted!", {2, 5}),
              "2 directories with 5 files deleted!");
    EXPECT_EQ(SafeFormat("100%%", {}), "100%");
    // Too few arguments, an argument of the wrong kind, an unknown conversion or a lone '%' at the
    // end give the whole format back behind "Format error: ".
    EXPECT_EQ(SafeFormat("%u of %u", {1}), "Format error: %u of %u");
    EXPECT_EQ(SafeFormat("%s", {3}), "Format error: %s");
    EXPECT_EQ(SafeFormat("%x", {3}), "Format error: %x");
    EXPECT_EQ(SafeFormat("end %", {}), "Format error: end %");
}

TEST(VersionText, KeepsTheFirstPartsOrFallsBack) {
    // The number is an upper limit on parts: "1.2" has only two and stays as it is. An empty
    // version takes the fallback text.
    EXPECT_EQ(VersionText("1.2.3.4", 3, "2.1.0"), "Version 1.2.3");
    EXPECT_EQ(VersionText("1.2", 3, "2.1.0"), "Version 1.2");
    EXPECT_EQ(VersionText("", 3, "2.1.0"), "Version 2.1.0");
}
