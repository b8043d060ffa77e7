#include "svgdoc/pictura_svg_factory.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unordered_set>

#include "platform/device_context.h"
#include "raster/vexa_resamplers.h"
#include "raster/vexa_transform.h"
#include "svgdoc/svg_file_bytes.h"

namespace vexa {

namespace {

constexpr const char *kEmptyDocument = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";

} // namespace

TColor SystemColorToRGB(TColor c) {
    if (!(c & 0x80000000u))
        return c;
    // This platform has no system colours; the classic defaults stand in,
    // as 0x00BBGGRR.
    static constexpr TColor kDefaults[] = {
        0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
        0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
        0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
        0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0};
    const size_t index = c & 0xFF;
    return index < std::size(kDefaults) ? kDefaults[index] : 0;
}

TPicturaSVG::TPicturaSVG()
    : fSvgReader(std::make_unique<TSvgReader>()), FPictura(std::make_unique<TPictura>(0, 0)) {
    FPictura->SetResampler(GetResamplerIdByName("HermiteBicubic"));
}

TPicturaSVG::~TPicturaSVG() = default;

void TPicturaSVG::TakeViewBoxSize() {
    TSvgElement *root = fSvgReader->RootElement();
    if (!root)
        return;
    const TPointD viewport = fSvgReader->DocumentViewportSize();
    const TRectWH &vb = root->viewboxWH;
    // The size is that of the view box; where the viewport has another
    // shape, the viewport's, since the picture takes the viewport's shape.
    const bool sameShape =
        vb.IsEmpty() || viewport.X <= 0 || viewport.Y <= 0 ||
        std::fabs(viewport.X * vb.Height - viewport.Y * vb.Width) <= 1e-9 * viewport.X * vb.Height;
    FWidth = static_cast<float>(sameShape ? vb.Width : viewport.X);
    FHeight = static_cast<float>(sameShape ? vb.Height : viewport.Y);
}

void TPicturaSVG::ReparseSource() {
    if (FSource.empty())
        return;
    if (!fSvgReader->LoadFromString(FSource))
        throw ESVGException("Error parsing SVG with Pictura Library");
    try {
        TakeViewBoxSize();
    } catch (...) {
    }
}

void TPicturaSVG::SetGrayScale(bool grayScale) {
    if (grayScale == FGrayScale)
        return;
    if (FGrayScale || FFixedColor != clDefault)
        ReparseSource();
    FGrayScale = grayScale;
    FFixedColor = clDefault;
}

void TPicturaSVG::SetFixedColor(TColor color) {
    if (color == FFixedColor)
        return;
    if ((FGrayScale && color != clDefault) || (FFixedColor != clDefault && color == clDefault))
        ReparseSource();
    FFixedColor = (color & 0x80000000u) ? SystemColorToRGB(color) : color;
    FGrayScale = false;
}

void TPicturaSVG::SetApplyFixedColorToRootOnly(bool value) {
    if (value == FApplyFixedColorToRootOnly)
        return;
    FApplyFixedColorToRootOnly = value;
    if (FFixedColor != clDefault) {
        const TColor remembered = FFixedColor;
        FFixedColor = clDefault;
        ReparseSource();
        SetFixedColor(remembered);
    }
}

void TPicturaSVG::SetSource(const std::string &source) {
    if (source == FSource)
        return;
    FSource = source;
    ClearArea();
    ReparseSource();
}

void TPicturaSVG::Clear() {
    SetSource(kEmptyDocument);
}

void TPicturaSVG::SaveToStream(std::ostream &stream) const {
    stream.write(FSource.data(), std::streamsize(FSource.size()));
}

void TPicturaSVG::SaveToFile(const std::string &fileName) const {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out)
        throw ESVGException("Cannot create file \"" + fileName + "\"");
    SaveToStream(out);
}

namespace {

/// The line (from 1) of the last byte that is not blank.
int LastTextLine(const std::string &text) {
    size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos)
        return 1;
    int line = 1;
    for (size_t i = 0; i < end; ++i)
        line += text[i] == '\n' ? 1 : 0;
    return line;
}

} // namespace

