"""Tests of the page-structure binding; run with the library named by INKLAYOUT_LIBRARY."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import inklayout  # noqa: E402
from inklayout import structure  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "samples")
CARD = os.path.join(SAMPLES, "12-businesscard-contoso-avery-smith.pbm")
POEM = os.path.join(SAMPLES, "07-book-poem-line-numbers-150dpi.pbm")

try:
    import numpy
except ImportError:
    numpy = None
try:
    from PIL import Image
except ImportError:
    Image = None


read_pbm = inklayout.read_pbm


def analyze_file(path, **options):
    data, width, height = read_pbm(path)
    return inklayout.analyze_structure(data, width=width, height=height, **options), width, height


class Results(unittest.TestCase):
    def check_shape(self, page, width, height):
        self.assertGreater(page.scale, 0.0)
        self.assertLessEqual(page.scale, 1.0)
        self.assertTrue(page.scale_reason)
        kinds = [r.kind for r in page.regions]
        text = [r for r in page.regions if r.kind == "text"]
        self.assertEqual(kinds[:len(text)], ["text"] * len(text), "text regions come first")
        self.assertEqual([r.order for r in text], list(range(len(text))))
        for region in page.regions:
            self.assertIn(region.kind, structure.KINDS)
            left, top, right, bottom = region.box
            self.assertTrue(0 <= left < right <= width and 0 <= top < bottom <= height, region)
            if region.kind == "text":
                self.assertTrue(region.lines, region)
            else:
                self.assertIsNone(region.order)
                self.assertEqual(region.lines, [])
        self.assertEqual(page.lines, [line for r in text for line in r.lines])
        for line in page.lines:
            self.assertGreater(line.height, 0)

    def test_sample_pages(self):
        for path in (CARD, POEM):
            page, width, height = analyze_file(path)
            self.check_shape(page, width, height)
            self.assertTrue(page.lines, path)

    def test_to_dict_is_plain_data(self):
        page, width, height = analyze_file(POEM)
        as_dict = page.to_dict()
        self.assertEqual(json.loads(json.dumps(as_dict)), as_dict)
        self.assertEqual(set(as_dict), {"scale", "scale_reason", "regions"})
        first = as_dict["regions"][0]
        self.assertEqual(set(first), {"kind", "box", "order", "lines"})
        self.assertEqual(first["box"], list(page.regions[0].box))
        self.assertEqual(set(first["lines"][0]), {"box", "height"})

    def test_blank_page_has_no_region(self):
        page = inklayout.analyze_structure(bytes(8 * 10), width=64, height=10)
        self.assertEqual(page.regions, [])
        self.assertEqual(page.lines, [])

    def test_forced_scale_is_used(self):
        for scale in (1, 1.0, 0.5, 0.25):
            page, width, height = analyze_file(CARD, scale=scale)
            self.assertEqual(page.scale, scale)
            self.check_shape(page, width, height)

    def test_resolution_is_accepted(self):
        for resolution, force in ((300, False), (150, True), (299.6, True), (0, False)):
            page, width, height = analyze_file(CARD, resolution=resolution, force_resolution=force)
            self.check_shape(page, width, height)

    def test_context_bound_is_left_alone(self):
        alone, _, _ = analyze_file(CARD)
        with inklayout.Context(size_bound=7) as ctx:
            with_context, _, _ = analyze_file(CARD, context=ctx)
            self.assertEqual(ctx.size_bound, 7)
        self.assertEqual(with_context.to_dict(), alone.to_dict())


    def test_rules_are_set_on_a_context(self):
        defaults = inklayout.structure.rules()
        self.assertIn("scale_max_reductions", defaults)
        with inklayout.Context() as ctx:
            self.assertEqual(ctx.rules(), defaults)
            ctx.set_rule("scale_max_reductions", 0)
            self.assertEqual(ctx.rules()["scale_max_reductions"], 0.0)
            page, _, _ = analyze_file(CARD, context=ctx)
            self.assertEqual(page.scale, 1.0)
            with self.assertRaises(KeyError):
                ctx.set_rule("no_such_rule", 1.0)
            for bad in (float("nan"), float("inf")):
                with self.assertRaises(ValueError):
                    ctx.set_rule("scale_max_reductions", bad)
            with self.assertRaises(TypeError):
                ctx.set_rule("scale_max_reductions", "2")
        self.assertEqual(inklayout.structure.rules(), defaults)


class BadArguments(unittest.TestCase):
    def test_value_errors(self):
        data, width, height = read_pbm(CARD)
        for options in ({"scale": 0}, {"scale": -0.5}, {"scale": 1.5}, {"scale": float("nan")},
                        {"scale": float("inf")}, {"scale": 1e-60}, {"resolution": -1},
                        {"resolution": float("nan")}, {"resolution": 2**40}, {"force_resolution": True},
                        {"force_resolution": True, "resolution": 0}):
            with self.assertRaises(ValueError, msg=repr(options)):
                inklayout.analyze_structure(data, width=width, height=height, **options)
        with self.assertRaises(ValueError):
            inklayout.analyze_structure(bytes(5), width=64, height=10)
        with self.assertRaises(ValueError):
            inklayout.analyze_structure(b"", width=0, height=0)
        ctx = inklayout.Context()
        ctx.close()
        with self.assertRaises(ValueError):
            inklayout.analyze_structure(data, width=width, height=height, context=ctx)

    def test_type_errors(self):
        data, width, height = read_pbm(CARD)
        for options in ({"scale": "0.5"}, {"scale": True}, {"resolution": "300"}, {"resolution": True},
                        {"force_resolution": 1}, {"context": "ctx"}):
            with self.assertRaises(TypeError, msg=repr(options)):
                inklayout.analyze_structure(data, width=width, height=height, **options)
        with self.assertRaises(TypeError):
            inklayout.analyze_structure("not an image")
        with self.assertRaises(TypeError):
            inklayout.analyze_structure(data, width)  # options are keywords only

    def test_library_codes_become_exceptions(self):
        lib = structure._structure_library()
        real = lib.inklayout_structure_analyze
        data, width, height = read_pbm(CARD)
        try:
            for code, error in ((-1, MemoryError), (-2, ValueError), (5, inklayout.InkLayoutError)):
                lib.inklayout_structure_analyze = lambda *args, code=code: code
                with self.assertRaises(error, msg=code):
                    inklayout.analyze_structure(data, width=width, height=height)
        finally:
            lib.inklayout_structure_analyze = real
        self.assertTrue(inklayout.analyze_structure(data, width=width, height=height).regions)


@unittest.skipIf(numpy is None, "numpy is not installed")
class NumpyPages(unittest.TestCase):
    def test_numpy_equals_packed_bytes(self):
        data, width, height = read_pbm(CARD)
        bits = numpy.unpackbits(numpy.frombuffer(data, dtype=numpy.uint8).reshape(height, -1), axis=1)[:, :width]
        packed = inklayout.analyze_structure(data, width=width, height=height)
        self.assertEqual(inklayout.analyze_structure(bits.astype(bool)).to_dict(), packed.to_dict())
        self.assertEqual(inklayout.analyze_structure(bits).to_dict(), packed.to_dict())


@unittest.skipIf(Image is None, "PIL is not installed")
class PilPages(unittest.TestCase):
    def test_pil_equals_packed_bytes(self):
        data, width, height = read_pbm(CARD)
        packed = inklayout.analyze_structure(data, width=width, height=height)
        bilevel = Image.open(CARD)
        self.assertEqual(inklayout.analyze_structure(bilevel).to_dict(), packed.to_dict())
        self.assertEqual(inklayout.analyze_structure(bilevel.convert("L")).to_dict(), packed.to_dict())


if __name__ == "__main__":
    for name, module in (("numpy", numpy), ("PIL", Image)):
        if module is None:
            print("skipping %s tests: %s is not installed" % (name, name))
    unittest.main()
