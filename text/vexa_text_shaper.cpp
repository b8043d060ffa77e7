#include "text/vexa_text_shaper.h"
#include "text/vexa_text.h"

#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace vexa {

TGlyphInfo TFontReader::GetGlyphByIndex(uint16_t glyphIdx) const {
    if (!IsValidFontFormat())
        return {};
    TGlyphInfo info = GetGlyphData(glyphIdx);
    info.kernList.clear();
    info.hmtx = GetGlyphHorzMetrics(glyphIdx);
    return info;
}

namespace {

double MetricOr(hb_font_t *font, hb_ot_metrics_tag_t tag, double fallback) {
    hb_position_t pos = 0;
    return hb_ot_metrics_get_position(font, tag, &pos) ? double(pos) : fallback;
}

bool FaceHasFeature(hb_face_t *face, hb_tag_t table, hb_tag_t feature) {
    unsigned count = hb_ot_layout_table_get_feature_tags(face, table, 0, nullptr, nullptr);
    std::vector<hb_tag_t> tags(count);
    hb_ot_layout_table_get_feature_tags(face, table, 0, &count, tags.data());
    return std::find(tags.begin(), tags.begin() + count, feature) != tags.begin() + count;
}

} // namespace

// ---------------------------------------------------------------------------
// TTextFont
// ---------------------------------------------------------------------------

TTextFont::TTextFont(std::unique_ptr<TFontReader> reader, rastrel::FontFace face)
    : fReader(std::move(reader)), fFace(std::move(face)) {
    const std::vector<uint8_t> &data = fReader->FontData();
    fBlob = hb_blob_create(reinterpret_cast<const char *>(data.data()),
                           static_cast<unsigned>(data.size()), HB_MEMORY_MODE_READONLY, nullptr,
                           nullptr);
    fHbFace = hb_face_create(fBlob, 0);
    fHbFont = hb_font_create(fHbFace);
    const TFontInfo info = fReader->GetFontInfo();
    TTextFontMetrics &m = fMetrics;
    m.unitsPerEm = info.unitsPerEm > 0 ? info.unitsPerEm : 1000;
    hb_font_set_scale(fHbFont, m.unitsPerEm, m.unitsPerEm);
    const double em = m.unitsPerEm;
    m.ascent = MetricOr(fHbFont, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, info.ascent);
    m.descent = -MetricOr(fHbFont, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, -info.descent);
    m.lineGap = MetricOr(fHbFont, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, info.lineGap);
    m.xHeight = MetricOr(fHbFont, HB_OT_METRICS_TAG_X_HEIGHT, 0);
    if (!(m.xHeight > 0))
        m.xHeight = em * 0.45;
    m.capHeight = MetricOr(fHbFont, HB_OT_METRICS_TAG_CAP_HEIGHT, m.ascent);
    m.underlinePos = MetricOr(fHbFont, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, -em / 10);
    m.underlineThickness = MetricOr(fHbFont, HB_OT_METRICS_TAG_UNDERLINE_SIZE, em / 14);
    if (!(m.underlineThickness > 0))
        m.underlineThickness = em / 14;
    m.strikeoutPos = MetricOr(fHbFont, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, m.xHeight / 2);
    m.strikeoutThickness =
        MetricOr(fHbFont, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, m.underlineThickness);
    if (!(m.strikeoutThickness > 0))
        m.strikeoutThickness = m.underlineThickness;
    m.subscriptYOffset = MetricOr(fHbFont, HB_OT_METRICS_TAG_SUBSCRIPT_EM_Y_OFFSET, em * 0.15);
    m.superscriptYOffset = MetricOr(fHbFont, HB_OT_METRICS_TAG_SUPERSCRIPT_EM_Y_OFFSET, em * 0.45);
    fHasSmallCaps = FaceHasFeature(fHbFace, HB_OT_TAG_GSUB, HB_TAG('s', 'm', 'c', 'p'));
}

