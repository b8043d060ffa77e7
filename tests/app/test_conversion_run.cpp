#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/conversion_run.h"
#include "fake_svg.h"
#include "png_reader.h"

using namespace rastrel;
using namespace rastrel::testing;
namespace fs = std::filesystem;

namespace {

class ConversionRun : public ::testing::Test {
protected:
    void SetUp() override {
        root =
            fs::temp_directory_path() / ("rastrel-run-" + std::to_string(std::random_device{}()));
        imgDir = root / "img";
        fs::create_directories(imgDir);
        input.ImageDir = imgDir.string();
        input.PngDir = "png";
        input.ImgSize = 32;
    }
    void TearDown() override { fs::remove_all(root); }

    void AddFile(const std::string &name, const std::string &contents, bool selected = true) {
        std::ofstream(imgDir / name) << contents << "\n";
        input.Items.push_back({name, selected});
    }
    std::vector<std::string> Run() {
        TStringListLog log;
        log.Lines = {"stale line"};
        converted = RunConversion(input, svg, log);
        return log.Lines;
    }

    fs::path root, imgDir;
    TConversionInput input;
    TFakeSvg svg;
    int converted = -1;
};

} // namespace

TEST(ConversionSize, WorkedSizes) {
    struct Case {
        int w, h, size, side, ew, eh;
    } cases[] = {
        {300, 150, 32, fsWidth, 32, 16},   {300, 150, 32, fsHeight, 64, 32},
        {300, 150, 32, fsLongest, 32, 16}, {100, 300, 48, fsWidth, 48, 144},
        {100, 300, 48, fsHeight, 16, 48},  {100, 300, 48, fsLongest, 16, 48},
        {24, 24, 32, fsWidth, 32, 32},     {24, 24, 32, fsHeight, 32, 32},
        {24, 24, 32, fsLongest, 32, 32},   {3, 2, 16, fsWidth, 16, 11},
        {3, 2, 16, fsHeight, 24, 16},      {3, 2, 16, fsLongest, 16, 11},
        {32, 3, 16, fsWidth, 16, 2},       {32, 3, 16, fsHeight, 171, 16},
        {32, 3, 16, fsLongest, 16, 2},     {10000, 1, 16, fsWidth, 16, 0},
        {300, 150, 32, 7, 32, 16}, // unknown choices count as "Width"
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " side " << c.side);
        int w = -5, h = -5;
        ASSERT_TRUE(ComputeTargetSize(c.w, c.h, c.size, c.side, w, h));
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
    }
    int w, h;
    EXPECT_FALSE(ComputeTargetSize(0, 10, 32, fsWidth, w, h));
    EXPECT_FALSE(ComputeTargetSize(10, 0, 32, fsHeight, w, h));
    EXPECT_FALSE(ComputeTargetSize(0, 0, 32, fsLongest, w, h));
    EXPECT_EQ(MulDiv(3, 1, 2), 2);
    EXPECT_EQ(MulDiv(-3, 1, 2), -2);
    EXPECT_EQ(MulDiv(5, 2, 4), 3);
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST_F(ConversionRun, LogOfSuccessAndFailure) {
    AddFile("a.svg", "300 150");
    AddFile("b.svg", "throw Disk full");
    AddFile("skipped.svg", "10 10", false);
    const auto lines = Run();
    const std::vector<std::string> expected = {
        "Converting: a.svg -> png/a.png -> Done",
        "Converting: b.svg -> png/b.png -> *** Error ***",
        "  *** Disk full",
        " => 1 png images were created",
        " => Done",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(converted, 1);
    const auto png = DecodePng(ReadFileBytes((imgDir / "png" / "a.png").string()));
    ASSERT_TRUE(png.Ok);
    EXPECT_EQ(png.Width, 32u);
    EXPECT_EQ(png.Height, 16u);
    EXPECT_EQ(png.Pixel(5, 5), 0xFF0000FFu);
    EXPECT_FALSE(fs::exists(imgDir / "png" / "b.png"));
    EXPECT_FALSE(fs::exists(imgDir / "png" / "skipped.png"));
}

TEST_F(ConversionRun, OutOfMemoryHasOneMessageWhereverItHappens) {
    AddFile("load.svg", "nomem");
    const auto lines = Run();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "  *** Out of memory");
    EXPECT_EQ(ErrorText(std::bad_array_new_length()), "Out of memory");
    EXPECT_EQ(ErrorText(std::runtime_error("Disk full")), "Disk full");
}

