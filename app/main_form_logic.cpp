/*
 * Works out what the main window shows and accepts, without touching a widget: file row order,
 * status texts, typed side lengths and folders, picture sizes, dropped paths and the layout. The
 * functions keep no state between calls; the layout functions share the constant table
 * kMainControls. There, AnchorRect turns a design rectangle into an actual one, MainControlRect
 * adds room for a wide Convert caption, and MainPanelMinimumSize searches sizes by asking
 * MainControlsOverlap. Typed and dropped folders pass through ResolveTypedDir, so different
 * spellings of a folder can be compared as strings.
 */
#include "app/main_form_logic.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>

#include "app/conversion_run.h"
#include "app/dir_utils.h"
#include "app/lang_utils.h"
#include "app/path_utils.h"
#include "svgdoc/svg_file_bytes.h"

namespace rastrel {

namespace fs = std::filesystem;

namespace {

int Sign(double d) {
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int CompareNames(const std::string &a, const std::string &b) {
    // Only A to Z fold; every other byte compares by its code.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z')
            ca = static_cast<unsigned char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = static_cast<unsigned char>(cb - 'a' + 'A');
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int64_t SizeOf(const TFileRow &r, const TNumberFormat &fmt) {
    if (r.SubItems.size() < 2)
        return 0;
    return ParseSize(r.SubItems[1], fmt).value_or(0);
}

// Under the default rounding mode 2.5 gives 2 and 3.5 gives 4. NaN and values that do not fit give
// 0, because converting them to int is undefined.
int RoundHalfEven(float v) {
    double r = std::nearbyint(double(v));
    if (!(r > -2147483648.0 && r < 2147483648.0))
        return 0;
    return int(r);
}

// The row below the list sits 20 pixels higher than the list once ended,
// for the fourth row of side lengths (the typed ones); the subfolder box
// shares the first label's line, at the right end of the field below it.
const TAnchoredControl kMainControls[mcCount] = {
    {{10, 5, 125, 13}, akLeft | akTop},
    {{371, 1, 120, 18}, akTop | akRight},
    {{10, 20, 481, 21}, akLeft | akTop | akRight},
    {{495, 18, 31, 31}, akTop | akRight},
    {{10, 45, 120, 13}, akLeft | akTop},
    {{10, 60, 481, 21}, akLeft | akTop | akRight},
    {{495, 58, 31, 31}, akTop | akRight},
    {{10, 90, 511, 226}, akLeft | akTop | akRight | akBottom},
    {{10, 320, 31, 31}, akLeft | akBottom},
    {{10, 355, 31, 31}, akLeft | akBottom},
    {{50, 320, 111, 106}, akRight | akBottom},
    {{170, 320, 206, 106}, akRight | akBottom},
    {{385, 320, 91, 106}, akRight | akBottom},
    {{480, 320, 41, 33}, akRight | akBottom},
    {{480, 356, 41, 33}, akRight | akBottom},
    {{480, 392, 41, 34}, akRight | akBottom},
};

// Places a control along one axis. With pos 10, size 100, a design length of 200 and an actual one
// of 260, both edges give 10 and size 160, the far edge alone 70, the near edge alone 10, and
// neither 28, as the centre moves from 60 to 78.
void AnchorAxis(int pos, int size, int design, int actual, bool nearEdge, bool farEdge, int &outPos,
                int &outSize) {
    outSize = size;
    if (nearEdge && farEdge) {
        outPos = pos;
        outSize = std::max(0, size + actual - design);
    } else if (farEdge) {
        outPos = pos + actual - design;
    } else if (nearEdge) {
        outPos = pos;
    } else {
        // Keep the centre at the same fraction of the parent.
        outPos =
            design > 0 ? int(std::lround((pos + size / 2.0) * actual / design - size / 2.0)) : pos;
    }
}

} // namespace

// Columns other than 0 and 1 compare by size. Dates and sizes are turned back into numbers,
// because as text "9" would sort after "10". Reversing negates the result, so equal rows stay
// equal.
int CompareFileRows(const TFileRow &a, const TFileRow &b, int column, bool reverse,
                    const TDateTextToNumber &dateToNumber, const TNumberFormat &fmt) {
    int result = 0;
    if (column == 0) {
        result = CompareNames(a.Caption, b.Caption);
    } else if (column == 1 && !a.SubItems.empty()) {
        double da = dateToNumber ? dateToNumber(a.SubItems[0]) : 0;
        double db = (dateToNumber && !b.SubItems.empty()) ? dateToNumber(b.SubItems[0]) : 0;
        result = Sign(da - db);
    } else if (a.SubItems.size() >= 2) {
        int64_t sa = SizeOf(a, fmt), sb = SizeOf(b, fmt);
        result = sa < sb ? -1 : (sa > sb ? 1 : 0);
    }
    return reverse ? -result : result;
}

std::string SelectionStatusText(int itemCount, int selectedCount, const TNumberFormat &fmt) {
    if (itemCount <= 0)
        return {};
    if (selectedCount <= 0)
        return CountText(_("matching image"), _("matching images"), itemCount, true, fmt);
    return CountText(_("image of"), _("images of"), selectedCount, true, fmt) +
           SafeFormat(_(" %u selected"), {itemCount});
}

std::string ProgressText(int done, int total, int failed) {
    std::string text = SafeFormat(_("%u of %u"), {done, total});
    if (failed > 0)
        text += ", " + SafeFormat(_("%u failed"), {failed});
    return text;
}

bool FileFailed(const TFileReport &report) {
    if (!report.Error.empty())
        return true;
    return std::any_of(report.Outputs.begin(), report.Outputs.end(),
                       [](const TOutputReport &o) { return !o.Ok && !o.Cancelled; });
}

// All or nothing: one bad part rejects the whole text and leaves sizes as it was. If the values
// are within the limits, "64, 32;64" gives 64 and 32, in typed order and without the repeat, while
// "64px" fails for want of a separator.
bool ParseSideLengths(const std::string &text, std::vector<int> &sizes) {
    std::vector<int> found;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ',' || c == ';' || c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        size_t end = i;
        int64_t n = 0;
        // Stopping once n passes kMaxTypedSide keeps long digit runs from overflowing; the range
        // check below then refuses the number.
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && n <= kMaxTypedSide)
            n = n * 10 + (text[end++] - '0');
        const bool separated = end == text.size() || text[end] == ',' || text[end] == ';' ||
                               text[end] == ' ' || text[end] == '\t';
        if (end == i || !separated || n < kMinTypedSide || n > kMaxTypedSide)
            return false;
        if (std::find(found.begin(), found.end(), int(n)) == found.end())
            found.push_back(int(n));
        i = end;
    }
    if (found.empty())
        return false;
    sizes = std::move(found);
    return true;
}

TSizeChoice ChooseSideLengths(bool typed, const std::string &typedText, int offered) {
    TSizeChoice choice;
    if (!typed) {
        choice.Ok = true;
        choice.ImgSize = offered;
        return choice;
    }
    std::vector<int> sizes;
    if (!ParseSideLengths(typedText, sizes))
        return choice;
    choice.Ok = true;
    if (sizes.size() == 1)
        choice.ImgSize = sizes.front();
    else
        choice.Sizes = std::move(sizes);
    return choice;
}

// Takes the text between the first pair of double quotes after the next '=' from p on. Anything
// missing gives an empty string, which CutLeadingNumber reads as 0.
std::string GetQuotedValue(const std::string &text, size_t p) {
    size_t eq = text.find('=', p);
    if (eq == std::string::npos)
        return {};
    size_t q1 = text.find('"', eq);
    if (q1 == std::string::npos)
        return {};
    size_t q2 = text.find('"', q1 + 1);
    if (q2 == std::string::npos)
        return {};
    std::string v = text.substr(q1 + 1, q2 - q1 - 1);
    while (!v.empty() && v.back() == ' ')
        v.pop_back();
    return v;
}

// Reads the digits at the front and cuts value after its first blank, so repeated calls walk
// through a list. "12.5 30" gives 12 and leaves "30"; "-5 30" gives 0, since a sign is no digit;
// without a blank nothing is left.
int CutLeadingNumber(std::string &value) {
    int64_t acc = 0;
    bool tooLarge = false;
    for (size_t i = 0; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        acc = acc * 10 + (value[i] - '0');
        if (acc > 2147483647) {
            tooLarge = true;
            acc = 0;
        }
    }
    size_t blank = value.find(' ');
    value = blank == std::string::npos ? std::string() : value.substr(blank + 1);
    return tooLarge ? 0 : int(acc);
}

TImageSize ImageSizeFromText(const std::string &text) {
    TImageSize s;
    // PosIgnoreCase counts from 1 and gives 0 for no match, hence p - 1. A viewBox wins over width
    // and height: of "0 0 24 16" the first two numbers are dropped and 24 and 16 are the size.
    if (size_t p = PosIgnoreCase("viewBox", text); p > 0) {
        std::string v = GetQuotedValue(text, p - 1);
        CutLeadingNumber(v);
        CutLeadingNumber(v);
        s.Width = CutLeadingNumber(v);
        s.Height = CutLeadingNumber(v);
        return s;
    }
    size_t pw = PosIgnoreCase("width", text);
    size_t ph = PosIgnoreCase("height", text);
    if (pw > 0 && ph > 0) {
        std::string w = GetQuotedValue(text, pw - 1);
        std::string h = GetQuotedValue(text, ph - 1);
        s.Width = CutLeadingNumber(w);
        s.Height = CutLeadingNumber(h);
    }
    return s;
}

std::string ImageSizeText(const TImageSize &size) {
    if (size.Width <= 0 || size.Height <= 0)
        return {};
    return std::to_string(size.Width) + "x" + std::to_string(size.Height);
}

// Asks the document object first and falls back to searching the file's text when there is no
// object, when it stays empty or when it throws. A loaded document with a zero size gives an empty
// text without that fallback.
std::string FileImageSizeText(const std::string &path, vexa::ISVG *svg) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec))
        return {};
    if (svg) {
        try {
            svg->LoadFromFile(path);
            // A file that does not parse leaves the previous size in place.
            if (!svg->IsEmpty())
                return ImageSizeText(
                    {RoundHalfEven(svg->GetWidth()), RoundHalfEven(svg->GetHeight())});
        } catch (const std::exception &) {
            // Unreadable for the document object: the text search may still find a size.
        }
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string error;
    return ImageSizeText(ImageSizeFromText(DecodeBytes(vexa::SvgTextOfFileBytes(ss.str(), error))));
}