TTextFont::~TTextFont() {
    hb_font_destroy(fHbFont);
    hb_face_destroy(fHbFace);
    hb_blob_destroy(fBlob);
}

bool TTextFont::HasGlyph(uint32_t codepoint) const {
    return fReader->HasGlyph(codepoint);
}

std::vector<TShapedGlyph> TTextFont::Shape(const std::u32string &text, size_t start, size_t length,
                                           const TShapeOptions &options) const {
    std::vector<TShapedGlyph> result;
    if (length == 0 || start + length > text.size())
        return result;
    // Freed however the function ends (the vectors below may throw).
    const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> owner(hb_buffer_create(),
                                                                           hb_buffer_destroy);
    hb_buffer_t *buf = owner.get();
    hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t *>(text.data()),
                        static_cast<int>(text.size()), static_cast<unsigned>(start),
                        static_cast<int>(length));
    hb_buffer_set_direction(buf, options.vertical      ? HB_DIRECTION_TTB
                                 : options.rightToLeft ? HB_DIRECTION_RTL
                                                       : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buf);
    std::vector<hb_feature_t> features;
    auto add = [&](const char *spec) {
        hb_feature_t f;
        if (hb_feature_from_string(spec, -1, &f))
            features.push_back(f);
    };
    if (!options.kerning)
        add("kern=0");
    if (!options.ligatures) {
        add("liga=0");
        add("clig=0");
        add("dlig=0");
        add("hlig=0");
    }
    if (options.smallCaps)
        add("smcp=1");
    hb_shape(fHbFont, buf, features.data(), static_cast<unsigned>(features.size()));
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &count);
    result.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        TShapedGlyph g;
        g.glyphIdx = static_cast<uint16_t>(info[i].codepoint);
        g.cluster = info[i].cluster;
        g.xAdvance = pos[i].x_advance;
        g.yAdvance = pos[i].y_advance;
        g.xOffset = pos[i].x_offset;
        g.yOffset = pos[i].y_offset;
        result.push_back(g);
    }
    return result;
}

const TPathsD &TTextFont::GlyphOutline(uint16_t glyphIdx) const {
    std::lock_guard<std::mutex> lock(fOutlineLock);
    auto it = fOutlines.find(glyphIdx);
    if (it != fOutlines.end())
        return *it->second;
    auto paths = std::make_unique<TPathsD>(fReader->GetGlyphByIndex(glyphIdx).paths);
    const TPathsD &ref = *paths;
    fOutlines.emplace(glyphIdx, std::move(paths));
    return ref;
}

double TTextFont::VerticalAdvance(uint16_t glyphIdx) const {
    const hb_position_t adv = hb_font_get_glyph_v_advance(fHbFont, glyphIdx);
    return adv != 0 ? std::abs(double(adv)) : double(fMetrics.unitsPerEm);
}

// ---------------------------------------------------------------------------
// Face matching
// ---------------------------------------------------------------------------

int32_t MatchFontFace(const std::vector<rastrel::FontFace> &faces, int32_t weight, bool italic,
                      int32_t stretch) {
    if (faces.empty())
        return -1;
    std::vector<int32_t> cand;
    for (int32_t i = 0; i < int32_t(faces.size()); ++i)
        if (faces[i].italic == italic)
            cand.push_back(i);
    if (cand.empty())
        for (int32_t i = 0; i < int32_t(faces.size()); ++i)
            cand.push_back(i);
    // Stretch: narrower first for a request at or below normal, wider
    // first above it, nearest first.
    auto stretchKey = [&](int32_t w) {
        const int32_t d = w - stretch;
        if (stretch <= 100)
            return d <= 0 ? -d : 1000 + d;
        return d >= 0 ? d : 1000 - d;
    };
    int32_t best = INT32_MAX;
    for (int32_t i : cand)
        best = std::min(best, stretchKey(faces[i].width));
    std::erase_if(cand, [&](int32_t i) { return stretchKey(faces[i].width) != best; });
    // Weight as CSS orders it.
    auto weightKey = [&](int32_t w) {
        const int32_t d = w - weight;
        if (weight >= 400 && weight <= 500) {
            if (d >= 0 && w <= 500)
                return d;
            if (d < 0)
                return 1000 - d;
            return 2000 + d;
        }
        if (weight < 400)
            return d <= 0 ? -d : 1000 + d;
        return d >= 0 ? d : 1000 - d;
    };
    int32_t result = cand.front();
    for (int32_t i : cand)
        if (weightKey(faces[i].weight) < weightKey(faces[result].weight))
            result = i;
    return result;
}

