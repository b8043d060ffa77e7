// The pieces of rastrel-cli's reports: JSON strings and objects, and the
// progress line.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli_report.h"

namespace rastrel::cli {
namespace {

TEST(JsonString, EscapesWhatJsonMustAndReplacesBytesThatAreNotUtf8) {
    // The explicit length 13 keeps the embedded null, which would otherwise end the string after
    // "nul". That literal is split because \x07 would go on to swallow the hex digits "de" of
    // "del".
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain/a.svg", "\"plain/a.svg\""},
        {"say \"hi\" \\ back", "\"say \\\"hi\\\" \\\\ back\""},
        {"tab\tline\ncr\rbs\bff\f", "\"tab\\tline\\ncr\\rbs\\bff\\f\""},
        {std::string("nul\0bell\x07"
                     "del\x7f",
                     13),
         "\"nul\\u0000bell\\u0007del\\u007f\""},
        {"caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80\""},
        // A Latin-1 byte, a lone continuation byte, a sequence cut short.
        {"b\xff.svg", "\"b\\ufffd.svg\""},
        {"\x80x", "\"\\ufffdx\""},
        {"cut\xe2\x98", "\"cut\\ufffd\\ufffd\""},
        // Overlong forms, a surrogate and a code point past U+10FFFF.
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto &c : cases) {
        // All rows share one expectation line, so the trace tells which row failed.
        SCOPED_TRACE(c.out);
        EXPECT_EQ(JsonString(c.in), c.out);
    }
}

TEST(FileJson, NamesEachOutputAndTheWorstStatus) {
    TFileReport report;
    report.Input = "/art/a.svg";
    report.Milliseconds = 12.34;
    // An output that succeeded still carries its warning as the message, and the file repeats it.
    // The time is cut to one decimal: 12.34 prints as 12.3.
    report.Outputs.push_back(
        {"/out/a-16.png", 16, 8, true, false, "", "no installed font has U+2603", {}});
    EXPECT_EQ(
        FileJson(report),
        "{\"type\":\"file\",\"input\":\"/art/a.svg\",\"outputs\":[{\"file\":\"/out/a-16.png\","
        "\"width\":16,\"height\":8,\"status\":\"ok\",\"message\":\"no installed font has "
        "U+2603\"}],\"status\":\"ok\",\"message\":\"no installed font has U+2603\","
        "\"milliseconds\":12.3}");
    // With one good and one failed output, the file's status turns to error and "Disk full"
    // displaces the earlier warning.
    report.Outputs.push_back({"/out/a-32.png", 0, 0, false, false, "Disk full", "", {}});
    const std::string json = FileJson(report);
    EXPECT_NE(json.find("{\"file\":\"/out/a-32.png\",\"width\":0,\"height\":0,\"status\":\"error\","
                        "\"message\":\"Disk full\"}"),
              std::string::npos)
        << json;
    // Starting the match at "]," pins it to the file's own fields, since the failed output holds
    // the same status and message.
    EXPECT_NE(json.find("],\"status\":\"error\",\"message\":\"Disk full\","), std::string::npos)
        << json;

    // Failed comes before written here, the reverse of the JSON order. One failure is enough for
    // an error status.
    const TRunTotals totals{3, 1, 4, 0, 20};
    EXPECT_EQ(SummaryJson(totals), "{\"type\":\"summary\",\"files\":3,\"written\":4,\"failed\":1,"
                                   "\"stopped\":0,\"status\":\"error\",\"milliseconds\":20.0}");
}

// Time left is elapsed * (total - done) / done: 5 s for 1 of 1000 leaves 4995 s, or 1:23:15. With
// none done there is no rate, hence --:--. The bar takes the columns the text leaves, and its fill
// rounds down: 1/4 of 7 cells is 1.75, drawn as one #.
TEST(FormatProgress, BarCountsAndTimeLeftWithinTheWidth) {
    const struct {
        int done, total, failed;
        double elapsed;
        int width;
        std::string out;
    } cases[] = {
        {0, 10, 0, 0.5, 40, "[-----] 0/10 files, 0 failed, --:-- left"},
        {5, 10, 1, 10, 44, "[#####-----] 5/10 files, 1 failed, 0:10 left"},
        {1, 4, 0, 30, 40, "[#------] 1/4 files, 0 failed, 1:30 left"},
        {10, 10, 2, 99, 40, "[#####] 10/10 files, 2 failed, 0:00 left"},
        {1, 1000, 0, 5, 50, "[-----------] 1/1000 files, 0 failed, 1:23:15 left"},
        // Too narrow for a bar: the text alone, cut to the width.
        {3, 9, 0, 3, 20, "3/9 files, 0 failed,"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        const std::string line = FormatProgress(c.done, c.total, c.failed, c.elapsed, c.width);
        EXPECT_LE(int(line.size()), c.width);
        EXPECT_EQ(line, c.out);
    }
}

} // namespace
} // namespace rastrel::cli
