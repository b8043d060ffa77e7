#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/conversion_run.h"
#include "app/main_form_logic.h"

#include "temp_dir.h"

using namespace rastrel;
using rastrel::testing::TempDir;
namespace fs = std::filesystem;

namespace {

double DateNumber(const std::string &text) {
    // Test dates are "YYYY-MM-DD"; anything else counts as 0.
    if (text.size() != 10)
        return 0;
    // The weights keep dates in order across a year's end: December 31 adds 12 * 32 + 31 = 415,
    // while January 1 of the next year adds 400 + 33 = 433. The ten characters must hold digits in
    // the right places, since std::stod throws on text that is no number.
    return std::stod(text.substr(0, 4)) * 400 + std::stod(text.substr(5, 2)) * 32 +
           std::stod(text.substr(8, 2));
}

/// A document object that only knows a fixed size, or fails to parse.
class FakeSvg : public vexa::ISVG {
public:
    float W = 0, H = 0;
    bool Parses = true;
    // Starts true and is set by LoadFromFile; IsEmpty is how a caller learns that loading failed.
    bool Empty = true;
    float GetWidth() const override { return W; }
    float GetHeight() const override { return H; }
    float GetOpacity() const override { return 1; }
    void SetOpacity(float) override {}
    bool GetGrayScale() const override { return false; }
    void SetGrayScale(bool) override {}
    bool GetInvert() const override { return false; }
    void SetInvert(bool) override {}
    vexa::TColor GetFixedColor() const override { return vexa::clDefault; }
    void SetFixedColor(vexa::TColor) override {}
    bool GetApplyFixedColorToRootOnly() const override { return false; }
    void SetApplyFixedColorToRootOnly(bool) override {}
    std::string GetSource() const override { return {}; }
    void SetSource(const std::string &) override {}
    bool IsEmpty() const override { return Empty; }
    void Clear() override {}
    void SaveToStream(std::ostream &) const override {}
    void SaveToFile(const std::string &) const override {}
    void LoadFromStream(std::istream &) override {}
    // Ignores the path and never throws. W and H keep their values even when parsing "fails", so a
    // caller that skips IsEmpty would still get a size.
    void LoadFromFile(const std::string &) override { Empty = !Parses; }
    void PaintTo(rastrel::TBitmap32 &, float, float, float, float, bool) override {}
};

} // namespace

TEST(FileRows, SortByEachColumn) {
    std::vector<TFileRow> rows = {
        {"b.svg", {"2024-01-02", "1.20 MiB", "24x24"}},
        {"A.svg", {"2023-12-31", "1023 B", ""}},
        {"c.svg", {"garbage", "1.50 KiB", "8x8"}},
        {"_x.svg", {"2024-01-01", "1.20 MiB", "1x1"}},
    };
    auto order = [&](int col, bool rev) {
        // Sorting a copy gives each call the same starting order, and the stable sort keeps equal
        // rows in it, so the expected strings are exact.
        auto r = rows;
        std::stable_sort(r.begin(), r.end(), [&](const TFileRow &a, const TFileRow &b) {
            return CompareFileRows(a, b, col, rev, DateNumber) < 0;
        });
        std::string names;
        for (auto &x : r)
            names += x.Caption + " ";
        return names;
    };
    // '_' (0x5F) sorts after the folded capitals and before nothing lower.
    EXPECT_EQ(order(0, false), "A.svg b.svg c.svg _x.svg ");
    EXPECT_EQ(order(0, true), "_x.svg c.svg b.svg A.svg ");
    EXPECT_EQ(order(1, false), "c.svg A.svg _x.svg b.svg "); // unreadable date counts as 0
    // Sizes compare by amount, not as text: 1023 B, then 1.50 KiB (1536 B), then the two rows of
    // 1.20 MiB. As text, "1.20 MiB" would come first.
    EXPECT_EQ(order(2, false), "A.svg c.svg b.svg _x.svg "); // equal display sizes stay in order
    EXPECT_EQ(order(3, false), order(2, false));             // image size column sorts by file size
    EXPECT_EQ(CompareFileRows(rows[0], rows[3], 2, false, DateNumber), 0);
    // A row without sub-items compares equal for size columns.
    EXPECT_EQ(CompareFileRows({"x", {}}, rows[0], 2, false, DateNumber), 0);
}

