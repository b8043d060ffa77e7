#include "platform/font_files.h"
#include "platform/font_choices.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

namespace rastrel {

bool FontFiles::ReadFile(const std::string &path, std::vector<uint8_t> &bytes) const {
    return ReadWholeFile(path, bytes);
}

std::vector<FontFace> FontFiles::FindFacesForChar(uint32_t, const std::string &) const {
    return {};
}

std::string FontFiles::BestMatchFamily(const std::string &) const {
    return {};
}

std::vector<FontFace> FontFiles::FindFamilyFaces(const std::string &family) const {
    return FindFamily(family);
}

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &bytes) {
    bytes.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return false;
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char *>(bytes.data()), size)) {
        bytes.clear();
        return false;
    }
    return true;
}

namespace {

struct PatternDeleter {
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet *s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet *s) const { FcObjectSetDestroy(s); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

std::string GetString(FcPattern *p, const char *object) {
    FcChar8 *s = nullptr;
    if (FcPatternGetString(p, object, 0, &s) != FcResultMatch || !s)
        return {};
    return reinterpret_cast<const char *>(s);
}

int GetInt(FcPattern *p, const char *object, int fallback) {
    int v = 0;
    return FcPatternGetInteger(p, object, 0, &v) == FcResultMatch ? v : fallback;
}

// The family names fontconfig's configuration substitutes for `family`, in
// its order of preference, each with its binding.
std::vector<std::pair<std::string, FcValueBinding>> SubstitutedNames(const std::string &family) {
    std::vector<std::pair<std::string, FcValueBinding>> names;
    PatternPtr pat(FcPatternCreate());
    if (!pat)
        return names;
    FcPatternAddString(pat.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcConfigSubstitute(nullptr, pat.get(), FcMatchPattern);
    FcValue v;
    FcValueBinding binding;
    for (int i = 0; FcPatternGetWithBinding(pat.get(), FC_FAMILY, i, &v, &binding) == FcResultMatch;
         ++i)
        if (v.type == FcTypeString)
            names.emplace_back(reinterpret_cast<const char *>(v.u.s), binding);
    return names;
}

bool SameName(const std::string &a, const char *b) {
    return a.size() == std::char_traits<char>::length(b) &&
           std::equal(a.begin(), a.end(), b, [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

void AddOnce(std::vector<std::string> &names, const std::string &name) {
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

// The generic names whose fallbacks the configuration appends to other names.
constexpr const char *kFallbackGenerics[] = {"serif",   "sans-serif", "monospace", "cursive",
                                             "fantasy", "emoji",      "math",      "system-ui"};

// The families the configuration prefers for a generic name: the names it
// puts before the generic name itself.
std::vector<std::string> GenericPreferences(const char *generic) {
    std::vector<std::string> names;
    for (const auto &[name, binding] : SubstitutedNames(generic)) {
        if (SameName(name, generic))
            break;
        AddOnce(names, name);
    }
    return names;
}

// The requested name and the names fontconfig's configuration gives as the
// same family or a family of the same metrics ("Times" -> "Times New Roman"
// -> "Liberation Serif"), in its order of preference; the generic fallbacks
// that follow them, which every unknown name gets too, are left out, so that
// the next name of a font-family list gets its turn. The fallbacks begin where
// the preferences of a generic name begin, or at the generic name itself.
std::vector<std::string> AliasNames(const std::string &family) {
    const auto substituted = SubstitutedNames(family);
    // Names bound strongly or as the same family always belong to it.
    size_t strong = 0;
    while (strong < substituted.size() && substituted[strong].second != FcValueBindingWeak)
        ++strong;
    size_t end = substituted.size();
    for (const char *generic : kFallbackGenerics) {
        const std::vector<std::string> prefs = GenericPreferences(generic);
        const size_t n = std::min<size_t>(prefs.size(), 3);
        for (size_t i = std::max<size_t>(strong, 1); i < end; ++i) {
            bool starts = SameName(substituted[i].first, generic);
            if (!starts && n > 0 && i + n <= substituted.size()) {
                starts = true;
                for (size_t k = 0; k < n && starts; ++k)
                    starts = substituted[i + k].first == prefs[k];
            }
            if (starts) {
                end = i;
                break;
            }
        }
    }
    std::vector<std::string> names;
    if (substituted.empty() || !SameName(substituted.front().first, family.c_str()))
        names.push_back(family);
    for (size_t i = 0; i < end; ++i)
        AddOnce(names, substituted[i].first);
    return names;
}

// Every name fontconfig's configuration gives for a generic name, its weak
// fallbacks included.
std::vector<std::string> AllSubstitutedNames(const std::string &family) {
    std::vector<std::string> names;
    for (const auto &[name, binding] : SubstitutedNames(family))
        AddOnce(names, name);
    if (names.empty())
        names.push_back(family);
    return names;
}

// The weight or width of a face: one value, or the range a variable face
// covers.
void GetRange(FcPattern *p, const char *object, double fallback, double &lo, double &hi) {
    FcValue v;
    lo = hi = fallback;
    if (FcPatternGet(p, object, 0, &v) != FcResultMatch)
        return;
    if (v.type == FcTypeInteger)
        lo = hi = v.u.i;
    else if (v.type == FcTypeDouble)
        lo = hi = v.u.d;
    else if (v.type == FcTypeRange)
        FcRangeGetDouble(v.u.r, &lo, &hi);
}

/// The face a fontconfig pattern describes; false for a pattern without a
/// file, and without `instances` for a named instance of a variable font
/// (its variable face stands for it).
bool FaceOfPattern(FcPattern *f, FontFace &face, bool instances = false) {
    const int index = GetInt(f, FC_INDEX, 0);
    if ((index >> 16) && !instances)
        return false;
    face.path = GetString(f, FC_FILE);
    if (face.path.empty())
        return false;
    face.index = index & 0xFFFF;
    face.style = GetString(f, FC_STYLE);
    double lo = 0, hi = 0;
    GetRange(f, FC_WEIGHT, FC_WEIGHT_REGULAR, lo, hi);
    face.weight = int(FcWeightToOpenTypeDouble(lo) + 0.5);
    face.weightMax = hi > lo ? int(FcWeightToOpenTypeDouble(hi) + 0.5) : 0;
    GetRange(f, FC_WIDTH, FC_WIDTH_NORMAL, lo, hi);
    face.width = int(lo + 0.5);
    face.widthMax = hi > lo ? int(hi + 0.5) : 0;
    face.italic = GetInt(f, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
    return true;
}

// The faces of a family. `trueTypeOnly`: the single-face glyf-outline files
// our own reader reads; otherwise every scalable face, with a variable font
// listed once as its variable face.
std::vector<FontFace> ListFamily(const std::string &family, bool trueTypeOnly = true) {
    std::vector<FontFace> faces;
    PatternPtr pat(FcPatternCreate());
    if (!pat)
        return faces;
    FcPatternAddString(pat.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    if (trueTypeOnly)
        FcPatternAddString(pat.get(), FC_FONTFORMAT, reinterpret_cast<const FcChar8 *>("TrueType"));
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> os(
        FcObjectSetBuild(FC_FILE, FC_INDEX, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_OUTLINE,
                         FC_VARIABLE, FC_COLOR, static_cast<char *>(nullptr)));
    std::unique_ptr<FcFontSet, FontSetDeleter> set(FcFontList(nullptr, pat.get(), os.get()));
    if (!set)
        return faces;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern *f = set->fonts[i];
        FcBool outline = FcTrue, variable = FcFalse, color = FcFalse;
        FcPatternGetBool(f, FC_OUTLINE, 0, &outline);
        FcPatternGetBool(f, FC_VARIABLE, 0, &variable);
        FcPatternGetBool(f, FC_COLOR, 0, &color);
        // Bitmap faces are drawn only when they are colour fonts (emoji).
        if (!outline && (trueTypeOnly || !color))
            continue;
        // Our reader reads single files of one static face.
        if (trueTypeOnly && (variable || GetInt(f, FC_INDEX, 0) != 0))
            continue;
        FontFace face;
        if (!FaceOfPattern(f, face))
            continue;
        face.family = family;
        // A variable font is listed as its default instance too: keep the
        // variable face, which covers it.
        auto same = std::find_if(faces.begin(), faces.end(), [&](const FontFace &o) {
            return o.path == face.path && o.index == face.index;
        });
        if (same != faces.end()) {
            if (variable)
                *same = std::move(face);
            continue;
        }
        faces.push_back(std::move(face));
    }
    // fontconfig's list order is not stable across caches; sort by path so
    // repeated runs pick the same faces.
    std::sort(faces.begin(), faces.end(), [](const FontFace &a, const FontFace &b) {
        return a.path != b.path ? a.path < b.path : a.index < b.index;
    });
    return faces;
}

} // namespace

namespace {

// The names tried for a family, in order. A generic name that browsers set
// (serif, sans-serif, monospace, cursive, fantasy) is first the family chosen
// for it (the user's, else Chromium's default) with its aliases, then the
// families the configuration prefers for it; system-ui is the configuration's
// sans-serif; emoji and math follow the whole configuration.
std::vector<std::string> CandidateNames(const std::string &family) {
    // The generic names Chromium on Linux has no font for are names like any
    // other: the next name of the list takes over.
    if (!IsGenericFamily(family) || SameName(family, "ui-serif") ||
        SameName(family, "ui-sans-serif") || SameName(family, "ui-monospace") ||
        SameName(family, "ui-rounded") || SameName(family, "fangsong"))
        return AliasNames(family);
    // The interface font of a desktop without settings: fontconfig's own
    // sans-serif, as Chromium takes it.
    if (SameName(family, "system-ui"))
        return GenericPreferences("sans-serif");
    const std::string chosen = ChosenFamily(CurrentFontChoices(), family);
    if (chosen.empty())
        return AllSubstitutedNames(family);
    std::vector<std::string> names;
    if (IsGenericFamily(chosen)) {
        for (const char *generic : kFallbackGenerics)
            if (SameName(chosen, generic))
                names = GenericPreferences(generic);
    } else {
        names = AliasNames(chosen);
    }
    for (const char *generic : kFallbackGenerics)
        if (SameName(family, generic))
            for (const std::string &name : GenericPreferences(generic))
                AddOnce(names, name);
    return names;
}

std::vector<FontFace> FindConfiguredFamily(const std::string &family, bool trueTypeOnly) {
    if (family.empty())
        return {};
    for (const std::string &name : CandidateNames(family)) {
        std::vector<FontFace> faces = ListFamily(name, trueTypeOnly);
        if (!faces.empty())
            return faces;
    }
    return {};
}

} // namespace

std::vector<FontFace> FontconfigFontFiles::FindFamily(const std::string &family) const {
    std::shared_lock config(FontConfigLock());
    return FindConfiguredFamily(family, true);
}

std::vector<FontFace> FontconfigFontFiles::FindFamilyFaces(const std::string &family) const {
    std::shared_lock config(FontConfigLock());
    return FindConfiguredFamily(family, false);
}

std::string FontconfigFontFiles::BestMatchFamily(const std::string &family) const {
    std::shared_lock config(FontConfigLock());
    PatternPtr pat(FcPatternCreate());
    if (!pat)
        return {};
    if (!family.empty())
        FcPatternAddString(pat.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcConfigSubstitute(nullptr, pat.get(), FcMatchPattern);
    FcDefaultSubstitute(pat.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcFontSet, FontSetDeleter> set(
        FcFontSort(nullptr, pat.get(), FcTrue, nullptr, &result));
    if (!set)
        return {};
    // The best match first; a family whose files cannot be read gives way
    // to the next one fontconfig ranks.
    std::vector<std::string> tried;
    for (int i = 0; i < set->nfont && tried.size() < 16; ++i) {
        const std::string name = GetString(set->fonts[i], FC_FAMILY);
        if (name.empty() || std::find(tried.begin(), tried.end(), name) != tried.end())
            continue;
        tried.push_back(name);
        if (!ListFamily(name, false).empty())
            return name;
    }
    return {};
}

std::vector<FontFace> FontconfigFontFiles::FindFacesForChar(uint32_t codepoint,
                                                            const std::string &family) const {
    std::shared_lock config(FontConfigLock());
    std::vector<FontFace> faces;
    PatternPtr pat(FcPatternCreate());
    std::unique_ptr<FcCharSet, void (*)(FcCharSet *)> chars(FcCharSetCreate(), FcCharSetDestroy);
    if (!pat || !chars)
        return faces;
    FcCharSetAddChar(chars.get(), codepoint);
    if (!family.empty())
        FcPatternAddString(pat.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcPatternAddCharSet(pat.get(), FC_CHARSET, chars.get());
    FcConfigSubstitute(nullptr, pat.get(), FcMatchPattern);
    FcDefaultSubstitute(pat.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcFontSet, FontSetDeleter> set(
        FcFontSort(nullptr, pat.get(), FcFalse, nullptr, &result));
    if (!set)
        return faces;
    // The faces of the first few families that have the character (a
    // family of many faces must not hide the next one).
    std::vector<std::string> families;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern *f = set->fonts[i];
        FcCharSet *cs = nullptr;
        if (FcPatternGetCharSet(f, FC_CHARSET, 0, &cs) != FcResultMatch || !cs ||
            !FcCharSetHasChar(cs, codepoint))
            continue;
        FcBool outline = FcTrue, color = FcFalse;
        FcPatternGetBool(f, FC_OUTLINE, 0, &outline);
        FcPatternGetBool(f, FC_COLOR, 0, &color);
        FontFace face;
        if ((!outline && !color) || !FaceOfPattern(f, face, true))
            continue;
        if (std::any_of(faces.begin(), faces.end(), [&](const FontFace &o) {
                return o.path == face.path && o.index == face.index;
            }))
            continue;
        face.family = GetString(f, FC_FAMILY);
        if (std::find(families.begin(), families.end(), face.family) == families.end()) {
            if (families.size() == 4)
                break;
            families.push_back(face.family);
        }
        faces.push_back(std::move(face));
    }
    return faces;
}

bool IsGenericFamily(const std::string &family) {
    static const char *const kGeneric[] = {
        "serif",     "sans-serif", "monospace",     "cursive",      "fantasy",
        "system-ui", "ui-serif",   "ui-sans-serif", "ui-monospace", "ui-rounded",
        "emoji",     "math",       "fangsong"};
    for (const char *g : kGeneric)
        if (family.size() == std::char_traits<char>::length(g) &&
            std::equal(family.begin(), family.end(), g, [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            return true;
    return false;
}

std::vector<std::string> InstalledFamilies() {
    std::shared_lock config(FontConfigLock());
    std::vector<std::string> families;
    PatternPtr pat(FcPatternCreate());
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> os(
        FcObjectSetBuild(FC_FAMILY, FC_OUTLINE, FC_COLOR, static_cast<char *>(nullptr)));
    if (!pat || !os)
        return families;
    std::unique_ptr<FcFontSet, FontSetDeleter> set(FcFontList(nullptr, pat.get(), os.get()));
    for (int i = 0; set && i < set->nfont; ++i) {
        FcBool outline = FcTrue, color = FcFalse;
        FcPatternGetBool(set->fonts[i], FC_OUTLINE, 0, &outline);
        FcPatternGetBool(set->fonts[i], FC_COLOR, 0, &color);
        const std::string name = GetString(set->fonts[i], FC_FAMILY);
        if ((outline || color) && !name.empty())
            families.push_back(name);
    }
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

const FontFiles &SystemFontFiles() {
    static const FontconfigFontFiles instance;
    return instance;
}

} // namespace rastrel
