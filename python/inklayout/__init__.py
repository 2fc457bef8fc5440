"""Layout analysis of binarised pages: text lines and blocks as rectangles.

A thin ctypes binding of the inklayout C library; no compiled extension, no required
dependency. Rectangles have exclusive right and bottom edges.

    import inklayout
    blocks = inklayout.analyze(image)            # numpy array, PIL image, or packed bytes
    for b in blocks:
        print(b.left, b.top, b.right, b.bottom, b.tall)

    data, width, height = inklayout.read_pbm("page.pbm")
    blocks = inklayout.analyze(data, width=width, height=height)

analyze returns every block the analysis found (up to 500), not only the 250 of the C
library's classic result array. Running out of memory inside the library raises MemoryError.

The library carries a size bound from one analysis to the next. The module-level functions
use the library's process-wide bound, exactly as the C functions AutoLayout and
AnalysisOneRegion do; pass a Context (or use one as a context manager) for results that
depend only on the pages that context has seen.
"""

import ctypes
import ctypes.util
import glob
import os

from .structure import analyze_structure

__all__ = ["Block", "RegionResult", "Context", "analyze", "analyze_region", "library_version", "read_pbm",
           "parse_pbm", "InkLayoutError"]
__all__ += ["analyze_structure"]

MAX_RESULTS = 250
MAX_LINES = 500
MAX_BLOCKS = 500
NO_BLOCK = 29
REGION_DONE = 1
NO_MEMORY = -1


class InkLayoutError(RuntimeError):
    """The library could not be loaded or used."""


class _Rect(ctypes.Structure):
    _fields_ = [("left", ctypes.c_int32), ("top", ctypes.c_int32), ("right", ctypes.c_int32), ("bottom", ctypes.c_int32)]


class _BlockRect(ctypes.Structure):
    _fields_ = [
        ("left", ctypes.c_int32), ("top", ctypes.c_int32), ("right", ctypes.c_int32), ("bottom", ctypes.c_int32),
        ("tall", ctypes.c_uint8), ("padding", ctypes.c_uint8 * 3),
    ]


_Rows = ctypes.POINTER(ctypes.c_char_p)


class _RegionImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32), ("rows", ctypes.POINTER(ctypes.c_void_p))]


class _LayoutRequest(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int32), ("height", ctypes.c_int32), ("reserved0", ctypes.c_uint32),
        ("rows", ctypes.POINTER(ctypes.c_void_p)), ("reserved1", ctypes.c_uint32), ("reserved2", ctypes.c_uint32),
        ("region", ctypes.POINTER(_Rect)), ("foundCount", ctypes.c_int32), ("reserved3", ctypes.c_uint32),
        ("results", ctypes.POINTER(_BlockRect)), ("mode", ctypes.c_int32),
    ]


def _candidates():
    explicit = os.environ.get("INKLAYOUT_LIBRARY")
    if explicit:
        yield explicit
    here = os.path.dirname(os.path.abspath(__file__))
    for pattern in ("libinklayout.so*", "libinklayout*.dylib", "inklayout.dll"):
        for path in sorted(glob.glob(os.path.join(here, pattern))):
            yield path
    found = ctypes.util.find_library("inklayout")
    if found:
        yield found
    yield "libinklayout.so.1"


def _load():
    errors = []
    for path in _candidates():
        try:
            lib = ctypes.CDLL(path)
        except OSError as error:
            errors.append("%s: %s" % (path, error))
            continue
        if not hasattr(lib, "inklayout_context_new") or not hasattr(lib, "inklayout_auto_layout_all"):
            errors.append("%s: not a library with analysis contexts" % path)
            continue
        return lib
    raise InkLayoutError("cannot load the inklayout library (set INKLAYOUT_LIBRARY): " + "; ".join(errors))


_lib = None