TEST_F(ConversionRun, NothingSelected) {
    AddFile("a.svg", "10 10", false);
    EXPECT_EQ(Run(), (std::vector<std::string>{"  *** No images selected", " => Done"}));
    EXPECT_EQ(converted, 0);
}

TEST_F(ConversionRun, AllFailedAndMissingFiles) {
    AddFile("a.svg", "throw one");
    AddFile("b.b.svg", "throw two");
    input.Items.push_back({"gone.svg", true}); // no such file: says so
    const std::vector<std::string> expected = {
        "Converting: a.svg -> png/a.png -> *** Error ***",
        "  *** one",
        "Converting: b.b.svg -> png/b.b.png -> *** Error ***",
        "  *** two",
        "Converting: gone.svg -> png/gone.png -> *** Error ***",
        "  *** No such file: " + (imgDir / "gone.svg").string(),
        "  *** No images selected",
        " => Done",
    };
    EXPECT_EQ(Run(), expected);
}

TEST_F(ConversionRun, UnparsableFileFailsInsteadOfReusingTheLastSize) {
    AddFile("good.svg", "100 50");
    AddFile("broken.svg", "bad");
    const auto lines = Run();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "Converting: broken.svg -> png/broken.png -> *** Error ***");
    EXPECT_EQ(lines[2], "  *** Not a valid SVG document");
    EXPECT_EQ(converted, 1);
    EXPECT_FALSE(fs::exists(imgDir / "png" / "broken.png"));
}

TEST_F(ConversionRun, ZeroSizedDocumentFails) {
    AddFile("flat.svg", "0 10");
    AddFile("tiny.svg", "0.4 0.4"); // rounds to 0 x 0
    const auto lines = Run();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "  *** The document has no width or height");
    EXPECT_EQ(lines[3], "  *** The document has no width or height");
    EXPECT_EQ(converted, 0);
}

TEST_F(ConversionRun, OtherSideRoundingToZeroGivesOneTransparentPixel) {
    input.ImgSize = 16;
    AddFile("wide.svg", "10000 1");
    Run();
    EXPECT_EQ(converted, 1);
    const auto png = DecodePng(ReadFileBytes((imgDir / "png" / "wide.png").string()));
    ASSERT_TRUE(png.Ok);
    EXPECT_EQ(png.Width, 1u);
    EXPECT_EQ(png.Height, 1u);
    EXPECT_EQ(png.Pixel(0, 0), 0u);
}

TEST_F(ConversionRun, TooLargeTargetFailsThatFile) {
    input.ImgSize = 1024;
    AddFile("tall.svg", "1 100");
    const auto lines = Run();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "  *** The bitmap is too large.");
}

TEST_F(ConversionRun, PngDirectoryForms) {
    AddFile("a.svg", "20 20");
    // Empty: beside the SVG files, and the log shows the name alone.
    input.PngDir = "";
    EXPECT_EQ(Run()[0], "Converting: a.svg -> a.png -> Done");
    EXPECT_TRUE(fs::exists(imgDir / "a.png"));
    // Absolute, created with its parents and used as typed.
    const std::string abs = (root / "x" / "y").string();
    input.PngDir = abs;
    EXPECT_EQ(Run()[0], "Converting: a.svg -> " + abs + "/a.png -> Done");
    EXPECT_TRUE(fs::exists(root / "x" / "y" / "a.png"));
    // Relative with several levels.
    input.PngDir = "out/deep";
    Run();
    EXPECT_TRUE(fs::exists(imgDir / "out" / "deep" / "a.png"));
}