// ---------------------------------------------------------------------------
// TTextFonts
// ---------------------------------------------------------------------------

TTextFonts::TTextFonts(const rastrel::FontFiles &files) : fFiles(files) {}

TTextFonts::~TTextFonts() = default;

const std::vector<rastrel::FontFace> &TTextFonts::FacesOf(const std::string &family) {
    auto it = fFamilies.find(family);
    if (it == fFamilies.end())
        it = fFamilies.emplace(family, fFiles.FindFamily(family)).first;
    return it->second;
}

TTextFont *TTextFonts::LoadFace(const rastrel::FontFace &face) {
    auto it = fByPath.find(face.path);
    if (it != fByPath.end())
        return it->second.get();
    if (fBadPaths.count(face.path))
        return nullptr;
    std::vector<uint8_t> bytes;
    auto reader = std::make_unique<TFontReader>();
    if (!fFiles.ReadFile(face.path, bytes) || !reader->LoadFromBytes(bytes.data(), bytes.size()) ||
        !reader->IsValidFontFormat()) {
        fBadPaths[face.path] = true;
        return nullptr;
    }
    auto font = std::make_unique<TTextFont>(std::move(reader), face);
    TTextFont *result = font.get();
    fByPath.emplace(face.path, std::move(font));
    return result;
}

TTextFont *TTextFonts::MatchInFamily(const std::string &family, const TTextFontRequest &request) {
    std::vector<rastrel::FontFace> faces = FacesOf(family);
    // A face that does not load (a damaged file) gives way to the next best
    // face of the family.
    while (!faces.empty()) {
        const int32_t idx = MatchFontFace(faces, request.weight, request.italic, request.stretch);
        if (TTextFont *font = LoadFace(faces[idx]))
            return font;
        faces.erase(faces.begin() + idx);
    }
    return nullptr;
}

TTextFont *TTextFonts::Match(const TTextFontRequest &request) {
    std::lock_guard<std::mutex> lock(fLock);
    // The list in order: installed families, their strong aliases and the
    // generic names.
    for (const std::string &name : request.families)
        if (TTextFont *font = MatchInFamily(name, request))
            return font;
    // No name is installed: the configuration's best stand-in for the
    // first name, then the default sans-serif face. Text is never dropped
    // for want of its family.
    const std::string first = request.families.empty() ? std::string() : request.families.front();
    auto best = fBestMatches.find(first);
    if (best == fBestMatches.end())
        best = fBestMatches.emplace(first, fFiles.BestMatchFamily(first)).first;
    if (!best->second.empty())
        if (TTextFont *font = MatchInFamily(best->second, request))
            return font;
    return MatchInFamily("sans-serif", request);
}