def _library():
    global _lib
    if _lib is None:
        lib = _load()
        lib.inklayout_context_new.restype = ctypes.c_void_p
        lib.inklayout_context_new.argtypes = []
        lib.inklayout_context_free.argtypes = [ctypes.c_void_p]
        lib.inklayout_context_free.restype = None
        lib.inklayout_context_size_bound.argtypes = [ctypes.c_void_p]
        lib.inklayout_context_size_bound.restype = ctypes.c_int32
        lib.inklayout_context_set_size_bound.argtypes = [ctypes.c_void_p, ctypes.c_int32]
        lib.inklayout_context_set_size_bound.restype = None
        lib.inklayout_auto_layout.argtypes = [ctypes.c_void_p, ctypes.POINTER(_LayoutRequest)]
        lib.inklayout_auto_layout.restype = ctypes.c_int32
        lib.inklayout_auto_layout_all.argtypes = [ctypes.c_void_p, ctypes.POINTER(_LayoutRequest), ctypes.c_int32]
        lib.inklayout_auto_layout_all.restype = ctypes.c_int32
        lib.inklayout_analysis_one_region.argtypes = [
            ctypes.c_void_p, ctypes.POINTER(_RegionImage), ctypes.POINTER(_Rect), ctypes.POINTER(ctypes.c_int32),
            ctypes.POINTER(_Rect), ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(_Rect),
            ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(ctypes.c_float), ctypes.POINTER(ctypes.c_float),
            ctypes.POINTER(ctypes.c_uint8), ctypes.POINTER(ctypes.c_int32),
        ]
        lib.inklayout_analysis_one_region.restype = ctypes.c_int32
        lib.inklayout_version_string.restype = ctypes.c_char_p
        lib.inklayout_version_string.argtypes = []
        _lib = lib
    return _lib


def library_version():
    """The version of the C library actually loaded, as a string."""
    return _library().inklayout_version_string().decode("ascii")


class Block(object):
    """One rectangle: right and bottom exclusive; `tall` when more than twice as high as wide."""

    __slots__ = ("left", "top", "right", "bottom", "tall")

    def __init__(self, left, top, right, bottom, tall=False):
        self.left, self.top, self.right, self.bottom, self.tall = left, top, right, bottom, bool(tall)

    @property
    def width(self):
        return self.right - self.left

    @property
    def height(self):
        return self.bottom - self.top

    def to_dict(self):
        return {"left": self.left, "top": self.top, "right": self.right, "bottom": self.bottom, "tall": self.tall}

    def __eq__(self, other):
        return isinstance(other, Block) and self.to_dict() == other.to_dict()

    def __repr__(self):
        return "Block(left=%d, top=%d, right=%d, bottom=%d, tall=%s)" % (
            self.left, self.top, self.right, self.bottom, self.tall)


class RegionResult(object):
    """What region analysis returns: the analysis's line table and both projection profiles."""

    __slots__ = ("lines", "row_profile", "column_profile")

    def __init__(self, lines, row_profile, column_profile):
        self.lines, self.row_profile, self.column_profile = lines, row_profile, column_profile

    def to_dict(self):
        return {"lines": [b.to_dict() for b in self.lines], "row_profile": list(self.row_profile),
                "column_profile": list(self.column_profile)}


class _Packed(object):
    """A page as the library reads it: rows of ceil(width / 8) bytes, MSB leftmost, 1 = ink."""

    def __init__(self, data, width, height):
        self.width, self.height = width, height
        self.stride = (width + 7) // 8
        self.buffer = ctypes.create_string_buffer(bytes(data), self.stride * height)
        base = ctypes.addressof(self.buffer)
        self.rows = (ctypes.c_void_p * height)(*[base + y * self.stride for y in range(height)])


def _check_size(width, height):
    if not isinstance(width, int) or not isinstance(height, int) or isinstance(width, bool):
        raise TypeError("width and height must be integers")
    if width <= 0 or height <= 0:
        raise ValueError("the page must have at least one pixel (got %dx%d)" % (width, height))
    if width > 2**31 - 1 or height > 2**31 - 1:
        raise ValueError("the page is too large")


def _pack(image, width, height):
    if isinstance(image, (bytes, bytearray, memoryview)):
        if width is None or height is None:
            raise TypeError("packed bytes need width and height")
        _check_size(width, height)
        stride = (width + 7) // 8
        data = bytes(image)
        if len(data) != stride * height:
            raise ValueError("packed bytes of a %dx%d page are %d bytes, not %d" % (
                width, height, stride * height, len(data)))
        return _Packed(data, width, height)
    if width is not None or height is not None:
        raise TypeError("width and height are given only with packed bytes")
    if hasattr(image, "mode") and hasattr(image, "size") and hasattr(image, "convert"):
        return _pack_pil(image)
    if hasattr(image, "shape") and hasattr(image, "dtype"):
        return _pack_numpy(image)
    raise TypeError("image must be a 2-D numpy array, a PIL image, or packed bytes with width and height")


