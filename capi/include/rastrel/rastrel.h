/*
 * librastrel: render SVG documents with Rastrel's engine from C and C++.
 *
 * A document is opened from a file (plain or gzip-compressed ".svgz") or from
 * bytes in memory, asked for its size, the ids of its elements and their
 * boxes, and rendered -- whole, one element, cropped to what it draws, or a
 * region of the picture -- into the caller's RGBA buffer, into PNG bytes or
 * into a PNG file. The options and their defaults are those of rastrel-cli:
 * the same request gives the same PNG file, byte for byte.
 *
 * Compatibility: functions and fields are only ever added. The option
 * structures carry their own size (struct_size), which the init functions
 * set, so that a program built against an older header keeps working with
 * a newer library.
 *
 * Errors: every function that can fail returns a rastrel_status; on anything
 * but RASTREL_OK, rastrel_last_error() tells why in words. No C++ exception
 * ever leaves the library.
 *
 * Threads: a document is used by one thread at a time; different documents
 * may be used on different threads at once. Error messages are kept per
 * thread.
 *
 * Build with: cc prog.c $(pkg-config --cflags --libs rastrel)
 */
#ifndef RASTREL_RASTREL_H
#define RASTREL_RASTREL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define RASTREL_API __attribute__((visibility("default")))
#else
#define RASTREL_API
#endif

/** Version of this header; rastrel_version() gives that of the library. */
#define RASTREL_VERSION_MAJOR 0
#define RASTREL_VERSION_MINOR 1
#define RASTREL_VERSION_PATCH 0

/** Results of the library's functions. */
typedef enum rastrel_status {
    RASTREL_OK = 0,
    /** An argument is null, out of range or does not fit (a buffer too small). */
    RASTREL_ERROR_INVALID_ARGUMENT = 1,
    /** A file could not be read or written. */
    RASTREL_ERROR_IO = 2,
    /** The bytes are not an SVG document (not XML, no <svg> root, truncated,
     *  damaged compressed data). */
    RASTREL_ERROR_PARSE = 3,
    /** No element has the id asked for. */
    RASTREL_ERROR_NO_SUCH_ELEMENT = 4,
    /** The document or element has no size to render at (no view box, width
     *  or height; a shape without area). */
    RASTREL_ERROR_NO_SIZE = 5,
    /** Rendering failed (a picture beyond the size limit, a document that
     *  draws too much). */
    RASTREL_ERROR_RENDER = 6,
    /** Memory ran out. */
    RASTREL_ERROR_NO_MEMORY = 7
} rastrel_status;

/** Which side the size option fixes; the other follows the aspect ratio. */
typedef enum rastrel_fixed_side {
    RASTREL_FIXED_WIDTH = 0,
    RASTREL_FIXED_HEIGHT = 1,
    RASTREL_FIXED_LONGEST = 2
} rastrel_fixed_side;

/** How the coverage of edge pixels becomes alpha. */
typedef enum rastrel_antialias {
    /** Slightly heavier edges, no seams where shapes touch (the window's
     *  rule; rastrel-cli --antialias full). */
    RASTREL_ANTIALIAS_FULL = 0,
    /** Edge coverage as browsers draw it (default). */
    RASTREL_ANTIALIAS_EXACT = 1
} rastrel_antialias;

/** How hard the PNG encoder works (rastrel-cli --compression). */
typedef enum rastrel_compression {
    /** Row filters where a sample of a large picture's rows shows they pay. */
    RASTREL_COMPRESSION_DEFAULT = 0,
    /** No filters and a quicker level. */
    RASTREL_COMPRESSION_FAST = 1,
    /** Both tried on the whole picture at the highest level (much slower). */
    RASTREL_COMPRESSION_BEST = 2
} rastrel_compression;

/** How the alpha of RGBA pixels relates to their colour. */
typedef enum rastrel_alpha {
    /** Colour not multiplied by alpha, as PNG files hold it. */
    RASTREL_ALPHA_STRAIGHT = 0,
    /** Colour multiplied by alpha, as compositors want it. */
    RASTREL_ALPHA_PREMULTIPLIED = 1
} rastrel_alpha;

/**
 * How to render: the options of rastrel-cli. Fill it with
 * rastrel_render_options_init() first, then change what you need: fields
 * added in later versions take their defaults from there.
 */
