#include "svgdoc/pictura_svg_factory.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vexa {

void TPicturaSVG::SetGrayScale(bool grayScale) {
    if (grayScale == FGrayScale) return;
    FGrayScale = grayScale;
    FFixedColor = clDefault;
}

void TPicturaSVG::SetFixedColor(TColor color) {
    if (color == FFixedColor) return;
    FFixedColor = color;
    FGrayScale = false;
}

void TPicturaSVG::SetApplyFixedColorToRootOnly(bool value) { FApplyFixedColorToRootOnly = value; }

void TPicturaSVG::SetSource(const std::string& source) {
    if (source == FSource) return;
    FSource = source;
    if (!FSource.empty()) throw ESVGException("Error parsing SVG with Pictura Library");
}

void TPicturaSVG::Clear() {
    SetSource("<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>");
}

void TPicturaSVG::SaveToStream(std::ostream& stream) const { stream << FSource; }

void TPicturaSVG::SaveToFile(const std::string& fileName) const {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) throw ESVGException("Cannot create file \"" + fileName + "\"");
    SaveToStream(out);
}

void TPicturaSVG::LoadFromStream(std::istream& stream) {
    FSource.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void TPicturaSVG::LoadFromFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw ESVGException("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    LoadFromStream(in);
}

void TPicturaSVG::PaintTo(rastrel::TBitmap32&, float, float, float, float, bool) {}

}  // namespace vexa
