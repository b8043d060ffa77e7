// The document object behind ISVG: one SVG reader that parses and draws the
// document, and one pixel image that is rendered into and then composited
// onto the target bitmap.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "raster/vexa.h"
#include "svg/vexa_svg_reader.h"
#include "svgdoc/svg_interfaces.h"

namespace vexa {

/// A system colour (TColor with the top bit set) as an RGB TColor; other
/// values are returned unchanged.
TColor SystemColorToRGB(TColor c);

class TPicturaSVG : public ISVG {
public:
    TPicturaSVG();
    ~TPicturaSVG() override;

    float GetWidth() const override { return FHasArea ? float(FElementArea.Width) : FWidth; }
    float GetHeight() const override { return FHasArea ? float(FElementArea.Height) : FHeight; }
    float GetOpacity() const override { return FOpacity; }
    void SetOpacity(float opacity) override { FOpacity = opacity; }
    bool GetGrayScale() const override { return FGrayScale; }
    void SetGrayScale(bool grayScale) override;
    bool GetInvert() const override { return FInvert; }
    void SetInvert(bool invert) override { FInvert = invert; }
    TColor GetFixedColor() const override { return FFixedColor; }
    void SetFixedColor(TColor color) override;
    bool GetApplyFixedColorToRootOnly() const override { return FApplyFixedColorToRootOnly; }
    void SetApplyFixedColorToRootOnly(bool value) override;
    TCoverageRule GetCoverageRule() const override { return FCoverageRule; }
    void SetCoverageRule(TCoverageRule rule) override { FCoverageRule = rule; }
    std::string GetSource() const override { return FSource; }
    void SetSource(const std::string &source) override;
    bool IsEmpty() const override { return fSvgReader->IsEmpty(); }
    void Clear() override;
    void SaveToStream(std::ostream &stream) const override;
    void SaveToFile(const std::string &fileName) const override;
    void LoadFromStream(std::istream &stream) override;
    void LoadFromFile(const std::string &fileName) override;
    /// Loads a document from the bytes of a file (gzip-compressed or not);
    /// linked files are looked up from baseDirectory (empty: none are read).
    void LoadFromBytes(std::string bytes, const std::string &baseDirectory);
    void SetElementId(const std::string &id) override;
    std::string GetElementId() const override { return FElementId; }
    std::vector<std::string> GetElementIds() const override;
    void SetDrawArea(const std::string &elementId, const TRectD &area) override;
    bool GetElementBounds(const std::string &elementId, TRectD &bounds) override;
    TRectD GetViewBox() override;
    bool GetNaturalSize(double dpi, double &width, double &height) override;
    void SetUserStyleSheet(const std::string &text, const std::string &folder) override;
    std::string GetUserStyleSheet() const override;
    std::string GetUserStyleSheetFolder() const override;
    std::string GetLoadError() const override { return FLoadError; }
    std::u32string GetMissingChars() const override { return fSvgReader->MissingChars(); }
    void SetTrustedFolders(const std::vector<std::string> &dirs) override;
    std::vector<std::string> GetTrustedFolders() const override;
    std::vector<std::string> GetLinkNotes() const override;
    std::vector<std::string> GetLimitNotes() const override { return fSvgReader->LimitNotes(); }
    void SetMemoryShares(int shares) override;
    void PaintTo(rastrel::TBitmap32 &dc, float left, float top, float right, float bottom,
                 bool keepAspectRatio = true) override;
    void RenderInto(rastrel::TBitmap32 &dc, int width, int height, uint32_t background,
                    bool keepAspectRatio = true, bool straightAlpha = false) override;

    /// The reader and the image of the last paint (for tests and previews).
    TSvgReader &Reader() { return *fSvgReader; }
    const TPictura &Pictura() const { return *FPictura; }

private:
    void ReparseSource();
    /// Draws the document into FPictura, fitted into a rectangle of
    /// rectW x rectH pixels, with the display options applied.
    void DrawPicture(double rectW, double rectH, bool keepAspectRatio);
    void TakeViewBoxSize();
    /// Loads file bytes as the document's text (inflating .svgz).
    void LoadBytes(std::string bytes);
    /// The chosen element of the current tree (null when none is chosen).
    TBaseElement *ChosenElement() const;

    std::unique_ptr<TSvgReader> fSvgReader;
    std::string FSource;
    float FWidth = 0;
    float FHeight = 0;
    TColor FFixedColor = clDefault;
    bool FApplyFixedColorToRootOnly = false;
    bool FInvert = false;
    bool FGrayScale = false;
    float FOpacity = 1.0f;
    TCoverageRule FCoverageRule = crFull;
    std::string FLoadError;
    std::unique_ptr<TPictura> FPictura;
    /// Forgets the element and the area chosen.
    void ClearArea();

    /// The element drawn alone (empty: the whole document) and the area of
    /// the root's user space drawn when FHasArea (else the view box).
    std::string FElementId;
    TRectWH FElementArea;
    bool FHasArea = false;
};

class TPicturaSVGFactory : public ISVGFactory {
public:
    ISVGPtr NewSvg() override { return std::make_shared<TPicturaSVG>(); }
};

} // namespace vexa