typedef struct rastrel_render_options {
    /** Length of the fixed side in pixels, 1 to 20000 (default 256;
     *  rastrel-cli -s). */
    uint32_t size;
    /** The side `size` fixes (default RASTREL_FIXED_LONGEST; -f). */
    rastrel_fixed_side fixed;
    /** When both are above 0: exactly this many pixels, the picture fitted
     *  and centred (size and fixed are unused then). 1 to 20000 each
     *  (--box). */
    uint32_t box_width;
    uint32_t box_height;
    /** Colour under the picture as 0xAARRGGBB with straight alpha
     *  (default 0: transparent; -b). */
    uint32_t background;
    /** Edge rule (default RASTREL_ANTIALIAS_EXACT; --antialias). */
    rastrel_antialias antialias;
    /** Id of the one element to render (with its ancestors' styles and
     *  transforms), the picture cropped to what it draws; NULL (default)
     *  renders the whole document (--export-id). */
    const char *element_id;
    /** sizeof(rastrel_render_options) of the caller's header, set by
     *  rastrel_render_options_init(); 0 in structures of version 0.1, which
     *  end with the reserved fields. */
    uint32_t struct_size;
    /** Kept for later fields; rastrel_render_options_init() sets them to 0. */
    uint32_t reserved[7];

    /* Added after version 0.1: read when struct_size covers them. */
    /** Above 0: the document's own size (its width and height in CSS
     *  pixels, else its view box) times zoom, 0.001 to 1000, in place of
     *  size and box (default 0: off; --zoom). */
    double zoom;
    /** Pixels per inch of documents sized in mm, cm, in, pt or pc, 1 to
     *  100000 (default 96; --dpi). Used with zoom; a dpi other than 96
     *  without zoom zooms 1, as rastrel-cli --dpi alone does. */
    double dpi;
    /** Non-zero: crop the picture to what the document draws (strokes,
     *  markers, filter effects and content outside the view box count);
     *  size, box and zoom then size that area (default 0; --crop). */
    int32_t crop;
    /** The picture's opacity, 0 to 1 (default 1; --opacity). */
    float opacity;
    /** Non-zero: the picture in shades of grey (default 0; --grayscale). */
    int32_t grayscale;
    /** Non-zero: the colours inverted (default 0; --invert). */
    int32_t invert;
    /** Non-zero: every painted pixel in `color`, its alpha kept, as a
     *  symbolic icon is drawn (default 0; --color). Not with grayscale. */
    int32_t use_color;
    /** That colour as 0xAARRGGBB with straight alpha; an alpha below 255
     *  makes the picture that much more transparent. */
    uint32_t color;
    /** Non-zero: the colour sets only the root element's fill and stroke
     *  (default 0; --color-root-only). */
    int32_t color_root_only;
    /** A region of the picture the other options give: region_width x
     *  region_height pixels from (region_x, region_y). Widths of 0 (default)
     *  render the whole picture. The pixels are those of the whole
     *  picture, so that regions tile it. */
    uint32_t region_x;
    uint32_t region_y;
    uint32_t region_width;
    uint32_t region_height;
    /** How hard the PNG encoder works for a smaller file; the pixels are
     *  the same (default RASTREL_COMPRESSION_DEFAULT; --compression). */
    rastrel_compression compression;
    /** Non-zero: the smallest lossless PNG form instead of 8-bit RGBA (RGB,
     *  grey, a palette, fewer bits), decoding to the same pixels (default
     *  0; --optimize). */
    int32_t optimize;
} rastrel_render_options;

/**
 * How to open a document: what it may read. Fill it with
 * rastrel_open_options_init() first.
 */
typedef struct rastrel_open_options {
    /** sizeof(rastrel_open_options) of the caller's header (set by
     *  rastrel_open_options_init()). */
    uint32_t struct_size;
    /** For documents given as bytes: the folder they read linked images and
     *  style sheets from (it and the folders below it), as if the bytes
     *  were a file there; NULL or "" (default) reads no linked files. Files
     *  use their own folder. */
    const char *base_folder;
    /** A user style sheet (CSS text): its rules win over presentation
     *  attributes and lose to the document's own style sheets and style
     *  attributes unless !important (CSS's user origin). NULL: none. */
    const char *stylesheet;
    /** The same read from this CSS file (at most 1 MB), as rastrel-cli
     *  --stylesheet reads it; its @import rules read relative names from
     *  its folder. Used when stylesheet is NULL. */
    const char *stylesheet_file;
    /** Folders whose files (and those below them) every document may read
     *  besides its own folder (--allow-files); allow_folder_count entries. */
    const char *const *allow_folders;
    size_t allow_folder_count;
} rastrel_open_options;

