// The C interface of librastrel over the document object and the PNG output
// that rastrel-cli uses. Every entry point catches everything: no C++
// exception may cross into C callers.
#include "rastrel/rastrel.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "app/conversion.h"
#include "app/graph_utils.h"
#include "app/png_writer.h"
#include "platform/bitmap.h"
#include "platform/font_choices.h"
#include "svgdoc/pictura_svg_factory.h"
#include "raster/vexa_limits.h"

#ifndef RASTREL_VERSION
// Stands in only when the build defines no version; rastrel_version() hands out this text, not the
// version numbers of the public header.
#define RASTREL_VERSION "0"
#endif

// Wraps a loaded SVG document behind a C handle and turns C option structures into the engine's
// conversion options. Opening builds the handle, applies what it may read, loads the text and
// passes the handle out only once it is checked. Rendering checks the options, lets Prepare pick
// the area and the frame, then draws to pixels, PNG bytes or a file and keeps the notes. The
// handle caches its ids and the last chosen area between calls. Failures travel as exceptions to
// Guard, which turns them into a status and a text kept per thread.
struct rastrel_document {
    vexa::TPicturaSVG svg;
    /// The ids, listed at the first question (their texts stay put for the
    /// caller until the document is closed).
    std::vector<std::string> ids;
    // A flag of its own, because an empty list is also the valid answer for a document without
    // ids.
    bool idsListed = false;
    /// What the last render chose to draw (ChooseArea is not repeated for
    /// renders that choose the same).
    bool areaChosen = false;
    // With areaCrop and areaCoverage this is the key of the cached choice, meaningful only while
    // areaChosen is true. Size, zoom and colours are not part of it, so renders that differ only
    // in those reuse the area.
    std::string areaId;
    bool areaCrop = false;
    vexa::TCoverageRule areaCoverage = vexa::crExact;
    /// The options given when it was opened (what it may read).
    rastrel::TConversionOptions opened;
    /// The notes of the last render.
    std::vector<std::string> notes;
};

namespace {

/// The size of the render options of version 0.1 (up to the reserved
/// fields).
constexpr size_t kOptionsSize01 = offsetof(rastrel_render_options, zoom);
// With 8-byte pointers the six 4-byte fields end at 24, element_id at 32, struct_size at 36 and
// the seven reserved words at 64. A field inserted before zoom would shift this and break programs
// that pass the old structure.
static_assert(kOptionsSize01 == 64, "the fields of version 0.1 keep their places");

// rastrel_last_error() returns a pointer into this string, so each guarded call on the thread ends
// the life of the text handed out before.
thread_local std::string tLastError;

/// An error with the status it reports.
struct TFailure {
    // Not derived from std::exception, so a handler for std::exception lets it through and the
    // status chosen where it was thrown reaches Guard unchanged.
    rastrel_status status;
    std::string message;
};

[[noreturn]] void Fail(rastrel_status status, std::string message) {
    throw TFailure{status, std::move(message)};
}

// The message is evaluated even when the condition holds. Checks whose text has to be put together
// from values therefore mostly use an if with Fail instead.
void Require(bool condition, const char *message) {
    if (!condition)
        Fail(RASTREL_ERROR_INVALID_ARGUMENT, message);
}

/// Runs body, turning every exception into a status and the thread's
/// message. `fallback` is the status of errors that carry none of their own.
template <typename F> rastrel_status Guard(rastrel_status fallback, F &&body) noexcept {
    // The order of the handlers matters: std::bad_alloc is itself a std::exception and would get
    // the fallback status if the general handler came first. A body reports failure only by
    // throwing; returning normally means RASTREL_OK.
    try {
        // Clearing first makes rastrel_last_error() give "" after a call that succeeds.
        tLastError.clear();
        body();
        return RASTREL_OK;
    } catch (const TFailure &f) {
        tLastError = f.message;
        return f.status;
    } catch (const std::bad_alloc &) {
        tLastError = "out of memory";
        return RASTREL_ERROR_NO_MEMORY;
    } catch (const std::exception &e) {
        tLastError = e.what();
        // The fallback says what the entry point was mainly doing: reading a file gives
        // RASTREL_ERROR_IO, drawing gives RASTREL_ERROR_RENDER.
        return fallback;
    } catch (...) {
        tLastError = "unknown error";
        return fallback;
    }
}

// Used by the entry points that change the document; it must run before anything reads through the
// handle.
rastrel_document &Document(rastrel_document *document) {
    Require(document != nullptr, "document is NULL");
    return *document;
}

// Takes ownership of the loaded document and passes it to the caller only after the check. If the
// check throws, the unique_ptr frees the document and *out keeps the null that the open functions
// stored.
void TakeDocument(std::unique_ptr<rastrel_document> doc, rastrel_document **out) {
    try {
        rastrel::CheckLoadedDocument(doc->svg);
    } catch (const std::exception &e) {
        Fail(RASTREL_ERROR_PARSE, e.what());
    }
    *out = doc.release();
}

/// Set once the caller chose the language; until then the locale's is
/// taken when the first document opens.
std::atomic<bool> gLanguageChosen{false};

/// `count` texts at `texts`, checked.
std::vector<std::string> Texts(const char *const *texts, size_t count, const char *what) {
    // A null array is accepted with a count of 0, which is what the zeroed default structures
    // hold.
    Require(texts != nullptr || count == 0, (std::string(what) + " is NULL").c_str());
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
        Require(texts[i] != nullptr, (std::string("an entry of ") + what + " is NULL").c_str());
        // Copies the text, so the caller's arrays need to live only as long as the call.
        out.emplace_back(texts[i]);
    }
    return out;
}

