"""The C functions of librastrel through ctypes.

ctypes releases the global interpreter lock around every call into a CDLL,
so renders on several threads run at once.
"""
import ctypes
import os
import threading

try:
    from ._config import LIBRARY_PATH
except ImportError:  # not installed: found by the dynamic loader
    LIBRARY_PATH = None

_SONAME = "librastrel.so.0"


class Error(Exception):
    """A failed call of the library; .status is its rastrel_status."""

    def __init__(self, message, status=0):
        super().__init__(message)
        self.status = status


class RenderOptions(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("fixed", ctypes.c_int),
        ("box_width", ctypes.c_uint32),
        ("box_height", ctypes.c_uint32),
        ("background", ctypes.c_uint32),
        ("antialias", ctypes.c_int),
        ("element_id", ctypes.c_char_p),
        ("struct_size", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32 * 7),
        ("zoom", ctypes.c_double),
        ("dpi", ctypes.c_double),
        ("crop", ctypes.c_int32),
        ("opacity", ctypes.c_float),
        ("grayscale", ctypes.c_int32),
        ("invert", ctypes.c_int32),
        ("use_color", ctypes.c_int32),
        ("color", ctypes.c_uint32),
        ("color_root_only", ctypes.c_int32),
        ("region_x", ctypes.c_uint32),
        ("region_y", ctypes.c_uint32),
        ("region_width", ctypes.c_uint32),
        ("region_height", ctypes.c_uint32),
        ("compression", ctypes.c_int),
        ("optimize", ctypes.c_int32),
    ]


_TEXTS = ctypes.POINTER(ctypes.c_char_p)


class OpenOptions(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("base_folder", ctypes.c_char_p),
        ("stylesheet", ctypes.c_char_p),
        ("stylesheet_file", ctypes.c_char_p),
        ("allow_folders", _TEXTS),
        ("allow_folder_count", ctypes.c_size_t),
    ]


class FontChoices(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("standard_family", ctypes.c_char_p),
        ("serif_family", ctypes.c_char_p),
        ("sans_serif_family", ctypes.c_char_p),
        ("monospace_family", ctypes.c_char_p),
        ("cursive_family", ctypes.c_char_p),
        ("fantasy_family", ctypes.c_char_p),
        ("font_files", _TEXTS),
        ("font_file_count", ctypes.c_size_t),
        ("font_folders", _TEXTS),
        ("font_folder_count", ctypes.c_size_t),
    ]


_lib = None
_lib_lock = threading.Lock()

_P = ctypes.c_void_p
_PP = ctypes.POINTER(ctypes.c_void_p)
_SIG = {
    "rastrel_version": (ctypes.c_char_p, []),
    "rastrel_status_text": (ctypes.c_char_p, [ctypes.c_int]),
    "rastrel_last_error": (ctypes.c_char_p, []),
    "rastrel_parse_color": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_uint32)]),
    "rastrel_render_options_init_size": (None, [ctypes.POINTER(RenderOptions), ctypes.c_size_t]),
    "rastrel_open_options_init_size": (None, [ctypes.POINTER(OpenOptions), ctypes.c_size_t]),
    "rastrel_font_choices_init_size": (None, [ctypes.POINTER(FontChoices), ctypes.c_size_t]),
    "rastrel_set_font_choices": (ctypes.c_int, [ctypes.POINTER(FontChoices)]),
    "rastrel_set_language": (ctypes.c_int, [ctypes.c_char_p]),
    "rastrel_set_work_limit_factor": (ctypes.c_int, [ctypes.c_double]),
    "rastrel_document_open_file_with": (ctypes.c_int, [ctypes.c_char_p,
                                                       ctypes.POINTER(OpenOptions), _PP]),
    "rastrel_document_open_bytes_with": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t,
                                                        ctypes.POINTER(OpenOptions), _PP]),
    "rastrel_document_get_element_box": (ctypes.c_int, [_P, ctypes.c_char_p]
                                         + [ctypes.POINTER(ctypes.c_double)] * 4),
    "rastrel_document_get_note_count": (ctypes.c_int, [_P, ctypes.POINTER(ctypes.c_size_t)]),
    "rastrel_document_get_note": (ctypes.c_int,
                                  [_P, ctypes.c_size_t, ctypes.POINTER(ctypes.c_char_p)]),
    "rastrel_document_close": (None, [_P]),
    "rastrel_document_get_size": (ctypes.c_int, [_P, ctypes.POINTER(ctypes.c_double),
                                                 ctypes.POINTER(ctypes.c_double)]),
    "rastrel_document_get_view_box": (ctypes.c_int, [_P] + [ctypes.POINTER(ctypes.c_double)] * 4),
    "rastrel_document_get_id_count": (ctypes.c_int, [_P, ctypes.POINTER(ctypes.c_size_t)]),
    "rastrel_document_get_id": (ctypes.c_int,
                                [_P, ctypes.c_size_t, ctypes.POINTER(ctypes.c_char_p)]),
    "rastrel_document_render_size": (ctypes.c_int, [_P, ctypes.POINTER(RenderOptions),
                                                    ctypes.POINTER(ctypes.c_uint32),
                                                    ctypes.POINTER(ctypes.c_uint32)]),
    "rastrel_document_render_rgba": (ctypes.c_int, [_P, ctypes.POINTER(RenderOptions),
                                                    ctypes.POINTER(ctypes.c_uint8),
                                                    ctypes.c_uint32, ctypes.c_uint32,
                                                    ctypes.c_size_t, ctypes.c_int]),
    "rastrel_document_render_png": (ctypes.c_int, [_P, ctypes.POINTER(RenderOptions),
                                                   ctypes.POINTER(ctypes.POINTER(ctypes.c_uint8)),
                                                   ctypes.POINTER(ctypes.c_size_t)]),
    "rastrel_document_render_png_file": (ctypes.c_int, [_P, ctypes.POINTER(RenderOptions),
                                                        ctypes.c_char_p]),
    "rastrel_free": (None, [_P]),
}


def _library_path():
    """RASTREL_LIBRARY when set, else the copy inside this package (as a
    wheel installs it), else the one installed beside this module's prefix,
    else the soname for the dynamic loader to find."""
    bundled = os.path.join(os.path.dirname(os.path.abspath(__file__)), _SONAME)
    for path in (os.environ.get("RASTREL_LIBRARY"), bundled, LIBRARY_PATH):
        if path and os.path.exists(path):
            return path
    return _SONAME


def lib():
    """The library, loaded at the first use (see _library_path)."""
    global _lib
    with _lib_lock:
        if _lib is None:
            path = _library_path()
            loaded = ctypes.CDLL(path)
            for name, (restype, argtypes) in _SIG.items():
                fn = getattr(loaded, name)
                fn.restype = restype
                fn.argtypes = argtypes
            _lib = loaded
        return _lib


def check(status):
    """Raises Error with the library's message for a failed status."""
    if status != 0:
        message = lib().rastrel_last_error().decode("utf-8", "replace")
        if not message:
            message = lib().rastrel_status_text(status).decode()
        raise Error(message, status)
