"""Removes the metadata of JPEG, PNG, WebP, GIF, HEIC and AVIF images without
decoding them: every byte of the picture that stays is written unchanged.

A thin layer over libvantelle (the C library behind ``vantelle-clean``),
loaded with ctypes, so installing needs no compiler::

    import vantelle
    clean = vantelle.clean(open("photo.jpg", "rb").read(), keep_orientation=True)
    vantelle.clean_file("photo.jpg", "out/photo.jpg")
    vantelle.inspect("photo.jpg")["removed"]

Every failure raises :class:`Error`. The calls hold no lock of their own and
ctypes releases the GIL while the library works, so threads clean in parallel.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import json
import os
import sys
from typing import Any, Dict, Optional, Union

__all__ = ["Error", "clean", "clean_file", "inspect", "version", "__version__"]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# vantelle_status, by value: the names Error.code carries.
_STATUS_NAMES = {
    1: "NOT_IMAGE",
    2: "UNSUPPORTED",
    3: "DAMAGED",
    4: "READ",
    5: "WRITE",
    6: "TOO_LARGE",
    7: "NO_MEMORY",
    8: "BAD_ARGUMENT",
    9: "NOT_FOUND",
    10: "TARGET_EXISTS",
    11: "CHANGED",
    12: "REFUSED",
    13: "INTERNAL",
}

# vantelle_option, by keyword argument.
_OPTIONS = {
    "keep_orientation": 1,
    "keep_color": 2,
    "keep_hdr": 3,
    "keep_date": 4,
    "keep_credit": 5,
    "keep_motion": 7,
}
_OPT_REPLACE = 6


class Error(Exception):
    """A call that failed. ``code`` is the library's status name without its
    prefix (``"DAMAGED"``, ``"NOT_IMAGE"``, ``"NOT_FOUND"``, ...; an unknown
    status is ``"STATUS_<n>"``), ``status`` its number, and the message is the
    reason ``vantelle-clean`` prints after ``PATH: ``."""

    def __init__(self, code: str, message: str, status: int = 0) -> None:
        super().__init__(message)
        self.code = code
        self.status = status
        self.reason = message

    def __reduce__(self):
        # Whole across processes (multiprocessing, Dask): the default would
        # rebuild it from the message alone.
        return (Error, (self.code, self.reason, self.status))


def _candidates() -> list:
    """Where libvantelle.so.1 is looked for, in order."""
    found = []
    forced = os.environ.get("VANTELLE_LIBRARY")
    if forced:
        return [forced]
    here = os.path.dirname(os.path.abspath(__file__))
    beside = os.path.join(here, "libvantelle.so.1")
    if os.path.exists(beside):
        found.append(beside)
    found.append("libvantelle.so.1")  # the installed library, through the loader's path
    other = ctypes.util.find_library("vantelle")
    if other:
        found.append(other)
    return found


def _load() -> ctypes.CDLL:
    failures = []
    for name in _candidates():
        try:
            return ctypes.CDLL(name)
        except OSError as error:
            failures.append(str(error))
    raise ImportError("libvantelle.so.1 not found (install the vantelle package or set VANTELLE_LIBRARY): "
                      + "; ".join(failures))


_lib = _load()
_c_char_pp = ctypes.POINTER(ctypes.c_char_p)
_lib.vantelle_version.restype = ctypes.c_char_p
_lib.vantelle_version.argtypes = []
_lib.vantelle_strerror.restype = ctypes.c_char_p
_lib.vantelle_strerror.argtypes = [ctypes.c_int]
_lib.vantelle_free.restype = None
_lib.vantelle_free.argtypes = [ctypes.c_void_p]
_lib.vantelle_options_new.restype = ctypes.c_void_p
_lib.vantelle_options_new.argtypes = []
_lib.vantelle_options_free.restype = None
_lib.vantelle_options_free.argtypes = [ctypes.c_void_p]
_lib.vantelle_options_set.restype = ctypes.c_int
_lib.vantelle_options_set.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
# Out-parameters are c_void_p so that ctypes hands back the pointer itself,
# which vantelle_free needs, not a copy of the text.
_lib.vantelle_clean_file.restype = ctypes.c_int
_lib.vantelle_clean_file.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                     ctypes.POINTER(ctypes.c_void_p)]
_lib.vantelle_clean_buffer.restype = ctypes.c_int
_lib.vantelle_clean_buffer.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                       ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t),
                                       ctypes.POINTER(ctypes.c_void_p)]
_lib.vantelle_inspect_file.restype = ctypes.c_int
_lib.vantelle_inspect_file.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p),
                                       ctypes.POINTER(ctypes.c_void_p)]
_lib.vantelle_inspect_buffer.restype = ctypes.c_int
_lib.vantelle_inspect_buffer.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                         ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_void_p)]

__version__: str = _lib.vantelle_version().decode("ascii")


def version() -> str:
    """The library's version, e.g. ``"1.1"``."""
    return __version__


def _take_text(pointer: ctypes.c_void_p) -> Optional[str]:
    """The library's text at pointer, freed; None for NULL."""
    if not pointer.value:
        return None
    try:
        return ctypes.string_at(pointer.value).decode("utf-8", "surrogateescape")
    finally:
        _lib.vantelle_free(pointer.value)


def _error(status: int, message: ctypes.c_void_p) -> Error:
    text = _take_text(message)
    if text is None:
        text = _lib.vantelle_strerror(status).decode("utf-8")
    return Error(_STATUS_NAMES.get(status, "STATUS_%d" % status), text, status)