TEST(FileRows, HeaderClicksFlipOnlyTheSameColumn) {
    TSortState s; // counts as sorted by name ascending
    // The state already stands on column 0, so even the very first click there reverses the order.
    s.ColumnClick(0);
    EXPECT_TRUE(s.FReverse);
    s.ColumnClick(2);
    EXPECT_FALSE(s.FReverse);
    s.ColumnClick(2);
    EXPECT_TRUE(s.FReverse);
    // Coming back to a column starts ascending again; its earlier direction is not remembered.
    s.ColumnClick(0);
    EXPECT_EQ(s.FCol, 0);
    EXPECT_FALSE(s.FReverse);
}

TEST(StatusTexts, SelectionAndProgress) {
    EXPECT_EQ(SelectionStatusText(0, 0), "");
    EXPECT_EQ(SelectionStatusText(7, 0), "7 matching images");
    EXPECT_EQ(SelectionStatusText(1, 0), "1 matching image");
    EXPECT_EQ(SelectionStatusText(10, 3), "3 images of 10 selected");
    EXPECT_EQ(SelectionStatusText(10, 1), "1 image of 10 selected");
    EXPECT_EQ(SelectionStatusText(12000, 0), "12,000 matching images");
    EXPECT_EQ(ProgressText(3, 120), "3 of 120");
    EXPECT_EQ(ProgressText(229, 303, 2), "229 of 303, 2 failed");
}

