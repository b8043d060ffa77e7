# Types of the module's public names, for type checkers and editors.
import os
from typing import Literal, Optional, Sequence, Tuple, Union

_Source = Union[bytes, bytearray, memoryview, str, os.PathLike[str]]
_Folder = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Fixed = Literal["width", "height", "longest"]
_Antialias = Literal["full", "exact"]
_Background = Union[None, int, str, Sequence[int]]

__version__: str

class Error(Exception):
    status: int
    def __init__(self, message: str, status: int = ...) -> None: ...

def version() -> str: ...

class Document:
    def __init__(self, svg: _Source, *, base_folder: Optional[_Folder] = ...) -> None: ...
    def close(self) -> None: ...
    def __enter__(self) -> "Document": ...
    def __exit__(self, *exc: object) -> None: ...
    @property
    def size(self) -> Tuple[float, float]: ...
    @property
    def width(self) -> float: ...
    @property
    def height(self) -> float: ...
    @property
    def view_box(self) -> Tuple[float, float, float, float]: ...
    @property
    def ids(self) -> list[str]: ...
    def render_size(self, *, size: Optional[int] = ..., box: Optional[Tuple[int, int]] = ...,
                    fixed: _Fixed = ..., element_id: Optional[str] = ...) -> Tuple[int, int]: ...
    def render(self, *, size: Optional[int] = ..., box: Optional[Tuple[int, int]] = ...,
               fixed: _Fixed = ..., background: _Background = ...,
               antialias: _Antialias = ..., element_id: Optional[str] = ...) -> bytes: ...
    def render_rgba(self, *, size: Optional[int] = ..., box: Optional[Tuple[int, int]] = ...,
                    fixed: _Fixed = ..., background: _Background = ...,
                    antialias: _Antialias = ..., element_id: Optional[str] = ...,
                    premultiplied: bool = ...) -> Tuple[int, int, bytes]: ...
    def save_png(self, path: _Path, *, size: Optional[int] = ...,
                 box: Optional[Tuple[int, int]] = ..., fixed: _Fixed = ...,
                 background: _Background = ..., antialias: _Antialias = ...,
                 element_id: Optional[str] = ...) -> None: ...

def render(svg: _Source, *, size: Optional[int] = ..., box: Optional[Tuple[int, int]] = ...,
           fixed: _Fixed = ..., background: _Background = ..., antialias: _Antialias = ...,
           element_id: Optional[str] = ..., base_folder: Optional[_Folder] = ...) -> bytes: ...

def render_rgba(svg: _Source, *, size: Optional[int] = ...,
                box: Optional[Tuple[int, int]] = ..., fixed: _Fixed = ...,
                background: _Background = ..., antialias: _Antialias = ...,
                element_id: Optional[str] = ..., premultiplied: bool = ...,
                base_folder: Optional[_Folder] = ...) -> Tuple[int, int, bytes]: ...