class _Options:
    """A vantelle_options object for one call, freed when the call ends."""

    def __init__(self, keeps: Dict[str, bool], replace: bool = False) -> None:
        unknown = set(keeps) - set(_OPTIONS)
        if unknown:
            raise TypeError("unknown option: " + ", ".join(sorted(unknown)))
        self.handle = _lib.vantelle_options_new()
        if not self.handle:
            raise MemoryError("vantelle_options_new")
        chosen = [(_OPTIONS[name], 1) for name, value in keeps.items() if value]
        if replace:
            chosen.append((_OPT_REPLACE, 1))
        for option, value in chosen:
            status = _lib.vantelle_options_set(self.handle, option, value)
            if status:
                self.close()
                raise Error(_STATUS_NAMES.get(status, "STATUS_%d" % status),
                            "option %d not known to libvantelle %s" % (option, __version__), status)

    def close(self) -> None:
        if self.handle:
            _lib.vantelle_options_free(self.handle)
            self.handle = None

    def __enter__(self) -> "_Options":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()


def _path(path: PathLike) -> bytes:
    return os.fsencode(path)


def clean(data: bytes, *, keep_orientation: bool = False, keep_color: bool = False, keep_hdr: bool = False,
          keep_date: bool = False, keep_credit: bool = False, keep_motion: bool = False) -> bytes:
    """The image in ``data`` with its metadata removed; the same bytes
    ``vantelle-clean -`` writes. Raises :class:`Error` when the bytes are not
    an image it cleans or cleaning would cut into the picture."""
    data = bytes(data) if not isinstance(data, bytes) else data
    keeps = dict(keep_orientation=keep_orientation, keep_color=keep_color, keep_hdr=keep_hdr,
                 keep_date=keep_date, keep_credit=keep_credit, keep_motion=keep_motion)
    output = ctypes.c_void_p()
    size = ctypes.c_size_t()
    message = ctypes.c_void_p()
    with _Options(keeps) as options:
        status = _lib.vantelle_clean_buffer(options.handle, data, len(data), ctypes.byref(output),
                                            ctypes.byref(size), ctypes.byref(message))
    if status:
        raise _error(status, message)
    try:
        return ctypes.string_at(output.value, size.value) if size.value else b""
    finally:
        _lib.vantelle_free(output.value)


def _inspect_path(options: _Options, path: bytes) -> Dict[str, Any]:
    report = ctypes.c_void_p()
    message = ctypes.c_void_p()
    status = _lib.vantelle_inspect_file(options.handle, path, ctypes.byref(report), ctypes.byref(message))
    text = _take_text(report)
    if status:
        raise _error(status, message)
    _take_text(message)
    return json.loads(text) if text else {}


def clean_file(src: PathLike, dst: Optional[PathLike] = None, *, replace: bool = False, report: bool = False,
               keep_orientation: bool = False, keep_color: bool = False, keep_hdr: bool = False,
               keep_date: bool = False, keep_credit: bool = False, keep_motion: bool = False) -> Optional[Dict[str, Any]]:
    """Cleans the file ``src`` into ``dst`` (``None``: in place), as
    ``vantelle-clean`` writes: through a temporary file renamed over ``dst``,
    with the source's permissions and times; a missing folder of ``dst`` is
    made. An existing ``dst`` is an error (``TARGET_EXISTS``) unless
    ``replace``. The name must end in an image suffix.

    With ``report`` it returns what was removed: the object
    :func:`inspect` gives for ``src``, taken just before cleaning (the
    clean itself fails with ``CHANGED`` if the file changes while it
    runs); otherwise ``None``."""
    keeps = dict(keep_orientation=keep_orientation, keep_color=keep_color, keep_hdr=keep_hdr,
                 keep_date=keep_date, keep_credit=keep_credit, keep_motion=keep_motion)
    source = _path(src)
    target = None if dst is None else _path(dst)
    message = ctypes.c_void_p()
    with _Options(keeps, replace=replace) as options:
        listed = _inspect_path(options, source) if report else None
        status = _lib.vantelle_clean_file(options.handle, source, target, ctypes.byref(message))
    if status:
        raise _error(status, message)
    return listed


def inspect(data_or_path: Union[bytes, bytearray, memoryview, PathLike], *, keep_orientation: bool = False,
            keep_color: bool = False, keep_hdr: bool = False, keep_date: bool = False,
            keep_credit: bool = False, keep_motion: bool = False) -> Dict[str, Any]:
    """What cleaning would do, as the dict ``vantelle-clean -nv --json``
    writes for the file: ``format``, ``bytes_removed``, ``removed``
    (``label``, ``offset``, ``size``), ``kept``/``written`` and
    ``gives_away``. Bytes are taken as the image itself (its ``path`` is
    ``""``); ``str`` or a path-like object is a file name. Raises
    :class:`Error` when the input cannot be cleaned."""
    keeps = dict(keep_orientation=keep_orientation, keep_color=keep_color, keep_hdr=keep_hdr,
                 keep_date=keep_date, keep_credit=keep_credit, keep_motion=keep_motion)
    with _Options(keeps) as options:
        if isinstance(data_or_path, (bytes, bytearray, memoryview)):
            data = bytes(data_or_path)
            report = ctypes.c_void_p()
            message = ctypes.c_void_p()
            status = _lib.vantelle_inspect_buffer(options.handle, data, len(data), ctypes.byref(report),
                                                  ctypes.byref(message))
            text = _take_text(report)
            if status:
                raise _error(status, message)
            return json.loads(text) if text else {}
        return _inspect_path(options, _path(data_or_path))
