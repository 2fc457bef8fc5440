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


def read_pbm(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, dims, raster = data.split(b"\n", 2)
    width, height = map(int, dims.split())
    return raster[: (width + 7) // 8 * height], width, height


def tool_blocks(path):
    """The command-line tool's result on the same page, analysed on a fresh context."""
    tool = os.environ.get("INKLAYOUT_TOOL")
    if not tool:
        return None
    out = subprocess.run([tool, "--format", "jsonl", "--scale", "none", "--independent", path],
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

    def test_version(self):
        self.assertRegex(inklayout.library_version(), r"^\d+\.\d+\.\d+$")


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
