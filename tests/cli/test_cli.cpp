/*
 * Runs the built command-line program as a separate process and checks what a user would see: exit
 * status, text on the two output streams, and the pixels or bytes of the PNG files. A test usually
 * writes SVG documents into a temporary folder of its own, runs the program there through the
 * shell with RunSplit, and reads the results back with ReadAll or Png. RunCli instead stays in the
 * test's working directory and joins both streams, so its callers pass absolute paths. Signals,
 * terminals and watching need control of the child process, so those tests fork it themselves.
 * Exit status 0 stands for success, 1 for a failed conversion or report, and 2 for a command line
 * that is refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <csignal>
#include <pty.h>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include "../app/png_reader.h"
#include "../text/font_builder.h"

namespace fs = std::filesystem;

namespace {

// The status stays -1 when the command could not be started or did not exit normally. Exit
// statuses run from 0 to 255, so -1 cannot be taken for one of them.
struct Result {
    int status = -1;
    std::string out;
};

// The arguments go to the shell as one piece of text, so a caller has to quote names with spaces.
// Standard error is joined to standard output in the order the program writes, which lets a test
// compare the whole log with one string.
Result RunCli(const std::string &args) {
    Result r;
    const std::string cmd = std::string(RASTREL_CLI) + " " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    size_t n;
    // The pipe is read to its end before pclose waits for the program. A program with more output
    // than the pipe holds would otherwise block on writing, or be ended by SIGPIPE. The byte count
    // is passed to append because the output may contain NUL bytes.
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

/// Standard output and standard error apart (the PNG may be on standard output).
struct SplitResult {
    int status = -1;
    std::string out, err;
};

// A file that is missing or cannot be opened gives an empty string, not an error. Two missing
// files therefore compare equal, which is why tests that compare PNG files also check the exit
// status or that one side is not empty.
std::string ReadAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One unit wide for each unit high, in opaque blue. Pixel checks look for that blue as 0x0000FFFF.
const char kSquare[] = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                       "<rect width='10' height='10' fill='#00f'/></svg>";
// Twice as wide as high, so the height of a PNG tells which of the two pictures it holds: at size
// 20 the square gives 20 x 20 and this one 20 x 10.
const char kWide[] = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 10'>"
                     "<circle cx='10' cy='5' r='4' fill='red' stroke='green'/></svg>";

// Gives a test an empty folder and the helpers to fill it, run the program in it and read the
// results. The folder is made anew for each test, so no test can depend on files another one left.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number in the name keeps test processes that run at the same time out of each
        // other's folders.
        dir = fs::temp_directory_path() / ("rastrel-cli-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Makes the missing parent folders first, since opening a stream for writing does not create
    // them. An existing file is replaced. The stream is a temporary that closes at the end of its
    // statement, so the text is on disk before a program is started on it.
    void Write(const fs::path &p, const std::string &text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Runs in the test's folder, so relative names in args are taken from there. The shell splits
    // args, which lets a test quote a value such as 'rgb(0 0 255 / 50%)'. Standard input is
    // /dev/null unless a file is given, so a run that reads it meets the end at once instead of
    // waiting for a terminal.
    SplitResult RunSplit(const std::string &args, const std::string &stdinFile = "/dev/null") {
        SplitResult r;
        // The redirections belong to the program's command and are opened after the cd, so both
        // stream files land in the test's folder. The program's own path has to hold after the
        // change of folder too.
        const std::string cmd = "cd '" + dir.string() + "' && " + RASTREL_CLI + " " + args +
                                " < '" + stdinFile + "' > stdout.bin 2> stderr.txt";
        const int st = std::system(cmd.c_str());
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = ReadAll(dir / "stdout.bin");
        r.err = ReadAll(dir / "stderr.txt");
        // Removed again so that later checks and later runs over the folder do not meet them.
        // While the program runs, though, both files are there.
        fs::remove(dir / "stdout.bin");
        fs::remove(dir / "stderr.txt");
        return r;
    }
    // Turns the char bytes into the unsigned ones DecodePng takes. A missing file reaches the
    // decoder as an empty vector, so tests look at Ok before they rely on the size or the pixels.
    rastrel::testing::TDecodedPng Png(const fs::path &p) {
        const std::string bytes = ReadAll(p);
        return rastrel::testing::DecodePng(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    // Set in SetUp and removed with all its contents in TearDown. Tests use it to build absolute
    // paths where a relative one would be taken from another folder.
    fs::path dir;
};

} // namespace

TEST_F(Cli, ReportsEachFileAndFailsOnBadInput) {
    std::ofstream(dir / "broken.svg") << "this is not svg";
    // RunCli does not change folder, so both paths are absolute. The log then shows the PNG with
    // its absolute path, while the input appears by its name inside the folder that was given.
    const auto r = RunCli("-o " + (dir / "out").string() + " " + dir.string());
    EXPECT_EQ(r.status, 1);
    const std::string expected = "Converting: broken.svg -> " + (dir / "out").string() +
                                 "/broken.png -> *** Error ***\n  *** Not a valid SVG document\n"
                                 "  *** 1 png image could not be created\n"
                                 " => Finished with errors\n";
    EXPECT_EQ(r.out, expected);
    // The log alone would not show a partly written PNG left behind by the failure.
    EXPECT_FALSE(fs::exists(dir / "out" / "broken.png"));
}

TEST_F(Cli, CommandLinesAndTheirExitStatus) {
    Write(dir / "a.svg", kSquare);
    Write(dir / "bad.svg", "not svg at all");
    struct Case {
        const char *args;
        int status;
        const char *out; ///< expected in standard output ("" = empty)
        const char *err; ///< expected in standard error ("" = empty)
    };
    // The rows share one folder, so PNG files from earlier rows are still there for later ones.
    // The row with -s20000 tests the upper end of the range without drawing so large a picture:
    // its input does not exist, so status 1 instead of 2 shows that the options were accepted.
    const Case cases[] = {
        {"--version", 0, "rastrel-cli 0.1.0\n", ""},
        // As other converters answer.
        {"-V", 0, "rastrel-cli 0.1.0\n", ""},
        {"-v", 0, "rastrel-cli 0.1.0\n", ""},
        {"--color red --opacity 0.5 a.svg", 0, "-> Done", ""},
        {"--color 'rgb(0 0 255 / 50%)' --color-root-only a.svg", 0, "-> Done", ""},
        {"--grayscale --invert a.svg", 0, "-> Done", ""},
        {"--language de a.svg", 0, "-> Done", ""},
        {"--opacity 1.5 a.svg", 2, "", "--opacity takes a number from 0 to 1"},
        {"--opacity=-1 a.svg", 2, "", "--opacity takes a number"},
        {"--color nocolour a.svg", 2, "", "--color takes a colour"},
        {"--color none a.svg", 2, "", "--color takes a colour"},
        {"--grayscale --color red a.svg", 2, "", "--grayscale and --color exclude each other"},
        {"--color-root-only a.svg", 2, "", "--color-root-only goes with --color"},
        {"--language 'de;rm' a.svg", 2, "", "--language takes a language tag"},
        {"-s 16 a.svg", 0, "Converting: a.svg -> png/a.png -> Done", ""},
        {"--size=1 -f HEIGHT a.svg", 0, "-> Done", ""},
        {"-s20000 --fixed=Width nothing.svg", 1, "", "No such file: nothing.svg"},
        {"--fixed=Width --box 3x2 a.svg", 0, "-> Done", ""},
        {"--zoom 1.5 --dpi=300 a.svg", 0, "-> Done", ""},
        {"--antialias EXACT -b '#ff000080' -j 2 a.svg", 0, "-> Done", ""},
        {"-q a.svg", 0, "", ""},
        {"-q a.svg bad.svg", 1, "",
         "bad.svg -> png/bad.png -> *** Error ***\n"
         "  *** Not a valid SVG document\n"},
        {"missing.svg", 1, "", "rastrel-cli: No such file: missing.svg\n"},
        {"", 2, "", "Usage: rastrel-cli"},
        {"-s 0 a.svg", 2, "", "the size must be a number from 1 to 20000"},
        {"--size=20001 a.svg", 2, "", "from 1 to 20000"},
        {"-s 12px a.svg", 2, "", "from 1 to 20000"},
        {"-f diagonal a.svg", 2, "", "width, height or longest"},
        {"--antialias blurry a.svg", 2, "", "full or exact"},
        {"-b nocolour a.svg", 2, "", "not a colour"},
        {"--box 10 a.svg", 2, "", "WIDTHxHEIGHT"},
        {"--box 0x5 a.svg", 2, "", "WIDTHxHEIGHT"},
        {"--sizes 16,,32 a.svg", 2, "", "separated by commas"},
        {"--sizes 16 --box 4x4 a.svg", 2, "", "exclude each other"},
        // One way to size the pictures: a second one was lost without a word.
        {"-s 64 --box 4x4 a.svg", 2, "", "-s and --box exclude each other"},
        {"--zoom 2 -s 8 a.svg", 2, "", "--zoom and -s exclude each other"},
        {"--box 2x2 --zoom 1 a.svg", 2, "", "exclude each other"},
        {"--sizes 8,16 -s 4 a.svg", 2, "", "exclude each other"},
        {"--dpi 300 -s 64 a.svg", 2, "", "--dpi sizes documents at their own size"},
        {"--zoom 0 a.svg", 2, "", "--zoom takes a number from 0.001 to 1000"},
        {"--zoom 1e3 a.svg", 2, "", "--zoom takes a number"},
        {"--zoom=-2 a.svg", 2, "", "--zoom takes a number"},
        {"--dpi 0 a.svg", 2, "", "--dpi takes a number"},
        {"--export-id= a.svg", 2, "", "--export-id needs an id"},
        {"--crop=yes a.svg", 2, "", "unknown option --crop=yes"},
        {"--stylesheet nowhere.css a.svg", 2, "", "--stylesheet takes a CSS file"},
        {"--json --output-file - a.svg", 2, "", "--json reports on standard output"},
        {"--watch -", 2, "", "--watch watches files and folders"},
        {"--export-id nope a.svg", 1,
         "a.svg -> png/a.png -> *** Error ***\n  *** No element has the id \"nope\"", ""},
        {"-j 0 a.svg", 2, "", "jobs"},
        {"--output-file x.png a.svg bad.svg", 2, "", "exactly one input"},
        {"-o x.png a.svg bad.svg", 2, "", "several inputs"},
        {"--bogus a.svg", 2, "", "unknown option --bogus"},
        {"--quiet=yes a.svg", 2, "", "unknown option"},
        {"a.svg --size", 2, "", "needs a value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const SplitResult r = RunSplit(c.args);
        EXPECT_EQ(r.status, c.status);
        // An empty expectation needs a branch of its own: find("") succeeds in every string, so
        // the search could not show that the stream stayed silent.
        if (*c.out)
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out, "");
        // The same rule for standard error. A successful row thus also proves that no warning was
        // printed, and a refused one that nothing reached standard output.
        if (*c.err)
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
    // The help documents every option with examples.
    const SplitResult help = RunSplit("--help");
    EXPECT_EQ(help.status, 0);
    // The words are searched for in standard output, so help that was asked for must go there,
    // whereas the usage text after an empty command line is expected on standard error. A new
    // option is checked here once its name is added to the list.
    for (const char *word : {"--size",
                             "--fixed",
                             "--sizes",
                             "--box",
                             "--zoom",
                             "--dpi",
                             "--export-id",
                             "--crop",
                             "--stylesheet",
                             "--background",
                             "--antialias",
                             "--output",
                             "--output-file",
                             "--recursive",
                             "--allow-files",
                             "--jobs",
                             "--limits",
                             "--watch",
                             "--json",
                             "--quiet",
                             "--color",
                             "--color-root-only",
                             "--grayscale",
                             "--invert",
                             "--opacity",
                             "--language",
                             "--font-family",
                             "--serif-family",
                             "--sans-serif-family",
                             "--monospace-family",
                             "--cursive-family",
                             "--fantasy-family",
                             "--font-file",
                             "--fonts-dir",
                             "--list-fonts",
                             "--version",
                             "give one of -s, --sizes, --box and --zoom",
                             "exact (default",
                             "Examples:",
                             "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST_F(Cli, FontOptionsChooseFamiliesAndAddFonts) {
    // A font of a family no system has, in a folder of its own.
    const fontbuild::Bytes bytes = fontbuild::InstallableFont("Rastrel Cli Font").Build();
    Write(dir / "fonts" / "cli.ttf", std::string(bytes.begin(), bytes.end()));
    Write(dir / "junk.ttf", "not a font");
    Write(dir / "t.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 20'><text "
                         "y='15' font-family='serif' font-size='16'>AVA</text></svg>");
    // The first row stops at the arrow, because the font a default name leads to depends on the
    // machine. The rows that expect a DejaVu font after the arrow need that font to be installed
    // where the test runs.
    struct Case {
        std::string args;
        int status;
        const char *out; ///< a line of standard output, or empty
        const char *err;
    } cases[] = {
        {"--list-fonts", 0, "  serif       Times New Roman -> ", ""},
        {"--list-fonts --serif-family 'DejaVu Serif'", 0,
         "  serif       DejaVu Serif -> DejaVu Serif", ""},
        {"--list-fonts --font-family 'DejaVu Sans' --cursive-family ''", 0,
         "  cursive     Comic Sans MS -> DejaVu Sans", ""},
        {"--list-fonts --fonts-dir fonts", 0, "  Rastrel Cli Font\n", ""},
        {"--list-fonts --font-file fonts/cli.ttf --monospace-family 'Rastrel Cli Font'", 0,
         "  monospace   Rastrel Cli Font -> Rastrel Cli Font", ""},
        {"--list-fonts t.svg", 2, "", "--list-fonts takes no inputs"},
        {"--font-file nothing.ttf t.svg", 2, "", "--font-file takes a font file: nothing.ttf"},
        {"--fonts-dir nowhere t.svg", 2, "", "--fonts-dir takes a directory: nowhere"},
        {"--font-file junk.ttf t.svg", 2, "", "no font could be read from "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const SplitResult r = RunSplit(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Here find runs on empty texts as well, and those match any output. An empty out or err
        // in this table therefore puts no demand on that stream, unlike the table of command lines
        // above.
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // Without the options the family is unknown again, so adding a font lasts for one run and
    // installs nothing.
    EXPECT_EQ(RunSplit("--list-fonts").out.find("Rastrel Cli Font"), std::string::npos);
    // The serif text draws in the added font's triangles when chosen.
    ASSERT_EQ(RunSplit("-s 40 --output-file a.png t.svg").status, 0);
    ASSERT_EQ(RunSplit("-s 40 --output-file b.png --fonts-dir fonts --serif-family 'Rastrel "
                       "Cli Font' t.svg")
                  .status,
              0);
    EXPECT_NE(ReadAll(dir / "a.png"), ReadAll(dir / "b.png"));
}

TEST_F(Cli, MissingInputCreatesNoFolder) {
    const SplitResult r = RunSplit("-o out nothing.svg");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastrel-cli: No such file: nothing.svg\n");
    // Both folders are checked: the one named by -o and the default one, png. A run without a
    // single existing input must leave no trace on disk.
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "png"));
}

// No command line writes a PNG over one of its inputs, and two inputs with
// one PNG file do not replace each other: the later fails naming the earlier.
TEST_F(Cli, InputsAreNeverWrittenOver) {
    // Each row makes the PNG's target the input itself by another way of naming it: the same name,
    // a name with ./ in front, a hard link, and a folder option that leads back to the input.
    // Comparing the names as text would miss the second and the third.
    struct Case {
        const char *args;
        const char *err;
    } cases[] = {
        {"--output-file a.svg a.svg", "rastrel-cli: Not written: a.svg is an input of this run\n"},
        {"--output-file ./a.svg a.svg", "is an input of this run"},
        {"--output-file link.png a.svg", "is an input of this run"},
        {"-o '' pic.png", "is an input of this run"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        // The files are written anew for each row, so damage done by one row would not spoil the
        // next. pic.png holds SVG text under a PNG name, so that the name of its output can be its
        // own.
        Write(dir / "a.svg", kSquare);
        Write(dir / "pic.png", kSquare);
        // create_hard_link fails when the name exists, so the old link goes first. Making it again
        // also ties it to the a.svg of this round, should that file have been replaced.
        fs::remove(dir / "link.png");
        fs::create_hard_link(dir / "a.svg", dir / "link.png");
        const SplitResult r = RunSplit(c.args);
        EXPECT_EQ(r.status, 1);
        // The streams are joined because the routes report in different places: a run over files
        // in its log on standard output, a run into one named file on standard error.
        EXPECT_NE((r.out + r.err).find(c.err), std::string::npos) << r.out << r.err;
        EXPECT_EQ(ReadAll(dir / "a.svg"), kSquare);
        EXPECT_EQ(ReadAll(dir / "pic.png"), kSquare);
    }
}

TEST_F(Cli, TwoInputsWithOnePngFile) {
    Write(dir / "d1" / "a.svg", kSquare);
    Write(dir / "d2" / "a.svg", kWide);
    Write(dir / "d3" / "b.svg", kSquare);
    Write(dir / "d3" / "b.svgz", kWide);
    // The path is absolute on purpose. A relative folder after -o is taken from an input folder,
    // so the files of d3 would go to d3/out and could not be checked side by side with the others.
    const std::string out = (dir / "out").string();
    const SplitResult r = RunSplit("-s 20 -o " + out + " d1/a.svg d2/a.svg d3");
    EXPECT_EQ(r.status, 1);
    // One run per folder, each with its summary.
    for (const std::string &line :
         {"Converting: d1/a.svg -> " + out + "/a.png -> Done\n",
          "Converting: d2/a.svg -> " + out +
              "/a.png -> *** Error ***\n"
              "  *** Not written: the same PNG file is the target of d1/a.svg\n",
          "Converting: d3/b.svg -> " + out +
              "/b.png -> Done\n"
              "Converting: d3/b.svgz -> " +
              out +
              "/b.png -> *** Error ***\n"
              "  *** Not written: the same PNG file is the target of d3/b.svg\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    // At size 20 the square is 20 high and the wide picture 10, so a height of 20 shows that the
    // first input's PNG was kept.
    EXPECT_EQ(Png(dir / "out" / "a.png").Height, 20u); // the square of d1
    EXPECT_EQ(Png(dir / "out" / "b.png").Height, 20u);
}

TEST_F(Cli, FolderWithoutAPngToWriteGetsNoPngFolder) {
    fs::create_directories(dir / "empty");
    Write(dir / "broken" / "a.svg", "not svg");
    for (const char *input : {"empty", "broken"}) {
        SCOPED_TRACE(input);
        // The result is not looked at, because the test is about the disk: the default png folder
        // belongs inside the input folder and must be absent after a run that had nothing to put
        // there.
        RunSplit(input);
        EXPECT_FALSE(fs::exists(dir / input / "png"));
    }
}

TEST_F(Cli, StandardInputAndOutput) {
    Write(dir / "in.svg", kWide);
    // "-" in, PNG out on standard output.
    SplitResult r = RunSplit("-s 40 -", (dir / "in.svg").string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto png = rastrel::testing::DecodePng(std::vector<uint8_t>(r.out.begin(), r.out.end()));
    ASSERT_TRUE(png.Ok);
    EXPECT_EQ(png.Width, 40u);
    EXPECT_EQ(png.Height, 20u);
    // A file in, "--output-file -" out; and "-o name.png" for one input.
    r = RunSplit("-s 16 --output-file - in.svg");
    png = rastrel::testing::DecodePng(std::vector<uint8_t>(r.out.begin(), r.out.end()));
    ASSERT_TRUE(png.Ok);
    EXPECT_EQ(png.Width, 16u);
    r = RunSplit("-s 16 -o one.png in.svg");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Png(dir / "one.png").Ok);
    // A name after -o can mean a folder, as in other tests. Here, with one input and a name ending
    // in .png, it has to be the file.
    EXPECT_FALSE(fs::is_directory(dir / "one.png"));
    // Standard input into a named file; text that is not SVG fails.
    r = RunSplit("--output-file named.png -", (dir / "in.svg").string());
    EXPECT_EQ(r.status, 0);
    // No size option is given, so this pins the default: the longer side becomes 256 pixels.
    EXPECT_EQ(Png(dir / "named.png").Width, 256u);
    Write(dir / "junk.txt", "junk");
    r = RunSplit("-", (dir / "junk.txt").string());
    EXPECT_EQ(r.status, 1);
    // A failed run must send nothing down the pipe, or the reader could take the message or half a
    // picture for a PNG.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Not a valid SVG document"), std::string::npos);
}

TEST_F(Cli, ASignalWhileAPngIsWrittenLeavesNoTemporaryFile) {
    // Stopped while the PNG goes to its temporary file, the run removes the
    // file and still ends by the signal.
    // Thousands of thin lines at random: a picture slow to compress.
    std::string lines;
    // A fixed start value makes the same picture in every run. The unsigned product wraps around
    // at 2^32, which is well defined. The upper ten bits, seed >> 22, give 0 to 1023 and so stay
    // inside the view box: the first step yields 1015568748, whose upper bits are 242, and the
    // path starts with M242.5.
    uint32_t seed = 1;
    for (int i = 0; i < 12000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Every fourth number starts a new M, so four numbers make one line: a move to x y and an
        // implied line to the next x y. The 12000 numbers give 3000 separate lines.
        lines += (i % 4 ? " " : i ? " M" : "M") + std::to_string(seed >> 22) + ".5";
    }
    Write(dir / "big.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1024 1024'>"
                           "<path d='" +
                               lines + "' stroke='teal' stroke-width='0.3'/></svg>");
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Started directly, without a shell, so that pid is the program itself and the signal
            // reaches it and not a shell in between.
            execl(RASTREL_CLI, RASTREL_CLI, "-q", "-s", "3000", "-o", dir.c_str(),
                  (dir / "big.svg").c_str(), static_cast<char *>(nullptr));
            // Reached when execl fails. _exit ends the child at once, whereas returning or calling
            // exit would run the test program's own clean-up a second time in the copy.
            _exit(127);
        }
        // Counts by the .tmp ending in the output folder, which is where the file being written
        // shows up before the PNG gets its name.
        auto temporaries = [&] {
            int n = 0;
            for (const auto &e : fs::directory_iterator(dir))
                n += e.path().extension() == ".tmp";
            return n;
        };
        bool seen = false;
        int st = 0;
        pid_t ended = 0;
        // waitpid with WNOHANG returns 0 while the program runs and its pid once it has ended, so
        // the loop stops at the first temporary file or at the program's end. The pause is as
        // short as 200 microseconds because the temporary file may exist only briefly.
        while (!seen && (ended = waitpid(pid, &st, WNOHANG)) == 0) {
            seen = temporaries() > 0;
            if (!seen)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Here the last waitpid returned 0, so the child has not been collected and its pid is
        // still its own. In the other case it is already collected, and neither kill nor a second
        // wait may follow.
        if (seen) {
            kill(pid, sig);
            ASSERT_EQ(waitpid(pid, &st, 0), pid);
            // Ending by the signal is different from catching it and exiting with a status: the
            // caller, such as a shell running a loop, can tell that the run was interrupted.
            EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;
        }
        // Checked for a run that ended by itself too, since a finished run may not leave its
        // temporary file either.
        EXPECT_EQ(temporaries(), 0);
        // Without a sighting the signal was not sent and the case proves nothing, so the test is
        // reported as skipped, not passed. GTEST_SKIP returns from the whole test, so the other
        // signal is not tried either.
        if (!seen)
            GTEST_SKIP() << "the PNG was written before its temporary file was seen";
        // Clears the way for the second signal. Removing a file that does not exist is no error
        // here.
        fs::remove(dir / "big.png");
    }
}

TEST_F(Cli, AReportThatCannotBeWrittenFailsTheRun) {
    Write(dir / "a.svg", kSquare);
    for (const char *mode : {"--json", ""}) {
        SCOPED_TRACE(mode);
        // The command is put together by hand because RunSplit sends standard output to a file,
        // while this test needs /dev/full, a Linux device on which every write fails as on a full
        // disk. The conversion itself can succeed, so status 1 has to come from the lost report.
        const std::string cmd = std::string(RASTREL_CLI) + " " + mode + " -s 8 -o '" +
                                dir.string() + "' '" + (dir / "a.svg").string() +
                                "' > /dev/full 2> '" + (dir / "err.txt").string() + "'";
        const int st = std::system(cmd.c_str());
        EXPECT_EQ(WEXITSTATUS(st), 1);
        EXPECT_NE(ReadAll(dir / "err.txt").find("the report could not be written"),
                  std::string::npos);
    }
}

TEST_F(Cli, APngIsNotWrittenToATerminal) {
    int master = -1;
    // forkpty makes the terminal the child's standard input, output and error, so the program
    // finds a terminal where the PNG would go.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // /dev/null is no regular file and would be refused with status 1 if it were opened as the
        // input. Status 2 below therefore shows that the terminal is noticed first.
        execl(RASTREL_CLI, RASTREL_CLI, "-s", "8", "--output-file", "-", "/dev/null",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string seen;
    char buf[512];
    ssize_t n;
    // Reads until the child has closed its side. Linux then reports an error instead of the end of
    // the file, so the loop stops on 0 and on -1 alike. Reading comes before waitpid because a
    // child with a full terminal buffer could not end.
    while ((n = read(master, buf, sizeof buf)) > 0)
        seen.append(buf, size_t(n));
    int st = 0;
    waitpid(pid, &st, 0);
    close(master);
    EXPECT_EQ(WEXITSTATUS(st), 2);
    EXPECT_NE(seen.find("the PNG would be written to the terminal"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("PNG\r\n"), std::string::npos);
}

TEST_F(Cli, FilesThatAreNoSvgDocumentsAreNamedForWhatTheyAre) {
    Write(dir / "empty.svg", "");
    Write(dir / "blank.svg", " \n\t\n");
    Write(dir / "page.svg", "<!DOCTYPE html>\n<html><body>Not found</body></html>");
    // A byte order mark, an XML declaration and a comment stand before the root, which is in
    // capitals. Recognising a page needs all of these passed over and the case of the name
    // ignored.
    Write(dir / "page2.svg", "\xEF\xBB\xBF<?xml version='1.0'?><!-- x --><HTML></HTML>");
    // The length is given because the bytes contain NULs, at which a plain literal would be cut.
    // Eight bytes of PNG signature and eight of the first chunk's head make 16.
    Write(dir / "image.svg", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    Write(dir / "photo.svg", "\xFF\xD8\xFF\xE0junk");
    Write(dir / "text.svg", "hello");
    const std::pair<const char *, const char *> cases[] = {
        {"empty.svg", "The file is empty"},
        {"blank.svg", "The file is empty"},
        {"page.svg", "The file is an HTML page, not an SVG document"},
        {"page2.svg", "The file is an HTML page, not an SVG document"},
        {"image.svg", "The file is a PNG image, not an SVG document"},
        {"photo.svg", "The file is a JPEG image, not an SVG document"},
        {"text.svg", "Not a valid SVG document"},
    };
    for (const auto &[file, message] : cases) {
        SCOPED_TRACE(file);
        // Both routes: a run over files, and one file to one PNG.
        SplitResult r = RunSplit(std::string("-o out ") + file);
        EXPECT_EQ(r.status, 1);
        // The leading stars and the newline are part of the search, so the message must be the
        // complete line and not the start of a longer one.
        EXPECT_NE(r.out.find(std::string("  *** ") + message + "\n"), std::string::npos) << r.out;
        r = RunSplit(std::string("--output-file x.png ") + file);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("  *** ") + message + "\n"), std::string::npos) << r.err;
    }
}

TEST_F(Cli, NotesReachTheLogOfBothRoutesAndTheJsonReport) {
    // A linked file outside the document's folder and a character no font has.
    Write(dir / "art" / "a.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                                 "<image href='../photo.png' width='10' height='10'/>"
                                 "<text y='9' font-size='8'>\xF4\x8F\xBF\xBD</text></svg>");
    const std::string font = "no installed font has U+10FFFD";
    const std::string link = "linked file \"../photo.png\" not read";
    SplitResult r = RunSplit("-s 10 -o out art/a.svg");
    EXPECT_EQ(r.status, 0) << r.err;
    // The first note follows Done in brackets on the file's own line, so the order of the notes
    // matters for this search. The link is looked for anywhere in the log.
    EXPECT_NE(r.out.find("-> Done (" + font), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(link), std::string::npos) << r.out;
    // The order of the two command lines matters: after the loop r still holds the run from
    // standard input, and the check that follows is about that one. The first run gets the same
    // file on its standard input but names its input itself.
    for (const char *args : {"-s 10 --output-file x.png art/a.svg", "-s 10 --output-file - -"}) {
        SCOPED_TRACE(args);
        r = RunSplit(args, (dir / "art" / "a.svg").string());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("  " + font), std::string::npos) << r.err;
    }
    // Standard input has no folder: it reads no file and says so.
    EXPECT_NE(r.err.find("../photo.png"), std::string::npos) << r.err;
    for (const char *args :
         {"--json -s 10 -o out art/a.svg", "--json -s 10 --output-file x.png art/a.svg"}) {
        SCOPED_TRACE(args);
        r = RunSplit(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // In JSON the notes go into the message field although the status is ok, so a message
        // alone is not a sign of failure.
        EXPECT_NE(r.out.find("\"message\":\"" + font), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("photo.png"), std::string::npos) << r.out;
    }
}

TEST_F(Cli, BoxGivesExactlyThatSizeWithThePictureCentred) {
    Write(dir / "sq.svg", kSquare);
    const SplitResult r = RunSplit("--box 40x20 -b white --output-file box.png sq.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto png = Png(dir / "box.png");
    ASSERT_TRUE(png.Ok);
    EXPECT_EQ(png.Width, 40u);
    EXPECT_EQ(png.Height, 20u);
    // The 20 x 20 blue square in the middle, white background beside it.
    EXPECT_EQ(png.Pixel(0, 10), 0xFFFFFFFFu);
    EXPECT_EQ(png.Pixel(9, 10), 0xFFFFFFFFu);
    EXPECT_EQ(png.Pixel(10, 0), 0x0000FFFFu);
    EXPECT_EQ(png.Pixel(29, 19), 0x0000FFFFu);
    EXPECT_EQ(png.Pixel(30, 10), 0xFFFFFFFFu);
}

TEST_F(Cli, SizesWriteOneFilePerSize) {
    Write(dir / "logo.svg", kWide);
    const SplitResult r = RunSplit("--sizes 16,48,7 -o out logo.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    // The sizes are deliberately not sorted: the log has to follow the order of the option. The
    // summary counts pictures, so one input gives three.
    EXPECT_EQ(r.out, "Converting: logo.svg -> out/logo-16.png -> Done\n"
                     "Converting: logo.svg -> out/logo-48.png -> Done\n"
                     "Converting: logo.svg -> out/logo-7.png -> Done\n"
                     " => 3 png images were created\n => Done\n");
    // Size 7 shows the rounding, since half of it is 3.5 and the height has to be 4. The first
    // entry spells out std::tuple because the loop takes the element type from it.
    for (const auto &[name, w, h] :
         {std::tuple{"logo-16.png", 16u, 8u}, {"logo-48.png", 48u, 24u}, {"logo-7.png", 7u, 4u}}) {
        const auto png = Png(dir / "out" / name);
        EXPECT_TRUE(png.Ok) << name;
        EXPECT_EQ(png.Width, w) << name;
        EXPECT_EQ(png.Height, h) << name;
    }
}

TEST_F(Cli, SizesDrawEachSizeAsARunOfThatSizeAlone) {
    // Geometry that depends on the scale (curves, a text on a curve, a
    // pattern): each size of one run is the picture a run of that size
    // alone writes.
    Write(dir / "curves.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 20'>"
          "<pattern id='p' width='4' height='4' patternUnits='userSpaceOnUse'>"
          "<circle cx='2' cy='2' r='1.5'/></pattern>"
          "<path id='c' d='M2 18 C 10 0, 30 0, 38 18' fill='none' stroke='url(#p)'/>"
          "<text font-size='6'><textPath href='#c'>along</textPath></text>"
          "<ellipse cx='20' cy='14' rx='6' ry='3' fill='red'/></svg>");
    // The sizes go up and then down, so shapes kept from a larger or a smaller size and used again
    // for the next one would show as a difference.
    ASSERT_EQ(RunSplit("--sizes 48,160,31 -o all curves.svg").status, 0);
    for (const char *size : {"48", "160", "31"}) {
        SCOPED_TRACE(size);
        const std::string out = std::string("one-") + size;
        ASSERT_EQ(RunSplit(std::string("-s ") + size + " -o " + out + " curves.svg").status, 0);
        const std::string alone = ReadAll(dir / out / "curves.png");
        // If both files were missing, both would read as empty and the comparison below would
        // pass.
        ASSERT_FALSE(alone.empty());
        EXPECT_EQ(ReadAll(dir / "all" / (std::string("curves-") + size + ".png")), alone);
    }
}

namespace {

// Writes real gzip data, which Write cannot do. The assertion returns from this helper alone, so a
// test calling it carries on and fails later on the missing file.
void WriteGzip(const fs::path &p, const std::string &text) {
    gzFile f = gzopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    gzwrite(f, text.data(), unsigned(text.size()));
    // Closing writes what is still buffered and the trailer with checksum and length. Without it
    // the file would count as cut off.
    gzclose(f);
}

} // namespace

TEST_F(Cli, SvgzAndUpperCaseNamesInDirectoriesAndTrees) {
    Write(dir / "in" / "A.SVG", kSquare);
    WriteGzip(dir / "in" / "b.svgz", kWide);
    Write(dir / "in" / "notes.txt", "not an image");
    Write(dir / "in" / "sub" / "deeper" / "c.Svg", kSquare);
    // A relative folder after -o is taken from the input folder: ../flat from in is flat beside
    // it. Without -r the folder sub is not entered.
    SplitResult r = RunSplit("-s 20 -o ../flat in");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(Png(dir / "flat" / "A.png").Ok);
    const auto b = Png(dir / "flat" / "b.png");
    EXPECT_TRUE(b.Ok);
    // At size 20 the wide picture is 10 high, which shows that the compressed file was unpacked
    // and drawn.
    EXPECT_EQ(b.Height, 10u);
    EXPECT_FALSE(fs::exists(dir / "flat" / "sub"));
    // Recursive: the tree is mirrored below the PNG directory.
    r = RunSplit("-r -s 20 -o " + (dir / "tree").string() + " in");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(Png(dir / "tree" / "sub" / "deeper" / "c.png").Ok);
    EXPECT_TRUE(Png(dir / "tree" / "b.png").Ok);
    // In a recursive run the log names a file by its path below the input folder, and the PNG
    // takes the same path below the output folder.
    EXPECT_NE(r.out.find("Converting: sub/deeper/c.Svg -> " + (dir / "tree").string() +
                         "/sub/deeper/c.png -> Done"),
              std::string::npos);
    // A damaged compressed file fails with a reason.
    Write(dir / "in2" / "d.svgz", std::string("\x1f\x8b\x08\x00garbage", 12));
    r = RunSplit("in2/d.svgz");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("damaged"), std::string::npos) << r.out;
}

TEST_F(Cli, TruncatedFileFailsNamingTheLineWhereItEnds) {
    Write(dir / "cut.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>\n"
                           "  <g>\n"
                           "    <rect width='10' height='10'/>\n"
                           "  </g>\n"
                           "  <circle r='3'\n");
    const SplitResult r = RunSplit("-o out cut.svg");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Converting: cut.svg -> out/cut.png -> *** Error ***\n"
                     "  *** The file ends on line 5 before its <svg> element is closed\n"
                     "  *** 1 png image could not be created\n => Finished with errors\n");
    EXPECT_FALSE(fs::exists(dir / "out" / "cut.png"));
}

TEST_F(Cli, TooComplexDocumentsFailAndLimitsWidenTheBudget) {
    // Ten levels of ten uses: 10^10 drawings, refused; and entities that
    // expand to a billion characters, refused at once.
    std::string uses = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><defs>"
                       "<rect id='l0' width='1' height='1'/>";
    std::string entities = "<!DOCTYPE svg [<!ENTITY a0 'lol'>";
    // Each level refers ten times to the one below, so level n stands for 10^n copies of level 0.
    // At l9 that is 10^9 rectangles and at a9 as many copies of lol, from a file of a few
    // kilobytes. The program has to stop by counting, as drawing or expanding them would not end
    // in useful time.
    for (int level = 1; level <= 9; ++level) {
        const std::string prev = std::to_string(level - 1);
        uses += "<g id='l" + std::to_string(level) + "'>";
        entities += "<!ENTITY a" + std::to_string(level) + " '";
        for (int i = 0; i < 10; ++i) {
            uses += "<use href='#l" + prev + "'/>";
            entities += "&a" + prev + ";";
        }
        uses += "</g>";
        entities += "'>";
    }
    Write(dir / "uses.svg", uses + "</defs><use href='#l9'/></svg>");
    Write(dir / "entities.svg", entities + "]><svg viewBox='0 0 10 10'><text>&a9;</text></svg>");
    // Both documents go into one run, so the second message also shows that the first refusal does
    // not stop the files after it.
    const SplitResult r = RunSplit("-o out uses.svg entities.svg");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("*** too complex: more than 1000000 elements drawn"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("*** too complex: entity references expand to more than"),
              std::string::npos)
        << r.out;

    // A wider budget lets a document through that the default refuses.
    std::string fan = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><defs>"
                      "<g id='l0'/><g id='l1'>";
    // l2 uses l1 1000 times and l1 uses l0 600 times, which makes 600000 uses of l0, or 1200000
    // elements with the group each one brings in. That is above the default of 1000000 and well
    // within the wider budget. l0 is empty, so the accepted run has little to paint.
    for (int i = 0; i < 600; ++i)
        fan += "<use href='#l0'/>";
    fan += "</g><g id='l2'>";
    for (int i = 0; i < 1000; ++i)
        fan += "<use href='#l1'/>";
    Write(dir / "fan.svg", fan + "</g></defs><use href='#l2'/></svg>");
    EXPECT_EQ(RunSplit("-o out fan.svg").status, 1);
    EXPECT_EQ(RunSplit("--limits 4 -o out fan.svg").status, 0);
    // Zero is refused as a wrong command line, status 2, and not taken as a budget that fails
    // every document.
    EXPECT_EQ(RunSplit("--limits 0 fan.svg").status, 2);
}

TEST_F(Cli, ParallelRunWritesTheSameFilesAndLogAsOneJob) {
    // Mixed files: shapes, gradients, text, strokes, failures, sizes.
    const char *docs[] = {
        kSquare,
        kWide,
        "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='60'>"
        "<defs><linearGradient id='g'><stop offset='0' stop-color='red'/>"
        "<stop offset='1' stop-color='blue'/></linearGradient></defs>"
        "<ellipse cx='15' cy='30' rx='14' ry='28' fill='url(#g)' stroke='#000' "
        "stroke-dasharray='3 2'/></svg>",
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 64 32'>"
        "<text x='2' y='24' font-family='sans-serif' font-size='20'>Abc</text></svg>",
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 8'><path d='M0 0L8 8L0 8z' "
        "fill-rule='evenodd' opacity='0.5'/></svg>",
        "broken",
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 8'><rect width='4'",
    };
    // Three copies of seven documents make 21 files, named f00 to f26 by copy and document. Five
    // of the seven can be drawn, and the failing ones are spread between them, so the log has
    // errors in the middle that must keep their places.
    for (int copy = 0; copy < 3; ++copy)
        for (size_t i = 0; i < std::size(docs); ++i)
            Write(dir / "mix" / ("f" + std::to_string(copy) + std::to_string(i) + ".svg"), docs[i]);
    const SplitResult one = RunSplit("-j 1 --sizes 24,100 -o one mix");
    const SplitResult many = RunSplit("-j 4 --sizes 24,100 -o many mix");
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(many.status, 1);
    std::string expected = one.out;
    // Turns the first log into the one expected of the second run. The slash is part of the search
    // because Done ends in the same three letters. After each replacement p moves by 5, the length
    // of the new text.
    for (size_t p = 0; (p = expected.find("one/", p)) != std::string::npos; p += 5)
        expected.replace(p, 4, "many/");
    EXPECT_EQ(many.out, expected);
    size_t files = 0;
    // The relative output folder lies inside mix. A file missing from the second folder reads as
    // empty and so fails the comparison.
    for (const auto &e : fs::directory_iterator(dir / "mix" / "one")) {
        ++files;
        EXPECT_EQ(ReadAll(e.path()), ReadAll(dir / "mix" / "many" / e.path().filename()))
            << e.path().filename();
    }
    // Three copies, five documents that can be drawn and two sizes make 30 files. The second
    // folder is counted too, because the loop would not notice extra files there.
    EXPECT_EQ(files, 3u * 5u * 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "mix" / "many"), fs::directory_iterator()),
              30);
}

TEST_F(Cli, AntialiasOptionChoosesTheCoverageRule) {
    // A black rectangle covering half of column 10.
    Write(dir / "half.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'>"
                            "<rect width='10.5' height='16'/></svg>");
    // The command line draws edges as browsers do unless told otherwise.
    for (const auto &[args, alpha] : {std::pair{"", 128u},
                                      {"--antialias full", 159u},
                                      {"--antialias=exact", 128u},
                                      {"--antialias Exact", 128u}}) {
        SCOPED_TRACE(args);
        const SplitResult r = RunSplit(std::string(args) + " -s 16 --output-file h.png half.svg");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto png = Png(dir / "h.png");
        ASSERT_TRUE(png.Ok);
        EXPECT_EQ(png.Pixel(9, 5), 0x000000FFu);
        // Black has zeros in its colour bytes, so the whole pixel equals its alpha and can be
        // compared with one number.
        EXPECT_EQ(png.Pixel(10, 5), alpha);
        EXPECT_EQ(png.Pixel(11, 5), 0u);
    }
}

TEST_F(Cli, LinkedFilesStayInTheDocumentsFolderUnlessAllowed) {
    // art/pic.svg links to a picture beside its folder.
    Write(dir / "shared" / "blue.svg", kSquare);
    Write(dir / "art" / "pic.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
          "<image width='10' height='10' href='../shared/blue.svg'/></svg>");
    const std::string note =
        "linked file \"../shared/blue.svg\" not read: outside the document's folder";
    struct Case {
        std::string args;
        std::string input; // standard input when empty
        bool drawn;
        std::string err;
    };
    // An unread link is a note and not a failure, so every row ends with status 0 and the drawn
    // flag tells the difference. The quiet row has no note, yet the picture is still left out. The
    // option can be given more than once, and one matching folder is enough.
    const Case cases[] = {
        {"-s 10 --output-file p.png art/pic.svg", "", false, "  " + note + "\n"},
        {"-s 10 --output-file p.png --allow-files shared art/pic.svg", "", true, ""},
        {"-s 10 --output-file p.png --allow-files=art --allow-files " + dir.string() +
             " art/pic.svg",
         "", true, ""},
        {"-q -s 10 --output-file p.png art/pic.svg", "", false, ""},
        // From standard input even the folder it was read from is unknown.
        {"-s 10 --output-file p.png -", (dir / "art" / "pic.svg").string(), false,
         "  linked file \"../shared/blue.svg\" not read: a document without a folder reads no "
         "files by relative names\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        // Without this a row that wrote nothing would be judged by the PNG of the row before.
        fs::remove(dir / "p.png");
        const SplitResult r = c.input.empty() ? RunSplit(c.args) : RunSplit(c.args, c.input);
        ASSERT_EQ(r.status, 0) << r.err;
        // Compared in full, so an allowed link must also leave standard error empty.
        EXPECT_EQ(r.err, c.err);
        const auto png = Png(dir / "p.png");
        ASSERT_TRUE(png.Ok);
        // The linked square covers the page when it is read. Otherwise nothing is painted and the
        // pixel is fully transparent, 0.
        EXPECT_EQ(png.Pixel(5, 5), c.drawn ? 0x0000FFFFu : 0u);
    }
    // In a run over folders the note follows the file's line.
    const auto run = RunCli("-s 10 -o " + (dir / "out").string() + " " + (dir / "art").string());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("/pic.png -> Done (" + note + ")\n"), std::string::npos) << run.out;
    // The option takes an existing folder, and the help names it.
    EXPECT_EQ(RunSplit("--allow-files nowhere art/pic.svg").status, 2);
    EXPECT_NE(RunSplit("--help").out.find("--allow-files DIR"), std::string::npos);
}

TEST_F(Cli, InputsThatAreNotRegularFilesAreRefused) {
    // A FIFO would wait for a writer for ever; a device would never end.
    ASSERT_EQ(mkfifo((dir / "pipe.svg").c_str(), 0600), 0);
    for (const std::string &input : {(dir / "pipe.svg").string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(input);
        const SplitResult r = RunSplit("--output-file x.png " + input);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("  *** Not a regular file: " + input), std::string::npos) << r.err;
    }
    // The same refusal on the other route, a run over files, where the message belongs to the log.
    const auto listed = RunCli("-o " + (dir / "out").string() + " " + (dir / "pipe.svg").string());
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.out.find("Not a regular file"), std::string::npos) << listed.out;
}

TEST_F(Cli, ZoomTakesTheDocumentsOwnSizeAndDpiItsPhysicalUnits) {
    struct Case {
        const char *root; ///< attributes of the root
        const char *args;
        unsigned width, height;
    };
    // One inch is 96 pixels unless --dpi says otherwise, and 25.4mm, 2.54cm and 72pt are each one
    // inch. With --dpi 300 --zoom 2 both factors apply: 1 x 300 x 2 = 600. A missing height
    // follows from the view box: 25.4mm at 200 is 200 wide and, at 2 to 1, 100 high. Where width
    // and height are given, the view box has no say in the size.
    const Case cases[] = {
        {"width='20' height='10'", "--zoom 1", 20, 10},
        {"width='20' height='10'", "--zoom 2.5", 50, 25},
        {"width='20px' height='10px'", "--dpi 300", 20, 10}, // pixels stay pixels
        {"viewBox='0 0 30 15'", "--zoom 2", 60, 30},
        {"width='1in' height='0.5in'", "--zoom 1", 96, 48},
        {"width='1in' height='0.5in'", "--dpi 300", 300, 150},
        {"width='1in' height='0.5in'", "--dpi 300 --zoom 2", 600, 300},
        {"width='25.4mm' viewBox='0 0 2 1'", "--dpi 200", 200, 100},
        {"width='72pt' height='2.54cm'", "--dpi 50", 50, 50},
        {"width='40' height='20' viewBox='0 0 400 200'", "--zoom 0.5", 20, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + c.args);
        Write(dir / "z.svg", std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + c.root +
                                 "><rect width='100%' height='100%' fill='#00f'/></svg>");
        const SplitResult r = RunSplit(std::string(c.args) + " --output-file z.png z.svg");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto png = Png(dir / "z.png");
        ASSERT_TRUE(png.Ok);
        EXPECT_EQ(png.Width, c.width);
        EXPECT_EQ(png.Height, c.height);
    }
    // Too large a picture fails with a reason instead of exhausting memory.
    Write(dir / "big.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='5000' height='10'/>");
    const SplitResult r = RunSplit("--zoom 5 -o out big.svg");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("The picture would be larger than 20000 pixels"), std::string::npos)
        << r.out;
}

// A stroked square inside a transformed group, beside a red circle that
// overlaps its area: the export is the square alone, stroke included.
const char kSprites[] =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 50'>"
    "<g transform='translate(10 5)' fill='#00f'>"
    "<rect id='sq' x='10' y='10' width='20' height='10' stroke='#0f0' stroke-width='4'/>"
    "</g>"
    "<circle id='dot' cx='40' cy='20' r='5' fill='red'/>"
    "<path id='line' d='M60 40H90' stroke='#000' stroke-width='2'/>"
    "<g id='none'/></svg>";

TEST_F(Cli, ExportIdDrawsOneElementCroppedToWhatItDraws) {
    Write(dir / "s.svg", kSprites);
    struct Case {
        const char *args;
        unsigned width, height;
    };
    // The square's stroke reaches from 18 to 42 across and 13 to 27 down;
    // the line is 30 long and 2 wide.
    for (const Case &c : {Case{"--export-id sq --zoom 1", 24, 14},
                          {"--export-id=sq --zoom 2", 48, 28},
                          {"--export-id sq -s 48", 48, 28},
                          {"--export-id line --zoom 1", 30, 2}}) {
        SCOPED_TRACE(c.args);
        const SplitResult r = RunSplit(std::string(c.args) + " --output-file e.png s.svg");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto png = Png(dir / "e.png");
        ASSERT_TRUE(png.Ok);
        EXPECT_EQ(png.Width, c.width);
        EXPECT_EQ(png.Height, c.height);
    }
    // Run again because e.png now holds the last row's line. At zoom 1 pixel (x, y) is the point
    // (18 + x, 13 + y) of the document.
    RunSplit("--export-id sq --zoom 1 --output-file e.png s.svg");
    const auto png = Png(dir / "e.png");
    EXPECT_EQ(png.Pixel(0, 7), 0x00FF00FFu);  // the stroke on the left edge
    EXPECT_EQ(png.Pixel(12, 7), 0x0000FFFFu); // the fill
    // Where the circle lies over the square's area, only the square.
    EXPECT_EQ(png.Pixel(21, 7), 0x00FF00FFu);
    // This is the point (40, 18), 2 away from the circle's centre and well inside its radius of 5.
    // Red here would mean that the neighbour was drawn as well.
    EXPECT_EQ(png.Pixel(22, 5), 0x00FF00FFu);
    // Unknown ids and elements that draw nothing fail; ids are case-sensitive.
    for (const char *id : {"nope", "SQ", "none"}) {
        SCOPED_TRACE(id);
        const SplitResult r = RunSplit(std::string("--export-id ") + id + " -o out s.svg");
        EXPECT_EQ(r.status, 1);
        // The message has to quote the id as it was typed. An existing element that draws nothing
        // fails in the same way as an unknown one, since there is no area to crop to.
        EXPECT_NE(r.out.find(std::string("\"") + id + "\""), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir / "out" / "s.png"));
    }
}

TEST_F(Cli, CropTakesTheBoundsOfWhatIsDrawn) {
    struct Case {
        const char *content;
        const char *args;
        unsigned width, height;
    };
    // The circle's radius of 10 and half its stroke make 11, so 22 across. The rectangle runs from
    // 80 to 120 although the page ends at 100, and counts with its full 40. A width of 0 marks the
    // blurred row, whose exact size is not fixed.
    const Case cases[] = {
        // A stroked circle in a large page.
        {"<circle cx='50' cy='50' r='10' fill='#00f' stroke='#00f' stroke-width='2'/>", "--zoom 1",
         22, 22},
        {"<circle cx='50' cy='50' r='10' fill='#00f' stroke='#00f' stroke-width='2'/>", "-s 44", 44,
         44},
        // What lies outside the view box counts too.
        {"<rect x='80' y='0' width='40' height='10' fill='#00f'/>", "--zoom 1", 40, 10},
        // A blurred square: the blur reaches beyond its geometry.
        {"<filter id='b' x='-1' y='-1' width='3' height='3'><feGaussianBlur stdDeviation='3'/>"
         "</filter><rect x='40' y='40' width='20' height='20' fill='#00f' filter='url(#b)'/>",
         "--zoom 1", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.content) + " " + c.args);
        Write(dir / "c.svg", std::string("<svg xmlns='http://www.w3.org/2000/svg' "
                                         "viewBox='0 0 100 100'>") +
                                 c.content + "</svg>");
        const SplitResult r = RunSplit(std::string(c.args) + " --crop --output-file c.png c.svg");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto png = Png(dir / "c.png");
        ASSERT_TRUE(png.Ok);
        if (c.width == 0) {
            // Wider than the square, the edges faint, the middle solid.
            EXPECT_GT(png.Width, 30u);
            // The filter's region is three times the square of 20, so 60. A smaller width shows
            // that the crop follows the blurred picture and not the region it may use.
            EXPECT_LT(png.Width, 60u);
            EXPECT_EQ(png.Width, png.Height);
            EXPECT_EQ(png.Pixel(int(png.Width / 2), int(png.Height / 2)), 0x0000FFFFu);
            // The mask keeps the alpha byte. Below 0x40 it is less than about a quarter, as
            // expected where the blur fades out.
            EXPECT_LT(png.Pixel(0, int(png.Height / 2)) & 0xFF, 0x40u);
            continue;
        }
        EXPECT_EQ(png.Width, c.width);
        EXPECT_EQ(png.Height, c.height);
        EXPECT_EQ(png.Pixel(int(c.width / 2), int(c.height / 2)), 0x0000FFFFu);
    }
    // A page that draws nothing has nothing to crop to.
    Write(dir / "c.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'/>");
    const SplitResult r = RunSplit("--crop -o out c.svg");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("The document draws nothing"), std::string::npos) << r.out;
}

TEST_F(Cli, UserStyleSheetRanksAsTheUsersOrigin) {
    // Four squares: a presentation attribute, a rule of the document's, a
    // style attribute, and one the user marks important.
    Write(dir / "art" / "s.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 10'>"
          "<style>#b { fill: #f00 }</style>"
          "<rect width='10' height='10' fill='#f00'/>"
          "<rect id='b' x='10' width='10' height='10'/>"
          "<rect x='20' width='10' height='10' style='fill: #f00'/>"
          "<rect id='d' x='30' width='10' height='10' style='fill: #f00'/></svg>");
    Write(dir / "css" / "user.css", "rect { fill: #00f } #d { fill: #0f0 !important }");
    SplitResult r = RunSplit("--stylesheet css/user.css -s 40 --output-file p.png art/s.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    auto png = Png(dir / "p.png");
    ASSERT_TRUE(png.Ok);
    EXPECT_EQ(png.Pixel(5, 5), 0x0000FFFFu);  // the user's rule over the attribute
    EXPECT_EQ(png.Pixel(15, 5), 0xFF0000FFu); // the document's rule over the user's
    EXPECT_EQ(png.Pixel(25, 5), 0xFF0000FFu); // the style attribute too
    EXPECT_EQ(png.Pixel(35, 5), 0x00FF00FFu); // the user's important rule over all
    // In a run over folders, with several jobs, every document gets it.
    Write(dir / "art" / "t.svg", ReadAll(dir / "art" / "s.svg"));
    // The output folder is taken from the input folder and ends up as art/out, but the style sheet
    // is found from the folder the program runs in.
    r = RunSplit("--stylesheet=css/user.css -j 2 -s 40 -o out art");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *name : {"s.png", "t.png"})
        EXPECT_EQ(Png(dir / "art" / "out" / name).Pixel(5, 5), 0x0000FFFFu) << name;

    // Its imports read files by the document's rule.
    Write(dir / "css" / "import.css", "@import url(green.css);");
    Write(dir / "css" / "green.css", "rect { fill: #0f0 }");
    Write(dir / "art" / "plain.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                                     "<rect width='10' height='10'/></svg>");
    // The sheet itself was named on the command line and is read in both rounds, but the file it
    // imports lies in css, outside the document's folder art. Without permission the rectangle
    // keeps the default black, with it the imported green applies.
    for (const auto &[allow, colour] :
         {std::pair{"", 0x000000FFu}, {"--allow-files css ", 0x00FF00FFu}}) {
        SCOPED_TRACE(allow);
        r = RunSplit(std::string(allow) +
                     "--stylesheet css/import.css -s 10 --output-file q.png art/plain.svg");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Png(dir / "q.png").Pixel(5, 5), colour);
        // The note must be there exactly when nothing was allowed: !*allow is true for the empty
        // text.
        EXPECT_EQ(r.err.find("outside the document's folder") != std::string::npos, !*allow)
            << r.err;
    }
}

TEST_F(Cli, RecursiveRunsFollowLinksToDirectoriesOnceAndSaySoWhenNot) {
    Write(dir / "in" / "sub" / "c.svg", kSquare);
    Write(dir / "other" / "d.svg", kSquare);
    // The target of a symbolic link is taken from the folder the link is in. So loop leads from
    // in/sub back to in, alias leads to in/sub, and outside leads to the folder other beside in.
    fs::create_directory_symlink("..", dir / "in" / "sub" / "loop");
    fs::create_directory_symlink("sub", dir / "in" / "alias");
    fs::create_directory_symlink("../other", dir / "in" / "outside");
    const SplitResult r = RunSplit("-r -s 8 -o " + (dir / "out").string() + " in");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // The tree itself first, then the links, each directory once.
    EXPECT_TRUE(fs::exists(dir / "out" / "sub" / "c.png"));
    EXPECT_TRUE(fs::exists(dir / "out" / "outside" / "d.png"));
    // alias is a second way to a folder that the tree already contains. Had links been followed as
    // they were met, the picture could have landed here and not under sub.
    EXPECT_FALSE(fs::exists(dir / "out" / "alias"));
    EXPECT_EQ(r.err, "rastrel-cli: not followed: in/alias (a link to a directory already "
                     "converted)\n"
                     "rastrel-cli: not followed: in/sub/loop (a link to a directory already "
                     "converted)\n");
    EXPECT_NE(r.out.find(" => 2 png images were created\n"), std::string::npos) << r.out;
}

TEST_F(Cli, JsonReportsEachFileAndASummaryAndNothingElse) {
    Write(dir / "in" / "a.svg", kWide);
    Write(dir / "in" / "bad.svg", "not svg");
    // The name has a byte that cannot occur in UTF-8 and a control character. File names on Linux
    // may contain both, JSON text may not.
    Write(dir / "in" / std::string("odd\xff\x01.svg"), kSquare);
    const SplitResult r = RunSplit("--json --sizes 8,16 -o out in missing.svg");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rastrel-cli: No such file: missing.svg\n");
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Four inputs, one line for each, and the summary. The missing file comes first, then the
    // folder's files in the order of their names.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    for (const std::string &line : lines) {
        EXPECT_EQ(line.front(), '{') << line;
        EXPECT_EQ(line.back(), '}') << line;
    }
    // Files found in a folder are reported with absolute paths even though the folder was given as
    // in, while missing.svg stays as it was typed.
    const std::string in2 = (dir / "in").string(), out = (dir / "in" / "out").string();
    EXPECT_EQ(lines[0], "{\"type\":\"file\",\"input\":\"missing.svg\",\"outputs\":[],"
                        "\"status\":\"error\",\"message\":\"No such file: missing.svg\","
                        "\"milliseconds\":0.0}");
    // rfind with position 0 can match at the start alone, so this tests a prefix. The time that
    // follows differs from run to run and is left out.
    EXPECT_EQ(
        lines[1].rfind("{\"type\":\"file\",\"input\":\"" + in2 +
                           "/a.svg\",\"outputs\":[{"
                           "\"file\":\"" +
                           out +
                           "/a-8.png\",\"width\":8,\"height\":4,\"status\":"
                           "\"ok\",\"message\":\"\"},{\"file\":\"" +
                           out +
                           "/a-16.png\",\"width\":"
                           "16,\"height\":8,\"status\":\"ok\",\"message\":\"\"}],\"status\":\"ok\","
                           "\"message\":\"\",\"milliseconds\":",
                       0),
        0u)
        << lines[1];
    EXPECT_NE(lines[2].find("\"input\":\"" + in2 + "/bad.svg\""), std::string::npos);
    EXPECT_NE(lines[2].find("],\"status\":\"error\",\"message\":\"Not a valid SVG document\","),
              std::string::npos)
        << lines[2];
    // The file name's bytes that are not UTF-8 are replaced, controls escaped.
    EXPECT_NE(lines[3].find("\"input\":\"" + in2 + "/odd\\ufffd\\u0001.svg\""), std::string::npos)
        << lines[3];
    // Four files were written: a.svg and the oddly named file, each in two sizes.
    EXPECT_EQ(lines[4].rfind("{\"type\":\"summary\",\"files\":4,\"written\":4,\"failed\":2,"
                             "\"stopped\":0,\"status\":\"error\",\"milliseconds\":",
                             0),
              0u)
        << lines[4];
    // One file into a named PNG file reports the same way.
    const SplitResult one = RunSplit("--json -q --zoom 1 --output-file w.png in/a.svg");
    EXPECT_EQ(one.status, 0);
    EXPECT_NE(one.out.find("\"outputs\":[{\"file\":\"w.png\",\"width\":20,\"height\":10,"
                           "\"status\":\"ok\""),
              std::string::npos)
        << one.out;
    EXPECT_NE(one.out.find("\n{\"type\":\"summary\",\"files\":1,\"written\":1,\"failed\":0"),
              std::string::npos)
        << one.out;
}

namespace {

/// Runs the program on a terminal of 60 columns and returns all it printed.
std::string RunOnTerminal(const fs::path &cwd, const std::vector<std::string> &args) {
    // The width is fixed so that a bar fitted to the terminal does not depend on the window the
    // tests are run from.
    winsize ws{};
    ws.ws_col = 60;
    ws.ws_row = 24;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        // The folder is changed in the child, so the test process keeps its own. A failure ends
        // the child there, before it could convert files in the wrong place.
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        // execv wants an array of pointers that ends with a null pointer and does not write to the
        // strings, so the casts are harmless. No shell takes part: each entry of args arrives as
        // one argument, without any quoting.
        std::vector<char *> argv{const_cast<char *>(RASTREL_CLI)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(RASTREL_CLI, argv.data());
        _exit(127);
    }
    std::string out;
    char buf[4096];
    // Ends when the child's side of the terminal closes, which Linux reports as an error and not
    // as 0 bytes. Until then the output is collected, so the child cannot get stuck on a full
    // buffer.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
        out.append(buf, size_t(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

} // namespace

TEST_F(Cli, OnATerminalAProgressBarStandsForTheLinesOfConvertedFiles) {
    for (int i = 0; i < 3; ++i)
        Write(dir / "in" / ("f" + std::to_string(i) + ".svg"), kSquare);
    Write(dir / "in" / "g.svg", "not svg");
    // With one job the files finish in the order of their names and g.svg, the broken one, comes
    // last. That makes the state of one file done and none failed certain to appear.
    const std::string out = RunOnTerminal(dir, {"-s", "8", "-j", "1", "in"});
    // Redrawn in place, the last state before the summary.
    EXPECT_NE(out.find("\r[####"), std::string::npos) << out;
    // The code after the text erases the rest of the line, so a shorter state leaves nothing of a
    // longer one behind. The terminal turns each newline into \r\n, which is why the log lines
    // below are searched for in that form.
    EXPECT_NE(out.find("] 4/4 files, 1 failed, 0:00 left\x1b[K"), std::string::npos) << out;
    EXPECT_NE(out.find("] 1/4 files, 0 failed, "), std::string::npos) << out;
    // Failures and the summary as lines; the files converted only in the bar.
    EXPECT_NE(out.find("Converting: g.svg -> png/g.png -> *** Error ***\r\n"
                       "  *** Not a valid SVG document\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" => Finished with errors\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("f0.svg"), std::string::npos) << out;
    // Quiet, or with another report, there is no bar.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-q", "in"}, {"--json", "in"}}) {
        SCOPED_TRACE(args.front());
        // The words searched for belong to the bar. The same four files are converted, so their
        // absence comes from the options.
        EXPECT_EQ(RunOnTerminal(dir, args).find("files, "), std::string::npos);
    }
}

TEST_F(Cli, WatchConvertsChangedFilesAgainUntilInterrupted) {
    Write(dir / "in" / "a.svg", kSquare);
    Write(dir / "one.svg", kSquare);
    const pid_t pid = fork();
    if (pid == 0) {
        // The folder is changed first because the two log names are relative to it. The streams go
        // to files so that the test can read them while the program is still running.
        if (chdir(dir.c_str()) != 0 || !freopen("watch.log", "w", stdout) ||
            !freopen("watch.err", "w", stderr))
            _exit(127);
        execl(RASTREL_CLI, RASTREL_CLI, "--watch", "-s", "10", "-o", "out", "in", "one.svg",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Waits (bounded) until the condition holds.
    auto eventually = [](const std::function<bool()> &cond) {
        for (int i = 0; i < 400 && !cond(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return cond();
    };
    auto width = [&](const fs::path &png) { return fs::exists(png) ? int(Png(png).Width) : 0; };
    ASSERT_TRUE(eventually([&] { return width(dir / "in" / "out" / "a.png") == 10; }));
    ASSERT_TRUE(eventually([&] { return width(dir / "out" / "one.png") == 10; }));
    // The changes below may start only after this message. Made earlier, they could fall into the
    // first run, and the number of conversions counted at the end would not be certain.
    ASSERT_TRUE(eventually([&] {
        return ReadAll(dir / "watch.err").find("watching for changes") != std::string::npos;
    }));
    // Saved several times over, a wide picture now; a new file; a named file.
    for (int i = 0; i < 5; ++i)
        Write(dir / "in" / "a.svg", kWide);
    Write(dir / "in" / "new.svg", kWide);
    Write(dir / "one.svg", kWide);
    Write(dir / "other.svg", kWide); // not an input
    // Both pictures are 10 wide at this size, so the height shows the new one: 5 instead of 10.
    EXPECT_TRUE(eventually([&] { return Png(dir / "in" / "out" / "a.png").Height == 5u; }));
    EXPECT_TRUE(eventually([&] { return width(dir / "in" / "out" / "new.png") == 10; }));
    EXPECT_TRUE(eventually([&] { return Png(dir / "out" / "one.png").Height == 5u; }));
    // Interrupting is the normal way to stop watching, so the program has to exit with status 0. A
    // conversion that is interrupted, by contrast, ends by the signal.
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(dir / "out" / "other.png"));
    // The burst of saves converted a.svg once after the first run.
    const std::string log = ReadAll(dir / "watch.log");
    // One line comes from the first run and one from the five saves together, hence 2. More would
    // mean that the saves were not gathered into one conversion.
    size_t count = 0;
    for (size_t p = 0; (p = log.find("a.svg -> out/a.png -> Done", p)) != std::string::npos; ++p)
        ++count;
    EXPECT_EQ(count, 2u) << log;
}

TEST_F(Cli, BothRoutesWriteTheSameFileForEachOption) {
    Write(dir / "in.svg", kWide);
    // Each set of options goes through three ways out: a folder, a named file and standard output.
    // Comparing bytes covers the compression and the metadata as well as the pixels, so an option
    // that one way forgets would show.
    for (const char *options :
         {"", "-s 40 -f height", "--box 30x12 -b white", "--zoom 3 --dpi 200", "--crop",
          "--antialias full", "--color '#0f08' --opacity 0.5", "--grayscale --invert",
          "--optimize --compression best", "--language de"}) {
        SCOPED_TRACE(options);
        const std::string o(options);
        ASSERT_EQ(RunSplit(o + " -o out in.svg").status, 0);
        ASSERT_EQ(RunSplit(o + " --output-file single.png in.svg").status, 0);
        const SplitResult piped = RunSplit(o + " -", (dir / "in.svg").string());
        ASSERT_EQ(piped.status, 0) << piped.err;
        const std::string batch = ReadAll(dir / "out" / "in.png");
        // Guards the comparisons after it, because a missing PNG reads as an empty string and two
        // of those would be equal.
        EXPECT_FALSE(batch.empty());
        EXPECT_EQ(ReadAll(dir / "single.png"), batch);
        EXPECT_EQ(piped.out, batch);
    }
}