/// The value a C caller stored in an enum field or argument, read as its
/// integer: read as the enum, a value outside the enumerators' range would
/// be undefined in C++ (C lets any int through).
template <class E> std::underlying_type_t<E> EnumBits(const E &field) {
    std::underlying_type_t<E> bits;
    // Copies the bytes and so never loads the field as an enum value; the callers compare the
    // integer with the enumerators they accept.
    std::memcpy(&bits, &field, sizeof bits);
    return bits;
}

/// The fields of a caller's options structure (of `struct_size` bytes, 0
/// for structures of a version before that field) over the defaults.
template <class T> T FieldsOver(T defaults, const T *given, size_t givenSize) {
    // The smaller size wins. A structure from an older header leaves the later fields at their
    // defaults, and one from a newer header is cut at what this library knows. With 64 bytes
    // given, the render fields up to reserved are the caller's, while zoom stays 0, dpi 96 and
    // opacity 1. The caller must own givenSize readable bytes.
    if (given)
        std::memcpy(&defaults, given, std::min(givenSize, sizeof defaults));
    return defaults;
}

// Declared ahead because Options calls it before its definition further down.
rastrel::TConversionOptions ConversionOptions(const rastrel_render_options &o);

/// The open options with the defaults for a null pointer.
rastrel_open_options OpenOptions(const rastrel_open_options *options) {
    // A struct_size of 0 copies nothing here, so the defaults hold for every field. Render options
    // differ: there 0 means the version 0.1 layout.
    rastrel_open_options defaults;
    rastrel_open_options_init_size(&defaults, sizeof defaults);
    return FieldsOver(defaults, options, options ? options->struct_size : 0);
}

/// A new document that may read what the open options allow.
std::unique_ptr<rastrel_document> NewDocument(const rastrel_open_options *options) {
    // systemLanguage follows the locale, as on the command line, unless the
    // caller chose a language.
    if (!gLanguageChosen.exchange(true))
        rastrel::SetDocumentLanguage({});
    const rastrel_open_options o = OpenOptions(options);
    auto doc = std::make_unique<rastrel_document>();
    rastrel::TConversionOptions &opened = doc->opened;
    // These are kept in doc->opened as well as applied below, because Prepare has to hand them to
    // the document again for each render.
    opened.AllowFiles = Texts(o.allow_folders, o.allow_folder_count, "allow_folders");
    // Text given directly wins; the file is not even read then, so a bad stylesheet_file causes no
    // error beside a stylesheet.
    if (o.stylesheet) {
        opened.StyleSheet = o.stylesheet;
    } else if (o.stylesheet_file) {
        // Success is an empty error text. The folder filled in along with the text is kept with
        // it, as relative names in the sheet's @import rules are read from there.
        const std::string error =
            rastrel::ReadUserStyleSheet(o.stylesheet_file, opened.StyleSheet, opened.StyleSheetDir);
        if (!error.empty())
            Fail(RASTREL_ERROR_IO, error);
    }
    // Applied while the document is still empty: the open functions load it only after this
    // returns, so the style sheet and the allowed folders are in place when loading starts.
    rastrel::ApplyDocumentOptions(doc->svg, opened);
    return doc;
}

