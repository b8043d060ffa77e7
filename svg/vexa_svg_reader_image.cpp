// The image element: raster images (through the image-format registry) and
// SVG images (drawn by a document of their own), embedded as data URLs or
// linked files the document may read (svg/vexa_svg_links.h). Network
// addresses are never read; an image that cannot be read or decoded draws
// nothing.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "raster/vexa_chars.h"
#include "raster/vexa_extra.h"
#include "raster/vexa_composite.h"
#include "raster/vexa_fmt_bmp.h"
#include "raster/vexa_fmt_codecs.h"
#include "raster/vexa_image_draw.h"
#include "raster/vexa_transform.h"
#include "svg/vexa_svg_gzip.h"
#include "svg/vexa_svg_reader.h"
#include "raster/vexa_limits.h"

namespace vexa {

namespace {

constexpr uint32_t H(std::string_view s) {
    return GetHash(s);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return MatchesPrefix(text.data(), text.data() + text.size(), prefix);
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

} // namespace

bool DecodeBase64(std::string_view text, std::string &out) {
    out.clear();
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (static_cast<unsigned char>(c) <= 32)
            continue; // line breaks and blanks inside the payload
        if (c == '=')
            break;
        const int v = Base64Value(c);
        if (v < 0)
            return false;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    return !out.empty();
}

bool DecodeDataUrl(std::string_view href, std::string &mediaType, std::string &payload) {
    href = TrimmedView(href);
    if (!StartsWithNoCase(href, "data:"))
        return false;
    href.remove_prefix(5);
    const size_t comma = href.find(',');
    if (comma == std::string_view::npos)
        return false;
    std::string_view header = href.substr(0, comma);
    const std::string_view data = href.substr(comma + 1);
    bool base64 = false;
    if (header.size() >= 7 && StartsWithNoCase(header.substr(header.size() - 7), ";base64")) {
        base64 = true;
        header.remove_suffix(7);
    }
    const size_t semi = header.find(';');
    mediaType = std::string(TrimmedView(header.substr(0, semi)));
    for (char &c : mediaType)
        c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    if (base64)
        return DecodeBase64(data, payload);
    // Percent-encoded text.
    payload = PercentDecoded(data);
    return !payload.empty();
}

namespace {

bool LooksLikeSvg(std::string_view bytes, std::string_view mediaType) {
    if (mediaType.find("svg") != std::string_view::npos)
        return true;
    // Without a media type: XML text whose root may be svg.
    const std::string_view head = bytes.substr(0, 4096);
    return head.find("<svg") != std::string_view::npos;
}

} // namespace

void TSvgReader::SetDocumentFile(const std::string &fileName) {
    Links().SetDocumentFile(fileName);
    // Linked pictures are known by their resolved names.
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(fileName, ec);
    if (ec)
        path = fileName;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    fImageChain.assign(1, (ec ? path.lexically_normal() : resolved).string());
}

TImageElement *TSvgReader::FilterImage(const TBaseElement &primitive, std::string_view href) {
    std::lock_guard<std::mutex> lock(fSharedLock);
    auto &image = fFilterImages[&primitive];
    if (!image) {
        // Its parent is the primitive, whose image-rendering it takes.
        image = std::make_unique<TImageElement>(const_cast<TBaseElement *>(&primitive), nullptr);
        image->fSvgReader = this;
        image->fRefEl = UTF8String(href);
        if (primitive.fXmlEl)
            for (const auto &attrib : primitive.fXmlEl->attribs)
                if (attrib.hash == H("preserveAspectRatio"))
                    image->aspect = ParsePreserveAspectRatio(attrib.value);
        image->EnsureLoaded();
    }
    return image->fImage || image->fSvgImage ? image.get() : nullptr;
}

// ---------------------------------------------------------------------------
// TImageElement
// ---------------------------------------------------------------------------

TImageElement::~TImageElement() = default;

bool TImageElement::LoadOwnAttribute(uint32_t attrHash, const UTF8String &value) {
    switch (attrHash) {
    case H("href"):
    case H("xlink:href"):
        fRefEl = std::string(TrimmedView(value));
        return true;
    case H("preserveAspectRatio"):
        aspect = ParsePreserveAspectRatio(value);
        return true;
    case H("width"):
    case H("height"):
        // "auto" (like no value) takes the size from the picture.
        if (GetHash(TrimmedView(value)) == H("auto"))
            return true;
        return false;
    case H("image-rendering"): {
        const uint32_t h = GetHash(TrimmedView(value));
        renderingSet = true;
        pixelated = h == H("pixelated") || h == H("optimizeSpeed") || h == H("crisp-edges") ||
                    h == H("-moz-crisp-edges");
        return true;
    }
    default:
        return false;
    }
}

void TImageElement::EnsureLoaded() {
    std::call_once(fLoadOnce, [this] { LoadImage(); });
}

void TImageElement::LoadImage() {
    TSvgReader *reader = fSvgReader;
    if (fRefEl.empty() || !reader)
        return;
    std::string mediaType, bytes, path;
    if (StartsWithNoCase(fRefEl, "data:")) {
        if (!DecodeDataUrl(fRefEl, mediaType, bytes))
            return;
    } else {
        reader->Budget().CountFileRead();
        if (!reader->Links().Read(
                fRefEl,
                std::max(ScaledLimitBytes(kMaxEncodedBytes), ScaledLimitBytes(kMaxSvgImageBytes)),
                bytes, &path))
            return;
    }
    // A gzip-compressed picture (".svgz", or such bytes in a data URL).
    if (IsGzipData(bytes)) {
        std::string inflated, error;
        if (!InflateGzip(bytes, inflated, error) ||
            inflated.size() > ScaledLimitBytes(kMaxSvgImageBytes))
            return;
        bytes = std::move(inflated);
    }
    if (LooksLikeSvg(bytes, mediaType)) {
        if (bytes.size() > ScaledLimitBytes(kMaxSvgImageBytes))
            return;
        // The document drawn shows itself once, as browsers draw such an
        // image (an image loads no pictures of its own there); inside a
        // picture no document leads back to one on its way, and SVG images
        // nest only so deep.
        const std::string key = path.empty() ? std::string("data:") : path;
        const auto &chain = reader->fImageChain;
        const bool drawnDocument = !reader->fParentReader;
        if (int(chain.size()) >= kMaxImageDocumentDepth) {
            reader->NoteLimit("SVG pictures nested more than " +
                              std::to_string(kMaxImageDocumentDepth) + " deep are not drawn");
            return;
        }
        if (!path.empty() && !drawnDocument &&
            std::find(chain.begin(), chain.end(), key) != chain.end())
            return;
        auto doc = std::make_unique<TSvgReader>();
        doc->fImageChain = reader->fImageChain;
        doc->fImageChain.push_back(key);
        doc->fParentReader = reader;
        // A picture from a data URL reads no file; one from a file reads
        // what the document may read, relative to its own folder.
        doc->Links() = path.empty() ? reader->Links().ForEmbeddedDocument()
                                    : reader->Links().ForLinkedDocument(path);
        const bool loaded = doc->LoadFromString(bytes);
        // A picture's work is the document's: a limit it meets is the document's.
        if (!doc->Parser().LimitError().empty())
            throw EVexaError(doc->Parser().LimitError());
        if (!loaded || !doc->RootElement())
            return;
        // The bitmap it is drawn into is the picture's viewport: the
        // picture's own preserveAspectRatio places its view box in it.
        doc->SetKeepAspectRatio(false);
        fSvgImage = std::move(doc);
        return;
    }
    auto img = std::make_unique<TPictura>();
    if (!LoadPicturaFromBytes(*img, bytes.data(), bytes.size()) || img->IsEmpty()) {
        reader->NoteLimit("images that are damaged, or larger than " +
                          std::to_string(ScaledLimit(kMaxDecodedPixels)) + " pixels or " +
                          std::to_string(kMaxPictureSide) + " pixels a side, are not drawn");
        return;
    }
    reader->Budget().CountDecodedBytes(int64_t(img->Width()) * img->Height() *
                                       int64_t(sizeof(TColor32)));
    fTransparent = img->HasTransparency();
    fImage = std::move(img);
}

bool TImageElement::Pixelated() const {
    if (renderingSet)
        return pixelated;
    for (const TBaseElement *p = fParent; p; p = p->fParent) {
        if (!p->fXmlEl)
            continue;
        for (const auto &attrib : p->fXmlEl->attribs) {
            if (attrib.hash != H("image-rendering"))
                continue;
            const uint32_t h = GetHash(TrimmedView(attrib.value));
            return h == H("pixelated") || h == H("optimizeSpeed") || h == H("crisp-edges");
        }
    }
    return false;
}

void TImageElement::Draw(TPictura &image, const TDrawData &drawState) {
    // An image that cannot show is not decoded.
    if ((fDrawData->visibility >= 0 ? fDrawData->visibility : drawState.visibility) == 0 ||
        OutOfSight(image.GetBounds(), RoutedState(drawState)))
        return;
    EnsureLoaded();
    if (!fImage && !fSvgImage)
        return;
    DrawElementLayered(
        *this, image, RoutedState(drawState),
        [this](TPictura &target, const TDrawData &state) { DrawPicture(target, state); });
}

TDrawData TImageElement::RoutedState(const TDrawData &drawState) const {
    // Composited as a whole, in the user space its transform sets up.
    TDrawData routed = drawState;
    MatPremultiply(fDrawData->matrix, routed.matrix);
    routed.clipElRef = fDrawData->clipElRef;
    routed.maskElRef = fDrawData->maskElRef;
    routed.filterElRef = fDrawData->filterElRef;
    return routed;
}

namespace {

/// A length of the image's viewport: of the user space's `reference`, or of
/// the font size.
double ViewportLength(const TValue &v, double reference, const TDrawData &state) {
    if (v.HasFontUnits())
        return v.GetValue(state.fontInfo.size > 0 ? state.fontInfo.size : 16, 0);
    return v.GetValue(reference, 0);
}

} // namespace

bool TImageElement::OutOfSight(const TRect &target, const TDrawData &state) const {
    // Known without the picture when the element gives its whole viewport;
    // a filter may paint beyond it.
    if (!elRectWH.width.IsValid() || !elRectWH.height.IsValid() || !state.filterElRef.empty() ||
        state.matrix[2][2] != 1)
        return false;
    const TRectD ref = state.bounds;
    auto length = [&state](const TValue &v, double reference) {
        return ViewportLength(v, reference, state);
    };
    const double x = elRectWH.left.IsValid() ? length(elRectWH.left, ref.Width()) : 0;
    const double y = elRectWH.top.IsValid() ? length(elRectWH.top, ref.Height()) : 0;
    const double w = length(elRectWH.width, ref.Width()), h = length(elRectWH.height, ref.Height());
    if (!(w > 0) || !(h > 0))
        return true;
    return DevicePaintRect(TRectD(x, y, x + w, y + h), state.matrix, 2, target).IsEmpty();
}

bool TImageElement::PaintBounds(const TDrawData &drawState, const TRect &clip, TRect &bounds) {
    // As Draw.
    bounds = {};
    if ((fDrawData->visibility >= 0 ? fDrawData->visibility : drawState.visibility) == 0 ||
        OutOfSight(clip, RoutedState(drawState)))
        return true;
    EnsureLoaded();
    if (!fImage && !fSvgImage)
        return true;
    return LayeredPaintBounds(*this, RoutedState(drawState), clip, bounds);
}

bool TImageElement::ContentBounds(const TDrawData &state, const TRect &clip, TRect &bounds) {
    // The picture shows inside its viewport only.
    bounds = {};
    TRectWH box;
    TRectD viewport;
    if (state.matrix[2][2] != 1)
        return false;
    if (PlacedViewport(state, box, viewport))
        bounds = DevicePaintRect(viewport, state.matrix, 2, clip);
    return true;
}

const TPictura *TImageElement::DrawSvgPicture(TPictura &scratch, int width, int height) {
    // Small pictures are kept for the next drawing at the same size; large
    // ones are drawn again rather than held.
    const bool keep = int64_t(width) * height <= kMaxKeptPicturePixels;
    std::unique_ptr<TPictura> &kept = Drawing().Picture(*this);
    kept.reset();
    if (keep)
        kept = std::make_unique<TPictura>();
    TPictura &rendered = keep ? *kept : scratch;
    rendered.SetSize(width, height);
    rendered.SetCoverageRule(Drawing().coverageRule);
    try {
        fSvgImage->DrawImage(rendered, true);
    } catch (...) {
        kept.reset();
        throw;
    }
    if (rendered.IsEmpty()) {
        kept.reset();
        return nullptr;
    }
    return &rendered;
}

bool TImageElement::PlacedViewport(const TDrawData &state, TRectWH &vb, TRectD &viewport) const {
    // The picture's own size and view box.
    if (fImage) {
        vb = {0, 0, double(fImage->Width()), double(fImage->Height())};
    } else {
        // An SVG picture's size is its viewport (its view box is placed in
        // it by its own preserveAspectRatio); one without any size is 100 x
        // 100.
        TSvgElement *root = fSvgImage->RootElement();
        if (root->viewboxWH.IsEmpty() && !root->Width().IsValid() && !root->Height().IsValid()) {
            vb = {0, 0, 100, 100};
        } else {
            const TPointD size = fSvgImage->DocumentViewportSize();
            vb = {0, 0, size.X, size.Y};
        }
    }
    if (vb.IsEmpty())
        return false;

    // The viewport: a missing (or "auto") width or height follows the
    // picture's aspect ratio.
    const TRectD ref = state.bounds;
    auto length = [&state](const TValue &v, double reference) {
        return ViewportLength(v, reference, state);
    };
    const double x = elRectWH.left.IsValid() ? length(elRectWH.left, ref.Width()) : 0;
    const double y = elRectWH.top.IsValid() ? length(elRectWH.top, ref.Height()) : 0;
    const bool hasW = elRectWH.width.IsValid(), hasH = elRectWH.height.IsValid();
    double w = hasW ? length(elRectWH.width, ref.Width()) : 0;
    double h = hasH ? length(elRectWH.height, ref.Height()) : 0;
    if (!hasW && !hasH) {
        w = vb.Width;
        h = vb.Height;
    } else if (!hasW) {
        w = h * vb.Width / vb.Height;
    } else if (!hasH) {
        h = w * vb.Height / vb.Width;
    }
    if (!(w > 0) || !(h > 0))
        return false;
    viewport = TRectD(x, y, x + w, y + h);
    return true;
}

void TImageElement::DrawPicture(TPictura &image, const TDrawData &drawState) {
    TDrawData copy = drawState;
    if (copy.matrix[2][2] != 1)
        throw EVexaError("Invalid matrix found when drawing element");
    double opacity = IsValid(fDrawData->fillOpacity)  ? fDrawData->fillOpacity
                     : IsValid(drawState.fillOpacity) ? drawState.fillOpacity
                                                      : 1;
    opacity = std::clamp(opacity, 0.0, 1.0);

    TRectWH vb;
    TRectD viewport;
    if (!PlacedViewport(copy, vb, viewport))
        return;
    const TViewBoxFit fit = FitViewBox(vb, viewport, aspect);

    if (fSvgImage && !Pixelated()) {
        DrawSvgPictureAsVectors(image, copy, vb, viewport, fit, opacity);
        return;
    }
    const TPictura *picture = fImage.get();
    TPictura drawn;
    TRectWH pictureBox = vb; // the picture's pixels cover this part of vb
    if (!picture) {
        // Draw the SVG at the device scale of its fitted place.
        double dsx = 1, dsy = 1;
        MatGetScale(copy.matrix, dsx, dsy);
        const double pw = std::ceil(vb.Width * fit.sx * dsx);
        const double ph = std::ceil(vb.Height * fit.sy * dsy);
        if (!(pw >= 1) || !(ph >= 1))
            return;
        const double shrink = std::min(1.0, kMaxSvgImageSide / std::max(pw, ph));
        const int rw = std::max(1, int(pw * shrink)), rh = std::max(1, int(ph * shrink));
        const std::unique_ptr<TPictura> &kept = Drawing().Picture(*this);
        if (kept && kept->Width() == rw && kept->Height() == rh) {
            picture = kept.get();
        } else {
            picture = DrawSvgPicture(drawn, rw, rh);
            if (!picture)
                return;
        }
    }
    // Picture pixels -> view box units -> user units -> device.
    TMatrixD m = IdentityMat;
    m[0][0] = pictureBox.Width / picture->Width() * fit.sx;
    m[1][1] = pictureBox.Height / picture->Height() * fit.sy;
    m[2][0] = fit.tx + pictureBox.Left * fit.sx;
    m[2][1] = fit.ty + pictureBox.Top * fit.sy;
    // Only what lies inside the viewport shows ("slice" overflows it).
    TRectD visible((viewport.Left - m[2][0]) / m[0][0], (viewport.Top - m[2][1]) / m[1][1],
                   (viewport.Right - m[2][0]) / m[0][0], (viewport.Bottom - m[2][1]) / m[1][1]);
    m = MatMul(m, copy.matrix);
    if (fSvgReader) {
        // The picture is read and its place written: both are work.
        TRectD place(0, 0, picture->Width(), picture->Height());
        MatApply(m, place);
        const TRect dest = IntersectRect(place.ToRect(), image.GetBounds());
        fSvgReader->Budget().CountPixels(
            int64_t(picture->Width()) * picture->Height() +
            (dest.IsEmpty() ? 0 : int64_t(dest.Width()) * dest.Height() * kPlacedImagePixelWeight));
    }
    DrawImageTransformed(image, *picture, m, visible, Pixelated() ? isPixelated : isSmooth,
                         opacity);
}

void TImageElement::DrawSvgPictureAsVectors(TPictura &image, const TDrawData &state,
                                            const TRectWH &box, const TRectD &viewport,
                                            const TViewBoxFit &fit, double opacity) {
    // Drawn as vectors through the combined transform, with the document's
    // edge rule, into a layer that is cut to what shows: the picture's box
    // inside the image's viewport ("slice" overflows it).
    TPictura layer(image.Width(), image.Height());
    layer.SetCoverageRule(Drawing().coverageRule);
    TMatrixD toUser = IdentityMat;
    toUser[0][0] = fit.sx;
    toUser[1][1] = fit.sy;
    toUser[2][0] = fit.tx;
    toUser[2][1] = fit.ty;
    fSvgImage->DrawDocumentAt(layer, box.RectD(), MatMul(toUser, state.matrix));
    const TRectD placed(fit.tx + box.Left * fit.sx, fit.ty + box.Top * fit.sy,
                        fit.tx + box.Right() * fit.sx, fit.ty + box.Bottom() * fit.sy);
    const TRectD shown(std::max(placed.Left, viewport.Left), std::max(placed.Top, viewport.Top),
                       std::min(placed.Right, viewport.Right),
                       std::min(placed.Bottom, viewport.Bottom));
    if (!(shown.Right > shown.Left) || !(shown.Bottom > shown.Top))
        return;
    TPathD clip{{shown.Left, shown.Top},
                {shown.Right, shown.Top},
                {shown.Right, shown.Bottom},
                {shown.Left, shown.Bottom}};
    for (TPointD &p : clip)
        MatApply(state.matrix, p);
    ClearOutsidePaths(layer, {clip}, frNonZero, layer.GetBounds());
    CompositeLayer(image, TPoint{0, 0}, layer, opacity);
}

} // namespace vexa