/**
 * The fonts text is drawn with, for the whole process: the families that
 * stand for the standard font and CSS's generic names, and font files and
 * folders added to the system's fonts. A NULL or empty family keeps the
 * built-in choice. Fill it with
 * rastrel_font_choices_init() first.
 */
typedef struct rastrel_font_choices {
    /** sizeof(rastrel_font_choices) of the caller's header. */
    uint32_t struct_size;
    /** Text without a font-family, or whose families are not installed. */
    const char *standard_family;
    /** The families of the CSS generic names. */
    const char *serif_family;
    const char *sans_serif_family;
    const char *monospace_family;
    const char *cursive_family;
    const char *fantasy_family;
    /** Font files and folders of fonts added to the system's fonts. */
    const char *const *font_files;
    size_t font_file_count;
    const char *const *font_folders;
    size_t font_folder_count;
} rastrel_font_choices;

/** An open document. */
typedef struct rastrel_document rastrel_document;

/** The library's version, "MAJOR.MINOR.PATCH". */
RASTREL_API const char *rastrel_version(void);

/** A short English text for a status ("invalid argument", ...). */
RASTREL_API const char *rastrel_status_text(rastrel_status status);

/** Why the last failed call on this thread failed; "" when none failed. The
 *  text stays valid until the next call of the library on this thread. */
RASTREL_API const char *rastrel_last_error(void);

/** Reads a colour as SVG writes it (#rgb, #rrggbb, #rrggbbaa, rgb(), rgba(),
 *  hsl(), names, "none" or "transparent") into 0xAARRGGBB with straight
 *  alpha, for the background option. */
RASTREL_API rastrel_status rastrel_parse_color(const char *text, uint32_t *argb);

/** Fills the first struct_size bytes of options with the defaults (256
 *  pixels, longest side, transparent, exact edges, whole document, no zoom,
 *  96 dpi, opacity 1) and sets options->struct_size. Call it through the
 *  macro rastrel_render_options_init(options). */
RASTREL_API void rastrel_render_options_init_size(rastrel_render_options *options,
                                                  size_t struct_size);
/** The defaults of version 0.1's fields only (for programs built against
 *  it; the macro below stands for it in newer ones). */
RASTREL_API void rastrel_render_options_init(rastrel_render_options *options);
#define rastrel_render_options_init(options)                                                       \
    rastrel_render_options_init_size((options), sizeof *(options))

/** Fills options with the defaults (nothing linked read for bytes, no
 *  style sheet, no further folders); use the macro
 *  rastrel_open_options_init(options). */
RASTREL_API void rastrel_open_options_init_size(rastrel_open_options *options, size_t struct_size);
#define rastrel_open_options_init(options)                                                         \
    rastrel_open_options_init_size((options), sizeof *(options))

/** Fills choices with the built-in choices (all NULL); use the macro
 *  rastrel_font_choices_init(choices). */
RASTREL_API void rastrel_font_choices_init_size(rastrel_font_choices *choices, size_t struct_size);
#define rastrel_font_choices_init(choices)                                                         \
    rastrel_font_choices_init_size((choices), sizeof *(choices))

/** Sets the font choices for the renders that start after this call, in
 *  the whole process (the fonts added are the process's); NULL sets the
 *  built-in choices again. */
RASTREL_API rastrel_status rastrel_set_font_choices(const rastrel_font_choices *choices);

/** Sets the language that SVG systemLanguage attributes are matched
 *  against ("de", "pt-BR"), for the whole process. NULL (and the default
 *  before any call) takes it from the locale: LC_ALL, LC_MESSAGES, LANG, as
 *  rastrel-cli does; "C" and "POSIX" are English. */
RASTREL_API rastrel_status rastrel_set_language(const char *language);

/** Lets each document do factor times the default work (1 to 1000000)
 *  before it fails as too complex, for trusted files, in the whole process
 *  (rastrel-cli --limits). Set it before documents are opened. */
RASTREL_API rastrel_status rastrel_set_work_limit_factor(double factor);

/**
 * Opens the SVG file at path (UTF-8 or UTF-16 text, or gzip-compressed).
 * Images and style sheets it links are read from its own folder and the folders
 * below it, as rastrel-cli reads them; other files are not read.
 * On success *document is a new document to close with rastrel_document_close.
 */
RASTREL_API rastrel_status rastrel_document_open_file(const char *path,
                                                      rastrel_document **document);

