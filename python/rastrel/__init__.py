"""Render SVG documents into PNG images and RGBA pixels with Rastrel's engine.

    import rastrel
    png = rastrel.render("logo.svg", size=128)            # PNG file bytes
    w, h, rgba = rastrel.render_rgba(b"<svg ...>", box=(64, 32))
    png = rastrel.render("print.svg", zoom=2, dpi=300, stylesheet="dark.css", crop=True)
    with rastrel.Document("sprites.svg") as doc:
        for name in doc.ids:
            doc.save_png(name + ".png", element_id=name, size=48)

An SVG source is bytes (the document itself, plain or gzip-compressed), a
str that starts with "<" (SVG text), or else a str or os.PathLike naming a
file (".svg" or ".svgz").

The options and their defaults are those of rastrel-cli, which gives the
same PNG file for the same request:

    size=256          length of the fixed side in pixels, 1 to 20000 (-s)
    fixed="longest"   the side it fixes: "width", "height" or "longest" (-f)
    box=(w, h)        exactly w x h pixels, the picture fitted and centred (--box)
    zoom=F            the document's own size times F, 0.001 to 1000 (--zoom)
    dpi=N             pixels per inch of mm, cm, in, pt and pc, 1 to 100000;
                      alone it means zoom=1 (--dpi)
    element_id="id"   only that element, cropped to what it draws (--export-id)
    crop=True         the picture cropped to what the document draws (--crop)
    region=(x, y, w, h)  only these pixels of the picture (tiles of a large one)
    background=None   colour under the picture: text SVG reads, 0xAARRGGBB or a
                      tuple (r, g, b[, a]) (-b)
    antialias="exact" edge rule: "exact" as browsers draw, or "full" (--antialias)
    color=None        every painted pixel in one colour, its alpha kept (--color)
    color_root_only=False  the colour sets only the root's fill and stroke
    grayscale=False   shades of grey (--grayscale)
    invert=False      colours inverted (--invert)
    opacity=1.0       the picture's opacity, 0 to 1 (--opacity)
    compression="default"  how hard the PNG encoder works: "fast", "default"
                      or "best"; the pixels are the same (--compression)
    optimize=False    the smallest lossless PNG form (RGB, grey, palette)
                      instead of 8-bit RGBA (--optimize)

What a document may read is given when it is opened:

    base_folder=path  documents given as bytes or text read linked files
                      relative to it (files use their own folder)
    stylesheet=path   a user style sheet file (--stylesheet); css="..." the
                      same as text
    allow_files=[dirs]  folders every document may read besides its own
                      (--allow-files)

For the whole process: set_language() (systemLanguage; by default the
locale's, as rastrel-cli), set_work_limit_factor() (--limits) and
set_font_choices() (the families of text and fonts added for the process).

Renders run without the global interpreter lock, so threads convert in
parallel; one Document is used by one thread at a time (its calls take a
lock), separate Documents on separate threads at once.

Errors raise rastrel.Error with the library's message; options out of range
raise ValueError, options of the wrong type TypeError.
"""
import ctypes
import os
import threading

from . import _native
from ._native import Error
from ._version import __version__

__all__ = ["Document", "Error", "render", "render_rgba", "set_font_choices", "set_language",
           "set_work_limit_factor", "version"]

_FIXED = {"width": 0, "height": 1, "longest": 2}
_ANTIALIAS = {"full": 0, "exact": 1}
_COMPRESSION = {"default": 0, "fast": 1, "best": 2}
_MAX_SIDE = 20000

# The render options and their defaults (None: the library's default).
_RENDER_OPTIONS = {
    "size": None, "box": None, "fixed": "longest", "zoom": None, "dpi": None,
    "background": None, "antialias": "exact", "element_id": None, "crop": False,
    "region": None, "opacity": 1.0, "grayscale": False, "invert": False, "color": None,
    "color_root_only": False, "compression": "default", "optimize": False,
}