/// The render options with the defaults for a null pointer, checked.
rastrel::TConversionOptions Options(const rastrel_render_options *options) {
    rastrel_render_options defaults;
    rastrel_render_options_init_size(&defaults, sizeof defaults);
    // Three cases: no options copy 0 bytes and leave pure defaults, a struct_size of 0 means the
    // 64 bytes of version 0.1, and anything else is the size the caller's header recorded.
    const size_t givenSize = !options               ? 0
                             : options->struct_size ? options->struct_size
                                                    : kOptionsSize01;
    const rastrel_render_options o = FieldsOver(defaults, options, givenSize);
    // One side above 0 is enough to ask for a box, and then both must be in range: 300 x 0 is
    // refused instead of falling back to size. With a box, size is not checked.
    const bool box = o.box_width > 0 || o.box_height > 0;
    if (box)
        Require(o.box_width >= 1 && o.box_width <= vexa::kMaxPictureSide && o.box_height >= 1 &&
                    o.box_height <= vexa::kMaxPictureSide,
                "box_width and box_height must both be from 1 to 20000");
    else
        Require(o.size >= 1 && o.size <= vexa::kMaxPictureSide, "size must be from 1 to 20000");
    // Enum fields are compared as integers, so a stray number from C is refused here and later
    // code meets only the listed values.
    const auto fixed = EnumBits(o.fixed);
    Require(fixed == RASTREL_FIXED_WIDTH || fixed == RASTREL_FIXED_HEIGHT ||
                fixed == RASTREL_FIXED_LONGEST,
            "fixed must be RASTREL_FIXED_WIDTH, RASTREL_FIXED_HEIGHT or RASTREL_FIXED_LONGEST");
    const auto antialias = EnumBits(o.antialias);
    Require(antialias == RASTREL_ANTIALIAS_FULL || antialias == RASTREL_ANTIALIAS_EXACT,
            "antialias must be RASTREL_ANTIALIAS_FULL or RASTREL_ANTIALIAS_EXACT");
    // Ranges are written as what must hold, so a NaN, for which each comparison is false, is
    // refused. The same goes for dpi and opacity below.
    Require(o.zoom == 0 || (o.zoom >= 0.001 && o.zoom <= 1000),
            "zoom must be 0 or from 0.001 to 1000");
    Require(o.dpi >= 1 && o.dpi <= 100000, "dpi must be from 1 to 100000");
    Require(o.opacity >= 0 && o.opacity <= 1, "opacity must be from 0 to 1");
    Require(!(o.grayscale && o.use_color), "grayscale and color exclude each other");
    const auto compression = EnumBits(o.compression);
    Require(compression == RASTREL_COMPRESSION_DEFAULT || compression == RASTREL_COMPRESSION_FAST ||
                compression == RASTREL_COMPRESSION_BEST,
            "compression must be RASTREL_COMPRESSION_DEFAULT, RASTREL_COMPRESSION_FAST or "
            "RASTREL_COMPRESSION_BEST");
    // Only bounds the numbers, which also lets them fit an int later. Whether the region lies
    // within this picture cannot be told here, as the frame is not known yet.
    Require(o.region_x <= vexa::kMaxPictureSide && o.region_y <= vexa::kMaxPictureSide &&
                o.region_width <= vexa::kMaxPictureSide && o.region_height <= vexa::kMaxPictureSide,
            "the region lies outside every picture");
    // From here on the values count as checked; the conversion does no range tests of its own.
    return ConversionOptions(o);
}

const std::vector<std::string> &Ids(const rastrel_document *document) {
    // Constness is cast away so that the getters taking a const document can fill the cache. Even
    // those calls may therefore write to the document the first time.
    auto *doc = const_cast<rastrel_document *>(document);
    if (!doc->idsListed) {
        // Filled once and not changed afterwards, which keeps the pointers that
        // rastrel_document_get_id hands out valid until the document is closed.
        doc->ids = doc->svg.GetElementIds();
        doc->idsListed = true;
    }
    return doc->ids;
}