std::string FileSizeText(int64_t bytes, const TNumberFormat &fmt) {
    return FormatSize(false, bytes, fmt);
}

std::vector<std::string> ListSvgFileNames(const std::string &dir, bool subfolders) {
    std::vector<std::string> skipped; // links to folders listed already: nothing to show
    std::vector<std::string> names = ListSvgFilesBelow(dir, subfolders, skipped);
    // The list opens sorted as it counts: by name, ascending (names equal
    // but for letter case keep a fixed order by their bytes).
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        const int c = CompareNames(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

std::string RunPngDir(const std::string &imageDir, const std::string &pngDir) {
    return ContainsFullPath(pngDir) ? pngDir : JoinPath(imageDir, pngDir);
}

TFileFacts StatFile(const std::string &path) {
    TFileFacts f;
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return f;
    f.Ok = true;
    f.Size = int64_t(st.st_size);
    f.ModifiedSecs = int64_t(st.st_mtime);
    return f;
}

bool FieldShowsListedDir(const std::string &typed, const std::string &listedDir,
                         const std::string &home) {
    // Both sides are resolved alike, so "/pics/", "/pics" and, typed while /pics is listed, "."
    // all match. An emptied field does not match a listed folder.
    const std::string listed = ResolveTypedDir(listedDir, listedDir, home).Dir;
    return ResolveTypedDir(typed, listedDir, home).Dir == listed;
}

TDropChoice ChooseDropped(const std::vector<std::string> &paths) {
    TDropChoice choice;
    std::error_code ec;
    for (const std::string &p : paths)
        if (!p.empty() && fs::is_directory(p, ec)) {
            choice.Folder = ResolveTypedDir(p, "/", "").Dir;
            return choice;
        }
    for (const std::string &p : paths) {
        const fs::path path(p);
        if (!vexa::IsSvgFileName(path.filename().string()) || !fs::is_regular_file(path, ec))
            continue;
        const std::string folder = ResolveTypedDir(path.parent_path().string(), "/", "").Dir;
        if (choice.Folder.empty())
            choice.Folder = folder;
        if (folder == choice.Folder)
            choice.Files.push_back(path.filename().string());
    }
    return choice;
}

std::string InfoText(const std::string &caption, const std::string &version,
                     const std::string &dateText) {
    return caption + " - " + VersionText(version, 3, "2.1.0") + " (" + dateText + ")\n" +
           "\xC2\xA9 Velmora";
}

TRectI AnchorRect(const TAnchoredControl &c, int designW, int designH, int w, int h) {
    TRectI r;
    AnchorAxis(c.Design.X, c.Design.W, designW, w, c.Anchors & akLeft, c.Anchors & akRight, r.X,
               r.W);
    AnchorAxis(c.Design.Y, c.Design.H, designH, h, c.Anchors & akTop, c.Anchors & akBottom, r.Y,
               r.H);
    return r;
}

const TAnchoredControl &MainControlDesign(TMainControl c) {
    return kMainControls[c];
}

// The right edge of the Convert button stays put: at X 300 and width 90, an extra of 20 gives X
// 280 and width 110. The size and format controls move left by the same amount and keep their
// width.
TRectI MainControlRect(TMainControl c, int w, int h, int convertExtra) {
    TRectI r = AnchorRect(kMainControls[c], kMainDesignWidth, kMainPanelDesignHeight, w, h);
    if (convertExtra > 0 && (c == mcConvert || c == mcSize || c == mcFormat)) {
        r.X -= convertExtra;
        if (c == mcConvert)
            r.W += convertExtra;
    }
    return r;
}

TRectI WidenForText(TMainControl c, const TRectI &r, int textWidth) {
    TRectI out = r;
    if ((c != mcLabel1 && c != mcLabel2 && c != mcSubfolders) || textWidth <= r.W)
        return out;
    // The box grows to the left and keeps its right edge: X 371 and width 120 with a text of 150
    // become X 341 and width 150. The labels grow to the right.
    if (c == mcSubfolders)
        out.X -= textWidth - r.W;
    out.W = textWidth;
    return out;
}

int PreviewPaneWidth(int w, int h, int chosen) {
    const int wanted = chosen > 0 ? chosen : h;
    // Raising the upper bound to at least kMinPreviewWidth keeps the clamp valid in a narrow
    // window; the log is what gives way then.
    const int most = std::max(kMinPreviewWidth, w - kMinLogWidth);
    return std::clamp(wanted, kMinPreviewWidth, most);
}

// A 200 by 100 document in a 120 by 120 area with margin 10 has a box of 100 by 100 and scale 0.5,
// and lands at 10, 35 with 100 by 50. The negated tests refuse NaN as well, and a very thin
// picture keeps at least one pixel.
TRectI FitPictureRect(double docW, double docH, int w, int h, int margin) {
    const int boxW = w - 2 * margin, boxH = h - 2 * margin;
    if (!(docW > 0) || !(docH > 0) || boxW <= 0 || boxH <= 0)
        return {};
    const double scale = std::min(boxW / docW, boxH / docH);
    const int pw = std::max(1, int(std::lround(docW * scale)));
    const int ph = std::max(1, int(std::lround(docH * scale)));
    return {margin + (boxW - pw) / 2, margin + (boxH - ph) / 2, std::min(pw, boxW),
            std::min(ph, boxH)};
}

bool AddListEntry(std::vector<std::string> &list, const std::string &entry, int max) {
    const std::string e = Trim(entry);
    if (e.empty() || int(list.size()) >= max ||
        std::find(list.begin(), list.end(), e) != list.end())
        return false;
    list.push_back(e);
    return true;
}

int ConvertButtonExtra(const std::vector<int> &captionWidths) {
    int widest = 0;
    for (const int w : captionWidths)
        widest = std::max(widest, w);
    return std::max(0, widest + 2 * kConvertTextMargin - kMainControls[mcConvert].Design.W);
}

std::vector<int> FileColumnWidths(int listWidth, const std::vector<int> &contentWidths) {
    std::vector<int> w = {0, 120, 70, 70};
    for (size_t c = 1; c < w.size(); ++c)
        if (c < contentWidths.size())
            w[c] = std::max(w[c], contentWidths[c]);
    // The name column gets what is left: a list 511 wide with the default columns leaves 511 - 260
    // - 25 = 226. When little is left it still keeps the width of its content up to
    // kMinNameColumnWidth, and the columns may then exceed the list.
    const int others = w[1] + w[2] + w[3];
    const int nameContent = contentWidths.empty() ? 0 : contentWidths[0];
    // 25 pixels stay free for the vertical scroll bar.
    w[0] = std::max(listWidth - others - 25, std::min(nameContent, kMinNameColumnWidth));
    w[0] = std::max(w[0], 0);
    return w;
}

// A control that is empty or sticks out of the panel counts as an overlap too. The comparisons are
// strict, so controls may touch: one ending at 50 and another starting at 50 do not overlap.
bool MainControlsOverlap(int w, int h, int convertExtra) {
    TRectI r[mcCount];
    for (int c = 0; c < mcCount; ++c) {
        r[c] = MainControlRect(TMainControl(c), w, h, convertExtra);
        if (r[c].W <= 0 || r[c].H <= 0 || r[c].X < 0 || r[c].Y < 0 || r[c].X + r[c].W > w ||
            r[c].Y + r[c].H > h)
            return true;
    }
    for (int a = 0; a < mcCount; ++a)
        for (int b = a + 1; b < mcCount; ++b)
            if (r[a].X < r[b].X + r[b].W && r[b].X < r[a].X + r[a].W && r[a].Y < r[b].Y + r[b].H &&
                r[b].Y < r[a].Y + r[a].H)
                return true;
    return false;
}

// At most one of the width loops moves w: widening stops at the first width that fits or at the
// cap, and the width below has just failed. The height is searched last, at the width found.
TRectI MainPanelMinimumSize(int convertExtra) {
    int w = kMainDesignWidth, h = kMainPanelDesignHeight;
    while (MainControlsOverlap(w, kMainPanelDesignHeight, convertExtra) &&
           w < kMainDesignWidth + convertExtra)
        ++w;
    while (w > 1 && !MainControlsOverlap(w - 1, kMainPanelDesignHeight, convertExtra))
        --w;
    while (h > 1 && !MainControlsOverlap(w, h - 1, convertExtra))
        --h;
    return {0, 0, w, h};
}

// Typed " ../b/ " with /pics/a as currentDir gives /pics/b. The path is worked out as text, so
// ".." does not follow links, and Dir is set even if the folder does not exist. An empty text
// stays empty and does not mean currentDir. Just "~" and a leading "~/" stand for home; "~x" is a
// relative name.
TTypedDir ResolveTypedDir(const std::string &typed, const std::string &currentDir,
                          const std::string &home) {
    std::string t = typed;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.pop_back();
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.erase(t.begin());
    if (t == "~")
        t = home;
    else if (t.rfind("~/", 0) == 0)
        t = home + t.substr(1);
    fs::path p(t);
    if (!t.empty() && !ContainsFullPath(t))
        p = fs::path(currentDir) / p;
    std::string dir = p.lexically_normal().string();
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    TTypedDir result;
    result.Dir = dir;
    std::error_code ec;
    result.Exists = !dir.empty() && fs::is_directory(dir, ec);
    return result;
}

} // namespace rastrel