def _pack_numpy(array):
    import numpy
    if array.ndim != 2:
        raise ValueError("a numpy page must be 2-D (height, width), got shape %r" % (array.shape,))
    if array.dtype != numpy.bool_ and array.dtype != numpy.uint8:
        raise TypeError("a numpy page must be bool or uint8 (nonzero = ink), got %s" % array.dtype)
    height, width = array.shape
    _check_size(int(width), int(height))
    packed = numpy.packbits(numpy.ascontiguousarray(array != 0), axis=1)
    return _Packed(packed.tobytes(), int(width), int(height))


def _pack_pil(image):
    width, height = image.size
    _check_size(width, height)
    # Mode "1" stores 0 for black; grey is thresholded at 128: darker is ink.
    grey = image.convert("L") if image.mode != "L" else image
    try:
        import numpy
    except ImportError:
        numpy = None
    if numpy is not None:
        values = numpy.frombuffer(grey.tobytes(), dtype=numpy.uint8).reshape(height, width)
        return _Packed(numpy.packbits(values < 128, axis=1).tobytes(), width, height)
    values = grey.tobytes()
    stride = (width + 7) // 8
    out = bytearray(stride * height)
    for y in range(height):
        row = values[y * width:(y + 1) * width]
        base = y * stride
        for x in range(width):
            if row[x] < 128:
                out[base + (x >> 3)] |= 0x80 >> (x & 7)
    return _Packed(bytes(out), width, height)


