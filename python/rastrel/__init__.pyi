# Types of the module's public names, for type checkers and editors.
import os
from typing import Literal, Optional, Sequence, Tuple, TypedDict, Union

from typing_extensions import Unpack

_Source = Union[bytes, bytearray, memoryview, str, os.PathLike[str]]
_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Colour = Union[int, str, Sequence[int]]

__version__: str

class Error(Exception):
    status: int
    def __init__(self, message: str, status: int = ...) -> None: ...

class _RenderOptions(TypedDict, total=False):
    """The keyword options of every render (see the module's help)."""
    size: Optional[int]
    box: Optional[Tuple[int, int]]
    fixed: Literal["width", "height", "longest"]
    zoom: Optional[float]
    dpi: Optional[float]
    background: Optional[_Colour]
    antialias: Literal["exact", "full"]
    element_id: Optional[str]
    crop: bool
    region: Optional[Tuple[int, int, int, int]]
    opacity: float
    grayscale: bool
    invert: bool
    color: Optional[_Colour]
    color_root_only: bool
    compression: Literal["fast", "default", "best"]
    optimize: bool

class _OpenRenderOptions(_RenderOptions, total=False):
    """The render options and what the document may read (see Document)."""
    base_folder: Optional[_Path]
    stylesheet: Optional[_Path]
    css: Optional[str]
    allow_files: Union[_Path, Sequence[_Path]]

def version() -> str: ...

class Document:
    def __init__(self, svg: _Source, *, base_folder: Optional[_Path] = ...,
                 stylesheet: Optional[_Path] = ..., css: Optional[str] = ...,
                 allow_files: Union[_Path, Sequence[_Path]] = ...) -> None: ...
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
    @property
    def notes(self) -> list[str]: ...
    def element_box(self, element_id: Optional[str] = ...) -> Tuple[float, float, float, float]: ...
    def render_size(self, **options: Unpack[_RenderOptions]) -> Tuple[int, int]: ...
    def render(self, **options: Unpack[_RenderOptions]) -> bytes: ...
    def render_rgba(self, *, premultiplied: bool = ...,
                    **options: Unpack[_RenderOptions]) -> Tuple[int, int, bytes]: ...
    def save_png(self, path: _Path, **options: Unpack[_RenderOptions]) -> None: ...

def render(svg: _Source, **options: Unpack[_OpenRenderOptions]) -> bytes: ...
def render_rgba(svg: _Source, *, premultiplied: bool = ...,
                **options: Unpack[_OpenRenderOptions]) -> Tuple[int, int, bytes]: ...
def set_language(language: Optional[str] = ...) -> None: ...
def set_work_limit_factor(factor: float) -> None: ...
def set_font_choices(*, standard: Optional[str] = ..., serif: Optional[str] = ...,
                     sans_serif: Optional[str] = ..., monospace: Optional[str] = ...,
                     cursive: Optional[str] = ..., fantasy: Optional[str] = ...,
                     font_files: Union[_Path, Sequence[_Path]] = ...,
                     font_dirs: Union[_Path, Sequence[_Path]] = ...) -> None: ...