/**
 * Opens a document from size bytes at data (SVG text, or gzip-compressed).
 * base_folder is the folder the document reads linked images and style sheets
 * from (it and the folders below it), as if the bytes were a file there; NULL
 * or "" reads no linked files.
 * The bytes are copied: the caller may free them on return.
 */
RASTREL_API rastrel_status rastrel_document_open_bytes(const void *data, size_t size,
                                                       const char *base_folder,
                                                       rastrel_document **document);

/** rastrel_document_open_file with open options (NULL: the defaults;
 *  base_folder is not used for files). */
RASTREL_API rastrel_status rastrel_document_open_file_with(const char *path,
                                                           const rastrel_open_options *options,
                                                           rastrel_document **document);

/** rastrel_document_open_bytes with open options (NULL: the defaults). */
RASTREL_API rastrel_status rastrel_document_open_bytes_with(const void *data, size_t size,
                                                            const rastrel_open_options *options,
                                                            rastrel_document **document);

/** Closes a document and frees what it holds; NULL is allowed. */
RASTREL_API void rastrel_document_close(rastrel_document *document);

/** The document's width and height in user units: the size of its view box
 *  (from the width and height attributes when it has none). */
RASTREL_API rastrel_status rastrel_document_get_size(const rastrel_document *document,
                                                     double *width, double *height);

/** The document's view box: left, top, width and height in user units. */
RASTREL_API rastrel_status rastrel_document_get_view_box(const rastrel_document *document,
                                                         double *x, double *y, double *width,
                                                         double *height);

/** The number of element ids of the document (each id counted once). */
RASTREL_API rastrel_status rastrel_document_get_id_count(const rastrel_document *document,
                                                         size_t *count);

/** The id at index (0 to count - 1, document order). The text belongs to the
 *  document and stays valid until it is closed. */
RASTREL_API rastrel_status rastrel_document_get_id(const rastrel_document *document, size_t index,
                                                   const char **id);

/** The box of the geometry of the element with this id in the document's
 *  user units (through its and its ancestors' transforms; strokes, markers
 *  and filter effects do not count): left, top, width, height. NULL or ""
 *  gives the box of the whole content. RASTREL_ERROR_NO_SUCH_ELEMENT for an
 *  unknown id, RASTREL_ERROR_NO_SIZE when the element has no geometry. */
RASTREL_API rastrel_status rastrel_document_get_element_box(rastrel_document *document,
                                                            const char *id, double *x, double *y,
                                                            double *width, double *height);

/** The number of notes of the last render (characters no installed font
 *  has, linked files not read and why), as rastrel-cli writes them after
 *  "Done". */
RASTREL_API rastrel_status rastrel_document_get_note_count(const rastrel_document *document,
                                                           size_t *count);

/** The note at index (0 to count - 1), UTF-8; the text belongs to the
 *  document and stays valid until its next render or until it is closed. */
RASTREL_API rastrel_status rastrel_document_get_note(const rastrel_document *document, size_t index,
                                                     const char **note);

/** The pixel size a render with these options has (options NULL: the
 *  defaults); with a region, the region's size. */
RASTREL_API rastrel_status rastrel_document_render_size(rastrel_document *document,
                                                        const rastrel_render_options *options,
                                                        uint32_t *width, uint32_t *height);

/**
 * Renders into the caller's buffer of 4-byte pixels R, G, B, A. width and
 * height must be those of rastrel_document_render_size for the same
 * options; stride is the distance of rows in bytes (at least width * 4).
 * Pixels outside width x height are not touched.
 */
RASTREL_API rastrel_status rastrel_document_render_rgba(rastrel_document *document,
                                                        const rastrel_render_options *options,
                                                        uint8_t *pixels, uint32_t width,
                                                        uint32_t height, size_t stride,
                                                        rastrel_alpha alpha);

/** Renders to the bytes of an 8-bit RGBA PNG file. On success *png points to
 *  *png_size bytes that the caller frees with rastrel_free. */
RASTREL_API rastrel_status rastrel_document_render_png(rastrel_document *document,
                                                       const rastrel_render_options *options,
                                                       uint8_t **png, size_t *png_size);

/** Renders into a PNG file at path (written through a temporary file, so a
 *  failure never leaves a truncated file there). */
RASTREL_API rastrel_status rastrel_document_render_png_file(rastrel_document *document,
                                                            const rastrel_render_options *options,
                                                            const char *path);

/** Frees memory the library handed out (PNG bytes); NULL is allowed. */
RASTREL_API void rastrel_free(void *memory);

#ifdef __cplusplus
}
#endif

#endif /* RASTREL_RASTREL_H */