/// The conversion options of a render.
rastrel::TConversionOptions ConversionOptions(const rastrel_render_options &o) {
    // Expects options that passed the checks in Options: the casts to int rely on sides of at most
    // 20000.
    rastrel::TConversionOptions c;
    c.Size = int(o.size);
    // The number is passed on as it is, so the values of rastrel_fixed_side must keep matching
    // those the conversion options use.
    c.Fixed = int(o.fixed);
    c.BoxWidth = int(o.box_width);
    c.BoxHeight = int(o.box_height);
    c.Background = o.background;
    c.Coverage = o.antialias == RASTREL_ANTIALIAS_EXACT ? vexa::crExact : vexa::crFull;
    // A null id becomes an empty one, which Prepare takes as the whole document and does not look
    // up.
    c.ElementId = o.element_id ? o.element_id : "";
    // A zoom of 0 means off. With zoom 0 and dpi 300 the lines below set zoom to 1; with zoom 0
    // and dpi 96 it stays 0, and size or box decides.
    c.Zoom = o.zoom;
    c.Dpi = o.dpi;
    // A resolution alone sizes the document at its own size, as the
    // command line's --dpi does.
    if (c.Zoom == 0 && c.Dpi != 96)
        c.Zoom = 1;
    c.Crop = o.crop != 0;
    c.Opacity = o.opacity;
    c.GrayScale = o.grayscale != 0;
    c.Invert = o.invert != 0;
    // Assigned only on request, because 0 is a colour value like the others and could not mark "no
    // colour".
    if (o.use_color)
        c.Color = o.color;
    c.ColorRootOnly = o.color_root_only != 0;
    c.RegionX = int(o.region_x);
    c.RegionY = int(o.region_y);
    c.RegionWidth = int(o.region_width);
    c.RegionHeight = int(o.region_height);
    // Falls through to the default level; Options has already refused numbers other than the three
    // listed.
    c.Png.compression = o.compression == RASTREL_COMPRESSION_FAST ? rastrel::TPngCompression::pcFast
                        : o.compression == RASTREL_COMPRESSION_BEST
                            ? rastrel::TPngCompression::pcBest
                            : rastrel::TPngCompression::pcDefault;
    c.Png.optimize = o.optimize != 0;
    return c;
}

/// Sets up the document for a render with these options, as a conversion
/// of the command line does, and returns the pixels it gives.
/// Keeps the notes of the render just made.
void KeepNotes(rastrel_document &doc) {
    // Replaces the list, which ends the life of note texts handed out earlier. The render
    // functions call it after drawing succeeded, so a failed render leaves the notes of the one
    // before.
    doc.notes = rastrel::ConversionNotes(doc.svg);
}

// Readies the document for one render or size question and returns its frame. The options come by
// value because the document's own settings are filled into this copy; the caller's stay as they
// were.
rastrel::TPictureFrame Prepare(rastrel_document &doc, rastrel::TConversionOptions o) {
    // Render options have no fields for these three. Without the copies, the blank values would be
    // applied to the document in place of what it was opened with.
    o.StyleSheet = doc.opened.StyleSheet;
    o.StyleSheetDir = doc.opened.StyleSheetDir;
    o.AllowFiles = doc.opened.AllowFiles;
    const auto &ids = Ids(&doc);
    // Checked before the document is touched, so an unknown id gets its own status and leaves the
    // cached area as it was.
    if (!o.ElementId.empty() && std::find(ids.begin(), ids.end(), o.ElementId) == ids.end())
        Fail(RASTREL_ERROR_NO_SUCH_ELEMENT, "No element has the id \"" + o.ElementId + "\"");
    rastrel::ApplyDocumentOptions(doc.svg, o);
    try {
        // Choosing an area is repeated only when the element, the crop or the edge rule differs
        // from the last choice. Asking for the size and then rendering with the same options
        // chooses once.
        if (!doc.areaChosen || doc.areaId != o.ElementId || doc.areaCrop != o.Crop ||
            doc.areaCoverage != o.Coverage) {
            // Cleared before the work starts: if ChooseArea throws, the next call must not take
            // the half-made choice for a valid one.
            doc.areaChosen = false;
            // The whole document, whatever an earlier render chose.
            doc.svg.SetDrawArea({}, {});
            rastrel::ChooseArea(doc.svg, o);
            doc.areaChosen = true;
            doc.areaId = o.ElementId;
            doc.areaCrop = o.Crop;
            doc.areaCoverage = o.Coverage;
        }
        // Worked out on every call, since size, box, zoom and region change the frame without
        // changing the area.
        return rastrel::FrameOf(doc.svg, o);
    } catch (const std::invalid_argument &e) {
        // Caught ahead of the general handler, which would otherwise report a bad argument as
        // RASTREL_ERROR_NO_SIZE.
        Fail(RASTREL_ERROR_INVALID_ARGUMENT, e.what());
    } catch (const std::bad_alloc &) {
        // Passed on so that Guard can report RASTREL_ERROR_NO_MEMORY.
        throw;
    } catch (const std::exception &e) {
        // What remains is reported as having no size to render at, with the engine's own words as
        // the message.
        Fail(RASTREL_ERROR_NO_SIZE, e.what());
    }
}

} // namespace