class Context(object):
    """An analysis context: the size bound carried from call to call belongs to it alone.

    Use one context from one thread at a time; different contexts may be used at once.
    """

    def __init__(self, size_bound=0):
        self._handle = _library().inklayout_context_new()
        if not self._handle:
            raise MemoryError("cannot create an analysis context")
        if size_bound:
            self.size_bound = size_bound

    @property
    def size_bound(self):
        return _library().inklayout_context_size_bound(self._handle)

    @size_bound.setter
    def size_bound(self, value):
        if not isinstance(value, int) or not -2**31 <= value < 2**31:
            raise ValueError("the size bound is a 32-bit integer")
        _library().inklayout_context_set_size_bound(self._handle, value)

    def rules(self):
        """This context's page-structure rules, name to value (a tuning interface)."""
        from .structure import rules
        return rules(_handle(self))

    def set_rule(self, name, value):
        """Sets one page-structure rule for the structure calls made on this context (a tuning
        interface: names and meanings may change from one release to the next)."""
        from .structure import set_rule
        set_rule(_handle(self), name, value)

    def analyze(self, image, mode=0, region=None, width=None, height=None):
        return analyze(image, mode=mode, region=region, context=self, width=width, height=height)

    def analyze_region(self, image, width=None, height=None):
        return analyze_region(image, context=self, width=width, height=height)

    def close(self):
        if self._handle:
            _library().inklayout_context_free(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass


def _handle(context):
    if context is None:
        return None
    if not isinstance(context, Context):
        raise TypeError("context must be an inklayout.Context")
    if not context._handle:
        raise ValueError("the context is closed")
    return context._handle


def analyze(image, mode=0, region=None, context=None, width=None, height=None):
    """The text blocks of a page (every one found, at most 500, in the analysis's order).

    mode 0 (or any value but 4) joins lines into text blocks; mode 4 returns merged components.
    region is (left, top, right, bottom) with exclusive right and bottom, or None for the page.
    """
    if not isinstance(mode, int) or not -2**31 <= mode < 2**31:
        raise ValueError("mode is a 32-bit integer")
    page = _pack(image, width, height)
    if region is None:
        rect = _Rect(0, 0, page.width, page.height)
    else:
        try:
            values = [int(v) for v in region]
        except (TypeError, ValueError):
            raise TypeError("region is (left, top, right, bottom)")
        if len(values) != 4 or any(not -2**31 <= v < 2**31 for v in values):
            raise ValueError("region is four 32-bit integers (left, top, right, bottom)")
        rect = _Rect(*values)
    results = (_BlockRect * MAX_BLOCKS)()
    request = _LayoutRequest()
    request.width, request.height = page.width, page.height
    request.rows = ctypes.cast(page.rows, ctypes.POINTER(ctypes.c_void_p))
    request.region = ctypes.pointer(rect)
    request.results = ctypes.cast(results, ctypes.POINTER(_BlockRect))
    request.mode = mode
    code = _library().inklayout_auto_layout_all(_handle(context), ctypes.byref(request), MAX_BLOCKS)
    if code == NO_MEMORY:
        raise MemoryError("the layout analysis ran out of memory")
    if code == NO_BLOCK:
        return []
    count = min(request.foundCount, MAX_BLOCKS)
    return [Block(r.left, r.top, r.right, r.bottom, r.tall) for r in results[:count]]


def analyze_region(image, context=None, width=None, height=None):
    """The analysis's table of lines and blocks for the whole image, with both profiles."""
    page = _pack(image, width, height)
    lines = (_Rect * MAX_LINES)()
    rows = (ctypes.c_float * page.height)()
    columns = (ctypes.c_float * page.width)()
    counts = [ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()]
    image_record = _RegionImage(page.width, page.height, ctypes.cast(page.rows, ctypes.POINTER(ctypes.c_void_p)))
    code = _library().inklayout_analysis_one_region(
        _handle(context), ctypes.byref(image_record), None, ctypes.byref(counts[0]), lines,
        ctypes.byref(counts[1]), None, ctypes.byref(counts[2]), rows, columns, None, None)
    if code == NO_MEMORY:
        raise MemoryError("the layout analysis ran out of memory")
    table = []
    for r in lines:
        if r.right <= r.left or r.bottom <= r.top:
            break
        table.append(Block(r.left, r.top, r.right, r.bottom, False))
    return RegionResult(table, list(rows), list(columns))


_PBM_SPACE = b" \t\n\r\v\f"


def parse_pbm(data):
    """A PBM file's bytes (P4 binary or P1 plain) as (packed bytes, width, height).

    The packed bytes are what analyze takes: rows of ceil(width / 8) bytes, the most
    significant bit leftmost, 1 = ink. Comments (# to the end of a line) may stand between
    the header's fields. Raises ValueError for anything else, a truncated raster included.
    """
    data = bytes(data)
    if len(data) < 2 or data[:1] != b"P" or data[1:2] not in (b"1", b"4"):
        raise ValueError("not a PBM file (expected P4 or P1)")
    plain = data[1:2] == b"1"
    pos = 2

    def skip(pos):
        while pos < len(data):
            if data[pos:pos + 1] == b"#":
                while pos < len(data) and data[pos:pos + 1] not in (b"\n", b"\r"):
                    pos += 1
            elif data[pos] in _PBM_SPACE:
                pos += 1
            else:
                break
        return pos

    numbers = []
    for _ in range(2):
        pos = skip(pos)
        start = pos
        while pos < len(data) and 48 <= data[pos] <= 57:
            pos += 1
        if pos == start:
            raise ValueError("malformed PBM header")
        numbers.append(int(data[start:pos]))
    width, height = numbers
    if width <= 0 or height <= 0:
        raise ValueError("PBM has no pixels")
    stride = (width + 7) // 8
    if not plain:
        pos += 1  # one whitespace byte ends the header
        raster = data[pos:pos + stride * height]
        if len(raster) != stride * height:
            raise ValueError("truncated PBM (raster shorter than the header declares)")
        return raster, width, height
    out = bytearray(stride * height)
    for y in range(height):
        for x in range(width):
            pos = skip(pos)
            if pos >= len(data) or data[pos:pos + 1] not in (b"0", b"1"):
                raise ValueError("truncated or corrupt plain PBM raster")
            if data[pos:pos + 1] == b"1":
                out[y * stride + (x >> 3)] |= 0x80 >> (x & 7)
            pos += 1
    return bytes(out), width, height


def read_pbm(path):
    """A PBM file (P4 or P1) as (packed bytes, width, height); see parse_pbm."""
    with open(path, "rb") as f:
        return parse_pbm(f.read())