void TPicturaSVG::LoadBytes(std::string bytes) {
    fSvgReader->Links().ClearNotes();
    ClearArea();
    // gzip-compressed documents (".svgz") are inflated first.
    FSource = SvgTextOfFileBytes(std::move(bytes), FLoadError);
    (void)fSvgReader->LoadFromString(FSource);
    if (FLoadError.empty())
        FLoadError = fSvgReader->Parser().LimitError();
    if (FLoadError.empty() && fSvgReader->Parser().EndedInsideRoot())
        FLoadError = "The file ends on line " +
                     std::to_string(LastTextLine(fSvgReader->Parser().Source())) +
                     " before its <svg> element is closed";
    // The picture keeps the text itself (FSource).
    fSvgReader->Parser().ReleaseSource();
    try {
        TakeViewBoxSize();
    } catch (...) {
    }
}

void TPicturaSVG::LoadFromStream(std::istream &stream) {
    ClearArea();
    // A stream has no folder: it links to no file of its own folder.
    fSvgReader->Links().SetNoDocumentFile();
    fSvgReader->fImageChain.clear();
    FLoadError.clear();
    std::string bytes;
    if (!ReadSvgStreamBytes(stream, bytes, FLoadError)) {
        fSvgReader->Clear();
        FSource.clear();
        return;
    }
    LoadBytes(std::move(bytes));
}

void TPicturaSVG::LoadFromFile(const std::string &fileName) {
    std::string bytes, error;
    if (!ReadSvgFileBytes(fileName, bytes, error))
        throw ESVGException(error);
    // The folder is known before the text is parsed: style sheets it
    // imports are read while it loads.
    fSvgReader->SetDocumentFile(fileName);
    FLoadError.clear();
    LoadBytes(std::move(bytes));
}

void TPicturaSVG::LoadFromBytes(std::string bytes, const std::string &baseDirectory) {
    // As if the bytes were a file in that folder: it reads linked files by
    // the same rule as a file there (and none without a folder).
    if (baseDirectory.empty()) {
        fSvgReader->Links().SetNoDocumentFile();
        fSvgReader->fImageChain.clear();
    } else {
        fSvgReader->SetDocumentFile((std::filesystem::path(baseDirectory) / "(bytes)").string());
    }
    FLoadError.clear();
    LoadBytes(std::move(bytes));
}

void TPicturaSVG::SetTrustedFolders(const std::vector<std::string> &dirs) {
    fSvgReader->Links().SetTrustedFolders(dirs);
}

std::vector<std::string> TPicturaSVG::GetTrustedFolders() const {
    return fSvgReader->Links().TrustedFolders();
}

std::vector<std::string> TPicturaSVG::GetLinkNotes() const {
    return fSvgReader->Links().Notes();
}

void TPicturaSVG::SetMemoryShares(int shares) {
    fSvgReader->fBudget.SetShares(shares);
}

void TPicturaSVG::DrawPicture(double rectW, double rectH, bool keepAspectRatio) {
    // Drawing never changes the document, so a drawing at any size needs
    // no tree built for it.
    FPictura->SetSize(Round(rectW), Round(rectH));

    TSvgElement *root = fSvgReader->RootElement();
    // The fixed colour of the root is its paint for this drawing only.
    struct TRootPaint {
        TSvgElement *root = nullptr;
        TDrawData saved;
        ~TRootPaint() {
            if (root)
                root->SetDrawData(saved);
        }
    } rootPaint;
    if (FApplyFixedColorToRootOnly && !FGrayScale && root && FFixedColor != clDefault &&
        FFixedColor != clNone) {
        const TColor32 c = TColorToColor32(SystemColorToRGB(FFixedColor));
        rootPaint.root = root;
        rootPaint.saved = root->DrawData();
        root->fDrawData.Edit().fillColor = c;
        if (root->fDrawData->strokeColor != clUnsetColor)
            root->fDrawData.Edit().strokeColor = c;
    }

    // A document without a size cannot be scaled into the rectangle: it is
    // not drawn (and an empty rectangle has nothing to draw into).
    bool drawable = root && !FPictura->IsEmpty();
    if (drawable && root->viewboxWH.IsEmpty()) {
        fSvgReader->CalcViewBoxOfRootElement();
        drawable = !root->viewboxWH.IsEmpty();
    }
    if (drawable) {
        FPictura->SetCoverageRule(FCoverageRule);
        fSvgReader->SetKeepAspectRatio(keepAspectRatio);
        struct TChoice {
            TSvgReader &reader;
            ~TChoice() {
                reader.SetDrawOnly(nullptr);
                reader.SetDrawArea({});
            }
        } choice{*fSvgReader};
        if (FHasArea) {
            fSvgReader->SetDrawOnly(ChosenElement());
            fSvgReader->SetDrawArea(FElementArea);
        }
        fSvgReader->DrawImage(*FPictura, true);
    }

    if (FGrayScale)
        FPictura->Grayscale(gsmSaturation, 1.0);
    else if (FFixedColor != clDefault && !FApplyFixedColorToRootOnly)
        FPictura->SetRGB(TColorToColor32(SystemColorToRGB(FFixedColor)));
    if (FInvert)
        FPictura->InvertColors();
    if (FOpacity != 1.0f)
        FPictura->ReduceOpacity(ClampToByte(double(FOpacity) * 255));
}

