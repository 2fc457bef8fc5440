"""Page structure: text lines, text regions, non-text regions and reading order.

    import inklayout
    page = inklayout.analyze_structure(image)     # numpy array, PIL image, or packed bytes
    for region in page.regions:                   # text in reading order, then non-text
        print(region.kind, region.box, region.order, len(region.lines))

The analysis runs at a working scale chosen from the page (or the one given); every box is in
pixels of the page as given, right and bottom exclusive. It depends on the page alone: a
context passed in is accepted for symmetry with analyze() and its size bound is left as it was.
"""

import ctypes
import math
import numbers

__all__ = ["PageStructure", "Region", "Line", "analyze_structure"]

_OK = 0
_NO_MEMORY = -1
_BAD_ARGUMENT = -2
KINDS = ("text", "figure", "separator", "noise")


class _Rect(ctypes.Structure):
    _fields_ = [("left", ctypes.c_int32), ("top", ctypes.c_int32), ("right", ctypes.c_int32), ("bottom", ctypes.c_int32)]


class _Options(ctypes.Structure):
    _fields_ = [("scale", ctypes.c_float), ("resolution", ctypes.c_int32), ("forceResolution", ctypes.c_int32),
                ("reserved", ctypes.c_int32 * 4)]


class _Region(ctypes.Structure):
    _fields_ = [("box", _Rect), ("kind", ctypes.c_int32), ("firstLine", ctypes.c_int32),
                ("lineCount", ctypes.c_int32), ("order", ctypes.c_int32)]


class _Line(ctypes.Structure):
    _fields_ = [("box", _Rect), ("region", ctypes.c_int32), ("height", ctypes.c_int32)]


_declared = None


def _structure_library():
    """The loaded library with the structure calls' signatures declared (once)."""
    global _declared
    from . import _library, InkLayoutError
    lib = _library()
    if _declared is not lib:
        if not hasattr(lib, "inklayout_structure_analyze"):
            raise InkLayoutError("the loaded inklayout library has no page-structure calls")
        lib.inklayout_structure_analyze.argtypes = [
            ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p), ctypes.c_int32, ctypes.c_int32,
            ctypes.POINTER(_Options), ctypes.POINTER(ctypes.c_void_p)]
        lib.inklayout_structure_analyze.restype = ctypes.c_int32
        lib.inklayout_structure_free.argtypes = [ctypes.c_void_p]
        lib.inklayout_structure_free.restype = None
        for name, record in (("regions", _Region), ("lines", _Line)):
            getattr(lib, "inklayout_structure_%s" % name).argtypes = [ctypes.c_void_p]
            getattr(lib, "inklayout_structure_%s" % name).restype = ctypes.POINTER(record)
            getattr(lib, "inklayout_structure_%s_count" % name[:-1]).argtypes = [ctypes.c_void_p]
            getattr(lib, "inklayout_structure_%s_count" % name[:-1]).restype = ctypes.c_int32
        lib.inklayout_structure_scale.argtypes = [ctypes.c_void_p]
        lib.inklayout_structure_scale.restype = ctypes.c_float
        lib.inklayout_structure_scale_reason.argtypes = [ctypes.c_void_p]
        lib.inklayout_structure_scale_reason.restype = ctypes.c_char_p
        if hasattr(lib, "inklayout_context_set_rule"):
            lib.inklayout_rule_count.argtypes = []
            lib.inklayout_rule_count.restype = ctypes.c_int32
            lib.inklayout_rule_name.argtypes = [ctypes.c_int32]
            lib.inklayout_rule_name.restype = ctypes.c_char_p
            lib.inklayout_context_rule.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_double)]
            lib.inklayout_context_rule.restype = ctypes.c_int32
            lib.inklayout_context_set_rule.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_double]
            lib.inklayout_context_set_rule.restype = ctypes.c_int32
        _declared = lib
    return lib


def _rules_library():
    from . import InkLayoutError
    lib = _structure_library()
    if not hasattr(lib, "inklayout_context_set_rule"):
        raise InkLayoutError("the loaded inklayout library has no tuning calls")
    return lib


def rules(handle=None):
    """The page structure's rules as a dict of name to value: a context's (handle), or the defaults.

    A tuning interface: names and meanings may change from one release to the next.
    """
    lib = _rules_library()
    values = {}
    for index in range(lib.inklayout_rule_count()):
        name = lib.inklayout_rule_name(index)
        value = ctypes.c_double()
        lib.inklayout_context_rule(handle, name, ctypes.byref(value))
        values[name.decode("ascii")] = value.value
    return values


def set_rule(handle, name, value):
    """Sets one rule on a context; KeyError for an unknown name, ValueError for a value that is no finite number."""
    lib = _rules_library()
    if not isinstance(name, str) or lib.inklayout_context_rule(None, name.encode("ascii", "replace"),
                                                                  ctypes.byref(ctypes.c_double())) != _OK:
        raise KeyError(name)
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError("a rule's value is a number")
    if lib.inklayout_context_set_rule(handle, name.encode("ascii"), float(value)) != _OK:
        raise ValueError("a rule's value must be a finite number, not %r" % (value,))


class Line(object):
    """One text line: its box and its text height (x-height and ascenders) in page pixels."""

    __slots__ = ("left", "top", "right", "bottom", "height")

    def __init__(self, left, top, right, bottom, height):
        self.left, self.top, self.right, self.bottom, self.height = left, top, right, bottom, height

    @property
    def box(self):
        return (self.left, self.top, self.right, self.bottom)

    def to_dict(self):
        return {"box": list(self.box), "height": self.height}

    def __eq__(self, other):
        return isinstance(other, Line) and self.to_dict() == other.to_dict()

    def __repr__(self):
        return "Line(box=%r, height=%d)" % (self.box, self.height)