extern "C" {

const char *rastrel_version(void) {
    // A string literal: it lives as long as the library is loaded and must not be given to
    // rastrel_free.
    return RASTREL_VERSION;
}

const char *rastrel_status_text(rastrel_status status) {
    // There is no default label; a number outside the enumeration leaves the switch and gets the
    // text after it.
    switch (status) {
    case RASTREL_OK:
        return "success";
    case RASTREL_ERROR_INVALID_ARGUMENT:
        return "invalid argument";
    case RASTREL_ERROR_IO:
        return "file error";
    case RASTREL_ERROR_PARSE:
        return "not an SVG document";
    case RASTREL_ERROR_NO_SUCH_ELEMENT:
        return "no such element";
    case RASTREL_ERROR_NO_SIZE:
        return "nothing to render at a size";
    case RASTREL_ERROR_RENDER:
        return "rendering failed";
    case RASTREL_ERROR_NO_MEMORY:
        return "out of memory";
    }
    return "unknown status";
}

const char *rastrel_last_error(void) {
    // Does not go through Guard, which would clear the very text asked for.
    return tLastError.c_str();
}

rastrel_status rastrel_parse_color(const char *text, uint32_t *argb) {
    return Guard(RASTREL_ERROR_INVALID_ARGUMENT, [&] {
        Require(text && argb, "text and argb must not be NULL");
        // Text that is not a colour makes the parser return false; the failure message then quotes
        // it.
        if (!rastrel::ParseColorText(text, *argb))
            Fail(RASTREL_ERROR_INVALID_ARGUMENT, std::string("not a colour: ") + text);
    });
}

void rastrel_render_options_init_size(rastrel_render_options *options, size_t struct_size) {
    if (!options)
        return;
    // The defaults are built in a full structure of the library's own and only the part the caller
    // has room for is copied out, so a program with a shorter structure is not written past its
    // end.
    rastrel_render_options o;
    // Zero is already the default for most fields: no box, transparent background, whole document,
    // zoom off, no region, default compression. Only the others are set below.
    std::memset(&o, 0, sizeof o);
    o.size = 256;
    o.fixed = RASTREL_FIXED_LONGEST;
    o.antialias = RASTREL_ANTIALIAS_EXACT;
    // Capped at the size this library knows. Bytes of a larger structure from a newer header are
    // left untouched and not counted.
    o.struct_size = uint32_t(std::min(struct_size, sizeof o));
    o.dpi = 96;
    o.opacity = 1;
    std::memcpy(options, &o, std::min(struct_size, sizeof o));
}

// Programs built against version 0.1 call this one (newer headers make the
// name a macro for the sized form).
void(rastrel_render_options_init)(rastrel_render_options *options) {
    // The parentheses around the name above keep the header's macro of the same name from
    // expanding, so this defines the real function. Only the 64 bytes of version 0.1 are written,
    // as such a caller owns no more.
    rastrel_render_options_init_size(options, kOptionsSize01);
    // The sized form stored 64; it goes back to 0, the mark by which Options recognises the old
    // layout.
    if (options)
        options->struct_size = 0;
}

void rastrel_open_options_init_size(rastrel_open_options *options, size_t struct_size) {
    if (!options)
        return;
    rastrel_open_options o;
    // All defaults are null or 0: no linked files for bytes, no style sheet, no further folders.
    std::memset(&o, 0, sizeof o);
    o.struct_size = uint32_t(std::min(struct_size, sizeof o));
    std::memcpy(options, &o, std::min(struct_size, sizeof o));
}

void rastrel_font_choices_init_size(rastrel_font_choices *choices, size_t struct_size) {
    if (!choices)
        return;
    rastrel_font_choices c;
    // Null families stand for the built-in choice, and zero counts mean that no fonts are added.
    std::memset(&c, 0, sizeof c);
    c.struct_size = uint32_t(std::min(struct_size, sizeof c));
    std::memcpy(choices, &c, std::min(struct_size, sizeof c));
}

rastrel_status rastrel_set_font_choices(const rastrel_font_choices *choices) {
    return Guard(RASTREL_ERROR_INVALID_ARGUMENT, [&] {
        rastrel_font_choices defaults;
        rastrel_font_choices_init_size(&defaults, sizeof defaults);
        // Null choices copy nothing and leave empty names and lists, which is how the built-in
        // choices come back.
        const rastrel_font_choices c =
            FieldsOver(defaults, choices, choices ? choices->struct_size : 0);
        auto text = [](const char *s) { return std::string(s ? s : ""); };
        rastrel::TFontChoices f;
        f.standardFamily = text(c.standard_family);
        f.serifFamily = text(c.serif_family);
        f.sansSerifFamily = text(c.sans_serif_family);
        f.monospaceFamily = text(c.monospace_family);
        f.cursiveFamily = text(c.cursive_family);
        f.fantasyFamily = text(c.fantasy_family);
        // An invalid entry throws here, before SetFontChoices is reached, so a refused call leaves
        // the earlier choices in force.
        f.fontFiles = Texts(c.font_files, c.font_file_count, "font_files");
        f.fontDirs = Texts(c.font_folders, c.font_folder_count, "font_folders");
        rastrel::SetFontChoices(f);
    });
}

rastrel_status rastrel_set_language(const char *language) {
    return Guard(RASTREL_ERROR_INVALID_ARGUMENT, [&] {
        // Marked first, so that the first document opened later does not put the locale's language
        // over the one chosen here.
        gLanguageChosen.store(true);
        // NULL passes the same empty language that NewDocument uses for the locale.
        rastrel::SetDocumentLanguage(language ? language : "");
    });
}

rastrel_status rastrel_set_work_limit_factor(double factor) {
    return Guard(RASTREL_ERROR_INVALID_ARGUMENT, [&] {
        // A factor below 1 is refused, so the limit can be raised but not lowered; a NaN fails the
        // test too.
        Require(factor >= 1 && factor <= 1000000, "the factor must be from 1 to 1000000");
        rastrel::SetWorkLimit(factor);
    });
}

rastrel_status rastrel_document_open_file(const char *path, rastrel_document **document) {
    // No Guard here: the called function has its own and sets the thread's message.
    return rastrel_document_open_file_with(path, nullptr, document);
}

rastrel_status rastrel_document_open_bytes(const void *data, size_t size, const char *base_folder,
                                           rastrel_document **document) {
    rastrel_open_options o;
    // The full size is recorded in struct_size, without which OpenOptions would not copy the
    // base_folder set next.
    rastrel_open_options_init_size(&o, sizeof o);
    o.base_folder = base_folder;
    return rastrel_document_open_bytes_with(data, size, &o, document);
}

rastrel_status rastrel_document_open_file_with(const char *path,
                                               const rastrel_open_options *options,
                                               rastrel_document **document) {
    return Guard(RASTREL_ERROR_IO, [&] {
        Require(path != nullptr && document != nullptr, "path and document must not be NULL");
        *document = nullptr;
        // Options are dealt with before the file is opened, so a bad style sheet or folder list is
        // reported first.
        std::unique_ptr<rastrel_document> doc = NewDocument(options);
        try {
            doc->svg.LoadFromFile(path);
        } catch (const std::exception &e) {
            // Errors from loading count as file errors. Content that loads but fails the check in
            // TakeDocument gives RASTREL_ERROR_PARSE instead.
            Fail(RASTREL_ERROR_IO, e.what());
        }
        TakeDocument(std::move(doc), document);
    });
}

rastrel_status rastrel_document_open_bytes_with(const void *data, size_t size,
                                                const rastrel_open_options *options,
                                                rastrel_document **document) {
    return Guard(RASTREL_ERROR_PARSE, [&] {
        // Tested alone and first, so that *document can be set to null and stays so on every later
        // failure.
        Require(document != nullptr, "document must not be NULL");
        *document = nullptr;
        // Null data is fine with size 0; the string is then made empty without reading the
        // pointer.
        Require(data != nullptr || size == 0, "data is NULL");
        std::unique_ptr<rastrel_document> doc = NewDocument(options);
        // Read a second time because NewDocument uses only the style sheet and folder fields and
        // does not return the base folder.
        const rastrel_open_options o = OpenOptions(options);
        // An exception from loading needs no handler here, as this function's fallback status is
        // already RASTREL_ERROR_PARSE.
        doc->svg.LoadFromBytes(size ? std::string(static_cast<const char *>(data), size)
                                    : std::string(),
                               o.base_folder ? o.base_folder : "");
        TakeDocument(std::move(doc), document);
    });
}

void rastrel_document_close(rastrel_document *document) {
    // Also ends the life of the id and note texts handed out from this document; deleting null
    // does nothing.
    delete document;
}

rastrel_status rastrel_document_get_size(const rastrel_document *document, double *width,
                                         double *height) {
    return Guard(RASTREL_ERROR_INVALID_ARGUMENT, [&] {
        Require(document && width && height, "document, width and height must not be NULL");
        // The size of the whole document, whatever element a render chose.
        const vexa::TRectD vb = const_cast<rastrel_document *>(document)->svg.GetViewBox();
        *width = vb.Width();
        *height = vb.Height();
    });
}

rastrel_status rastrel_document_get_view_box(const rastrel_document *document, double *x, double *y,
                                             double *width, double *height) {
    return Guard(RASTREL_ERROR_INVALID_ARGUMENT, [&] {
        Require(document && x && y && width && height,
                "document, x, y, width and height must not be NULL");
        // Returns the same rectangle whose width and height rastrel_document_get_size gives, with
        // its corner added.
        const vexa::TRectD vb = const_cast<rastrel_document *>(document)->svg.GetViewBox();
        *x = vb.Left;
        *y = vb.Top;
        *width = vb.Width();
        *height = vb.Height();
    });
}

rastrel_status rastrel_document_get_id_count(const rastrel_document *document, size_t *count) {
    return Guard(RASTREL_ERROR_INVALID_ARGUMENT, [&] {
        Require(document && count, "document and count must not be NULL");
        *count = Ids(document).size();
    });
}

rastrel_status rastrel_document_get_id(const rastrel_document *document, size_t index,
                                       const char **id) {
    return Guard(RASTREL_ERROR_INVALID_ARGUMENT, [&] {
        Require(document && id, "document and id must not be NULL");
        const auto &ids = Ids(document);
        // The index is unsigned, so one comparison covers both ends; a document without ids
        // refuses every index.
        Require(index < ids.size(), "index is beyond the last id");
        *id = ids[index].c_str();
    });
}

rastrel_status rastrel_document_render_size(rastrel_document *document,
                                            const rastrel_render_options *options, uint32_t *width,
                                            uint32_t *height) {
    return Guard(RASTREL_ERROR_RENDER, [&] {
        Require(width && height, "width and height must not be NULL");
        // The area chosen here stays cached in the document, so a render that follows with the
        // same options does not choose it again.
        const rastrel::TPictureFrame frame = Prepare(Document(document), Options(options));
        *width = uint32_t(frame.OutWidth);
        *height = uint32_t(frame.OutHeight);
    });
}

rastrel_status rastrel_document_render_rgba(rastrel_document *document,
                                            const rastrel_render_options *options, uint8_t *pixels,
                                            uint32_t width, uint32_t height, size_t stride,
                                            rastrel_alpha alpha) {
    return Guard(RASTREL_ERROR_RENDER, [&] {
        rastrel_document &doc = Document(document);
        const rastrel::TConversionOptions o = Options(options);
        Require(pixels != nullptr, "pixels is NULL");
        const auto alphaBits = EnumBits(alpha);
        Require(alphaBits == RASTREL_ALPHA_STRAIGHT || alphaBits == RASTREL_ALPHA_PREMULTIPLIED,
                "alpha must be RASTREL_ALPHA_STRAIGHT or RASTREL_ALPHA_PREMULTIPLIED");
        const rastrel::TPictureFrame frame = Prepare(doc, o);
        const int w = frame.OutWidth, h = frame.OutHeight;
        // The picture's size is known only after Prepare. A buffer made for other options is
        // refused before any pixel is written.
        if (uint32_t(w) != width || uint32_t(h) != height)
            Fail(RASTREL_ERROR_INVALID_ARGUMENT,
                 "the buffer is " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, the picture " + std::to_string(w) + " x " + std::to_string(h));
        // Rows may be further apart than their pixels: at width 100 the least stride is 400, and
        // with 512 the last 112 bytes of each row are left alone.
        Require(stride >= size_t(width) * 4, "stride is less than width * 4");
        rastrel::TBitmap32 bitmap;
        // Drawn into a bitmap of the library's own first, so a render that fails leaves the
        // caller's buffer untouched.
        rastrel::RenderFrame(doc.svg, o, frame, bitmap);
        KeepNotes(doc);
        for (int y = 0; y < h; ++y) {
            const auto src = bitmap.Row(y);
            // Computed as size_t, so the offset of a late row in a large buffer does not overflow
            // an int.
            uint8_t *dst = pixels + size_t(y) * stride;
            for (int x = 0; x < w; ++x, dst += 4) {
                // Pixels are packed as 0xAARRGGBB with the colour multiplied by alpha. Shifts, not
                // byte copies, put them in R, G, B, A order whatever the machine's byte order.
                const uint32_t p = src[size_t(x)];
                const uint8_t a = uint8_t(p >> 24);
                uint8_t r = uint8_t(p >> 16), g = uint8_t(p >> 8), b = uint8_t(p);
                // At alpha 255 both forms are equal and nothing is divided. Full red at half alpha
                // is held as 0x80800000: premultiplied output is 128, 0, 0, 128, while straight
                // output needs red brought back to 255.
                if (alpha == RASTREL_ALPHA_STRAIGHT && a != 255) {
                    r = rastrel::UnpremultiplyChannel(r, a);
                    g = rastrel::UnpremultiplyChannel(g, a);
                    b = rastrel::UnpremultiplyChannel(b, a);
                }
                dst[0] = r;
                dst[1] = g;
                dst[2] = b;
                dst[3] = a;
            }
        }
    });
}

rastrel_status rastrel_document_render_png(rastrel_document *document,
                                           const rastrel_render_options *options, uint8_t **png,
                                           size_t *png_size) {
    return Guard(RASTREL_ERROR_RENDER, [&] {
        // Checked first so that both outputs can be reset; after any later failure the caller sees
        // a null pointer and size 0.
        Require(png && png_size, "png and png_size must not be NULL");
        *png = nullptr;
        *png_size = 0;
        rastrel_document &doc = Document(document);
        const rastrel::TConversionOptions o = Options(options);
        const rastrel::TPictureFrame frame = Prepare(doc, o);
        std::vector<uint8_t> bytes;
        // The encoder delivers the file in pieces, gathered here because the final size is not
        // known beforehand.
        rastrel::WriteFramePng(doc.svg, o, frame, [&bytes](std::span<const uint8_t> piece) {
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        });
        KeepNotes(doc);
        // Memory from malloc, as rastrel_free gives it to free; the vector's own buffer could not
        // be released that way.
        auto *out = static_cast<uint8_t *>(std::malloc(bytes.size()));
        if (!out)
            throw std::bad_alloc();
        std::memcpy(out, bytes.data(), bytes.size());
        *png = out;
        *png_size = bytes.size();
    });
}

rastrel_status rastrel_document_render_png_file(rastrel_document *document,
                                                const rastrel_render_options *options,
                                                const char *path) {
    return Guard(RASTREL_ERROR_RENDER, [&] {
        Require(path != nullptr && *path, "path is NULL or empty");
        rastrel_document &doc = Document(document);
        const rastrel::TConversionOptions o = Options(options);
        const rastrel::TPictureFrame frame = Prepare(doc, o);
        // The picture is drawn before its first bytes reach the file: an
        // error after that is the file's.
        bool writing = false;
        try {
            // The sink is handed to the PNG writer piece by piece, so the file is never held whole
            // here.
            rastrel::WriteFileAtomically(path, [&](const rastrel::TByteSink &sink) {
                rastrel::WriteFramePng(doc.svg, o, frame, [&](std::span<const uint8_t> piece) {
                    // Set before the write, so that a failure of the very first write already
                    // counts as the file's.
                    writing = true;
                    sink(piece);
                });
            });
        } catch (const std::bad_alloc &) {
            // Running out of memory keeps its own status, even when writing had begun.
            throw;
        } catch (const std::exception &e) {
            // Before the first piece the exception goes on to Guard, which reports
            // RASTREL_ERROR_RENDER.
            if (writing)
                Fail(RASTREL_ERROR_IO, e.what());
            throw;
        }
        KeepNotes(doc);
    });
}

rastrel_status rastrel_document_get_element_box(rastrel_document *document, const char *id,
                                                double *x, double *y, double *width,
                                                double *height) {
    return Guard(RASTREL_ERROR_NO_SIZE, [&] {
        rastrel_document &doc = Document(document);
        Require(x && y && width && height, "x, y, width and height must not be NULL");
        const std::string name = id ? id : "";
        const auto &ids = Ids(&doc);
        // An empty name skips the lookup and asks for the box of the whole content.
        if (!name.empty() && std::find(ids.begin(), ids.end(), name) == ids.end())
            Fail(RASTREL_ERROR_NO_SUCH_ELEMENT, "No element has the id \"" + name + "\"");
        vexa::TRectD box;
        // False means that there is no geometry to measure; the four outputs are then left as they
        // were.
        if (!doc.svg.GetElementBounds(name, box))
            Fail(RASTREL_ERROR_NO_SIZE, name.empty()
                                            ? std::string("The document has no geometry")
                                            : "The element \"" + name + "\" has no geometry");
        *x = box.Left;
        *y = box.Top;
        *width = box.Width();
        *height = box.Height();
    });
}

rastrel_status rastrel_document_get_note_count(const rastrel_document *document, size_t *count) {
    return Guard(RASTREL_ERROR_INVALID_ARGUMENT, [&] {
        // Before the first successful render the list is empty and the count is 0.
        Require(document && count, "document and count must not be NULL");
        *count = document->notes.size();
    });
}

rastrel_status rastrel_document_get_note(const rastrel_document *document, size_t index,
                                         const char **note) {
    return Guard(RASTREL_ERROR_INVALID_ARGUMENT, [&] {
        Require(document && note, "document and note must not be NULL");
        // The text belongs to the document's list, which KeepNotes replaces after the next
        // successful render.
        Require(index < document->notes.size(), "index is beyond the last note");
        *note = document->notes[index].c_str();
    });
}

void rastrel_free(void *memory) {
    // Pairs with the malloc in rastrel_document_render_png; texts and documents from the library
    // must not be passed here.
    std::free(memory);
}

} // extern "C"
