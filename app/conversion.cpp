/*
 * Takes one document through setting options, loading, choosing the drawn area, sizing, rendering
 * and PNG output. The document object carries the state between steps, so the order matters:
 * ApplyDocumentOptions comes before loading, ChooseArea after it, and FrameOf after that, because
 * the size depends on the area chosen. FrameOf's result then drives RenderFrame or WriteFramePng,
 * and ConversionNotes collects what is left to tell. The loading, sizing and region steps fail by
 * throwing translated messages, while the style sheet and colour readers report through their
 * return values.
 */
#include "app/conversion.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

#include "app/drawn_area.h"
#include "app/graph_utils.h"
#include "app/lang_utils.h"
#include "app/text_utils.h"
#include "svg/vexa_svg_budget.h"
#include "svg/vexa_svg_core.h"
#include "svg/vexa_svg_reader.h"
#include "raster/vexa_limits.h"

namespace rastrel {

namespace fs = std::filesystem;

namespace {

using vexa::kMaxStyleSheetBytes;

/// A straight ARGB colour as the document object's toolkit colour (its
/// alpha is not part of it).
vexa::TColor ToolkitColor(uint32_t argb) {
    // The toolkit colour has red in its lowest byte, so red and blue trade places and green stays:
    // 0xFF112233 becomes 0x332211.
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}

/// `other` scaled by size / fixed, rounded half away from zero; INT_MAX
/// when that is larger.
int ScaledSide(double other, int size, double fixed) {
    const double v = std::round(other * size / fixed);
    // Converting a double beyond the range of int is undefined, so the limit is tested before the
    // cast.
    return v >= double(INT_MAX) ? INT_MAX : int(v);
}

bool ComputeTargetSizeExact(double w, double h, int size, int fixedSide, int &outWidth,
                            int &outHeight) {
    // With fsLongest a square takes the height branch, which gives the same result. A value other
    // than fsLongest and fsHeight fixes the width. For example, 200 x 100 with size 256 on the
    // longest side gives 256 x 128.
    const bool widthFixed = fixedSide == fsLongest ? !(h >= w) : fixedSide != fsHeight;
    if (widthFixed) {
        // The fixed side is the divisor, so zero is refused here and the outputs stay untouched.
        // The other side may be zero.
        if (!(w > 0))
            return false;
        outWidth = size;
        outHeight = ScaledSide(h, size, w);
    } else {
        if (!(h > 0))
            return false;
        outWidth = ScaledSide(w, size, h);
        outHeight = size;
    }
    return true;
}

/// "U+2603 ☃" for each character, separated by commas.
std::string DescribeChars(const std::u32string &chars) {
    std::string out;
    for (const char32_t c : chars) {
        if (!out.empty())
            out += ", ";
        // Room for "U+", up to eight hex digits, the space and the terminator: 12 bytes at most.
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X ", unsigned(c));
        out += code;
        // UTF-8 of the character itself (valid scalar values only).
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Surrogates have no UTF-8 form, so only their "U+D800 " style code stays in the text;
            // values above 0x10FFFF end the same way.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            // Three bytes carry 4, 6 and 6 bits: U+2603 becomes E2 98 83.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    // substr shortens the count to what is there, so a text shorter than the prefix compares
    // unequal instead of throwing.
    return s.substr(0, prefix.size()) == prefix;
}

/// What a file that is not an SVG document is, by its first bytes: an empty
/// file, an HTML page, an image of another format; empty when none of them.
std::string WhatItIsInstead(const std::string &source) {
    std::string_view s = source;
    if (s.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return _("The file is empty");
    struct TSignature {
        std::string_view bytes;
        const char *format;
    };
    static constexpr TSignature kImages[] = {{"\x89PNG\r\n\x1a\n", "PNG"},
                                             {"\xFF\xD8\xFF", "JPEG"},
                                             {"GIF87a", "GIF"},
                                             {"GIF89a", "GIF"},
                                             {"BM", "BMP"}};
    for (const TSignature &image : kImages)
        if (StartsWith(s, image.bytes))
            return SafeFormat(_("The file is a %s image, not an SVG document"), {image.format});
    // RIFF is a container for several formats; the four bytes after the tag are a length, and the
    // format's name follows at offset 8.
    if (StartsWith(s, "RIFF") && s.size() >= 12 && s.substr(8, 4) == "WEBP")
        return SafeFormat(_("The file is a %s image, not an SVG document"), {"WebP"});
    // Markup: past a byte order mark, blanks, an XML declaration and
    // comments, an HTML page starts with its doctype or <html>.
    if (StartsWith(s, "\xEF\xBB\xBF"))
        s.remove_prefix(3);
    // Each pass drops leading blanks and then one declaration or comment, until something else
    // comes first. An unterminated one, or nothing after them, leaves the question open and gives
    // the empty answer.
    for (;;) {
        const size_t start = s.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos)
            return {};
        s.remove_prefix(start);
        const std::string_view closing = StartsWith(s, "<?")     ? "?>"
                                         : StartsWith(s, "<!--") ? "-->"
                                                                 : "";
        if (closing.empty())
            break;
        const size_t end = s.find(closing);
        if (end == std::string_view::npos)
            return {};
        s.remove_prefix(end + closing.size());
    }
    // Sixteen characters are enough for the longer prefix (14), which avoids lowering the whole
    // source. HTML names ignore case, hence the lowering.
    const std::string head = LowerAscii(std::string(s.substr(0, 16)));
    if (StartsWith(head, "<!doctype html") || StartsWith(head, "<html"))
        return _("The file is an HTML page, not an SVG document");
    return {};
}

} // namespace

std::string ErrorText(const std::exception &e) {
    // Tested by type, because the text that what() gives for a failed allocation depends on the
    // standard library.
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return _("Out of memory");
    // Engine and platform messages are English; ours are translated
    // already, and looking them up again leaves them as they are.
    return TranslateMessage(e.what());
}

void ApplyDocumentOptions(vexa::ISVG &svg, const TConversionOptions &o) {
    svg.SetCoverageRule(o.Coverage);
    svg.SetTrustedFolders(o.AllowFiles);
    svg.SetUserStyleSheet(o.StyleSheet, o.StyleSheetDir);
    // A colour's own alpha makes the picture that much more transparent.
    const float colorAlpha = o.Color ? float(*o.Color >> 24) / 255 : 1;
    // Only the option is clamped. Opacity 0.5 with colour 0x80FF0000 gives 0.5 * 128 / 255, about
    // 0.25. The colour's alpha counts here even when grayscale then sets the colour itself aside.
    svg.SetOpacity(std::clamp(o.Opacity, 0.0f, 1.0f) * colorAlpha);
    svg.SetInvert(o.Invert);
    svg.SetApplyFixedColorToRootOnly(o.ColorRootOnly);
    // Grayscale takes precedence over a fixed colour. The other branch sets both values
    // explicitly, so a document object used before does not keep its earlier grayscale or colour.
    if (o.GrayScale) {
        svg.SetGrayScale(true);
    } else {
        svg.SetGrayScale(false);
        svg.SetFixedColor(o.Color ? ToolkitColor(*o.Color) : vexa::clDefault);
    }
}

void CopyDocumentOptions(const vexa::ISVG &from, vexa::ISVG &to) {
    // This opacity already includes the alpha of the fixed colour, multiplied in by
    // ApplyDocumentOptions, so it must be copied as it is and not multiplied again.
    to.SetOpacity(from.GetOpacity());
    to.SetInvert(from.GetInvert());
    to.SetCoverageRule(from.GetCoverageRule());
    to.SetApplyFixedColorToRootOnly(from.GetApplyFixedColorToRootOnly());
    to.SetTrustedFolders(from.GetTrustedFolders());
    to.SetUserStyleSheet(from.GetUserStyleSheet(), from.GetUserStyleSheetFolder());
    if (from.GetGrayScale())
        to.SetGrayScale(true);
    else
        to.SetFixedColor(from.GetFixedColor());
}

std::string ReadUserStyleSheet(const std::string &path, std::string &text, std::string &folder) {
    // The overloads taking an error code report trouble through `ec` or their result instead of
    // throwing, so those failures come back as the returned text.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return SafeFormat(_("The style sheet is not a file: %s"), {path});
    // Checked before reading, so an oversized file is not pulled into memory. When the size cannot
    // be found, file_size returns the largest possible value and the file is refused here as well.
    if (fs::file_size(path, ec) > kMaxStyleSheetBytes)
        return SafeFormat(_("The style sheet is larger than 1 MB: %s"), {path});
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return SafeFormat(_("Cannot read the style sheet %s"), {path});
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const fs::path abs = fs::absolute(path, ec);
    // A relative path is resolved against the current folder: "css/a.css" run from /home/x gives
    // /home/x/css. If that fails the folder is empty, but the text was read and the call still
    // succeeds.
    folder = ec ? std::string() : abs.parent_path().lexically_normal().string();
    return {};
}

bool ParseColorText(const std::string &text, uint32_t &argb) {
    const std::string lower = LowerAscii(Trim(text));
    if (lower == "none" || lower == "transparent") {
        argb = 0;
        return true;
    }
    vexa::TColor32 c = vexa::clUnsetColor;
    // The unset and currentColor values are refused even when the parser accepts the text: neither
    // is a concrete colour, and currentColor means something only inside a document. `argb` is
    // written only on success.
    if (!vexa::ParseColorValue(text, c) || c == vexa::clUnsetColor || c == vexa::clCurrentColor)
        return false;
    argb = c;
    return true;
}

std::string LanguageOfEnvironment() {
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        // A variable set to an empty text counts as not set, and the next one is tried.
        if (!value || !*value)
            continue;
        std::string tag(value);
        tag = tag.substr(0, tag.find_first_of(".@"));
        // Compared after the cut, so "C.UTF-8" counts as "C" too. This ends the search: LC_ALL=C
        // gives "en" even when LANG names another language.
        if (tag.empty() || tag == "C" || tag == "POSIX")
            return "en";
        std::replace(tag.begin(), tag.end(), '_', '-');
        return tag;
    }
    return "en";
}

void SetDocumentLanguage(const std::string &language) {
    vexa::SetSvgUserLanguage(language.empty() ? LanguageOfEnvironment() : language);
}

void SetWorkLimit(double factor) {
    vexa::SetWorkLimitFactor(factor);
}

void CheckLoadedDocument(const vexa::ISVG &svg) {
    // The recorded reason is more specific than anything the source's first bytes can tell, so it
    // is thrown first.
    const std::string reason = svg.GetLoadError();
    if (!reason.empty())
        throw std::runtime_error(reason);
    // A document that does not parse must not be written as an empty
    // image of the previous document's size.
    if (svg.IsEmpty()) {
        const std::string instead = WhatItIsInstead(svg.GetSource());
        throw std::runtime_error(instead.empty() ? _("Not a valid SVG document") : instead);
    }
}

void LoadDocumentFile(vexa::ISVG &svg, const std::string &path) {
    svg.LoadFromFile(path);
    CheckLoadedDocument(svg);
}

void ChooseArea(vexa::ISVG &svg, const TConversionOptions &o) {
    // ElementId and Crop reach the picture only through this call; the sizing functions below read
    // the size the document has afterwards.
    ChooseDrawnArea(svg, o.ElementId, o.Crop);
}

bool ComputeTargetSize(double w, double h, int size, int fixedSide, int &outWidth, int &outHeight) {
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0)
        return false;
    if (!ComputeTargetSizeExact(w, h, size, fixedSide, outWidth, outHeight))
        return false;
    // A very long and thin document keeps its shape: the short side rounds
    // up to one pixel instead of vanishing.
    if (size > 0 && w > 0 && h > 0) {
        // A 10000 x 1 document at 256 would get a height of 0.03, rounded to 0, and is raised to
        // 1. A document side that is really zero is left out of this, so 100 x 0 still gives a
        // height of 0 and returns true.
        outWidth = std::max(outWidth, 1);
        outHeight = std::max(outHeight, 1);
    }
    return true;
}