TEST(ImageSizeSearch, QuotedValuesAndLeadingNumbers) {
    // The value runs to the closing double quote and loses its trailing blanks. Without a closing
    // quote the result is empty, as in the last check here.
    EXPECT_EQ(GetQuotedValue("viewBox = \"0 0 24 24  \" x", 0), "0 0 24 24");
    EXPECT_EQ(GetQuotedValue("viewBox='0 0 1 1'", 0), ""); // single quotes are not read
    EXPECT_EQ(GetQuotedValue("width=\"5", 0), "");

    // The leading digits give the number, and the text is cut through the next blank. "100.5 7"
    // gives 100 and leaves "7", the fraction going with its word. A minus sign yields 0, as does a
    // number too large for int. Commas do not separate, so "0,0,24,24" is used up in one call.
    const struct {
        const char *in;
        int number;
        const char *rest;
    } cases[] = {
        {"100.5 7", 100, "7"}, {"-10 3", 0, "3"},         {"24px", 24, ""},
        {"0,0,24,24", 0, ""},  {"99999999999 1", 0, "1"}, {"", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        std::string v = c.in;
        EXPECT_EQ(CutLeadingNumber(v), c.number);
        EXPECT_EQ(v, c.rest);
    }
}

TEST(ImageSizeSearch, FirstViewBoxOrWidthAndHeightOfTheText) {
    // In a viewBox the last two numbers make the size, so "-5 -5 10 20" gives 10x20, and the
    // attribute name matches in either case. A width without a height gives no size.
    const struct {
        const char *text;
        const char *size;
    } cases[] = {
        {"<svg viewBox=\"0 0 48 32\" width=\"96\">", "48x32"},
        {"<svg width=\"100px\" height=\"50\">", "100x50"},
        {"<svg viewBox=\"0,0,24,24\">", ""},
        {"<svg VIEWBOX=\"-5 -5 10 20\">", "10x20"},
        {"<svg>", ""},
        {"<svg width=\"10\">", ""},
        // The search does not know elements: stroke-width decides here.
        {"<!-- stroke-width=\"3\" --><svg height=\"9\" width=\"100\">", "3x9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ImageSizeText(ImageSizeFromText(c.text)), c.size);
    }
}

TEST(ImageSizeSearch, DocumentSizeFirstTextOnlyForUnparsedFiles) {
    TempDir t;
    const std::string f = t.Path() + "/a.svg";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(f) << "<svg viewBox=\"0,0,24,24\" stroke-width=\"2\" width=\"7\" height=\"9\">";
    FakeSvg svg;
    svg.W = 24.5f; // rounds half to even
    svg.H = 25.5f;
    // Both halves are exact in a float, so this pins the rounding: 24.5 goes down to 24 and 25.5
    // up to 26. Rounding halves up would give 25x26.
    EXPECT_EQ(FileImageSizeText(f, &svg), "24x26");
    svg.Parses = false; // falls back to the text search
    // The comma-separated viewBox yields no size, and width 7 and height 9 do not step in for it.
    // The fake still holds 24.5 and 25.5, so an empty result also shows that these are ignored
    // after a failed load.
    EXPECT_EQ(FileImageSizeText(f, &svg), "");
    std::ofstream(f) << "<svg width=\"7\" height=\"9\">";
    EXPECT_EQ(FileImageSizeText(f, &svg), "7x9");
    // Without a document object the text search is used directly.
    EXPECT_EQ(FileImageSizeText(f, nullptr), "7x9");
    EXPECT_EQ(FileImageSizeText(t.Path() + "/missing.svg", &svg), "");
    EXPECT_EQ(FileImageSizeText(t.Path(), &svg), ""); // a directory
}

TEST(FileListing, OnlySvgFilesAndLinksToFiles) {
    TempDir t;
    for (const char *n : {"a.svg", "B.SVG", "c.svg.bak", "d.png", ".hidden.svg"})
        std::ofstream(t.Path() + "/" + n) << "x";
    // The name alone does not decide: a folder called dir.svg is left out, and so is a link whose
    // target is missing.
    fs::create_directory(t.Path() + "/dir.svg");
    fs::create_symlink(t.Path() + "/a.svg", t.Path() + "/link.svg");
    fs::create_symlink(t.Path() + "/missing", t.Path() + "/broken.svg");
    auto names = ListSvgFileNames(t.Path());
    // This puts the names in plain byte order, capitals before small letters, so the test does not
    // depend on the order of the listing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden.svg", "B.SVG", "a.svg", "link.svg"}));
    EXPECT_TRUE(ListSvgFileNames(t.Path() + "/nope").empty());
}

// The list opens sorted by name as the name column sorts, and names that are
// not UTF-8 come back as the file system's bytes.
TEST(FileList, SortedByNameWithNamesAsBytes) {
    TempDir t;
    // Case is ignored, so b.svg comes before B.svgz as the shorter of two otherwise equal names.
    // "c.SVG" precedes "caf..." because '.' sorts before 'a'. The bytes E9 and FF FE are not valid
    // UTF-8 here.
    const std::vector<std::string> expected = {"A.svg", "b.svg",       "B.svgz",
                                               "c.SVG", "caf\xE9.svg", "\xFF\xFE.svg"};
    for (const char *name : {"c.SVG", "\xFF\xFE.svg", "b.svg", "caf\xE9.svg", "A.svg", "B.svgz"})
        std::ofstream(t.Path() + "/" + name) << "x";
    EXPECT_EQ(ListSvgFileNames(t.Path()), expected);
    // A name must still open its file, which fails if one of its bytes was replaced or converted.
    for (const auto &name : expected)
        EXPECT_TRUE(fs::exists(t.Path() + "/" + name)) << name;
}

TEST(FileList, DroppedFoldersAndFiles) {
    TempDir t;
    const std::string d = t.Path();
    fs::create_directories(d + "/icons");
    fs::create_directories(d + "/other");
    for (const char *f : {"/a.svg", "/b.SVGZ", "/notes.txt", "/other/c.svg", "/icons/x.svg"})
        std::ofstream(d + f) << "x";
    struct Case {
        const char *name;
        std::vector<std::string> dropped;
        std::string folder;
        std::vector<std::string> files;
    } cases[] = {
        {"folder", {d + "/a.svg", d + "/icons/"}, d + "/icons", {}},
        {"files of one folder",
         {d + "/a.svg", d + "/notes.txt", d + "/b.SVGZ"},
         d,
         {"a.svg", "b.SVGZ"}},
        {"files of two folders", {d + "/other/c.svg", d + "/a.svg"}, d + "/other", {"c.svg"}},
        {"nothing usable", {d + "/notes.txt", d + "/gone.svg", ""}, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder wins even when a file is dropped before it; it loses its trailing slash, and
        // Files stays empty although icons holds x.svg. Otherwise the first usable file sets the
        // folder, so a.svg is ignored after other/c.svg. Text files, missing paths and empty
        // strings are skipped.
        const TDropChoice choice = ChooseDropped(c.dropped);
        EXPECT_EQ(choice.Folder, c.folder);
        EXPECT_EQ(choice.Files, c.files);
    }
}

TEST(InfoBox, CaptionVersionDateAndMaker) {
    EXPECT_EQ(InfoText("Convert SVG images to PNG", "0.1.0.7", "14.12.26"),
              "Convert SVG images to PNG - Version 0.1.0 (14.12.26)\n\xC2\xA9 Velmora");
}

TEST(MainLayout, DesignedSizeAndAnchors) {
    const int w = kMainDesignWidth, h = kMainPanelDesignHeight;
    EXPECT_EQ(h, 433);
    for (int c = 0; c < mcCount; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(MainControlRect(TMainControl(c), w, h),
                  MainControlDesign(TMainControl(c)).Design);
    }
    // 100 wider and 50 taller.
    EXPECT_EQ(MainControlRect(mcFiles, w + 100, h + 50), (TRectI{10, 90, 611, 276}));
    EXPECT_EQ(MainControlRect(mcSubfolders, w + 100, h + 50), (TRectI{471, 1, 120, 18}));
    EXPECT_EQ(MainControlRect(mcImgDir, w + 100, h + 50), (TRectI{10, 20, 581, 21}));
    EXPECT_EQ(MainControlRect(mcBtnPngDir, w + 100, h + 50), (TRectI{595, 58, 31, 31}));
    EXPECT_EQ(MainControlRect(mcSelectAll, w + 100, h + 50), (TRectI{10, 370, 31, 31}));
    EXPECT_EQ(MainControlRect(mcFormat, w + 100, h + 50), (TRectI{150, 370, 111, 106}));
    EXPECT_EQ(MainControlRect(mcSettings, w + 100, h + 50), (TRectI{580, 406, 41, 33}));
    EXPECT_EQ(MainControlRect(mcExit, w + 100, h + 50), (TRectI{580, 442, 41, 34}));
    // A control anchored to neither side keeps its centre's fraction.
    EXPECT_EQ(AnchorRect({{40, 0, 20, 10}, akTop}, 100, 10, 200, 10), (TRectI{90, 0, 20, 10}));

    EXPECT_EQ(FileColumnWidths(511), (std::vector<int>{226, 120, 70, 70}));
    EXPECT_EQ(FileColumnWidths(100)[0], 0);
}

// Columns show their whole content: a long date text widens its column and
// Name gives way, but never below its minimum (the list scrolls instead).
// Labels keep their left edge and the subfolder box its right one when
// their (translated) text is wider than designed; other controls keep
// their place.
TEST(MainLayout, TextControlsWidenAwayFromTheirAnchor) {
    const TRectI label = MainControlDesign(mcLabel1).Design;
    EXPECT_EQ(WidenForText(mcLabel1, label, 200), (TRectI{10, 5, 200, 13}));
    EXPECT_EQ(WidenForText(mcLabel1, label, 50), label);
    const TRectI box = MainControlDesign(mcSubfolders).Design;
    const TRectI wide = WidenForText(mcSubfolders, box, 170);
    EXPECT_EQ(wide.X + wide.W, box.X + box.W);
    EXPECT_EQ(wide.W, 170);
    const TRectI files = MainControlDesign(mcFiles).Design;
    EXPECT_EQ(WidenForText(mcFiles, files, 900), files);
}

// Columns show their whole content: a long date text widens its column and
// Name gives way, but never below its minimum (the list scrolls instead).
TEST(MainLayout, ColumnsFitTheirContent) {
    // Each column after Name takes the larger of its default and its content: 150 over 120, 70
    // over 60, 95 over 70. Name gets the rest, 700 - 315 - 25 = 360, even though its content needs
    // just 300.
    EXPECT_EQ(FileColumnWidths(700, {300, 150, 60, 95}), (std::vector<int>{360, 150, 70, 95}));
    // Here the rest would be 300 - 315 - 25 = -40, so Name falls back to its minimum and the
    // columns together exceed the list width.
    EXPECT_EQ(FileColumnWidths(300, {300, 150, 60, 95}),
              (std::vector<int>{kMinNameColumnWidth, 150, 70, 95}));
    // Content narrower than the usual minimum lowers it: Name needs no more than its 40 pixels.
    EXPECT_EQ(FileColumnWidths(300, {40, 150, 60, 95})[0], 40);
}

// The minimum panel size is the smallest at which the anchored controls
// still do not overlap; one pixel less in either direction overlaps.
TEST(MainLayout, MinimumSizeHasNoOverlap) {
    EXPECT_FALSE(MainControlsOverlap(kMainDesignWidth, kMainPanelDesignHeight));
    const TRectI m = MainPanelMinimumSize();
    EXPECT_LE(m.W, kMainDesignWidth);
    EXPECT_LE(m.H, kMainPanelDesignHeight);
    EXPECT_FALSE(MainControlsOverlap(m.W, m.H));
    EXPECT_TRUE(MainControlsOverlap(m.W, m.H - 1));
    // The height goes back to the designed one, so the overlap must come from the missing pixel of
    // width and not from a tight height.
    EXPECT_TRUE(MainControlsOverlap(m.W - 1, kMainPanelDesignHeight));
}

// A caption wider than the convert button (a translated "Stopping...")
// widens it to the left; the choice groups move along, and the smallest
// window grows by as much as they need.
TEST(MainLayout, ConvertButtonFitsItsLongestCaption) {
    EXPECT_EQ(ConvertButtonExtra({40, 60}), 0);
    // The designed button is 91 wide and keeps a margin on both sides of the caption. This caption
    // fills it exactly, so nothing is added yet.
    EXPECT_EQ(ConvertButtonExtra({40, 91 - 2 * kConvertTextMargin}), 0);
    const int extra = ConvertButtonExtra({40, 120});
    // The longest caption decides; the 40 plays no part.
    EXPECT_EQ(extra, 120 + 2 * kConvertTextMargin - 91);
    const int w = kMainDesignWidth + 40, h = kMainPanelDesignHeight;
    const TRectI plain = MainControlRect(mcConvert, w, h);
    const TRectI wide = MainControlRect(mcConvert, w, h, extra);
    // The right edge stays put, so the extra width appears on the left, where mcSize and mcFormat
    // must move by the same amount to stay clear.
    EXPECT_EQ(wide.X + wide.W, plain.X + plain.W);
    EXPECT_EQ(wide.W, plain.W + extra);
    for (const TMainControl c : {mcSize, mcFormat})
        EXPECT_EQ(MainControlRect(c, w, h, extra).X, MainControlRect(c, w, h).X - extra);
    EXPECT_EQ(MainControlRect(mcExit, w, h, extra), MainControlRect(mcExit, w, h));
    const TRectI m = MainPanelMinimumSize(extra);
    EXPECT_FALSE(MainControlsOverlap(m.W, m.H, extra));
    // The same extra must go to both functions; a minimum computed without it would be too narrow
    // for the wider button.
    EXPECT_TRUE(MainControlsOverlap(m.W - 1, kMainPanelDesignHeight, extra));
    EXPECT_GT(m.W, MainPanelMinimumSize().W);
}

TEST(MainForm, TypedDirectory) {
    rastrel::testing::TempDir t;
    fs::create_directories(t.Path() + "/pics/icons");
    struct Case {
        std::string typed, dir;
        bool exists;
    };
    const Case cases[] = {
        {t.Path() + "/pics/icons/", t.Path() + "/pics/icons", true},
        {" icons ", t.Path() + "/pics/icons", true},
        {"../pics/./icons", t.Path() + "/pics/icons", true},
        {"~/icons", t.Path() + "/pics/icons", true},
        {"~", t.Path() + "/pics", true},
        {t.Path() + "/missing", t.Path() + "/missing", false},
        {"", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Current folder and home are the same folder here, so relative names and "~" both start
        // from pics. Blanks around the input are trimmed, and "../pics/./icons" is reduced to a
        // plain path. A missing folder still comes back in Dir, with Exists false, so the caller
        // can name it; empty input gives an empty Dir.
        const TTypedDir d = ResolveTypedDir(c.typed, t.Path() + "/pics", t.Path() + "/pics");
        EXPECT_EQ(d.Dir, c.dir);
        EXPECT_EQ(d.Exists, c.exists);
    }
}

// Side lengths typed in place of the offered ones: one length is written as
// "<name>.png", several (as rastrel-cli --sizes takes them) as
// "<name>-<N>.png".
TEST(SideLengths, TypedLengthsAndTheOfferedOne) {
    const struct {
        const char *text;
        bool ok;
        std::vector<int> sizes;
    } cases[] = {
        {"100", true, {100}},
        {" 16, 32,48 ", true, {16, 32, 48}},
        {"16 32;32 16", true, {16, 32}},
        {"1,20000", true, {1, 20000}},
        {"", false, {}},
        {" , ", false, {}},
        {"0", false, {}},
        {"20001", false, {}},
        {"99999999999999999999", false, {}},
        {"16px", false, {}},
        {"-16", false, {}},
        {"1.5", false, {}},
        {"16,x", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int> sizes = {7};
        EXPECT_EQ(ParseSideLengths(c.text, sizes), c.ok);
        EXPECT_EQ(sizes, c.ok ? c.sizes : std::vector<int>{7});
    }
    const TSizeChoice offered = ChooseSideLengths(false, "nonsense", 64);
    EXPECT_TRUE(offered.Ok);
    EXPECT_EQ(offered.ImgSize, 64);
    EXPECT_TRUE(offered.Sizes.empty());
    const TSizeChoice one = ChooseSideLengths(true, "300", 64);
    EXPECT_TRUE(one.Ok);
    EXPECT_EQ(one.ImgSize, 300);
    EXPECT_TRUE(one.Sizes.empty());
    const TSizeChoice several = ChooseSideLengths(true, "16,32", 64);
    EXPECT_TRUE(several.Ok);
    EXPECT_EQ(several.Sizes, (std::vector<int>{16, 32}));
    EXPECT_FALSE(ChooseSideLengths(true, "16,,big", 64).Ok);
}

// The progress bar counts files done and the files that failed: a file
// fails when nothing was tried or a PNG file was not written, but not when
// a stop ended it.
TEST(RunProgress, CountsFailedFiles) {
    TRunProgress p;
    auto output = [](bool ok, bool cancelled, const std::string &error) {
        TOutputReport o;
        o.Ok = ok;
        o.Cancelled = cancelled;
        o.Error = error;
        return o;
    };
    TFileReport ok;
    ok.Outputs.push_back(output(true, false, {}));
    TFileReport missing;
    missing.Error = "No such file: b.svg";
    TFileReport oneOfTwo;
    oneOfTwo.Outputs.push_back(output(true, false, {}));
    oneOfTwo.Outputs.push_back(output(false, false, "too complex"));
    TFileReport stopped;
    stopped.Outputs.push_back(output(false, true, {}));
    for (const TFileReport *r : {&ok, &missing, &oneOfTwo, &stopped})
        p.FileDone(*r);
    p.Progress(4, 10);
    EXPECT_EQ(p.Failed, 2);
    EXPECT_EQ(ProgressText(p.Done, p.Total, p.Failed), "4 of 10, 2 failed");
}

// The preview takes the width chosen by its splitter, else it is square;
// the log keeps room. The picture is fitted and centred as drawn.
TEST(Preview, PaneWidthAndPictureRect) {
    EXPECT_EQ(PreviewPaneWidth(531, 158, 0), 158);
    EXPECT_EQ(PreviewPaneWidth(531, 158, 300), 300);
    EXPECT_EQ(PreviewPaneWidth(531, 500, 0), 531 - kMinLogWidth);
    EXPECT_EQ(PreviewPaneWidth(531, 10, 0), kMinPreviewWidth);
    EXPECT_EQ(PreviewPaneWidth(100, 300, 0), kMinPreviewWidth);

    EXPECT_EQ(FitPictureRect(300, 150, 158, 158, 2), (TRectI{2, 40, 154, 77}));
    EXPECT_EQ(FitPictureRect(24, 24, 300, 158, 2), (TRectI{73, 2, 154, 154}));
    EXPECT_EQ(FitPictureRect(0, 10, 158, 158, 2), TRectI{});
    EXPECT_EQ(FitPictureRect(10, 10, 4, 4, 2), TRectI{});
}

TEST(FolderLists, EntriesAreAddedOnce) {
    std::vector<std::string> list;
    EXPECT_TRUE(AddListEntry(list, " /srv/art ", 2));
    EXPECT_FALSE(AddListEntry(list, "/srv/art", 2));
    EXPECT_FALSE(AddListEntry(list, "  ", 2));
    EXPECT_TRUE(AddListEntry(list, "/srv/Art", 2)); // names compare as the file system does
    EXPECT_FALSE(AddListEntry(list, "/srv/more", 2));
    EXPECT_EQ(list, (std::vector<std::string>{"/srv/art", "/srv/Art"}));
}

// With subfolders the list holds the files below the folder as paths
// relative to it, sorted as the name column sorts; a link back up the tree
// is not followed twice.
TEST(FileListing, SubfoldersAsRelativePaths) {
    TempDir t;
    const std::string d = t.Path();
    fs::create_directories(d + "/icons/small");
    fs::create_directories(d + "/Big");
    for (const char *f :
         {"/top.svg", "/icons/a.svg", "/icons/small/b.SVGZ", "/Big/c.svg", "/icons/notes.txt"})
        std::ofstream(d + f) << "x";
    fs::create_directory_symlink(d, d + "/icons/loop");
    EXPECT_EQ(ListSvgFileNames(d), std::vector<std::string>{"top.svg"});
    EXPECT_EQ(
        ListSvgFileNames(d, true),
        (std::vector<std::string>{"Big/c.svg", "icons/a.svg", "icons/small/b.SVGZ", "top.svg"}));
    EXPECT_EQ(RunPngDir(d, "png"), d + "/png");
    EXPECT_EQ(RunPngDir(d, "/srv/png"), "/srv/png");
    EXPECT_EQ(RunPngDir(d, ""), d);
}