void TPicturaSVG::PaintTo(rastrel::TBitmap32 &dc, float left, float top, float right, float bottom,
                          bool keepAspectRatio) {
    const double rectW = double(right) - double(left);
    const double rectH = double(bottom) - double(top);
    DrawPicture(rectW, rectH, keepAspectRatio);
    const double dx = (rectW - FPictura->Width()) * 0.5;
    const double dy = (rectH - FPictura->Height()) * 0.5;
    rastrel::CopyToDc(*FPictura, dc, Round(left + dx), Round(top + dy), true);
}

void TPicturaSVG::RenderInto(rastrel::TBitmap32 &dc, int width, int height, uint32_t background,
                             bool keepAspectRatio, bool straightAlpha) {
    if (background != 0) {
        ISVG::RenderInto(dc, width, height, background, keepAspectRatio);
        return;
    }
    // Over a transparent bitmap the picture is all that shows: the bitmap's
    // old pixels become the room the picture is drawn in (one picture's
    // memory, reused rather than cleared afresh by the system), and the
    // picture's pixels become the bitmap's.
    FPictura->ReuseStorage(dc.TakePixels());
    DrawPicture(double(width), double(height), keepAspectRatio);
    if (FPictura->Width() != width || FPictura->Height() != height) {
        dc.SetSize(width, height, 0);
        const int dx = Round((width - FPictura->Width()) * 0.5);
        const int dy = Round((height - FPictura->Height()) * 0.5);
        rastrel::CopyToDc(*FPictura, dc, dx, dy, true);
        return;
    }
    if (straightAlpha && !FPictura->IsPreMultiplied()) {
        // The picture's own straight colour, exact.
        dc.AdoptPixels(width, height, FPictura->TakePixels());
        dc.SetAlphaFormat(rastrel::TAlphaFormat::afStraight);
        return;
    }
    // As the copy onto transparent pixels gives them: premultiplied when any
    // is less than (nearly) opaque, else as they are.
    const TArrayOfColor32 &pixels = FPictura->Pixels();
    const bool premultiply =
        !FPictura->IsPreMultiplied() &&
        std::any_of(pixels.begin(), pixels.end(), [](TColor32 c) { return (c >> 24) < 254; });
    TArrayOfColor32 taken = FPictura->TakePixels();
    if (premultiply)
        PremultiplyPixels(taken.data(), taken.data(), int32_t(taken.size()));
    dc.AdoptPixels(width, height, std::move(taken));
}

namespace {

/// The bounding box of an element's geometry in the root's user space: its
/// own box taken out through its transform and those of its ancestors. False
/// when it has no geometry (a straight line's box has a side of 0).
bool ElementBoxInRootSpace(TSvgReader &reader, TBaseElement &element, TRectD &box) {
    TSvgElement *root = reader.RootElement();
    if (root->viewboxWH.IsEmpty())
        reader.CalcViewBoxOfRootElement();
    TDrawData state = *root->fDrawData;
    state.matrix = IdentityMat;
    state.bounds = root->viewboxWH.RectD();
    box = ElementBBox(element, state);
    if (!(box.Right >= box.Left && box.Bottom >= box.Top) || box == TRectD{})
        return false;
    for (const TBaseElement *e = &element; e && e != root; e = e->fParent)
        MatApply(e->fDrawData->matrix, box);
    return true;
}

/// Lengths in these units are physical: their pixels depend on the
/// resolution.
bool IsPhysicalLength(const TValue &v) {
    switch (v.unitType) {
    case utCm:
    case utMm:
    case utInch:
    case utPt:
    case utPica:
    case utQ:
        return v.IsValid();
    default:
        return false;
    }
}

} // namespace

TBaseElement *TPicturaSVG::ChosenElement() const {
    return FElementId.empty() ? nullptr : fSvgReader->FindElement(FElementId);
}

void TPicturaSVG::ClearArea() {
    FElementId.clear();
    FElementArea = {};
    FHasArea = false;
}