class Region(object):
    """One region: kind "text", "figure", "separator" or "noise"; `order` is the place of a text
    region in reading order (0, 1, ...) and None for the others, which have no lines."""

    __slots__ = ("kind", "left", "top", "right", "bottom", "order", "lines")

    def __init__(self, kind, left, top, right, bottom, order, lines):
        self.kind, self.order, self.lines = kind, order, lines
        self.left, self.top, self.right, self.bottom = left, top, right, bottom

    @property
    def box(self):
        return (self.left, self.top, self.right, self.bottom)

    def to_dict(self):
        return {"kind": self.kind, "box": list(self.box), "order": self.order,
                "lines": [line.to_dict() for line in self.lines]}

    def __eq__(self, other):
        return isinstance(other, Region) and self.to_dict() == other.to_dict()

    def __repr__(self):
        return "Region(kind=%r, box=%r, order=%r, lines=%d)" % (self.kind, self.box, self.order, len(self.lines))


class PageStructure(object):
    """What analyze_structure returns: the regions (text in reading order, then non-text), the
    working scale used (analysed size / page size) and the reason for it."""

    __slots__ = ("regions", "scale", "scale_reason")

    def __init__(self, regions, scale, scale_reason):
        self.regions, self.scale, self.scale_reason = regions, scale, scale_reason

    @property
    def lines(self):
        """Every text line, in reading order."""
        return [line for region in self.regions for line in region.lines]

    def to_dict(self):
        return {"scale": self.scale, "scale_reason": self.scale_reason,
                "regions": [region.to_dict() for region in self.regions]}

    def __repr__(self):
        return "PageStructure(regions=%d, scale=%r, scale_reason=%r)" % (
            len(self.regions), self.scale, self.scale_reason)


def _is_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def _options(scale, resolution, force_resolution):
    options = _Options()
    if scale is not None:
        if not _is_number(scale):
            raise TypeError("scale must be a number in (0, 1] or None")
        if not 0 < scale <= 1:  # NaN fails too
            raise ValueError("scale must be in (0, 1], got %r" % (scale,))
        options.scale = float(scale)
        if options.scale == 0:  # too small for single precision: it would mean "choose"
            raise ValueError("scale %r is too small" % (scale,))
    if resolution is not None:
        if not _is_number(resolution):
            raise TypeError("resolution must be a number of pixels per inch or None")
        if not (math.isfinite(resolution) and 0 <= resolution < 2**31 - 0.5):
            raise ValueError("resolution must be 0 or more pixels per inch, got %r" % (resolution,))
        options.resolution = int(round(resolution))
    if not isinstance(force_resolution, bool):
        raise TypeError("force_resolution must be True or False")
    if force_resolution and options.resolution == 0:
        raise ValueError("force_resolution needs a resolution")
    options.forceResolution = 1 if force_resolution else 0
    return options


def _read(lib, result):
    count = lib.inklayout_structure_line_count(result)
    records = lib.inklayout_structure_lines(result)
    lines = [Line(r.box.left, r.box.top, r.box.right, r.box.bottom, r.height) for r in records[:count]]
    regions = []
    records = lib.inklayout_structure_regions(result)
    for r in records[:lib.inklayout_structure_region_count(result)]:
        kind = KINDS[r.kind] if 0 <= r.kind < len(KINDS) else "unknown"
        order = r.order if r.order >= 0 else None
        mine = lines[r.firstLine:r.firstLine + r.lineCount] if r.lineCount > 0 else []
        regions.append(Region(kind, r.box.left, r.box.top, r.box.right, r.box.bottom, order, mine))
    reason = lib.inklayout_structure_scale_reason(result) or b""
    return PageStructure(regions, float(lib.inklayout_structure_scale(result)), reason.decode("utf-8", "replace"))


def analyze_structure(image, *, scale=None, resolution=None, force_resolution=False, context=None, width=None,
                      height=None):
    """The page's structure: text lines, text regions, non-text regions and reading order.

    image is what analyze() accepts: a 2-D numpy array (bool or uint8, nonzero = ink), a PIL
    image, or packed bytes with width and height. scale (0, 1] forces the working scale, None
    lets the page choose it. resolution is the file's pixels per inch, a hint only, unless
    force_resolution is True. Raises ValueError or TypeError for a bad argument and
    MemoryError when the library runs out of memory.
    """
    from . import _pack, _handle, InkLayoutError
    options = _options(scale, resolution, force_resolution)
    handle = _handle(context)
    page = _pack(image, width, height)
    lib = _structure_library()
    result = ctypes.c_void_p()
    code = lib.inklayout_structure_analyze(handle, ctypes.cast(page.rows, ctypes.POINTER(ctypes.c_void_p)),
                                           page.width, page.height, ctypes.byref(options), ctypes.byref(result))
    if code == _NO_MEMORY:
        raise MemoryError("the inklayout library ran out of memory")
    if code == _BAD_ARGUMENT:
        raise ValueError("the inklayout library refused the arguments")
    if code != _OK or not result:
        raise InkLayoutError("inklayout_structure_analyze returned %d" % code)
    try:
        return _read(lib, result)
    finally:
        lib.inklayout_structure_free(result)
