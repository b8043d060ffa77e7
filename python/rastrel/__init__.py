"""Render SVG documents into PNG images and RGBA pixels with Rastrel's engine.

    import rastrel
    png = rastrel.render("logo.svg", size=128)            # PNG file bytes
    w, h, rgba = rastrel.render_rgba(b"<svg ...>", box=(64, 32))
    with rastrel.Document("sprites.svg") as doc:
        for name in doc.ids:
            doc.save_png(name + ".png", element_id=name, size=48)

An SVG source is bytes (the document itself, plain or gzip-compressed), a
str that starts with "<" (SVG text), or else a str or os.PathLike naming a
file (".svg" or ".svgz").

Renders run without the global interpreter lock, so threads convert in
parallel; one Document is used by one thread at a time (its calls take a
lock), separate Documents on separate threads at once.

Errors raise rastrel.Error with the library's message.
"""
import ctypes
import os
import threading

from . import _native
from ._native import Error

__all__ = ["Document", "Error", "render", "render_rgba", "version"]

_FIXED = {"width": 0, "height": 1, "longest": 2}
_ANTIALIAS = {"full": 0, "exact": 1}


def version():
    """The version of librastrel in use."""
    return _native.lib().rastrel_version().decode()


def _colour(background):
    """A background as 0xAARRGGBB: None, an int in that form, an (r, g, b)
    or (r, g, b, a) tuple of 0..255, or any colour text SVG reads."""
    if background is None:
        return 0
    if isinstance(background, int):
        if not 0 <= background <= 0xFFFFFFFF:
            raise ValueError("background must be 0xAARRGGBB")
        return background
    if isinstance(background, (tuple, list)):
        if len(background) not in (3, 4) or not all(0 <= int(c) <= 255 for c in background):
            raise ValueError("background must be (r, g, b) or (r, g, b, a), each 0 to 255")
        r, g, b = (int(c) for c in background[:3])
        a = int(background[3]) if len(background) == 4 else 255
        return a << 24 | r << 16 | g << 8 | b
    if isinstance(background, str):
        out = ctypes.c_uint32()
        _native.check(_native.lib().rastrel_parse_color(background.encode(), ctypes.byref(out)))
        return out.value
    raise TypeError("background must be None, an int, a tuple or a colour text")


def _options(size, box, fixed, background, antialias, element_id):
    o = _native.RenderOptions()
    _native.lib().rastrel_render_options_init(ctypes.byref(o))
    if box is not None:
        if size is not None:
            raise ValueError("size and box exclude each other")
        o.box_width, o.box_height = (int(v) for v in box)
        if o.box_width < 1 or o.box_height < 1:
            raise ValueError("box must be (width, height), each at least 1")
    elif size is not None:
        if int(size) < 1:
            raise ValueError("size must be at least 1")
        o.size = int(size)
    try:
        o.fixed = _FIXED[fixed]
    except KeyError:
        raise ValueError("fixed must be 'width', 'height' or 'longest'") from None
    try:
        o.antialias = _ANTIALIAS[antialias]
    except KeyError:
        raise ValueError("antialias must be 'full' or 'exact'") from None
    o.background = _colour(background)
    # Kept alive by the caller's reference to the returned pair.
    eid = element_id.encode() if element_id is not None else None
    o.element_id = eid
    return o, eid


class Document:
    """An open SVG document for repeated renders."""

    def __init__(self, svg, *, base_folder=None):
        """Opens svg (see the module's help). base_folder applies to
        documents given as bytes or text: linked images and style sheets are
        found relative to it, as if the document were a file there; without
        it they are not read. Files use their own folder."""
        self._lock = threading.Lock()
        self._handle = ctypes.c_void_p()
        lib = _native.lib()
        data = _source_bytes(svg)
        if data is None:
            _native.check(lib.rastrel_document_open_file(os.fsencode(os.fspath(svg)),
                                                         ctypes.byref(self._handle)))
        else:
            folder = os.fsencode(os.fspath(base_folder)) if base_folder is not None else None
            _native.check(lib.rastrel_document_open_bytes(data, len(data), folder,
                                                          ctypes.byref(self._handle)))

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

    @property
    def ids(self):
        """The ids of the document's elements in document order."""
        lib = _native.lib()
        count = ctypes.c_size_t()
        with self._lock:
            _native.check(lib.rastrel_document_get_id_count(self._doc(), ctypes.byref(count)))
            out = []
            for i in range(count.value):
                text = ctypes.c_char_p()
                _native.check(lib.rastrel_document_get_id(self._doc(), i, ctypes.byref(text)))
                out.append(text.value.decode("utf-8", "replace"))
        return out

    def render_size(self, *, size=None, box=None, fixed="longest", element_id=None):
        """The (width, height) in pixels of a render with these options."""
        o, keep = _options(size, box, fixed, None, "full", element_id)
        w, h = ctypes.c_uint32(), ctypes.c_uint32()
        with self._lock:
            _native.check(_native.lib().rastrel_document_render_size(
                self._doc(), ctypes.byref(o), ctypes.byref(w), ctypes.byref(h)))
        del keep
        return w.value, h.value

    def render(self, *, size=None, box=None, fixed="longest", background=None,
               antialias="full", element_id=None):
        """The bytes of an 8-bit RGBA PNG file of the picture. size is the
        length of the fixed side (default 256); box=(width, height) fits the
        picture into exactly that many pixels instead."""
        o, keep = _options(size, box, fixed, background, antialias, element_id)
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

    def render_rgba(self, *, size=None, box=None, fixed="longest", background=None,
                    antialias="full", element_id=None, premultiplied=False):
        """(width, height, pixels): rows of R, G, B, A bytes, straight alpha
        unless premultiplied is set."""
        o, keep = _options(size, box, fixed, background, antialias, element_id)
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

    def save_png(self, path, *, size=None, box=None, fixed="longest", background=None,
                 antialias="full", element_id=None):
        """Writes the PNG file (through a temporary file renamed over it)."""
        o, keep = _options(size, box, fixed, background, antialias, element_id)
        with self._lock:
            _native.check(_native.lib().rastrel_document_render_png_file(
                self._doc(), ctypes.byref(o), os.fsencode(os.fspath(path))))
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


def render(svg, *, size=None, box=None, fixed="longest", background=None, antialias="full",
           element_id=None, base_folder=None):
    """The PNG file bytes of svg (see Document.render)."""
    with Document(svg, base_folder=base_folder) as doc:
        return doc.render(size=size, box=box, fixed=fixed, background=background,
                          antialias=antialias, element_id=element_id)


def render_rgba(svg, *, size=None, box=None, fixed="longest", background=None,
                antialias="full", element_id=None, premultiplied=False, base_folder=None):
    """(width, height, RGBA bytes) of svg (see Document.render_rgba)."""
    with Document(svg, base_folder=base_folder) as doc:
        return doc.render_rgba(size=size, box=box, fixed=fixed, background=background,
                               antialias=antialias, element_id=element_id,
                               premultiplied=premultiplied)