def version():
    """The version of librastrel in use."""
    return _native.lib().rastrel_version().decode()


def _text(value, what):
    """A str or path as the bytes of a C string; a NUL inside would cut it."""
    if isinstance(value, (bytes, bytearray)):
        data = bytes(value)
    elif isinstance(value, str):
        data = value.encode("utf-8")
    elif isinstance(value, os.PathLike):
        data = os.fsencode(value)
    else:
        raise TypeError(what + " must be a str")
    if b"\0" in data:
        raise ValueError(what + " must not hold a NUL character")
    return data


def _path(value, what):
    if not isinstance(value, (str, bytes, os.PathLike)):
        raise TypeError(what + " must be a path")
    return _text(os.fsencode(os.fspath(value)), what)


def _whole(value, what, low, high):
    """An int within [low, high] (bool is not a number here)."""
    if isinstance(value, bool) or not isinstance(value, int):
        try:
            value = int(value)
        except (TypeError, ValueError):
            raise TypeError(what + " must be an integer") from None
    if not low <= value <= high:
        raise ValueError("%s must be from %d to %d" % (what, low, high))
    return value


def _number(value, what, low, high):
    if isinstance(value, bool):
        raise TypeError(what + " must be a number")
    try:
        value = float(value)
    except (TypeError, ValueError):
        raise TypeError(what + " must be a number") from None
    if not low <= value <= high:
        raise ValueError("%s must be from %g to %g" % (what, low, high))
    return value


def _colour(colour, what="background"):
    """A colour as 0xAARRGGBB: None, an int in that form, an (r, g, b) or
    (r, g, b, a) tuple of 0..255, or any colour text SVG reads."""
    if colour is None:
        return 0
    if isinstance(colour, bool):
        raise TypeError(what + " must be None, an int, a tuple or a colour text")
    if isinstance(colour, int):
        if not 0 <= colour <= 0xFFFFFFFF:
            raise ValueError(what + " must be 0xAARRGGBB")
        return colour
    if isinstance(colour, (tuple, list)):
        if len(colour) not in (3, 4) or not all(0 <= int(c) <= 255 for c in colour):
            raise ValueError(what + " must be (r, g, b) or (r, g, b, a), each 0 to 255")
        r, g, b = (int(c) for c in colour[:3])
        a = int(colour[3]) if len(colour) == 4 else 255
        return a << 24 | r << 16 | g << 8 | b
    if isinstance(colour, str):
        out = ctypes.c_uint32()
        _native.check(_native.lib().rastrel_parse_color(_text(colour, what), ctypes.byref(out)))
        return out.value
    raise TypeError(what + " must be None, an int, a tuple or a colour text")


def _choice(table, value, what):
    try:
        return table[value]
    except (KeyError, TypeError):
        raise ValueError("%s must be %s" % (what, " or ".join(repr(k) for k in table))) from None


