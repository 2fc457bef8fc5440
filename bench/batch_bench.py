#!/usr/bin/env python3
"""The tool's batch loop at scale: memory, time to the first result, and parallel speed.

  batch_bench.py TOOL [PAGE.pbm ...]

1. Peak RSS of a 10,000-page batch against a 100-page batch (small generated pages, -r over a
   folder, JSON lines to a file): memory must follow the pages in flight, not the batch (<= 2x).
2. Time to the first JSON line of a 1,000-page batch (real pages) against the whole batch (< 5%).
3. Pages per second with --jobs N --independent for N = 1, 2, 4, 8 and every core, on real
   pages (the PAGE arguments, by default the shared sample pages), against 0.7 x N x the one-job
   rate; beside each, N separate one-job processes on N slices of the pages, the machine's own
   ceiling for that N.
4. A batch of 300-dpi PNG pages (1-bit and grey, made from the 300-dpi sample pages by
   png_pages beside TOOL) as PAGE-XML into a folder, one job: the time per page against
   1.5 x (Leptonica's pixRead of the file + the structure call), both measured here.
Everything is written inside one temporary folder, removed at the end.
"""
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

TOOL = os.path.abspath(sys.argv[1])
HERE = os.path.dirname(os.path.abspath(__file__))
SHARED = os.path.join(HERE, "..", "..", "shared", "samples")
PAGES = sys.argv[2:] or [os.path.join(SHARED, n) for n in sorted(os.listdir(SHARED)) if n.endswith(".pbm")]