TTextFont *TTextFonts::FallbackFor(uint32_t codepoint, const TTextFont *base) {
    std::lock_guard<std::mutex> lock(fLock);
    const uint64_t key = (uint64_t(codepoint) << 32) ^ uint64_t(reinterpret_cast<uintptr_t>(base));
    if (auto it = fFallbacks.find(key); it != fFallbacks.end())
        return it->second;
    const std::string family = base ? base->Face().family : std::string();
    std::vector<rastrel::FontFace> faces = fFiles.FindFacesForChar(codepoint, family);
    TTextFont *found = nullptr;
    while (!faces.empty() && !found) {
        int32_t idx = 0;
        if (base) {
            // Prefer the faces of the first family found in the base's style.
            std::vector<rastrel::FontFace> same;
            for (const auto &f : faces)
                if (f.family == faces.front().family)
                    same.push_back(f);
            const int32_t s =
                MatchFontFace(same, base->Face().weight, base->Face().italic, base->Face().width);
            for (int32_t i = 0; i < int32_t(faces.size()); ++i)
                if (faces[i].path == same[s].path)
                    idx = i;
        }
        TTextFont *font = LoadFace(faces[idx]);
        if (font && font->HasGlyph(codepoint))
            found = font;
        faces.erase(faces.begin() + idx);
    }
    fFallbacks[key] = found;
    return found;
}

bool TTextFonts::Preload(const std::string &family) {
    TTextFontRequest request;
    request.families = {family};
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (FacesOf(family).empty())
            return false;
    }
    return Match(request) != nullptr;
}

std::vector<uint8_t> BidiLevels(const std::u32string &text, bool baseRtl) {
    std::vector<uint8_t> levels(text.size(), baseRtl ? 1 : 0);
    if (text.empty())
        return levels;
    std::u16string u16;
    std::vector<size_t> unitToChar;
    u16.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            u16.push_back(char16_t(0xD800 + (cp >> 10)));
            u16.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
            unitToChar.push_back(i);
            unitToChar.push_back(i);
        } else {
            u16.push_back(char16_t(cp));
            unitToChar.push_back(i);
        }
    }
    UErrorCode err = U_ZERO_ERROR;
    UBiDi *bidi = ubidi_openSized(static_cast<int32_t>(u16.size()), 0, &err);
    if (U_FAILURE(err) || !bidi)
        return levels;
    ubidi_setPara(bidi, reinterpret_cast<const UChar *>(u16.data()),
                  static_cast<int32_t>(u16.size()), baseRtl ? UBIDI_RTL : UBIDI_LTR, nullptr, &err);
    if (U_SUCCESS(err)) {
        const UBiDiLevel *lv = ubidi_getLevels(bidi, &err);
        if (U_SUCCESS(err) && lv)
            for (size_t u = 0; u < u16.size(); ++u)
                levels[unitToChar[u]] = lv[u];
    }
    ubidi_close(bidi);
    return levels;
}

bool IsCombiningChar(uint32_t cp) {
    if (cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) ||
        (cp >= 0xE0100 && cp <= 0xE01EF))
        return true;
    const int8_t cat = u_charType(static_cast<UChar32>(cp));
    return cat == U_NON_SPACING_MARK || cat == U_COMBINING_SPACING_MARK || cat == U_ENCLOSING_MARK;
}

bool IsCursiveScriptChar(uint32_t cp) {
    UErrorCode err = U_ZERO_ERROR;
    const UScriptCode sc = uscript_getScript(static_cast<UChar32>(cp), &err);
    switch (sc) {
    case USCRIPT_ARABIC:
    case USCRIPT_SYRIAC:
    case USCRIPT_NKO:
    case USCRIPT_MONGOLIAN:
    case USCRIPT_MANDAIC:
    case USCRIPT_PHAGS_PA:
    case USCRIPT_MANICHAEAN:
    case USCRIPT_PSALTER_PAHLAVI:
        return true;
    default:
        return false;
    }
}

bool IsUprightInVerticalText(uint32_t cp) {
    const int32_t vo = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_VERTICAL_ORIENTATION);
    return vo == U_VO_UPRIGHT || vo == U_VO_TRANSFORMED_UPRIGHT;
}

uint32_t ToUpperChar(uint32_t cp) {
    return static_cast<uint32_t>(u_toupper(static_cast<UChar32>(cp)));
}

TTextFonts &TextFonts() {
    static TTextFonts instance;
    return instance;
}

} // namespace vexa