TEST_F(ConversionRun, UncreatableDirectoryFailsEachFile) {
    AddFile("a.svg", "20 20");
    std::ofstream(imgDir / "blocker") << "a file, not a directory";
    input.PngDir = "blocker/png";
    const auto lines = Run();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Converting: a.svg -> blocker/png/a.png -> *** Error ***");
    EXPECT_EQ(lines[1].rfind("  *** ", 0), 0u);
    EXPECT_GT(lines[1].size(), 6u);
}

TEST_F(ConversionRun, EmptyDirectoriesStopBeforeTheLog) {
    input.ImageDir = "";
    input.PngDir = "";
    AddFile("a.svg", "20 20");
    TStringListLog log;
    log.Lines = {"kept"};
    try {
        RunConversion(input, svg, log);
        FAIL() << "expected an error";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Unable to create directory");
    }
    EXPECT_EQ(log.Lines, std::vector<std::string>{"kept"});
}

TEST_F(ConversionRun, FixedSideIsReadForEachFile) {
    AddFile("a.svg", "300 150");
    AddFile("b.svg", "300 150");
    int calls = 0;
    input.FixedSide = [&] { return calls++ == 0 ? int(fsWidth) : int(fsHeight); };
    Run();
    EXPECT_EQ(DecodePng(ReadFileBytes((imgDir / "png/a.png").string())).Width, 32u);
    EXPECT_EQ(DecodePng(ReadFileBytes((imgDir / "png/b.png").string())).Width, 64u);
}

TEST_F(ConversionRun, StopEndsTheRunAfterTheFileInProgress) {
    for (const char *name : {"a.svg", "b.svg", "c.svg", "d.svg"})
        AddFile(name, "20 20");
    int asks = 0;
    input.StopRequested = [&] { return ++asks > 2; };
    const std::vector<std::string> expected = {
        "Converting: a.svg -> png/a.png -> Done",
        "Converting: b.svg -> png/b.png -> Done",
        "  *** Conversion stopped after 2 of 4 files",
        " => 2 png images were created",
        " => Done",
    };
    EXPECT_EQ(Run(), expected);
    EXPECT_FALSE(fs::exists(imgDir / "png" / "c.png"));
}

// With several workers the files already taken are finished and reported:
// every PNG written has its log line, and nothing is started after the stop.
TEST_F(ConversionRun, StopInAParallelRun) {
    const std::string doc =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><rect width='5' "
        "height='5'/></svg>";
    for (int i = 0; i < 24; ++i)
        AddFile("f" + std::to_string(i) + ".svg", doc);
    input.Jobs = 2;
    int asks = 0;
    input.StopRequested = [&] { return ++asks > 3; };
    const auto lines = Run();
    EXPECT_GE(converted, 3);
    EXPECT_LT(converted, 24);
    int pngs = 0;
    for (const auto &e : fs::directory_iterator(imgDir / "png"))
        pngs += e.path().extension() == ".png";
    EXPECT_EQ(pngs, converted);
    EXPECT_EQ(lines[size_t(converted)],
              "  *** Conversion stopped after " + std::to_string(converted) + " of 24 files");
}

// Text that no installed font can draw still converts, and the file's line
// says which characters had no font; the next file does not inherit them.
TEST_F(ConversionRun, CharactersWithoutAFontAreNamedOnTheFilesLine) {
    AddFile("a.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 20'>"
                     "<text y='15'>x&#x10FFFD;y&#xE01EF;</text></svg>");
    AddFile("b.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 20'>"
                     "<text y='15'>xy</text></svg>");
    const std::vector<std::string> expected = {
        "Converting: a.svg -> png/a.png -> Done (no installed font has U+10FFFD \xF4\x8F\xBF\xBD)",
        "Converting: b.svg -> png/b.png -> Done",
        " => 2 png images were created",
        " => Done",
    };
    for (const int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        input.Jobs = jobs;
        TStringListLog log;
        vexa::ISVGPtr real = vexa::SharedSvgFactory()->NewSvg();
        EXPECT_EQ(RunConversion(input, *real, log), 2);
        EXPECT_EQ(log.Lines, expected);
    }
}