void TargetSizeOfDocument(const vexa::ISVG &svg, int size, int fixedSide, int boxWidth,
                          int boxHeight, int &outWidth, int &outHeight) {
    // Both sides must be given; with only one above 0 the box is ignored and the side length
    // decides.
    if (boxWidth > 0 && boxHeight > 0) {
        // The document is fitted into the box: it needs a shape to fit.
        if (!(svg.GetWidth() > 0) || !(svg.GetHeight() > 0))
            throw std::runtime_error(_("The document has no width or height"));
        outWidth = boxWidth;
        outHeight = boxHeight;
        return;
    }
    // From the document's exact size: sizes rounded first put the other side
    // a pixel or two off the shape.
    const double w = svg.GetWidth(), h = svg.GetHeight();
    // ComputeTargetSize refuses these sizes too; testing them first gives an invalid size its own
    // message, apart from that for a missing one.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0)
        throw std::runtime_error(_("The document's size is not valid"));
    if (!ComputeTargetSize(w, h, size, fixedSide, outWidth, outHeight))
        throw std::runtime_error(_("The document has no width or height"));
}

void ZoomedSizeOfDocument(vexa::ISVG &svg, double zoom, double dpi, int &outWidth, int &outHeight) {
    double w = 0, h = 0;
    if (!svg.GetNaturalSize(dpi, w, h))
        throw std::runtime_error(_("The document has no width or height"));
    w *= zoom;
    h *= zoom;
    // Tested before rounding, so lround and the cast to int only see values in range. The half
    // lets a side slightly over the limit pass when it rounds down to it, and the negated form
    // also refuses NaN.
    if (!(w <= kMaxPictureSide + 0.5 && h <= kMaxPictureSide + 0.5))
        throw std::runtime_error(
            SafeFormat(_("The picture would be larger than %u pixels"), {kMaxPictureSide}));
    outWidth = std::max(1, int(std::lround(w)));
    outHeight = std::max(1, int(std::lround(h)));
}

