// The document object behind ISVG.
#pragma once

#include <string>

#include "svgdoc/svg_interfaces.h"

namespace vexa {

/// The document object. Until the SVG reader is part of the engine, every
/// document it is given counts as not parsed: it keeps the text and stays
/// empty.
class TPicturaSVG : public ISVG {
public:
    float GetWidth() const override { return FWidth; }
    float GetHeight() const override { return FHeight; }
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
    std::string GetSource() const override { return FSource; }
    void SetSource(const std::string& source) override;
    bool IsEmpty() const override { return true; }
    void Clear() override;
    void SaveToStream(std::ostream& stream) const override;
    void SaveToFile(const std::string& fileName) const override;
    void LoadFromStream(std::istream& stream) override;
    void LoadFromFile(const std::string& fileName) override;
    void PaintTo(rastrel::TBitmap32& dc, float left, float top, float right, float bottom,
                 bool keepAspectRatio = true) override;

private:
    std::string FSource;
    float FWidth = 0;
    float FHeight = 0;
    TColor FFixedColor = clDefault;
    bool FApplyFixedColorToRootOnly = false;
    bool FInvert = false;
    bool FGrayScale = false;
    float FOpacity = 1.0f;
};

class TPicturaSVGFactory : public ISVGFactory {
public:
    ISVGPtr NewSvg() override { return std::make_shared<TPicturaSVG>(); }
};

}  // namespace vexa