def _options(options):
    """The C render options of keyword options (see the module's help), and
    the texts they point to, which must stay alive as long as they do."""
    unknown = set(options) - set(_RENDER_OPTIONS)
    if unknown:
        raise TypeError("unknown option " + ", ".join(sorted(unknown)))
    opt = dict(_RENDER_OPTIONS, **options)
    o = _native.RenderOptions()
    _native.lib().rastrel_render_options_init_size(ctypes.byref(o), ctypes.sizeof(o))
    sizing = [name for name in ("size", "box", "zoom") if opt[name] is not None]
    if len(sizing) > 1:
        raise ValueError(" and ".join(sizing) + " exclude each other: give one of them")
    if opt["size"] is not None:
        o.size = _whole(opt["size"], "size", 1, _MAX_SIDE)
    if opt["box"] is not None:
        box = tuple(opt["box"])
        if len(box) != 2:
            raise ValueError("box must be (width, height)")
        o.box_width = _whole(box[0], "box width", 1, _MAX_SIDE)
        o.box_height = _whole(box[1], "box height", 1, _MAX_SIDE)
    if opt["dpi"] is not None:
        if opt["size"] is not None or opt["box"] is not None:
            raise ValueError("dpi sizes documents at their own size: it goes with zoom, "
                             "not with size or box")
        o.dpi = _number(opt["dpi"], "dpi", 1, 100000)
        o.zoom = 1.0
    if opt["zoom"] is not None:
        o.zoom = _number(opt["zoom"], "zoom", 0.001, 1000)
    o.fixed = _choice(_FIXED, opt["fixed"], "fixed")
    o.antialias = _choice(_ANTIALIAS, opt["antialias"], "antialias")
    o.background = _colour(opt["background"])
    keep = []
    if opt["element_id"] is not None:
        keep.append(_text(opt["element_id"], "element_id"))
        o.element_id = keep[-1]
    o.crop = bool(opt["crop"])
    if opt["region"] is not None:
        region = tuple(opt["region"])
        if len(region) != 4:
            raise ValueError("region must be (x, y, width, height)")
        o.region_x = _whole(region[0], "region x", 0, _MAX_SIDE)
        o.region_y = _whole(region[1], "region y", 0, _MAX_SIDE)
        o.region_width = _whole(region[2], "region width", 1, _MAX_SIDE)
        o.region_height = _whole(region[3], "region height", 1, _MAX_SIDE)
    o.opacity = _number(opt["opacity"], "opacity", 0, 1)
    if opt["grayscale"] and opt["color"] is not None:
        raise ValueError("grayscale and color exclude each other")
    if opt["color_root_only"] and opt["color"] is None:
        raise ValueError("color_root_only goes with color")
    o.grayscale = bool(opt["grayscale"])
    o.invert = bool(opt["invert"])
    if opt["color"] is not None:
        o.use_color = 1
        o.color = _colour(opt["color"], "color")
    o.color_root_only = bool(opt["color_root_only"])
    o.compression = _choice(_COMPRESSION, opt["compression"], "compression")
    o.optimize = bool(opt["optimize"])
    return o, keep


def _texts(values, what):
    """A C array of texts (and the objects that keep it alive)."""
    if isinstance(values, (str, bytes, os.PathLike)):
        values = [values]
    data = [_path(v, what) for v in values]
    array = (ctypes.c_char_p * max(len(data), 1))(*data)
    return array, len(data), data


def _open_options(base_folder, stylesheet, css, allow_files):
    o = _native.OpenOptions()
    _native.lib().rastrel_open_options_init_size(ctypes.byref(o), ctypes.sizeof(o))
    keep = []
    if base_folder is not None:
        keep.append(_path(base_folder, "base_folder"))
        o.base_folder = keep[-1]
    if stylesheet is not None and css is not None:
        raise ValueError("stylesheet and css exclude each other")
    if stylesheet is not None:
        keep.append(_path(stylesheet, "stylesheet"))
        o.stylesheet_file = keep[-1]
    if css is not None:
        keep.append(_text(css, "css"))
        o.stylesheet = keep[-1]
    array, count, data = _texts(allow_files or (), "allow_files")
    keep += [array, data]
    o.allow_folders = ctypes.cast(array, ctypes.POINTER(ctypes.c_char_p))
    o.allow_folder_count = count
    return o, keep