void PictureSizeOf(vexa::ISVG &svg, const TConversionOptions &o, int &outWidth, int &outHeight) {
    // Zoom wins over the box, and the box over the side length.
    if (o.Zoom > 0)
        ZoomedSizeOfDocument(svg, o.Zoom, o.Dpi, outWidth, outHeight);
    else
        TargetSizeOfDocument(svg, o.Size, o.Fixed, o.BoxWidth, o.BoxHeight, outWidth, outHeight);
}

TPictureFrame FrameOf(vexa::ISVG &svg, const TConversionOptions &o) {
    TPictureFrame f;
    PictureSizeOf(svg, o, f.Width, f.Height);
    f.OutWidth = f.Width;
    f.OutHeight = f.Height;
    // No region was asked for. An offset without a size, or only one of the two sizes, does not
    // pass as the whole picture and is refused below.
    if (o.RegionWidth <= 0 && o.RegionHeight <= 0 && o.RegionX == 0 && o.RegionY == 0)
        return f;
    // Summed in 64 bits, since an offset near INT_MAX plus a width would overflow int and could
    // slip past the check.
    const int64_t right = int64_t(o.RegionX) + o.RegionWidth;
    const int64_t bottom = int64_t(o.RegionY) + o.RegionHeight;
    // The far edges may touch the border: in a picture 256 wide, X 156 with width 100 ends at 256
    // and passes, while X 200 ends at 300 and throws.
    if (o.RegionX < 0 || o.RegionY < 0 || o.RegionWidth <= 0 || o.RegionHeight <= 0 ||
        right > f.Width || bottom > f.Height)
        throw std::invalid_argument(
            SafeFormat(_("The region %ux%u at %u,%u does not lie inside the picture of %ux%u "
                         "pixels"),
                       {o.RegionWidth, o.RegionHeight, o.RegionX, o.RegionY, f.Width, f.Height}));
    f.X = o.RegionX;
    f.Y = o.RegionY;
    f.OutWidth = o.RegionWidth;
    f.OutHeight = o.RegionHeight;
    return f;
}

