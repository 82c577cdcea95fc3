"""The interactive page from Python: the tool's own page (tools/src/plot,
linked into the extension), so a page written here is the one ``morvelt peaks
FILE --html OUT.html`` writes for the same file and options, byte for byte."""

from __future__ import annotations

import html
import os
from typing import Optional

from . import _morvelt
from ._errors import argument_error

_FRAME_HEIGHT = 900  # pixels: the page's panels and the top of its table


def page_bytes(result, spectrum, name: Optional[str]) -> bytes:
    """The page for `spectrum` (default: the result's own) searched with the
    result's options, the tool's way."""
    source = result._source
    if source is None:
        raise argument_error("result", "does not carry the spectrum it was searched on "
                             "(a result of find_peaks_many over an iterator)")
    own, keywords = source
    shown = own if spectrum is None else spectrum
    # The result's own spectrum must still be the one it was searched on.
    expected = result.response_sd if spectrum is None else None
    if name is None:
        name = getattr(shown, "name", "") or "spectrum"
    elif not isinstance(name, str):
        raise argument_error("name", f"must be a str (got {name!r:.60})")
    # The page lists flagged candidates as the tool's --all does when the
    # search had include_flagged; the calibration option is the one the
    # spectrum was read with, as the tool's --calibration.
    return _morvelt.html_page(shown, _morvelt.Options(**keywords), name,
                              bool(keywords["include_flagged"]), _option(shown), expected,
                              _background(result))


def _option(spectrum) -> str:
    return getattr(spectrum, "calibration_option", "auto") or "auto"


def _background(result):
    """(spectrum, name, calibration option) of the result's background, the
    tool's --background; None without one."""
    background = result.background
    if background is None:
        return None
    source = background.result._source
    if source is None:
        raise argument_error("result", "does not carry its background's spectrum")
    spectrum = source[0]
    name = background.file or getattr(spectrum, "name", "") or "background"
    return spectrum, name, _option(spectrum)


def write_page(path, data: bytes) -> None:
    try:
        name = os.fsdecode(path)
    except TypeError:
        raise argument_error("path", f"must be a str, bytes or os.PathLike (got {path!r:.60})") \
            from None
    problem = _morvelt.html_path_problem(name)
    if problem:
        raise argument_error("path", f"{name!r}: {problem}")
    with open(path, "wb") as out:
        out.write(data)


class Page:
    """An interactive page (docs/plots.md): shown by Jupyter in a sandboxed
    frame, written by :meth:`save` as the self-contained file the tool writes.

    html   the page's text
    """

    __slots__ = ("_data",)

    def __init__(self, data: bytes):
        self._data = data

    @property
    def html(self) -> str:
        return self._data.decode("utf-8", "replace")

    def save(self, path) -> None:
        """Write the page to path (ending in .html or .htm)."""
        write_page(path, self._data)

    def _repr_html_(self) -> str:
        # In a frame of its own, so that its script and styles stay apart
        # from the notebook's and from other pages shown beside it; scripts
        # run, nothing else is allowed.
        return (f'<iframe sandbox="allow-scripts" style="width: 100%; border: 0" '
                f'height="{_FRAME_HEIGHT}" srcdoc="{html.escape(self.html, quote=True)}">'
                f'</iframe>')

    def __repr__(self) -> str:
        return f"<Page: {len(self._data)} bytes of HTML>"