class Document:
    """An open SVG document for repeated renders."""

    def __init__(self, svg, *, base_folder=None, stylesheet=None, css=None, allow_files=()):
        """Opens svg (see the module's help for the source and for what
        base_folder, stylesheet, css and allow_files let it read)."""
        self._lock = threading.Lock()
        self._handle = ctypes.c_void_p()
        lib = _native.lib()
        data = _source_bytes(svg)
        o, keep = _open_options(base_folder, stylesheet, css, allow_files)
        if data is None:
            _native.check(lib.rastrel_document_open_file_with(
                _path(svg, "svg"), ctypes.byref(o), ctypes.byref(self._handle)))
        else:
            _native.check(lib.rastrel_document_open_bytes_with(
                data, len(data), ctypes.byref(o), ctypes.byref(self._handle)))
        del keep

    def close(self):
        with self._lock:
            if self._handle:
                _native.lib().rastrel_document_close(self._handle)
                self._handle = ctypes.c_void_p()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None):
            self.close()

    def _doc(self):
        if not self._handle:
            raise Error("the document is closed", 1)
        return self._handle

    @property
    def size(self):
        """(width, height) in user units: the size of the view box."""
        w, h = ctypes.c_double(), ctypes.c_double()
        with self._lock:
            _native.check(_native.lib().rastrel_document_get_size(
                self._doc(), ctypes.byref(w), ctypes.byref(h)))
        return w.value, h.value

    @property
    def width(self):
        return self.size[0]

    @property
    def height(self):
        return self.size[1]

    @property
    def view_box(self):
        """(x, y, width, height) of the view box in user units."""
        v = [ctypes.c_double() for _ in range(4)]
        with self._lock:
            _native.check(_native.lib().rastrel_document_get_view_box(
                self._doc(), *(ctypes.byref(x) for x in v)))
        return tuple(x.value for x in v)

    def _texts(self, count_fn, item_fn):
        count = ctypes.c_size_t()
        with self._lock:
            _native.check(count_fn(self._doc(), ctypes.byref(count)))
            out = []
            for i in range(count.value):
                text = ctypes.c_char_p()
                _native.check(item_fn(self._doc(), i, ctypes.byref(text)))
                out.append(text.value.decode("utf-8", "replace"))
        return out

    @property
    def ids(self):
        """The ids of the document's elements in document order."""
        lib = _native.lib()
        return self._texts(lib.rastrel_document_get_id_count, lib.rastrel_document_get_id)

    @property
    def notes(self):
        """What the last render said besides its picture, as rastrel-cli
        writes it after "Done": characters no installed font has, linked
        files not read and why."""
        lib = _native.lib()
        return self._texts(lib.rastrel_document_get_note_count, lib.rastrel_document_get_note)

    def element_box(self, element_id=None):
        """(x, y, width, height) of the geometry of the element with this id
        (None: the whole content) in user units, through its transforms;
        strokes, markers and filter effects do not count."""
        v = [ctypes.c_double() for _ in range(4)]
        name = _text(element_id, "element_id") if element_id is not None else None
        with self._lock:
            _native.check(_native.lib().rastrel_document_get_element_box(
                self._doc(), name, *(ctypes.byref(x) for x in v)))
        return tuple(x.value for x in v)

    def render_size(self, **options):
        """The (width, height) in pixels of a render with these options."""
        o, keep = _options(options)
        w, h = ctypes.c_uint32(), ctypes.c_uint32()
        with self._lock:
            _native.check(_native.lib().rastrel_document_render_size(
                self._doc(), ctypes.byref(o), ctypes.byref(w), ctypes.byref(h)))
        del keep
        return w.value, h.value

    def render(self, **options):
        """The bytes of an 8-bit RGBA PNG file of the picture (options: see
        the module's help)."""
        o, keep = _options(options)
        lib = _native.lib()
        data = ctypes.POINTER(ctypes.c_uint8)()
        length = ctypes.c_size_t()
        with self._lock:
            _native.check(lib.rastrel_document_render_png(
                self._doc(), ctypes.byref(o), ctypes.byref(data), ctypes.byref(length)))
        del keep
        try:
            return ctypes.string_at(data, length.value)
        finally:
            lib.rastrel_free(data)

    def render_rgba(self, *, premultiplied=False, **options):
        """(width, height, pixels): rows of R, G, B, A bytes, straight alpha
        unless premultiplied is set."""
        o, keep = _options(options)
        lib = _native.lib()
        w, h = ctypes.c_uint32(), ctypes.c_uint32()
        with self._lock:
            _native.check(lib.rastrel_document_render_size(
                self._doc(), ctypes.byref(o), ctypes.byref(w), ctypes.byref(h)))
            buf = ctypes.create_string_buffer(w.value * h.value * 4)
            _native.check(lib.rastrel_document_render_rgba(
                self._doc(), ctypes.byref(o), ctypes.cast(buf, ctypes.POINTER(ctypes.c_uint8)),
                w.value, h.value, w.value * 4, 1 if premultiplied else 0))
        del keep
        return w.value, h.value, buf.raw

    def save_png(self, path, **options):
        """Writes the PNG file (through a temporary file renamed over it)."""
        o, keep = _options(options)
        with self._lock:
            _native.check(_native.lib().rastrel_document_render_png_file(
                self._doc(), ctypes.byref(o), _path(path, "path")))
        del keep


