/*
 * Runs the SVG-to-PNG conversion in throwaway directories and checks what it leaves behind: the
 * log lines, the returned count and the files on disk. The fixture writes small text files, lists
 * them in a TConversionInput and hands RunConversion a fake document whose size, failure or
 * emptiness that text dictates. Tests that need the SVG engine write real SVG text instead, and
 * some of them pass in a document from the shared factory. The job count and the size arithmetic
 * are tested directly, without files. A test completes the input first, then calls Run, which sets
 * the count and returns the log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <filesystem>
#include <fstream>
#include <random>
#include <sched.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "app/conversion_run.h"
#include "fake_svg.h"
#include "png_reader.h"
#include "svg/vexa_svg_budget.h"

using namespace rastrel;
using namespace rastrel::testing;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for each test, so nothing carries over between tests. Within one
// test the input and the fake document live on across calls of Run, and so do the fake's last size
// and its PaintCount.
class ConversionRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps test processes that run at the same time out of each other's
        // directories.
        root =
            fs::temp_directory_path() / ("rastrel-run-" + std::to_string(std::random_device{}()));
        imgDir = root / "img";
        fs::create_directories(imgDir);
        input.ImageDir = imgDir.string();
        // A relative PNG folder is taken from the image folder, so the results are expected in
        // img/png.
        input.PngDir = "png";
        input.ImgSize = 32;
    }
    void TearDown() override { fs::remove_all(root); }

    void AddFile(const std::string &name, const std::string &contents, bool selected = true) {
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // run opens the file. Unselected files are written too: a PNG missing for one of them is
        // then due to the selection and not to a missing input.
        std::ofstream(imgDir / name) << contents << "\n";
        input.Items.push_back({name, selected});
    }
    std::vector<std::string> Run() {
        TStringListLog log;
        // Tests that compare the whole log thereby also check that a run clears what the log held
        // before.
        log.Lines = {"stale line"};
        converted = RunConversion(input, svg, log);
        return log.Lines;
    }

    fs::path root, imgDir;
    TConversionInput input;
    TFakeSvg svg;
    // Starts at -1, so that an expected 0 can only come from a run that returned.
    int converted = -1;
};

} // namespace

TEST(ConversionJobs, DefaultIsTheCoresTheProcessMayRunOn) {
    // As under taskset: a thread allowed one core, then two, of those it had.
    cpu_set_t had;
    CPU_ZERO(&had);
    ASSERT_EQ(sched_getaffinity(0, sizeof had, &had), 0);
    EXPECT_EQ(DefaultJobs(), CPU_COUNT(&had));
    // Only cores from the mask the thread already had are used later, because the kernel rejects a
    // mask that contains no core the process may use.
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &had))
            cores.push_back(c);
    std::vector<int> seen;
    // sched_setaffinity with pid 0 changes the calling thread alone. Narrowing a separate thread
    // leaves the test's own thread, and the tests after it, with their full set of cores. The join
    // also makes it valid to read seen without a lock.
    std::thread([&] {
        for (size_t n = 1; n <= std::min<size_t>(2, cores.size()); ++n) {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < n; ++i)
                CPU_SET(cores[i], &some);
            if (sched_setaffinity(0, sizeof some, &some) == 0)
                seen.push_back(DefaultJobs());
        }
    }).join();
    ASSERT_FALSE(seen.empty());
    // Entry i was taken with i + 1 cores allowed: the first must be 1 and the second, on a machine
    // that has two cores, 2.
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], int(i + 1));
}

// The chosen side gets the given size and the other follows the document's shape, rounded to the
// nearest pixel but never below 1. For 3 x 2 with width 16 the height is 16 * 2 / 3 = 10.67, so
// 11; for 10000 x 1 it is 0.0016, which is raised to 1.
TEST(ConversionSize, WorkedSizes) {
    struct Case {
        double w, h;
        int size, side, ew, eh;
    } cases[] = {
        {300, 150, 32, fsWidth, 32, 16},
        {300, 150, 32, fsHeight, 64, 32},
        {300, 150, 32, fsLongest, 32, 16},
        {100, 300, 48, fsWidth, 48, 144},
        {100, 300, 48, fsHeight, 16, 48},
        {100, 300, 48, fsLongest, 16, 48},
        {24, 24, 32, fsWidth, 32, 32},
        {24, 24, 32, fsHeight, 32, 32},
        {24, 24, 32, fsLongest, 32, 32},
        {3, 2, 16, fsWidth, 16, 11},
        {3, 2, 16, fsHeight, 24, 16},
        {3, 2, 16, fsLongest, 16, 11},
        {32, 3, 16, fsWidth, 16, 2},
        {32, 3, 16, fsHeight, 171, 16},
        {32, 3, 16, fsLongest, 16, 2},
        {10000, 1, 16, fsWidth, 16, 1},
        {1000, 1, 256, fsLongest, 256, 1},
        {1, 1000, 256, fsWidth, 256, 256000},
        {1, 1000, 256, fsHeight, 1, 256},
        {300, 150, 32, 7, 32, 16}, // unknown choices count as "Width"
        // From the exact size: rounded first, 100 x 51 would give 131.
        {100.4, 50.6, 256, fsLongest, 256, 129},
        {50.6, 100.4, 256, fsLongest, 129, 256},
        {0.4, 10, 100, fsHeight, 4, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " side " << c.side);
        // Neither value is a possible result, so a side that the function leaves unset shows up.
        int w = -5, h = -5;
        ASSERT_TRUE(ComputeTargetSize(c.w, c.h, c.size, c.side, w, h));
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
    }
    int w, h;
    // One zero side is enough for a refusal, whichever side is the fixed one.
    EXPECT_FALSE(ComputeTargetSize(0, 10, 32, fsWidth, w, h));
    EXPECT_FALSE(ComputeTargetSize(10, 0, 32, fsHeight, w, h));
    EXPECT_FALSE(ComputeTargetSize(0, 0, 32, fsLongest, w, h));
    // Halves round away from zero: 1.5 gives 2, -1.5 gives -2 and 10 / 4 = 2.5 gives 3. A zero
    // divisor yields -1 instead of a division.
    EXPECT_EQ(MulDiv(3, 1, 2), 2);
    EXPECT_EQ(MulDiv(-3, 1, 2), -2);
    EXPECT_EQ(MulDiv(5, 2, 4), 3);
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

// One file succeeds, one fails while painting and one is not selected. The failure must neither
// end the run nor leave a file behind, and the unselected file appears in neither the log nor the
// counts.
TEST_F(ConversionRun, LogOfSuccessAndFailure) {
    AddFile("a.svg", "300 150");
    AddFile("b.svg", "throw Disk full");
    AddFile("skipped.svg", "10 10", false);
    const auto lines = Run();
    const std::vector<std::string> expected = {
        "Converting: a.svg -> png/a.png -> Done",
        "Converting: b.svg -> png/b.png -> *** Error ***",
        "  *** Disk full",
        " => 1 png image was created",
        "  *** 1 png image could not be created",
        " => Finished with errors",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(converted, 1);
    const auto png = DecodePng(ReadFileBytes((imgDir / "png" / "a.png").string()));
    ASSERT_TRUE(png.Ok);
    EXPECT_EQ(png.Width, 32u);
    EXPECT_EQ(png.Height, 16u);
    // The fake paints opaque red as 0xFFFF0000; the value expected from the decoded PNG has red in
    // the low byte instead.
    EXPECT_EQ(png.Pixel(5, 5), 0xFF0000FFu);
    EXPECT_FALSE(fs::exists(imgDir / "png" / "b.png"));
    EXPECT_FALSE(fs::exists(imgDir / "png" / "skipped.png"));
}

TEST_F(ConversionRun, OutOfMemoryHasOneMessageWhereverItHappens) {
    // The leading 'n' makes the fake's LoadFromFile throw std::bad_alloc, so the failure comes
    // from loading and not from painting.
    AddFile("load.svg", "nomem");
    const auto lines = Run();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "  *** Out of memory");
    // bad_array_new_length derives from bad_alloc and must get the same text; other exceptions
    // keep their own message.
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
    // Only the last extension is replaced, so b.b.svg becomes b.b.png.
    AddFile("b.b.svg", "throw two");
    // Added to the list without AddFile, so the name has no file behind it. With no success in the
    // run, the expected log has no line about created images.
    input.Items.push_back({"gone.svg", true}); // no such file: says so
    const std::vector<std::string> expected = {
        "Converting: a.svg -> png/a.png -> *** Error ***",
        "  *** one",
        "Converting: b.b.svg -> png/b.b.png -> *** Error ***",
        "  *** two",
        "Converting: gone.svg -> png/gone.png -> *** Error ***",
        "  *** No such file: " + (imgDir / "gone.svg").string(),
        "  *** 3 png images could not be created",
        " => Finished with errors",
    };
    EXPECT_EQ(Run(), expected);
}

// After "bad" the fake is empty but still reports the 100 x 50 of the file before it. A run that
// looked only at the size would write a PNG for broken.svg, so emptiness has to be checked as
// well.
TEST_F(ConversionRun, UnparsableFileFailsInsteadOfReusingTheLastSize) {
    AddFile("good.svg", "100 50");
    AddFile("broken.svg", "bad");
    const auto lines = Run();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "Converting: broken.svg -> png/broken.png -> *** Error ***");
    EXPECT_EQ(lines[2], "  *** Not a valid SVG document");
    EXPECT_EQ(converted, 1);
    EXPECT_FALSE(fs::exists(imgDir / "png" / "broken.png"));
}

// A zero side fails the file with a message of its own, while 0.4 x 0.4 converts because its sides
// still have a ratio. The six lines are two for flat.svg, one for tiny.svg and three of summary.
TEST_F(ConversionRun, ZeroSizedDocumentFails) {
    AddFile("flat.svg", "0 10");
    // Sized from its exact size, a document smaller than a unit has a shape.
    AddFile("tiny.svg", "0.4 0.4");
    const auto lines = Run();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "  *** The document has no width or height");
    EXPECT_EQ(converted, 1);
}

TEST_F(ConversionRun, OtherSideRoundingToZeroKeepsTheShape) {
    input.ImgSize = 16;
    // At width 16 the height would be 16 / 10000 = 0.0016 pixels, which rounds to 0; the PNG must
    // still have one row.
    AddFile("wide.svg", "10000 1");
    Run();
    EXPECT_EQ(converted, 1);
    const auto png = DecodePng(ReadFileBytes((imgDir / "png" / "wide.png").string()));
    ASSERT_TRUE(png.Ok);
    EXPECT_EQ(png.Width, 16u);
    EXPECT_EQ(png.Height, 1u);
    EXPECT_EQ(png.Pixel(0, 0), 0xFF0000FFu);
}

TEST_F(ConversionRun, TooLargeTargetFailsThatFile) {
    // With the width fixed at 1024, a 1 x 100 document asks for 1024 x 102400 pixels. The refusal
    // counts against this file and the run still ends with its summary.
    input.ImgSize = 1024;
    AddFile("tall.svg", "1 100");
    const auto lines = Run();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "  *** The bitmap is too large.");
}

// Runs the same item three times, changing only the PNG folder, to check both where the file lands
// and how the log shows its path.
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
    // A regular file stands where a parent folder is needed, so the folder cannot be created
    // whatever rights the user has.
    std::ofstream(imgDir / "blocker") << "a file, not a directory";
    input.PngDir = "blocker/png";
    const auto lines = Run();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Converting: a.svg -> blocker/png/a.png -> *** Error ***");
    // The text after the prefix comes from the system, so only the six characters of the prefix
    // and the presence of something behind them are checked.
    EXPECT_EQ(lines[1].rfind("  *** ", 0), 0u);
    EXPECT_GT(lines[1].size(), 6u);
}

// With both folders empty there is nowhere to write, so the run throws instead of logging one
// failure per file. It must do so before it clears the log, which is why the earlier line
// survives.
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
    // The first answer fixes the width (32 x 16) and later ones the height, which gives b.svg a
    // width of 32 * 300 / 150 = 64. An answer remembered from the first file would make it 32
    // again.
    input.FixedSide = [&] { return calls++ == 0 ? int(fsWidth) : int(fsHeight); };
    Run();
    EXPECT_EQ(DecodePng(ReadFileBytes((imgDir / "png/a.png").string())).Width, 32u);
    EXPECT_EQ(DecodePng(ReadFileBytes((imgDir / "png/b.png").string())).Width, 64u);
}

TEST_F(ConversionRun, StopEndsTheRunAfterTheFileInProgress) {
    for (const char *name : {"a.svg", "b.svg", "c.svg", "d.svg"})
        AddFile(name, "20 20");
    int asks = 0;
    // The run asks before it starts a file: the first two answers let a.svg and b.svg through, and
    // the third stops it ahead of c.svg.
    input.StopRequested = [&] { return ++asks > 2; };
    const std::vector<std::string> expected = {
        "Converting: a.svg -> png/a.png -> Done",
        "Converting: b.svg -> png/b.png -> Done",
        "  *** Conversion stopped after 2 of 4 files",
        " => 2 png images were created",
        " => Stopped",
    };
    EXPECT_EQ(Run(), expected);
    EXPECT_FALSE(fs::exists(imgDir / "png" / "c.png"));
}

// With several workers the files already taken are finished and reported:
// every PNG written has its log line, and nothing is started after the stop.
TEST_F(ConversionRun, StopInAParallelRun) {
    // Real SVG text, since the fixture's fake could not load it: std::stof throws on "<svg".
    const std::string doc =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><rect width='5' "
        "height='5'/></svg>";
    for (int i = 0; i < 24; ++i)
        AddFile("f" + std::to_string(i) + ".svg", doc);
    input.Jobs = 2;
    int asks = 0;
    // Three answers allow work, so at least three files are finished. The counter has no lock, so
    // the test relies on the run not asking from two threads at once.
    input.StopRequested = [&] { return ++asks > 3; };
    const auto lines = Run();
    EXPECT_GE(converted, 3);
    EXPECT_LT(converted, 24);
    int pngs = 0;
    for (const auto &e : fs::directory_iterator(imgDir / "png"))
        pngs += e.path().extension() == ".png";
    // The stop line must directly follow one "Done" line per PNG written: with 3 files converted,
    // it is lines[3].
    EXPECT_EQ(pngs, converted);
    EXPECT_EQ(lines[size_t(converted)],
              "  *** Conversion stopped after " + std::to_string(converted) + " of 24 files");
}

// Workers take the largest files of what lies ahead first; a stop still
// reports every file taken, in list order, and the files between them that no
// worker took as stopped: each PNG written has its "Done" line.
TEST_F(ConversionRun, StopWhileLargerFilesAheadWereTakenFirst) {
    // The padding grows by 200 bytes per file, so the largest files stand at the end of the list.
    // Numbering from 100 gives all names the same length and makes alphabetical order equal to
    // list order.
    for (int i = 0; i < 60; ++i)
        AddFile("f" + std::to_string(100 + i) + ".svg",
                "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><!--" +
                    std::string(size_t(i) * 200, 'x') + "--><rect width='5' height='5'/></svg>");
    input.Jobs = 2;
    int asks = 0;
    input.StopRequested = [&] { return ++asks > 4; };
    const auto lines = Run();
    std::set<std::string> done, written;
    for (const std::string &line : lines)
        if (line.size() > 8 && line.compare(line.size() - 8, 8, " -> Done") == 0)
            done.insert(line.substr(line.find("png/") + 4, 8));
    for (const auto &e : fs::directory_iterator(imgDir / "png"))
        written.insert(e.path().filename().string());
    EXPECT_EQ(done, written);
    EXPECT_EQ(int(written.size()), converted);
    EXPECT_LT(converted, 60);
    // The log keeps the list's order.
    std::vector<std::string> order;
    for (const std::string &line : lines)
        if (line.rfind("Converting: ", 0) == 0)
            order.push_back(line.substr(12, 8));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// Text that no installed font can draw still converts, and the file's line
// says which characters had no font; the next file does not inherit them.
TEST_F(ConversionRun, CharactersWithoutAFontAreNamedOnTheFilesLine) {
    // U+E01EF is a variation selector, which draws nothing by itself, so the expected note names
    // only U+10FFFD, followed by its UTF-8 bytes.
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
        // The fake reports no missing characters, so this needs a document of the real engine. The
        // second pass must log the same lines although the PNG files of the first are already
        // there.
        vexa::ISVGPtr real = vexa::SharedSvgFactory()->NewSvg();
        EXPECT_EQ(RunConversion(input, *real, log), 2);
        EXPECT_EQ(log.Lines, expected);
    }
}

TEST_F(ConversionRun, WorkersShareOneMemoryBudget) {
    // Three nested groups with opacity over the whole 200 px picture, each
    // with a square of its own beside the next group: three layers of
    // 200 x 200 pixels, 480,000 bytes, held at once.
    const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                            "<g opacity='0.9'><rect width='10' height='10'/><g opacity='0.9'>"
                            "<rect width='10' height='10'/><g opacity='0.9'>"
                            "<rect width='10' height='10'/></g></g></g></svg>";
    for (const char *name : {"a.svg", "b.svg", "c.svg", "d.svg"})
        AddFile(name, doc);
    input.ImgSize = 200;
    // The budget is process-wide and outlives the test, so the guard below resets it on each way
    // out, including the early return of a failed ASSERT.
    vexa::SetMemoryBudget(1000000);
    struct TRestore {
        ~TRestore() { vexa::SetMemoryBudget(0); }
    } restore;
    // One worker may hold all of the budget, two half of it each; three
    // workers a third each, which these documents do not fit into.
    for (const auto &[jobs, written] : {std::pair{1, 4}, {2, 4}, {3, 0}}) {
        SCOPED_TRACE(jobs);
        input.Jobs = jobs;
        TStringListLog log;
        vexa::ISVGPtr real = vexa::SharedSvgFactory()->NewSvg();
        EXPECT_EQ(RunConversion(input, *real, log), written);
        if (written == 0) {
            ASSERT_FALSE(log.Lines.empty());
            EXPECT_NE(log.Lines[1].find("too complex: more than 333333 bytes of layers, filter "
                                        "images and glyph outlines held at once"),
                      std::string::npos)
                << log.Lines[1];
        }
    }
}

namespace {

// Reads the bytes unchanged, white space and line ends included, so that an input can be compared
// exactly with what was written to it.
std::string ReadText(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// An input is never replaced by a PNG file, whatever name reaches it: the
// PNG name is the input's own, a hard link or a symbolic link to it.
TEST_F(ConversionRun, NeverWritesOverAnInput) {
    struct Case {
        const char *name;
        std::string pngDir;
        std::function<void(const fs::path &img)> prepare;
        const char *input, *target;
    } cases[] = {
        {"own name", "", [](const fs::path &) {}, "pic.png", "pic.png"},
        {"hard link", "png",
         [](const fs::path &img) {
             fs::create_directories(img / "png");
             fs::create_hard_link(img / "pic.svg", img / "png" / "pic.png");
         },
         "pic.svg", "png/pic.png"},
        {"symbolic link", "png",
         [](const fs::path &img) {
             fs::create_directories(img / "png");
             fs::create_symlink(img / "pic.svg", img / "png" / "pic.png");
         },
         "pic.svg", "png/pic.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Leftovers of the case before must go, since creating a link throws when its name already
        // exists.
        fs::remove_all(imgDir);
        fs::create_directories(imgDir);
        input.Items.clear();
        input.PngDir = c.pngDir;
        AddFile(c.input, "20 20");
        // Has to follow AddFile, because a hard link can only be made to a file that exists. With
        // either link the names differ while the file is the same, so comparing paths as text
        // would not notice it.
        c.prepare(imgDir);
        const auto lines = Run();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], "  *** Not written: " + (imgDir / c.target).string() +
                                " is an input of this run");
        EXPECT_EQ(converted, 0);
        EXPECT_EQ(ReadText(imgDir / c.input), "20 20\n");
        // The refusal must come before any painting; the count runs on through all three cases.
        EXPECT_EQ(svg.PaintCount, 0);
    }
}

// a.svg and a.svgz map to one PNG: the later fails naming the earlier, and
// the PNG is the earlier one's.
TEST_F(ConversionRun, TwoInputsWithOnePngFile) {
    AddFile("a.svg", "20 10");
    AddFile("a.svgz", "10 20");
    AddFile("b.svg", "20 20");
    const std::vector<std::string> expected = {
        "Converting: a.svg -> png/a.png -> Done",
        "Converting: a.svgz -> png/a.png -> *** Error ***",
        "  *** Not written: the same PNG file is the target of a.svg",
        "Converting: b.svg -> png/b.png -> Done",
    };
    const auto lines = Run();
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), expected);
    EXPECT_EQ(converted, 2);
    // The 20 x 10 document gives 32 x 16; had the 10 x 20 one replaced it, the height would be 64.
    EXPECT_EQ(DecodePng(ReadFileBytes((imgDir / "png" / "a.png").string())).Height, 16u);
}

// Runs of two folders that share their PNG folder and their targets: the log
// shows each file's folder, and the second a.svg does not replace the first.
TEST_F(ConversionRun, RunsOfTwoFoldersIntoOnePngFolder) {
    // Each run knows only its own items, so the clash is found through this object, which both
    // runs hold.
    const auto targets = std::make_shared<TRunTargets>();
    std::vector<std::string> lines;
    for (const char *folder : {"d1", "d2"}) {
        fs::create_directories(root / folder);
        std::ofstream(root / folder / "a.svg") << (folder[1] == '1' ? "20 10" : "10 20") << "\n";
        TConversionInput in;
        in.ImageDir = (root / folder).string();
        in.ShownDir = folder;
        in.PngDir = (root / "out").string();
        in.ImgSize = 32;
        in.Items = {{"a.svg", true}};
        in.Targets = targets;
        TStringListLog log;
        RunConversion(in, svg, log);
        // Two lines are kept per run: for d1 the "Done" line and a summary line, for d2 the
        // failure and its reason. The checks below therefore read entries 0, 2 and 3.
        lines.insert(lines.end(), log.Lines.begin(), log.Lines.begin() + 2);
    }
    const std::string out = (root / "out").string();
    EXPECT_EQ(lines[0], "Converting: d1/a.svg -> " + out + "/a.png -> Done");
    EXPECT_EQ(lines[2], "Converting: d2/a.svg -> " + out + "/a.png -> *** Error ***");
    EXPECT_EQ(lines[3], "  *** Not written: the same PNG file is the target of d1/a.svg");
    EXPECT_EQ(DecodePng(ReadFileBytes(out + "/a.png")).Height, 16u);
}

// The PNG folder appears only when a PNG file is written into it.
TEST_F(ConversionRun, PngFolderIsCreatedOnlyForAFileWritten) {
    // Three ways to get no PNG: a document that does not parse, a missing input and an unselected
    // file. Creating the folder at the start of the run would break this test.
    AddFile("bad.svg", "bad");
    input.Items.push_back({"gone.svg", true});
    AddFile("unselected.svg", "20 20", false);
    Run();
    EXPECT_EQ(converted, 0);
    EXPECT_FALSE(fs::exists(imgDir / "png"));
    input.Items.clear();
    Run(); // nothing selected
    EXPECT_FALSE(fs::exists(imgDir / "png"));
}

// A PNG folder that cannot be created fails with the reason of the folder,
// not with the "No such file or directory" of the file inside it.
TEST_F(ConversionRun, UncreatablePngFolderSaysWhy) {
    AddFile("a.svg", "20 20");
    std::string parent = (root / "locked").string();
    std::string reason = "Permission denied";
    if (geteuid() == 0) {
        // Permissions do not stop the superuser; the kernel's own folders do.
        parent = "/sys/rastrel-test";
        reason.clear();
    } else {
        fs::create_directories(parent);
        // Without the write permission no folder can be made inside this one, which gives a known
        // reason to look for in the log.
        fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec);
    }
    input.PngDir = parent + "/png";
    const auto lines = Run();
    std::error_code ec;
    // Done ahead of the first ASSERT, which may leave the test, so that TearDown can clear the
    // folder. For the superuser the folder was never made, and ec takes up that error.
    fs::permissions(root / "locked", fs::perms::owner_all, fs::perm_options::add, ec);
    ASSERT_GE(lines.size(), 2u);
    // Position 0 means that the line starts with this text; what follows the parent's path is left
    // open.
    EXPECT_EQ(lines[1].rfind("  *** Cannot create directory \"" + parent, 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].find("No such file or directory"), std::string::npos) << lines[1];
    if (!reason.empty()) {
        EXPECT_NE(lines[1].find(reason), std::string::npos) << lines[1];
    }
}