void RenderFrame(vexa::ISVG &svg, const TConversionOptions &o, const TPictureFrame &frame,
                 TBitmap32 &bitmap) {
    // Equal sizes are enough to recognise the whole picture: FrameOf accepts a region only inside
    // it, so one of full size must start at (0, 0).
    if (frame.OutWidth == frame.Width && frame.OutHeight == frame.Height) {
        RenderSvgToBitmap(bitmap, frame.Width, frame.Height, svg, true, o.Background);
        return;
    }
    // The region's pixels are those of the whole picture.
    TBitmap32 whole;
    // The whole picture is drawn even for a small region, so memory follows Width x Height and not
    // the output size; ConvertTask counts its pixel budget the same way.
    RenderSvgToBitmap(whole, frame.Width, frame.Height, svg, true, o.Background);
    bitmap.SetSize(frame.OutWidth, frame.OutHeight, 0);
    // The pixels are copied raw, so the target must take over the meaning of their alpha as well.
    bitmap.SetAlphaFormat(whole.AlphaFormat());
    for (int y = 0; y < frame.OutHeight; ++y) {
        const auto src = whole.Row(frame.Y + y);
        const auto dst = bitmap.Row(y);
        std::copy_n(src.begin() + frame.X, frame.OutWidth, dst.begin());
    }
}

void WriteFramePng(vexa::ISVG &svg, const TConversionOptions &o, const TPictureFrame &frame,
                   const TByteSink &sink) {
    if (frame.OutWidth == frame.Width && frame.OutHeight == frame.Height) {
        RenderSvgAsPng(frame.Width, frame.Height, svg, true, o.Background, sink, o.Png);
        return;
    }
    TBitmap32 bitmap;
    // The region is complete in memory before the first byte is encoded, so a render that throws
    // leaves the sink untouched.
    RenderFrame(svg, o, frame, bitmap);
    WriteBitmapAsPng(bitmap, sink, o.Png);
}

std::vector<std::string> ConversionNotes(const vexa::ISVG &svg) {
    std::vector<std::string> notes;
    // All missing characters share one note, while links and limits get one each. ConvertTask asks
    // for the notes after writing the picture, so that what drawing found is included.
    if (const std::u32string missing = svg.GetMissingChars(); !missing.empty())
        notes.push_back(SafeFormat(_("no installed font has %s"), {DescribeChars(missing)}));
    // Links the document was refused or could not read.
    for (const std::string &link : svg.GetLinkNotes())
        notes.push_back(link);
    for (const std::string &limit : svg.GetLimitNotes())
        notes.push_back(limit);
    return notes;
}

std::string JoinNotes(const std::vector<std::string> &notes) {
    std::string out;
    for (const std::string &note : notes)
        out += (out.empty() ? "" : "; ") + note;
    return out;
}

} // namespace rastrel