def _source_bytes(svg):
    """The document bytes of svg, or None when it names a file."""
    if isinstance(svg, (bytes, bytearray, memoryview)):
        return bytes(svg)
    if isinstance(svg, str) and svg.lstrip("\ufeff \t\r\n").startswith("<"):
        return svg.encode("utf-8")
    if isinstance(svg, (str, os.PathLike)):
        return None
    raise TypeError("svg must be bytes, SVG text, or a file path")


_OPEN_OPTIONS = ("base_folder", "stylesheet", "css", "allow_files")


def _split(options):
    """The open options and the render options of one call."""
    opened = {k: options.pop(k) for k in _OPEN_OPTIONS if k in options}
    return opened, options


def render(svg, **options):
    """The PNG file bytes of svg with the options of the module's help, in
    one call: rastrel.render("a.svg", zoom=2, dpi=300, stylesheet="dark.css",
    crop=True) is rastrel-cli --zoom 2 --dpi 300 --stylesheet dark.css --crop."""
    opened, options = _split(options)
    with Document(svg, **opened) as doc:
        return doc.render(**options)


def render_rgba(svg, *, premultiplied=False, **options):
    """(width, height, RGBA bytes) of svg (see Document.render_rgba)."""
    opened, options = _split(options)
    with Document(svg, **opened) as doc:
        return doc.render_rgba(premultiplied=premultiplied, **options)


def set_language(language=None):
    """The language SVG systemLanguage is matched against ("de", "pt-BR"),
    for the whole process; None takes the locale's (the default)."""
    lib = _native.lib()
    _native.check(lib.rastrel_set_language(
        _text(language, "language") if language is not None else None))


def set_work_limit_factor(factor):
    """Lets each document do factor times the default work (1 to 1000000)
    before it fails as too complex (rastrel-cli --limits), for the whole
    process."""
    _native.check(_native.lib().rastrel_set_work_limit_factor(
        _number(factor, "factor", 1, 1000000)))


def set_font_choices(*, standard=None, serif=None, sans_serif=None, monospace=None,
                     cursive=None, fantasy=None, font_files=(), font_dirs=()):
    """The fonts text is drawn with, for the whole process: the family of
    text without a font-family (standard) and those of the generic names;
    None keeps the built-in choice. font_files and font_dirs add fonts to the
    system's. Without arguments the built-in choices come back."""
    c = _native.FontChoices()
    lib = _native.lib()
    lib.rastrel_font_choices_init_size(ctypes.byref(c), ctypes.sizeof(c))
    keep = []
    for field, value in (("standard_family", standard), ("serif_family", serif),
                         ("sans_serif_family", sans_serif), ("monospace_family", monospace),
                         ("cursive_family", cursive), ("fantasy_family", fantasy)):
        if value is not None:
            keep.append(_text(value, field))
            setattr(c, field, keep[-1])
    for field, values in (("font_files", font_files), ("font_folders", font_dirs)):
        array, count, data = _texts(values or (), field)
        keep += [array, data]
        setattr(c, field, ctypes.cast(array, ctypes.POINTER(ctypes.c_char_p)))
        setattr(c, field[:-1] + "_count", count)
    _native.check(lib.rastrel_set_font_choices(ctypes.byref(c)))
    del keep
