"""Tests of the Python binding; run with the library named by INKLAYOUT_LIBRARY."""

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import inklayout  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CARD = os.path.join(HERE, "..", "..", "samples", "12-businesscard-contoso-avery-smith.pbm")

try:
    import numpy
except ImportError:
    numpy = None
try:
    from PIL import Image
except ImportError:
    Image = None


read_pbm = inklayout.read_pbm


def tool_blocks(path):
    """The command-line tool's result on the same page, analysed on a fresh context."""
    tool = os.environ.get("INKLAYOUT_TOOL")
    if not tool:
        return None
    out = subprocess.run([tool, "--layout", "classic", "--format", "jsonl", "--scale", "none", "--independent", path],
                         check=True, stdout=subprocess.PIPE).stdout
    return [inklayout.Block(b["left"], b["top"], b["right"], b["bottom"], b["tall"])
            for b in json.loads(out)["blocks"]]


class PackedBytes(unittest.TestCase):
    def test_card_matches_the_tool(self):
        data, width, height = read_pbm(CARD)
        with inklayout.Context() as ctx:
            blocks = inklayout.analyze(data, width=width, height=height, context=ctx)
        self.assertEqual(len(blocks), 12)
        expected = tool_blocks(CARD)
        if expected is not None:
            self.assertEqual(blocks, expected)
        self.assertEqual(set(blocks[0].to_dict()), {"left", "top", "right", "bottom", "tall"})

    def test_modes_region_and_profiles(self):
        data, width, height = read_pbm(CARD)
        with inklayout.Context() as ctx:
            components = ctx.analyze(data, mode=4, width=width, height=height)
            self.assertGreater(len(components), 12)
            part = ctx.analyze(data, region=(0, 0, 500, 300), width=width, height=height)
            self.assertTrue(all(b.right <= 500 and b.bottom <= 300 for b in part))
            region = ctx.analyze_region(data, width=width, height=height)
        self.assertEqual(len(region.row_profile), height)
        self.assertEqual(len(region.column_profile), width)
        self.assertGreater(max(region.row_profile), 1.0)
        self.assertGreater(len(region.lines), 0)

    def test_context_bound_carries_and_is_settable(self):
        data, width, height = read_pbm(CARD)
        ctx = inklayout.Context()
        self.assertEqual(ctx.size_bound, 0)
        ctx.analyze(data, width=width, height=height)
        self.assertGreater(ctx.size_bound, 0)
        ctx.size_bound = 7
        self.assertEqual(ctx.size_bound, 7)
        ctx.close()
        with self.assertRaises(ValueError):
            inklayout.analyze(data, width=width, height=height, context=ctx)

    def test_blank_page_has_no_block(self):
        self.assertEqual(inklayout.analyze(bytes(8 * 10), width=64, height=10), [])

    def test_bad_arguments(self):
        with self.assertRaises(ValueError):
            inklayout.analyze(bytes(5), width=64, height=10)
        with self.assertRaises(TypeError):
            inklayout.analyze(bytes(8), width=64)
        with self.assertRaises(ValueError):
            inklayout.analyze(b"", width=0, height=0)
        with self.assertRaises(TypeError):
            inklayout.analyze("not an image")
        with self.assertRaises(ValueError):
            inklayout.analyze(bytes(8), width=8, height=8, region=(1, 2, 3))
        with self.assertRaises(TypeError):
            inklayout.analyze(bytes(8), width=8, height=8, context="ctx")

    def test_every_block_is_returned(self):
        # 300 separate 20x20 squares: the classic array would hold only 250 of them.
        width, height = 600, 450
        stride = (width + 7) // 8
        data = bytearray(stride * height)
        for i in range(300):
            left, top = (i % 20) * 30, (i // 20) * 30
            for y in range(top, top + 20):
                for x in range(left, left + 20):
                    data[y * stride + (x >> 3)] |= 0x80 >> (x & 7)
        with inklayout.Context() as ctx:
            blocks = ctx.analyze(bytes(data), mode=4, width=width, height=height)
        self.assertEqual(len(blocks), 300)
        self.assertTrue(all(b.width == 20 and b.height == 20 for b in blocks))

    def test_running_out_of_memory_raises(self):
        # The library's out-of-memory code, as it returns it; used to read as "no block".
        lib = inklayout._library()

        class OutOfMemory(object):
            def __getattr__(self, name):
                return getattr(lib, name)

            def inklayout_auto_layout_all(self, *args):
                return inklayout.NO_MEMORY

            def inklayout_analysis_one_region(self, *args):
                return inklayout.NO_MEMORY

        inklayout._lib = OutOfMemory()
        try:
            with self.assertRaises(MemoryError):
                inklayout.analyze(bytes(8 * 10), width=64, height=10)
            with self.assertRaises(MemoryError):
                inklayout.analyze_region(bytes(8 * 10), width=64, height=10)
        finally:
            inklayout._lib = lib

    def test_version(self):
        self.assertRegex(inklayout.library_version(), r"^\d+\.\d+\.\d+$")


class PbmReading(unittest.TestCase):
    CASES = [
        # (file bytes, packed bytes, width, height)
        (b"P4\n9 2\n\xff\x80\x00\x7f", b"\xff\x80\x00\x7f", 9, 2),
        (b"P4 # a comment\n3\n# another\n1 \xa0", b"\xa0", 3, 1),
        (b"P1\n3 2\n1 0 1\n0 1 0\n", b"\xa0\x40", 3, 2),
        (b"P1 3 1 101", b"\xa0", 3, 1),
    ]
    BAD = [b"", b"P5\n1 1\n\x00", b"P4\n8\n", b"P4\n0 3\n", b"P4\n16 2\n\x00\x00\x00", b"P1\n2 1\n1"]

    def test_formats(self):
        for data, packed, width, height in self.CASES:
            self.assertEqual(inklayout.parse_pbm(data), (packed, width, height), data)

    def test_rejects(self):
        for data in self.BAD:
            with self.assertRaises(ValueError, msg=data):
                inklayout.parse_pbm(data)

    def test_card_header_with_comment(self):
        data, width, height = read_pbm(CARD)
        self.assertEqual(len(data), (width + 7) // 8 * height)


@unittest.skipIf(numpy is None, "numpy is not installed")
class NumpyPages(unittest.TestCase):
    def test_numpy_equals_packed_bytes(self):
        data, width, height = read_pbm(CARD)
        bits = numpy.unpackbits(numpy.frombuffer(data, dtype=numpy.uint8).reshape(height, -1), axis=1)[:, :width]
        with inklayout.Context() as a, inklayout.Context() as b:
            self.assertEqual(inklayout.analyze(bits.astype(bool), context=a),
                             inklayout.analyze(data, width=width, height=height, context=b))

    def test_numpy_errors(self):
        with self.assertRaises(ValueError):
            inklayout.analyze(numpy.zeros((3, 4, 5), dtype=numpy.uint8))
        with self.assertRaises(TypeError):
            inklayout.analyze(numpy.zeros((3, 4), dtype=numpy.float32))
        with self.assertRaises(ValueError):
            inklayout.analyze(numpy.zeros((0, 4), dtype=numpy.uint8))


@unittest.skipIf(Image is None, "PIL is not installed")
class PilPages(unittest.TestCase):
    def test_pil_bilevel_and_grey_equal_packed_bytes(self):
        data, width, height = read_pbm(CARD)
        expected = inklayout.analyze(data, width=width, height=height, context=inklayout.Context())
        bilevel = Image.open(CARD)  # PBM opens as mode "1"
        self.assertEqual(bilevel.mode, "1")
        self.assertEqual(inklayout.analyze(bilevel, context=inklayout.Context()), expected)
        self.assertEqual(inklayout.analyze(bilevel.convert("L"), context=inklayout.Context()), expected)


if __name__ == "__main__":
    for name, module in (("numpy", numpy), ("PIL", Image)):
        if module is None:
            print("skipping %s tests: %s is not installed" % (name, name))
    unittest.main()
