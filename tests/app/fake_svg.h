// A stand-in document object for testing the conversion run without the SVG
// engine. The "file" it loads is a line of text:
//   "<width> <height>"  a document of that size that paints itself opaque red
//   "bad"               a document that does not parse (stays empty)
//   "throw <message>"   a 10 x 10 document whose painting fails with that message
//   "nomem"             a document whose loading runs out of memory
#pragma once

#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "svgdoc/svg_interfaces.h"

namespace rastrel::testing {

class TFakeSvg : public vexa::ISVG {
public:
    float GetWidth() const override { return fWidth; }
    float GetHeight() const override { return fHeight; }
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
    std::string GetSource() const override { return fSource; }
    void SetSource(const std::string &s) override { fSource = s; }
    bool IsEmpty() const override { return fEmpty; }
    void Clear() override {}
    void SaveToStream(std::ostream &) const override {}
    void SaveToFile(const std::string &) const override {}
    void LoadFromStream(std::istream &in) override {
        std::getline(in, fSource);
        std::istringstream s(fSource);
        std::string word;
        s >> word;
        fThrow.clear();
        if (word == "bad") {
            fEmpty = true; // keeps the previous size, as the real object does
        } else if (word == "throw") {
            std::getline(s >> std::ws, fThrow);
            fWidth = fHeight = 10;
            fEmpty = false;
        } else {
            fWidth = std::stof(word);
            s >> fHeight;
            fEmpty = false;
        }
    }
    void LoadFromFile(const std::string &fileName) override {
        std::ifstream in(fileName);
        if (!in)
            throw std::runtime_error("cannot open " + fileName);
        if (in.peek() == 'n')
            throw std::bad_alloc();
        LoadFromStream(in);
    }
    void PaintTo(TBitmap32 &dc, float left, float top, float right, float bottom, bool) override {
        if (!fThrow.empty())
            throw std::runtime_error(fThrow);
        ++PaintCount;
        dc.FillRect(int(left), int(top), int(right), int(bottom), 0xFFFF0000u);
    }

    int PaintCount = 0;

private:
    std::string fSource;
    std::string fThrow;
    float fWidth = 0;
    float fHeight = 0;
    bool fEmpty = true;
};

} // namespace rastrel::testing