void TPicturaSVG::SetElementId(const std::string &id) {
    if (id.empty()) {
        ClearArea();
        return;
    }
    TBaseElement *element = fSvgReader->FindElement(id);
    if (!element || !fSvgReader->RootElement())
        throw ESVGException("No element has the id \"" + id + "\"");
    TRectD box;
    if (!ElementBoxInRootSpace(*fSvgReader, *element, box) || box.IsEmpty())
        throw ESVGException("The element \"" + id + "\" has nothing to draw");
    FElementId = id;
    FElementArea = TRectWH{box.Left, box.Top, box.Width(), box.Height()};
    FHasArea = true;
}

void TPicturaSVG::SetDrawArea(const std::string &elementId, const TRectD &area) {
    if (!elementId.empty() && !fSvgReader->FindElement(elementId))
        throw ESVGException("No element has the id \"" + elementId + "\"");
    if (area.IsEmpty()) {
        if (!elementId.empty())
            throw ESVGException("The element \"" + elementId + "\" has nothing to draw");
        ClearArea();
        return;
    }
    FElementId = elementId;
    FElementArea = TRectWH{area.Left, area.Top, area.Width(), area.Height()};
    FHasArea = true;
}

bool TPicturaSVG::GetElementBounds(const std::string &elementId, TRectD &bounds) {
    TSvgElement *root = fSvgReader->RootElement();
    TBaseElement *element = elementId.empty() ? root : fSvgReader->FindElement(elementId);
    if (!element || !root) {
        if (elementId.empty())
            return false;
        throw ESVGException("No element has the id \"" + elementId + "\"");
    }
    return ElementBoxInRootSpace(*fSvgReader, *element, bounds);
}

TRectD TPicturaSVG::GetViewBox() {
    TSvgElement *root = fSvgReader->RootElement();
    if (!root)
        return {};
    if (root->viewboxWH.IsEmpty())
        fSvgReader->CalcViewBoxOfRootElement();
    return root->viewboxWH.IsEmpty() ? TRectD{} : root->viewboxWH.RectD();
}

bool TPicturaSVG::GetNaturalSize(double dpi, double &width, double &height) {
    TSvgElement *root = fSvgReader->RootElement();
    if (!root)
        return false;
    const TPointD viewport = fSvgReader->DocumentViewportSize();
    if (!(viewport.X > 0 && viewport.Y > 0))
        return false;
    // Physical lengths were taken at 96 pixels per inch; a side without a
    // length of its own follows the other's resolution.
    const double k = dpi > 0 ? dpi / 96 : 1;
    double kw = IsPhysicalLength(root->Width()) ? k : 1;
    double kh = IsPhysicalLength(root->Height()) ? k : 1;
    if (!root->Width().IsValid())
        kw = kh;
    if (!root->Height().IsValid())
        kh = kw;
    width = viewport.X * kw;
    height = viewport.Y * kh;
    if (FHasArea) {
        // The area at the scale at which the view box fills the viewport.
        const TRectWH &vb = root->viewboxWH;
        const double scale = vb.IsEmpty() ? 1 : std::min(width / vb.Width, height / vb.Height);
        width = FElementArea.Width * scale;
        height = FElementArea.Height * scale;
    }
    return width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height);
}

void TPicturaSVG::SetUserStyleSheet(const std::string &text, const std::string &folder) {
    fSvgReader->Parser().SetUserStyleSheet(text, folder);
}

std::string TPicturaSVG::GetUserStyleSheet() const {
    return fSvgReader->Parser().UserStyleSheet();
}

std::string TPicturaSVG::GetUserStyleSheetFolder() const {
    return fSvgReader->Parser().UserStyleSheetDir();
}

std::vector<std::string> TPicturaSVG::GetElementIds() const {
    std::vector<std::string> ids;
    // Ids compare without ASCII letter case, as references find them; the
    // first element with an id owns it. The walk is iterative: documents may
    // nest deeply.
    std::unordered_set<std::string> seen;
    std::vector<const TBaseElement *> stack;
    if (const TSvgElement *root = fSvgReader->RootElement())
        stack.push_back(root);
    while (!stack.empty()) {
        const TBaseElement *el = stack.back();
        stack.pop_back();
        if (!el->Id().empty()) {
            std::string key = el->Id();
            for (char &c : key)
                c = char(detail::LowerAscii(uint8_t(c)));
            if (seen.insert(std::move(key)).second)
                ids.push_back(el->Id());
        }
        for (auto it = el->fChilds.rbegin(); it != el->fChilds.rend(); ++it)
            stack.push_back(it->get());
    }
    return ids;
}

} // namespace vexa
