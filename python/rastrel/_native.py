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
        ("reserved", ctypes.c_uint32 * 8),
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
    "rastrel_render_options_init": (None, [ctypes.POINTER(RenderOptions)]),
    "rastrel_document_open_file": (ctypes.c_int, [ctypes.c_char_p, _PP]),
    "rastrel_document_open_bytes": (ctypes.c_int,
                                    [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, _PP]),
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


def lib():
    """The library, loaded at the first use: RASTREL_LIBRARY when set, else
    the one installed beside this module's prefix, else by its soname."""
    global _lib
    with _lib_lock:
        if _lib is None:
            path = os.environ.get("RASTREL_LIBRARY") or LIBRARY_PATH
            if not path or not os.path.exists(path):
                path = _SONAME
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
