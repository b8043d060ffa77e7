/*
 * librastrel: render SVG documents with Rastrel's engine from C and C++.
 *
 * A document is opened from a file (plain or gzip-compressed ".svgz") or from
 * bytes in memory, asked for its size and the ids of its elements, and
 * rendered -- whole or one element -- into the caller's RGBA buffer, into PNG
 * bytes or into a PNG file.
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
    /** Slightly heavier edges, no seams where shapes touch (default). */
    RASTREL_ANTIALIAS_FULL = 0,
    /** Edge coverage as browsers draw it. */
    RASTREL_ANTIALIAS_EXACT = 1
} rastrel_antialias;

/** How the alpha of RGBA pixels relates to their colour. */
typedef enum rastrel_alpha {
    /** Colour not multiplied by alpha, as PNG files hold it. */
    RASTREL_ALPHA_STRAIGHT = 0,
    /** Colour multiplied by alpha, as compositors want it. */
    RASTREL_ALPHA_PREMULTIPLIED = 1
} rastrel_alpha;

/**
 * How to render. Fill it with rastrel_render_options_init() first, then
 * change what you need: fields added in later versions take their defaults
 * from there.
 */
typedef struct rastrel_render_options {
    /** Length of the fixed side in pixels, 1 to 20000 (default 256). */
    uint32_t size;
    /** The side `size` fixes (default RASTREL_FIXED_LONGEST). */
    rastrel_fixed_side fixed;
    /** When both are above 0: exactly this many pixels, the picture fitted
     *  and centred (size and fixed are unused then). 1 to 20000 each. */
    uint32_t box_width;
    uint32_t box_height;
    /** Colour under the picture as 0xAARRGGBB with straight alpha
     *  (default 0: transparent). */
    uint32_t background;
    /** Edge rule (default RASTREL_ANTIALIAS_FULL). */
    rastrel_antialias antialias;
    /** Id of the one element to render, its bounding box filling the
     *  picture; NULL (default) renders the whole document. */
    const char *element_id;
    /** Kept for later fields; rastrel_render_options_init() sets them to 0. */
    uint32_t reserved[8];
} rastrel_render_options;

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

/** Fills options with the defaults (256 pixels, longest side, transparent,
 *  full anti-aliasing, whole document). */
RASTREL_API void rastrel_render_options_init(rastrel_render_options *options);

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

/** The pixel size a render with these options has (options NULL: the
 *  defaults). */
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
