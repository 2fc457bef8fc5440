"""Tests of the Dask job: on a loopback cluster of two worker processes, its documents must be the
tool's own, byte for byte. Needs INKLAYOUT_TOOL; Dask must be installed (a missing Dask fails)."""

import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
# Nothing written beside the sources, by this process or the workers it starts.
sys.dont_write_bytecode = True
os.environ["PYTHONDONTWRITEBYTECODE"] = "1"
sys.path.insert(0, os.path.join(REPO, "python"))
import distributed  # noqa: E402,F401  (no skip: the job cannot run without it)

from inklayout import distributed as job  # noqa: E402

TOOL = os.environ["INKLAYOUT_TOOL"]
SHARED = os.path.join(REPO, "..", "shared", "samples")


def write_pbm(path, width, height, boxes):
    """A page with a filled rectangle per (left, top, right, bottom)."""
    stride = (width + 7) // 8
    raster = bytearray(stride * height)
    for left, top, right, bottom in boxes:
        for y in range(top, bottom):
            for x in range(left, right):
                raster[y * stride + x // 8] |= 0x80 >> (x % 8)
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (width, height) + bytes(raster))


def text_lines(rng, width, height):
    """Rows of 'glyphs' 8 to 14 pixels high, so that the analysis finds lines and blocks."""
    boxes = []
    y = rng.randrange(4, 20)
    while y + 16 < height:
        glyph = rng.randrange(8, 15)
        x = rng.randrange(4, 30)
        end = rng.randrange(width // 2, width - 4)
        while x + 8 < end:
            boxes.append((x, y, x + 6, y + glyph))
            x += rng.choice((8, 9, 10, 18))
        y += glyph + rng.randrange(6, 30)
    return boxes


def make_collection(root, count=200):
    """count small pages in nested folders, names unique across folders, one 3-page TIFF and a
    page whose name is not UTF-8."""
    from PIL import Image

    rng = random.Random(20261231)
    folders = ["", "a", "a/deep", "b"]
    for folder in folders:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    for i in range(count):
        width, height = rng.randrange(120, 360), rng.randrange(80, 300)
        path = os.path.join(root, folders[i % len(folders)], "page%03d.pbm" % i)
        write_pbm(path, width, height, text_lines(rng, width, height))
    pages = []
    for _ in range(3):
        page = Image.new("1", (200, 150), 1)
        for left, top, right, bottom in text_lines(rng, 200, 150):
            page.paste(0, (left, top, right, bottom))
        pages.append(page)
    pages[0].save(os.path.join(root, "b", "multi.tif"), save_all=True, append_images=pages[1:])
    # A name that is not UTF-8 comes back as the same bytes.
    write_pbm(os.path.join(root, "b", os.fsdecode(b"caf\xe9.pbm")), 100, 60, [(10, 10, 60, 22)])


def documents(folder):
    """{path below folder: bytes} of every document, the job's own state left out."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames[:] = [d for d in dirnames if d != job.STATE]
        for name in filenames:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def timeless(docs):
    """PAGE-XML says when it was written; every other byte must match."""
    stamp = re.compile(rb"<(Created|LastChange)>[^<]*</")
    return {p: stamp.sub(rb"<\1>T</", data) if p.endswith(".page.xml") else data for p, data in docs.items()}


def by_name(docs):
    """Documents by base name: today's tool writes a folder's documents side by side, a newer one
    mirrors the folders; with names unique across folders both compare."""
    named = {os.path.basename(p): data for p, data in docs.items()}
    assert len(named) == len(docs)
    return named


def tool(arguments, cwd):
    return subprocess.run([TOOL] + arguments, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


class Job(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="inklayout-dask-")
        cls.addClassCleanup(shutil.rmtree, cls.temp, True)
        cls.cluster = job._local_cluster(2, local_directory=os.path.join(cls.temp, "dask"))
        cls.addClassCleanup(cls.cluster.close)
        cls.client = distributed.Client(cls.cluster)
        cls.addClassCleanup(cls.client.close)
        cls.collection = os.path.join(cls.temp, "scans")
        make_collection(cls.collection)
        with open(os.path.join(cls.collection, "a", "broken.pbm"), "wb") as f:
            f.write(b"P4\n99999 99999\n\x00\x01")

    def folder(self, name):
        path = os.path.join(self.temp, self._testMethodName, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return path

    def run_job(self, inputs, cwd, **options):
        return job.run(inputs, client=self.client, cwd=cwd, **options)

    def test_cluster_listens_on_loopback_only(self):
        info = self.client.scheduler_info()
        addresses = [info["address"]] + list(info["workers"])
        self.assertTrue(all(a.startswith("tcp://127.0.0.1:") for a in addresses), addresses)

    def test_sample_pages_equal_the_tool(self):
        cases = [("bundled", REPO, sorted("samples/" + n for n in os.listdir(os.path.join(REPO, "samples"))
                                          if n.endswith(".pbm")))]
        if os.path.isdir(SHARED):
            cases.append(("shared", REPO, sorted("../shared/samples/" + n for n in os.listdir(SHARED)
                                                 if n.endswith(".pbm"))))
        for name, cwd, inputs in cases:
            for format in ("json", "page", "alto"):
                with self.subTest(samples=name, format=format):
                    out, ref = self.folder(name + "-" + format), self.folder(name + "-" + format + "-tool")
                    result = self.run_job(inputs, cwd, output_dir=out, format=format, chunk_size=3)
                    self.assertEqual(result.failed, [])
                    self.assertEqual(result.done, len(inputs))
                    self.assertEqual(tool(["--independent", "--format", format, "--output-dir", ref] + inputs,
                                          cwd).returncode, 0)
                    self.assertEqual(timeless(documents(out)), timeless(documents(ref)))

    def test_collection_equals_the_tool_reports_the_broken_file_and_a_rerun_does_nothing(self):
        out, ref = self.folder("out"), self.folder("tool")
        result = self.run_job(["scans"], self.temp, output_dir=out, chunk_size=7, pending=5)
        broken = "scans/a/broken.pbm"
        self.assertEqual([f["input"] for f in result.failed], [broken])
        self.assertEqual((result.done, result.documents, result.skipped), (202, 204, 0))
        with open(os.path.join(out, job.STATE, "failed.jsonl")) as f:
            self.assertEqual([json.loads(line)["input"] for line in f], [broken])

        ran = tool(["-r", "--independent", "--output-dir", ref, "scans"], self.temp)
        self.assertEqual(ran.returncode, 1)
        self.assertIn(broken, ran.stderr.decode())
        docs = documents(out)
        self.assertEqual(by_name(docs), by_name(documents(ref)))
        # Folders are mirrored, and the pages of a multi-page file numbered from the second.
        self.assertIn(os.path.join("a", "deep"), {os.path.dirname(p) for p in docs})
        multi = sorted(p for p in docs if "multi" in p)
        self.assertEqual([os.path.dirname(p) for p in multi], ["b"] * 3)
        self.assertEqual(sum("-p2" in p for p in multi) + sum("-p3" in p for p in multi), 2)

        before = {p: os.stat(os.path.join(out, p)).st_ino for p in docs}
        again = self.run_job(["scans"], self.temp, output_dir=out, chunk_size=7)
        self.assertEqual((again.done, again.skipped, again.chunks), (0, 202, 1))
        self.assertEqual([f["input"] for f in again.failed], [broken])
        self.assertEqual({p: os.stat(os.path.join(out, p)).st_ino for p in documents(out)}, before)

    def test_partitions_hold_the_tools_lines(self):
        parts = self.folder("parts")
        result = self.run_job(["scans"], self.temp, jsonl=os.path.join(parts, "all.jsonl"), chunk_size=16)
        self.assertEqual(len(result.failed), 1)
        ran = tool(["-r", "--independent", "--format", "jsonl", "scans"], self.temp)
        names = sorted(n for n in os.listdir(parts) if n != job.STATE)
        self.assertEqual(names[0], "all-000000.jsonl")
        lines = []
        for name in names:
            with open(os.path.join(parts, name), "rb") as f:
                lines += f.read().splitlines(keepends=True)
        self.assertEqual(sorted(lines), sorted(ran.stdout.splitlines(keepends=True)))
        self.assertEqual(len(lines), 204)
        again = self.run_job(["scans"], self.temp, jsonl=os.path.join(parts, "all.jsonl"))
        self.assertEqual((again.done, again.skipped), (0, 202))
        self.assertEqual(sorted(n for n in os.listdir(parts) if n != job.STATE), names)

    def test_the_same_job_into_another_folder_runs_again(self):
        inputs = ["samples/" + n for n in sorted(os.listdir(os.path.join(REPO, "samples"))) if n.endswith(".pbm")]
        for name in ("first", "second"):
            out = self.folder(name)
            result = self.run_job(inputs, REPO, output_dir=out, chunk_size=1)
            self.assertEqual((result.done, result.skipped), (len(inputs), 0))
            self.assertEqual(len(documents(out)), len(inputs))

    def test_two_runs_at_once_on_one_client_each_do_their_own_work(self):
        import threading

        outs = [self.folder("one"), self.folder("two")]
        results = [None, None]

        def one_run(i):
            results[i] = self.run_job(["scans/a"], self.temp, output_dir=outs[i], chunk_size=1)

        threads = [threading.Thread(target=one_run, args=(i,)) for i in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(documents(outs[0]).keys(), documents(outs[1]).keys())
        self.assertEqual(len(documents(outs[0])), results[0].done)
        self.assertEqual((results[0].done, results[1].done), (100, 100))

    def test_a_different_finished_document_is_never_replaced(self):
        root = self.folder("clash")
        for folder, boxes in (("one", [(10, 10, 40, 30)]), ("two", [(50, 20, 90, 60)])):
            os.makedirs(os.path.join(root, folder))
            write_pbm(os.path.join(root, folder, "same.pbm"), 120, 80, boxes)
        out = os.path.join(root, "out")
        result = self.run_job(["one/same.pbm", "two/same.pbm"], root, output_dir=out)
        self.assertEqual(result.done, 1)
        self.assertEqual(len(result.failed), 1)
        self.assertIn("exists already", result.failed[0]["error"])
        (name, data), = documents(out).items()
        winner = "one/same.pbm" if b'"one/same.pbm"' in data else "two/same.pbm"
        self.assertEqual(result.failed[0]["input"], ({"one/same.pbm", "two/same.pbm"} - {winner}).pop())


class CommandLine(unittest.TestCase):
    def command(self, arguments, cwd, prelude=""):
        env = dict(os.environ, PYTHONPATH=os.path.join(REPO, "python"))
        code = "import sys; " + prelude + "from inklayout.distributed import main; sys.exit(main(sys.argv[1:]))"
        argv = [sys.executable, "-m", "inklayout.distributed"] if not prelude else [sys.executable, "-c", code]
        return subprocess.run(argv + arguments, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def test_a_local_cluster_of_its_own_reports_the_broken_file(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "scans"))
            for i in range(6):
                write_pbm(os.path.join(root, "scans", "p%d.pbm" % i), 100, 60, [(10, 10 + 8 * i, 60, 18 + 8 * i)])
            with open(os.path.join(root, "scans", "broken.png"), "wb") as f:
                f.write(b"\x89PNG broken")
            ran = self.command(["scans", "--output-dir", "out", "--workers", "2", "--chunk-size", "2"], root)
            self.assertEqual(ran.returncode, 1, ran.stderr.decode())
            self.assertIn("scans/broken.png: ", ran.stderr.decode())
            self.assertIn("6 files done (6 documents), 0 already done, 1 failed", ran.stderr.decode())
            self.assertEqual(len(documents(os.path.join(root, "out"))), 6)
            self.assertEqual(sorted(os.listdir(os.path.join(root, "out", job.STATE, "dask"))), [])
            again = self.command(["scans", "--output-dir", "out", "--workers", "1"], root)
            self.assertIn("0 files done (0 documents), 6 already done, 1 failed", again.stderr.decode())

    def test_usage_and_a_missing_dask_are_said_plainly(self):
        with tempfile.TemporaryDirectory() as root:
            cases = [(["scans"], "", "--output-dir, --jsonl or both"),
                     (["scans", "--jsonl", "x.jsonl", "--format", "tsv"], "", "--jsonl writes JSONL"),
                     (["scans", "--output-dir", "out"], "sys.modules['distributed'] = None; ", "python3-distributed")]
            for arguments, prelude, message in cases:
                with self.subTest(arguments=arguments):
                    ran = self.command(arguments, root, prelude or "pass; ")
                    self.assertEqual(ran.returncode, 2, ran.stderr.decode())
                    self.assertIn(message, ran.stderr.decode())
            self.assertEqual(os.listdir(root), [])


class Chunks(unittest.TestCase):
    def test_files_whose_documents_could_share_a_name_go_to_different_runs(self):
        # (inputs of one folder, expected runs)
        cases = [
            (["d/a.png", "d/b.png", "d/c.png"], [["d/a.png", "d/b.png"], ["d/c.png"]]),
            (["d/a.png", "d/a.tif"], [["d/a.png"], ["d/a.tif"]]),
            (["d/a.tif", "d/a-p2.png"], [["d/a.tif"], ["d/a-p2.png"]]),
            (["d/a-p2.png", "d/a.tif"], [["d/a-p2.png"], ["d/a.tif"]]),
            (["d/a.png", "d/a.png.tif"], [["d/a.png"], ["d/a.png.tif"]]),
        ]
        for inputs, expected in cases:
            with self.subTest(inputs=inputs):
                walked = [(0, p, os.path.basename(p)) for p in inputs]
                self.assertEqual([c.paths for c in job.chunks(walked, 2)], expected)

    def test_documents_are_matched_to_files_by_either_naming(self):
        # (files of one run, names written, expected documents per file)
        cases = [
            (["d/a.tif", "d/b.png"], ["a-p2.json", "a.json", "b.json", "a-p3.json"],
             {"d/a.tif": ["a.json", "a-p2.json", "a-p3.json"], "d/b.png": ["b.json"]}),
            (["d/a.tif", "d/b.png"], ["a.tif-p2.json", "b.png.json", "a.tif.json"],
             {"d/a.tif": ["a.tif.json", "a.tif-p2.json"], "d/b.png": ["b.png.json"]}),
            (["a.tif"], ["a-p10.json", "a-p9.json", "a.json"] + ["a-p%d.json" % n for n in range(2, 9)],
             {"a.tif": ["a.json"] + ["a-p%d.json" % n for n in range(2, 11)]}),
            (["a.tif", "c"], ["a.json.tmp", "zzz.json", "a.tsv", "c.json"], {"a.tif": [], "c": ["c.json"]}),
        ]
        for paths, names, expected in cases:
            with self.subTest(names=names), tempfile.TemporaryDirectory() as stage:
                for name in names:
                    open(os.path.join(stage, name), "w").close()
                self.assertEqual(job._attribute_documents(stage, paths, ".json"), expected)

    def test_chunks_keep_to_one_output_folder_and_skip_what_is_done(self):
        walked = [(0, "s/x/1.pbm", "x/1.pbm"), (0, "s/y/2.pbm", "y/2.pbm"), (0, "s/x/3.pbm", "x/3.pbm"),
                  (1, "t/x/4.pbm", "x/4.pbm"), (0, "s/x/5.pbm", "x/5.pbm")]
        skipped = [0]
        got = [(c.subdir, c.paths) for c in job.chunks(walked, 8, {"s/x/3.pbm"}, skipped)]
        self.assertEqual(sorted(got), [("x", ["s/x/1.pbm", "s/x/5.pbm"]), ("x", ["t/x/4.pbm"]), ("y", ["s/y/2.pbm"])])
        self.assertEqual(skipped, [1])

    def test_walk_follows_the_tools_order_and_spelling(self):
        with tempfile.TemporaryDirectory() as root:
            for name in ("b.png", "B.pbm", "a/z.tif", "a/notes.txt", ".pbm", "c.PNG"):
                os.makedirs(os.path.dirname(os.path.join(root, "in", name)), exist_ok=True)
                open(os.path.join(root, "in", name), "w").close()
            os.symlink("..", os.path.join(root, "in", "a", "loop"))
            walked = [(p[len(root) + 1:], r) for _, p, r in job.walk([os.path.join(root, "in") + "/"])]
            self.assertEqual(walked, [("in//B.pbm", "B.pbm"), ("in//a/z.tif", "a/z.tif"), ("in//b.png", "b.png"),
                                      ("in//c.PNG", "c.PNG")])


class Worker(unittest.TestCase):
    """run_chunk on this machine, with stand-in tools."""

    def chunk(self, root, paths):
        return {"cwd": root, "paths": paths, "subdir": "", "output_dir": os.path.join(root, "out"),
                "staging": os.path.join(root, "out", job.STATE, "staging"),
                "manifest": os.path.join(root, "out", job.STATE, "manifest"), "job": "j", "id": "c",
                "tool_args": job.tool_arguments(), "extension": ".json"}

    def fake_tool(self, root, pages=1):
        """Writes `pages` documents per argument after --output-dir DIR, but dies on "bad.pbm"."""
        fake = os.path.join(root, "fake-tool")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\nwhile [ \"$1\" != --output-dir ]; do shift; done\ndir=$2; shift 2\n"
                    "for f in \"$@\"; do case $f in *bad.pbm) kill -SEGV $$;; esac; done\n"
                    "for f in \"$@\"; do b=${f##*/}; echo \"$f\" > \"$dir/${b%%.*}.json\"\n"
                    "  for n in $(seq 2 %d); do echo \"$f $n\" > \"$dir/${b%%.*}-p$n.json\"; done; done\n" % pages)
        os.chmod(fake, 0o755)
        return fake

    def test_a_file_is_not_left_half_in_place(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "out"))
            with open(os.path.join(root, "out", "t-p3.json"), "w") as f:
                f.write("another page\n")
            result = job.run_chunk(self.chunk(root, ["t.tif", "u.tif"]), tool=self.fake_tool(root, pages=3))
            self.assertEqual([d["input"] for d in result["done"]], ["u.tif"])
            self.assertIn("t-p3.json exists already", result["failed"][0]["error"])
            self.assertEqual(sorted(os.listdir(os.path.join(root, "out"))),
                             [job.STATE, "t-p3.json", "u-p2.json", "u-p3.json", "u.json"])

    def test_a_crash_on_one_file_costs_only_that_file(self):
        with tempfile.TemporaryDirectory() as root:
            fake = self.fake_tool(root)
            result = job.run_chunk(self.chunk(root, ["x.pbm", "bad.pbm", "-y.pbm"]), tool=fake)
            self.assertEqual([d["input"] for d in result["done"]], ["x.pbm", "-y.pbm"])
            self.assertEqual([f["input"] for f in result["failed"]], ["bad.pbm"])
            self.assertIn("status", result["failed"][0]["error"])
            with open(os.path.join(root, "out", "-y.json")) as f:
                self.assertEqual(f.read(), "./-y.pbm\n")
            self.assertEqual(os.listdir(os.path.join(root, "out", job.STATE, "staging")), [])

    def test_a_missing_tool_fails_every_file_with_the_reason(self):
        with tempfile.TemporaryDirectory() as root:
            result = job.run_chunk(self.chunk(root, ["x.pbm"]), tool=os.path.join(root, "none"))
            self.assertEqual(result["done"], [])
            self.assertEqual(len(result["failed"]), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