def small_page(seed, width=320, height=200):
    """A PBM page with a few lines of word-like blobs."""
    rng = random.Random(seed)
    row_bytes = (width + 7) // 8
    bits = bytearray(row_bytes * height)
    for top in range(20, height - 30, 30):
        x = 10
        while x < width - 40:
            w = rng.randint(8, 30)
            for y in range(top, top + 12):
                for c in range(x, x + w):
                    bits[y * row_bytes + c // 8] |= 0x80 >> (c % 8)
            x += w + rng.randint(4, 10)
    return b"P4\n%d %d\n" % (width, height) + bytes(bits)


def make_folder(root, count):
    os.makedirs(root)
    variants = [small_page(i) for i in range(16)]
    for i in range(count):
        sub = os.path.join(root, "%03d" % (i // 1000))
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, "p%05d.pbm" % i), "wb") as f:
            f.write(variants[i % len(variants)])
    return root


def peak_rss_kib(args):
    """Peak resident size of one run of the tool, from the kernel's account of the child."""
    code = ("import resource, subprocess, sys\n"
            "subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)\n"
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    out = subprocess.run([sys.executable, "-c", code] + args, check=True, stdout=subprocess.PIPE).stdout
    return int(out)


def first_line_and_total(args):
    start = time.monotonic()
    p = subprocess.Popen(args, stdout=subprocess.PIPE)
    p.stdout.readline()
    first = time.monotonic() - start
    p.stdout.read()
    p.wait()
    return first, time.monotonic() - start


def main():
    work = tempfile.mkdtemp()
    try:
        small, large = make_folder(os.path.join(work, "100"), 100), make_folder(os.path.join(work, "10000"), 10000)
        base = [TOOL, "--format", "jsonl", "--scale", "none", "-r"]
        rss = {n: peak_rss_kib(base + [folder, "--output", os.path.join(work, "out.jsonl")])
               for n, folder in ((100, small), (10000, large))}
        ratio = rss[10000] / rss[100]
        print("peak RSS: 100 pages %d KiB, 10,000 pages %d KiB, ratio %.2f (target <= 2) %s"
              % (rss[100], rss[10000], ratio, "ok" if ratio <= 2 else "MISSED"))

        thousand = os.path.join(work, "1000")
        os.makedirs(thousand)
        for i in range(1000):
            page = PAGES[i % len(PAGES)]
            shutil.copyfile(page, os.path.join(thousand, "%04d%s" % (i, os.path.splitext(page)[1])))
        first, total = first_line_and_total(base + [thousand])
        share = first / total
        print("first line of 1,000 pages after %.3f s of %.3f s: %.2f%% (target < 5%%) %s"
              % (first, total, 100 * share, "ok" if share < 0.05 else "MISSED"))

        real = os.path.join(work, "real")
        os.makedirs(real)
        copies = max(1, 1200 // len(PAGES))
        files = []
        for i in range(copies):
            for n, page in enumerate(PAGES):
                files.append(os.path.join(real, "%04d-%d%s" % (i, n, os.path.splitext(page)[1])))
                shutil.copyfile(page, files[-1])
        count = len(files)

        def best_of_three(run):
            best = None
            for _ in range(3):
                start = time.monotonic()
                run()
                elapsed = time.monotonic() - start
                best = elapsed if best is None else min(best, elapsed)
            return count / best

        def threads(jobs):
            subprocess.run(base + ["--independent", "--jobs", str(jobs), real], check=True, stdout=subprocess.DEVNULL)

        def processes(jobs):
            # The machine's own ceiling: N one-job processes on N slices of the pages.
            running = [subprocess.Popen([TOOL, "--format", "jsonl", "--scale", "none", "--independent"] +
                                        files[k::jobs], stdout=subprocess.DEVNULL) for k in range(jobs)]
            for p in running:
                p.wait()

        one = best_of_three(lambda: threads(1))
        for jobs in sorted({1, 2, 4, 8, os.cpu_count() or 1}):
            rate = one if jobs == 1 else best_of_three(lambda: threads(jobs))
            ceiling = best_of_three(lambda: processes(jobs))
            print("--jobs %2d --independent: %7.1f pages/s, %5.2f x one job (target >= %5.2f) %-6s"
                  " | %2d processes: %5.2f x" % (jobs, rate, rate / one, 0.7 * jobs,
                                                 "ok" if rate >= 0.7 * jobs * one else "MISSED", jobs, ceiling / one))

        png_pages(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def png_pages(work):
    helper = os.path.join(os.path.dirname(TOOL), "png_pages")
    sources = [p for p in PAGES if "300dpi" in os.path.basename(p)]
    if not os.path.exists(helper) or not sources:
        print("300-dpi PNG batch: skipped (no png_pages beside the tool or no 300-dpi pages)")
        return
    pngs = os.path.join(work, "png")
    os.makedirs(pngs)
    subprocess.run([helper, "make", pngs] + sources, check=True)
    for kind, suffix in (("1-bit", ".png"), ("grey", "-grey.png")):
        names = sorted(n for n in os.listdir(pngs) if n.endswith(suffix) and (suffix != ".png" or "-grey" not in n))
        files = [os.path.join(pngs, n) for n in names]
        batch = files * max(1, 20 // len(files))  # about 20 pages, so that start-up is shared
        folder = os.path.join(work, "png-batch-" + kind)
        os.makedirs(folder)
        linked = []
        for i, f in enumerate(batch):
            linked.append(os.path.join(folder, "%03d-%s" % (i, os.path.basename(f))))
            os.symlink(f, linked[-1])
        reference = float(subprocess.run([helper, "time"] + files, check=True, stdout=subprocess.PIPE).stdout)
        best = None
        for _ in range(3):
            out = tempfile.mkdtemp(dir=work)
            start = time.monotonic()
            subprocess.run([TOOL, "--quiet", "--format", "page", "--output-dir", out] + linked, check=True,
                           stdout=subprocess.DEVNULL)
            elapsed = (time.monotonic() - start) * 1000 / len(linked)
            best = elapsed if best is None else min(best, elapsed)
        ratio = best / reference
        print("300-dpi %-5s PNG batch: %6.2f ms per page, pixRead + structure %6.2f ms: %.2f x (target <= 1.5) %s"
              % (kind, best, reference, ratio, "ok" if ratio <= 1.5 else "MISSED"))


if __name__ == "__main__":
    main()
