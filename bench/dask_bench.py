#!/usr/bin/env python3
"""Throughput of the Dask job on a local cluster against the tool's own --jobs N --independent.

    python3 bench/dask_bench.py [--pages 1200] [--workers N] [--chunk-size 16] [--repeat 5] [--small]

Both write one JSON document per page into a fresh folder, from the same copies of the sample
pages (or, with --small, of small generated pages, where the cost of each task shows) in a
temporary folder (warm in the page cache after the first round). The cluster is
started once, outside the timings, as a long-running cluster would be; its start is reported
on its own. Rounds of the two alternate, and the medians are compared.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(REPO, "python"))
sys.dont_write_bytecode = True
os.environ["PYTHONDONTWRITEBYTECODE"] = "1"


def sample_pages():
    folders = [os.path.join(REPO, "samples"), os.path.join(REPO, "..", "shared", "samples")]
    found = {}
    for folder in folders:
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                if name.endswith(".pbm") and not name.endswith(".gt.pbm"):
                    found.setdefault(name, os.path.join(folder, name))
    return [found[name] for name in sorted(found)]


def small_pages(folder, count):
    """Pages of 120 to 360 by 80 to 300 pixels with rows of glyph-sized marks."""
    import random

    rng = random.Random(7)
    os.makedirs(folder)
    paths = []
    for i in range(count):
        width, height = rng.randrange(120, 360), rng.randrange(80, 300)
        stride = (width + 7) // 8
        raster = bytearray(stride * height)
        for y0 in range(10, height - 20, 24):
            for x0 in range(8, width - 16, 10):
                for y in range(y0, y0 + 12):
                    for x in range(x0, x0 + 6):
                        raster[y * stride + x // 8] |= 0x80 >> (x % 8)
        paths.append(os.path.join(folder, "small%02d.pbm" % i))
        with open(paths[-1], "wb") as f:
            f.write(b"P4\n%d %d\n" % (width, height) + bytes(raster))
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pages", type=int, default=1200)
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--chunk-size", type=int, default=16)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--small", action="store_true", help="small generated pages instead of the samples")
    options = parser.parse_args()
    tool = os.environ.get("INKLAYOUT_TOOL") or os.path.join(REPO, "build", "bin", "inklayout")
    os.environ["INKLAYOUT_TOOL"] = tool

    import distributed

    from inklayout import distributed as job

    temp = tempfile.mkdtemp(prefix="inklayout-dask-bench-")
    try:
        scans = os.path.join(temp, "scans")
        os.makedirs(scans)
        sources = sample_pages()
        if options.small:
            sources = small_pages(os.path.join(temp, "small"), 50)
        size = 0
        for i in range(options.pages):
            target = os.path.join(scans, "%05d-%s" % (i, os.path.basename(sources[i % len(sources)])))
            shutil.copyfile(sources[i % len(sources)], target)
            size += os.path.getsize(target)
        print("%d pages (%d distinct sample pages, %.0f MB), %d workers, chunks of %d, %d rounds" % (
            options.pages, len(sources), size / 1e6, options.workers, options.chunk_size, options.repeat))

        started = time.perf_counter()
        cluster = job._local_cluster(options.workers, local_directory=os.path.join(temp, "dask"))
        client = distributed.Client(cluster)
        client.wait_for_workers(options.workers)
        print("cluster start: %.2f s" % (time.perf_counter() - started))
        try:
            tool_times, dask_times = [], []
            for round in range(options.repeat + 1):  # the first round warms the page cache
                out = os.path.join(temp, "tool-%d" % round)
                started = time.perf_counter()
                subprocess.run([tool, "-r", "--independent", "--jobs", str(options.workers), "--output-dir", out,
                                scans], check=True)
                tool_time = time.perf_counter() - started
                out = os.path.join(temp, "dask-%d" % round)
                started = time.perf_counter()
                result = job.run([scans], output_dir=out, client=client, chunk_size=options.chunk_size)
                dask_time = time.perf_counter() - started
                if result.failed or result.done != options.pages:
                    raise SystemExit("the job did not analyse every page: %r" % result)
                if round > 0:
                    tool_times.append(tool_time)
                    dask_times.append(dask_time)
                for name in ("tool-%d" % round, "dask-%d" % round):
                    shutil.rmtree(os.path.join(temp, name))
        finally:
            client.close()
            cluster.close()
        tool_time, dask_time = statistics.median(tool_times), statistics.median(dask_times)
        print("tool --jobs %d --independent: %.3f s, %.0f pages/s" % (options.workers, tool_time,
                                                                     options.pages / tool_time))
        print("dask, %d worker processes:     %.3f s, %.0f pages/s" % (options.workers, dask_time,
                                                                     options.pages / dask_time))
        print("dask / tool throughput: %.2f" % (tool_time / dask_time))
    finally:
        shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    main()
