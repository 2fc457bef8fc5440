"""Analyse a collection of pages on a Dask cluster.

    python3 -m inklayout.distributed SCANS/ --output-dir OUT/                      # local cluster
    python3 -m inklayout.distributed SCANS/ --scheduler tcp://HOST:8786 --output-dir OUT/

Every page is analysed on a fresh context (the tool's --independent), so its result depends on
that page alone and the pages can go to any worker in any order. A worker runs the command-line
tool itself on a chunk of files, so reading, binarisation and the documents are the tool's own,
byte for byte; every worker needs the tool (INKLAYOUT_TOOL, else `inklayout` on PATH) and the
same view of the input and output paths.

The output of input F is OUT/<R><-pN><EXT>, R being F's path below the directory argument it
came from (or its base name for a file argument), named exactly as the tool names it. A chunk's
documents are written into a staging folder inside OUT and linked into place, so a document is
either whole or absent, and a different existing document is never replaced. When a chunk is
done its worker records the finished inputs in OUT/.inklayout/manifest/ (one file per chunk,
written by rename), so a re-run skips them; an input counts as finished only when every one of
its pages is in place. Failed inputs are returned, printed and written to
OUT/.inklayout/failed.jsonl; they are tried again by the next run.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import uuid

__all__ = ["run", "run_chunk", "walk", "JobResult", "main"]

# What the tool's own directory walk takes for an image.
IMAGE_ENDINGS = (".pbm", ".pgm", ".ppm", ".pnm", ".png", ".tif", ".tiff", ".jpg", ".jpeg", ".bmp", ".webp", ".gif",
                 ".jp2")
EXTENSIONS = {"json": ".json", "jsonl": ".jsonl", "page": ".page.xml", "hocr": ".hocr", "alto": ".alto.xml",
              "tsv": ".tsv"}
STATE = ".inklayout"
PAGE_SUFFIX = re.compile(r"^(.*)-p([0-9]+)$")
# Exit statuses of the tool after which each file's outcome can be read from its outputs and
# its messages: all analysed, some unreadable, some output not written. Bad usage (2) is the
# same for every file.
TOOL_FINISHED = (0, 1, 3)
TOOL_USAGE = 2


def _require_dask():
    try:
        import distributed  # noqa: F401
    except ImportError as error:
        raise RuntimeError("inklayout.distributed needs Dask's distributed scheduler (%s); on Debian: "
                           "apt-get install python3-dask python3-distributed" % error) from None
    return distributed


# ----------------------------------------------------------------------------------------------
# The collection: walked lazily, in the tool's own order, and cut into chunks.


def walk(arguments, cwd=None):
    """Yields (argument index, path, relative path R) for every input, lazily; relative
    arguments are taken from cwd and yielded as spelled.

    A directory is walked as the tool walks one: entries in byte order, each path spelled
    folder + "/" + name, subdirectories where they sort, images by their ending. A directory
    reached again through a link is not walked twice. Anything else is an input of its own."""
    for index, argument in enumerate(arguments):
        if os.path.isdir(os.path.join(cwd or ".", argument)):
            yield from _walk_directory(index, argument, cwd or ".", "", set())
        else:
            yield index, argument, os.path.basename(argument)


def _walk_directory(index, folder, cwd, below, seen):
    try:
        info = os.stat(os.path.join(cwd, folder))
        names = sorted(os.listdir(os.path.join(cwd, folder)), key=os.fsencode)
    except OSError:
        return
    if (info.st_dev, info.st_ino) in seen:
        return
    seen = seen | {(info.st_dev, info.st_ino)}
    for name in names:
        path = folder + "/" + name
        relative = below + name
        if os.path.isdir(os.path.join(cwd, path)):
            yield from _walk_directory(index, path, cwd, relative + "/", seen)
        elif any(name.lower().endswith(e) and len(name) > len(e) for e in IMAGE_ENDINGS):
            yield index, path, relative


def _keys(path):
    """The names the tool may give the documents of a file: by base name or, as older tools do,
    by stem. Attribution is unambiguous when no two files of one run share a key and no key is
    another key with a page suffix."""
    base = os.path.basename(path)
    stem = os.path.splitext(base)[0] or base
    return {base, stem}


class _OpenChunk:
    def __init__(self, subdir):
        self.subdir = subdir
        self.paths = []
        self.keys = set()
        self.paged = set()

    def clashes(self, keys):
        for key in keys:
            match = PAGE_SUFFIX.match(key)
            if key in self.keys or key in self.paged or (match and match.group(1) in self.keys):
                return True
        return False

    def add(self, path, keys):
        self.paths.append(path)
        self.keys |= keys
        for key in keys:
            match = PAGE_SUFFIX.match(key)
            if match:
                self.paged.add(match.group(1))


def chunks(walked, size, done=frozenset(), skipped=None, open_limit=256):
    """Groups walked inputs into lists of at most `size` paths of one output folder, each one
    tool run whose document names are unambiguous. Inputs in `done` are counted in
    skipped[0] and left out."""
    open_chunks = {}
    for index, path, relative in walked:
        if path in done:
            if skipped is not None:
                skipped[0] += 1
            continue
        subdir = os.path.dirname(relative)
        keys = _keys(path)
        slot = (index, subdir)
        chunk = open_chunks.get(slot)
        if chunk is not None and chunk.clashes(keys):
            yield open_chunks.pop(slot)
            chunk = None
        if chunk is None:
            if len(open_chunks) >= open_limit:
                yield open_chunks.pop(next(iter(open_chunks)))
            chunk = open_chunks[slot] = _OpenChunk(subdir)
        chunk.add(path, keys)
        if len(chunk.paths) >= size:
            yield open_chunks.pop(slot)
    yield from open_chunks.values()


# ----------------------------------------------------------------------------------------------
# One chunk on a worker: the tool on its files, its documents moved into place, a manifest entry.


def find_tool():
    tool = os.environ.get("INKLAYOUT_TOOL") or shutil.which("inklayout")
    if not tool:
        raise RuntimeError("the inklayout tool is not installed on this machine (set INKLAYOUT_TOOL or put "
                           "inklayout on PATH)")
    return tool


def _tool_path(path):
    # The tool takes any argument that starts with '-' for an option.
    return "./" + path if path.startswith("-") else path


def _run_tool(tool, paths, stage, chunk):
    """Runs the tool once; returns its exit status, its messages and where its output went."""
    arguments = [tool] + chunk["tool_args"]
    output = os.path.join(stage, "part.jsonl") if chunk.get("partition") else None
    arguments += ["--output", output] if output else ["--output-dir", stage]
    arguments += [_tool_path(p) for p in paths]
    completed = subprocess.run(arguments, cwd=chunk["cwd"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    return completed.returncode, completed.stderr.decode("utf-8", "surrogateescape"), output


def _messages(stderr, paths):
    """The tool's reason for each file it could not read: 'inklayout: PATH: reason'."""
    reasons = {}
    for line in stderr.splitlines():
        for path in paths:
            prefix = "inklayout: %s: " % _tool_path(path)
            if line.startswith(prefix):
                reasons[path] = line[len(prefix):]
    return reasons


def _attribute_documents(stage, paths, extension):
    """Which staged documents belong to which file, in page order."""
    owner = {}
    for path in paths:
        for key in _keys(path):
            owner[key] = path
    found = {path: [] for path in paths}
    for name in os.listdir(stage):
        if not name.endswith(extension):
            continue
        key, page = name[: -len(extension)], 1
        if key not in owner:
            match = PAGE_SUFFIX.match(key)
            if not match or match.group(1) not in owner:
                continue
            key, page = match.group(1), int(match.group(2))
        found[owner[key]].append((page, name))
    return {path: [name for _, name in sorted(names)] for path, names in found.items()}


def _attribute_lines(output, paths):
    # The tool writes a name's invalid UTF-8 as U+FFFD; older tools wrote the bytes as they are.
    by_image = {}
    for p in paths:
        raw = _tool_path(p)
        by_image[raw] = p
        by_image.setdefault(raw.encode("utf-8", "surrogateescape").decode("utf-8", "replace"), p)
    found = {path: [] for path in paths}
    if output and os.path.exists(output):
        with open(output, "rb") as f:
            for line in f:
                try:  # names that are not UTF-8 come through as their bytes
                    image = json.loads(line.decode("utf-8", "surrogateescape")).get("image")
                except ValueError:
                    continue
                path = by_image.get(image)
                if path is not None:
                    found[path].append(line)
    return found


def _analyse(tool, paths, stage, chunk):
    """{path: staged documents (names, or JSONL lines)} and {path: reason} for one run; a tool that
    stops abnormally on a run of several files is run again file by file, so that one page it
    cannot take costs only that page."""
    os.makedirs(stage)
    status, stderr, output = _run_tool(tool, paths, stage, chunk)
    if status not in TOOL_FINISHED:
        if len(paths) > 1 and status != TOOL_USAGE:
            found, failed = {}, {}
            for i, path in enumerate(paths):
                one_found, one_failed = _analyse(tool, [path], os.path.join(stage, str(i)), chunk)
                found.update(one_found)
                failed.update(one_failed)
            return found, failed
        tail = stderr.strip().splitlines()[-1:] or [""]
        return {}, {paths[0]: ("the tool stopped with status %d %s" % (status, tail[0])).strip()}
    reasons = _messages(stderr, paths)
    if chunk.get("partition"):
        found = _attribute_lines(output, paths)
    else:
        found = _attribute_documents(stage, paths, chunk["extension"])
        found = {p: [os.path.join(stage, name) for name in names] for p, names in found.items()}
    failed = {}
    for path in paths:
        if path in reasons or not found[path]:
            failed[path] = reasons.get(path, "no output (tool status %d)" % status)
            found.pop(path)
    return found, failed


def _same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 16), fb.read(1 << 16)
            if x != y:
                return False
            if not x:
                return True


def _place(source, target):
    """Moves a finished document into place without replacing a different one; returns an error or
    None. A link cannot replace anything; where links are not supported the check and the rename
    are two steps."""
    try:
        os.link(source, target)
    except FileExistsError:
        if _same_bytes(source, target):
            return None
        return "a different %s exists already" % target
    except OSError:
        if os.path.exists(target):
            return None if _same_bytes(source, target) else "a different %s exists already" % target
        os.rename(source, target)
        return None
    os.unlink(source)
    return None


def _write_atomically(path, text):
    folder = os.path.dirname(path)
    os.makedirs(folder, exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".tmp-")
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def _place_documents(found, chunk):
    placed, failed = {}, {}
    target_dir = os.path.join(chunk["output_dir"], chunk["subdir"])
    os.makedirs(target_dir, exist_ok=True)
    for path, sources in found.items():
        targets = [os.path.join(target_dir, os.path.basename(s)) for s in sources]
        # Check every page before placing any, so that a file is not left half in place.
        clash = next((t for s, t in zip(sources, targets) if os.path.exists(t) and not _same_bytes(s, t)), None)
        error = "a different %s exists already" % clash if clash else None
        for source, target in zip(sources, targets):
            error = error or _place(source, target)
        if error:
            failed[path] = error
        else:
            placed[path] = {"outputs": [os.path.relpath(t, chunk["output_dir"]) for t in targets]}
    return placed, failed


def _place_partition(found, chunk, stage):
    paths = [p for p in chunk["paths"] if p in found]
    if not paths:
        return {}, {}
    staged = os.path.join(stage, "partition.jsonl")
    with open(staged, "wb") as f:
        for path in paths:
            f.writelines(found[path])
    error = _place(staged, chunk["partition"])
    if error:
        return {}, {path: error for path in paths}
    return {path: {"outputs": [chunk["partition"]], "pages": len(found[path])} for path in paths}, {}


def run_chunk(chunk, tool=None):
    """Analyses one chunk on this machine; returns {"done": [{"input", "outputs"}], "failed":
    [{"input", "error"}]}. Runs on the workers."""
    paths = chunk["paths"]
    try:
        tool = tool or find_tool()
        if not os.path.isdir(chunk["cwd"]):
            raise RuntimeError("the working directory %s is not on this machine" % chunk["cwd"])
        os.makedirs(chunk["staging"], exist_ok=True)
        stage = tempfile.mkdtemp(dir=chunk["staging"])
    except (OSError, RuntimeError) as error:
        return {"done": [], "failed": [{"input": p, "error": str(error)} for p in paths]}
    try:
        found, failed = _analyse(tool, paths, os.path.join(stage, "run"), chunk)
        if chunk.get("partition"):
            placed, not_placed = _place_partition(found, chunk, stage)
        else:
            placed, not_placed = _place_documents(found, chunk)
        failed.update(not_placed)
        done = [dict(placed[p], input=p) for p in paths if p in placed]
        if done:
            record = json.dumps({"job": chunk["job"], "done": done})
            _write_atomically(os.path.join(chunk["manifest"], chunk["id"] + ".json"), record + "\n")
    except OSError as error:
        return {"done": [], "failed": [{"input": p, "error": str(error)} for p in paths]}
    finally:
        shutil.rmtree(stage, ignore_errors=True)
    return {"done": done, "failed": [{"input": p, "error": failed[p]} for p in paths if p in failed]}


# ----------------------------------------------------------------------------------------------
# The job on the client: what is done already, bounded submission, the summary.


class JobResult:
    """What a run did: files and pages newly done, files skipped as done before, failures."""

    def __init__(self):
        self.done = 0
        self.documents = 0
        self.skipped = 0
        self.chunks = 0
        self.failed = []

    def __repr__(self):
        return "JobResult(done=%d, documents=%d, skipped=%d, chunks=%d, failed=%d)" % (
            self.done, self.documents, self.skipped, self.chunks, len(self.failed))


def _read_manifest(folder, job):
    done = set()
    try:
        names = os.listdir(folder)
    except FileNotFoundError:
        return done
    for name in names:
        if name.startswith(".") or not name.endswith(".json"):
            continue
        try:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                record = json.load(f)
        except (OSError, ValueError):
            continue
        if record.get("job") == job:
            done.update(entry["input"] for entry in record.get("done", []))
    return done


def _partition_pattern(jsonl):
    if "*" in os.path.basename(jsonl):
        return jsonl
    base, extension = os.path.splitext(jsonl)
    return base + "-*" + (extension or ".jsonl")


def _next_partition(pattern):
    folder, name = os.path.split(pattern)
    head, tail = name.split("*", 1)
    numbered = re.compile(re.escape(head) + "([0-9]+)" + re.escape(tail) + "$")
    numbers = [int(m.group(1)) for m in map(numbered.match, os.listdir(folder or ".")) if m]
    return max(numbers, default=-1) + 1


def tool_arguments(format="json", mode=None, binarize=None, scale=None, layout=None):
    arguments = ["--independent", "--format", format]
    for option, value in (("--mode", mode), ("--binarize", binarize), ("--scale", scale), ("--layout", layout)):
        if value is not None:
            arguments += [option, str(value)]
    return arguments


def _local_cluster(workers, local_directory=None):
    import logging

    from distributed import LocalCluster

    # Loopback only: the scheduler, the workers and their status pages are not reachable from
    # other machines.
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0",
                        silence_logs=logging.ERROR, local_directory=local_directory)


def _submit(client, batch):
    # Short on purpose: the client reads the source of the function that submits, on every call.
    return client.map(run_chunk, batch, key=[c["key"] for c in batch], pure=False)


def run(inputs, output_dir=None, jsonl=None, client=None, scheduler=None, workers=None, format="json",
        chunk_size=16, mode=None, binarize=None, scale=None, layout=None, pending=None, cwd=None,
        security=None, progress=None):
    """Analyses every page of `inputs` (files and directories) on a Dask cluster.

    The cluster is `client`, else the scheduler at `scheduler`, else a local cluster of `workers`
    processes (all cores by default) that lives for this call. Writes one document per page
    under `output_dir`, or, with `jsonl`, one JSONL partition per chunk (a `*` in its name
    is the partition's number; without one, `-*` goes before the extension). Relative input
    paths are taken from `cwd` (the current directory by default) on every worker. At most
    `pending` chunks are submitted at once. Returns a JobResult."""
    distributed = _require_dask()
    if output_dir is None and jsonl is None:
        raise ValueError("give output_dir, jsonl or both")
    if jsonl is not None and format != "jsonl":
        if format != "json":
            raise ValueError("JSONL partitions hold JSONL; format %r does not apply" % format)
        format = "jsonl"
    if format not in EXTENSIONS:
        raise ValueError("format is one of %s" % ", ".join(EXTENSIONS))
    if chunk_size < 1:
        raise ValueError("chunk_size is at least 1")
    cwd = os.path.abspath(cwd or os.getcwd())
    pattern = None
    if jsonl is not None:
        pattern = os.path.join(cwd, _partition_pattern(jsonl))
        os.makedirs(os.path.dirname(pattern), exist_ok=True)
    root = os.path.join(cwd, output_dir) if output_dir is not None else os.path.dirname(pattern)
    state = os.path.join(root, STATE)
    arguments = tool_arguments(format, mode, binarize, scale, layout)
    job = json.dumps({"tool": arguments, "jsonl": pattern})
    run_token = uuid.uuid4().hex
    base = {"cwd": cwd, "output_dir": root, "staging": os.path.join(state, "staging", run_token),
            "manifest": os.path.join(state, "manifest"), "job": job, "tool_args": arguments,
            "extension": EXTENSIONS[format]}
    done = _read_manifest(base["manifest"], job)
    result = JobResult()
    skipped = [0]

    cluster = None
    own_client = client is None
    if own_client:
        if scheduler is None:
            find_tool()
            cluster = _local_cluster(workers or os.cpu_count() or 1, os.path.join(state, "dask", run_token))
            client = distributed.Client(cluster)
        else:
            client = distributed.Client(scheduler, security=security)
    try:
        # Pickled by value: the workers need the tool, not this package.
        import cloudpickle

        cloudpickle.register_pickle_by_value(sys.modules[__name__])
        if pending is None:
            pending = 4 * max(1, sum(client.nthreads().values()))
        next_partition = _next_partition(pattern) if pattern else 0
        # Chunks go out in batches (one message each) and come back with their results, so the
        # client does not make a round trip per chunk; at most `pending` are out at once.
        finished = distributed.as_completed(with_results=True, raise_errors=False)
        in_flight, batch = {}, []
        step = max(1, min(64, pending // 4))

        def send():
            for future, chunk in zip(_submit(client, batch), batch):
                in_flight[future] = chunk
                finished.add(future)
            batch.clear()

        def collect():
            for future, outcome in finished.next_batch(block=True):
                chunk = in_flight.pop(future)
                if isinstance(outcome, BaseException):  # a lost worker or an error on it: every file
                    outcome = {"done": [], "failed": [{"input": p, "error": "%s: %s" % (type(outcome).__name__,
                                                                                        outcome)}
                                                      for p in chunk["paths"]]}
                result.done += len(outcome["done"])
                result.documents += sum(d.get("pages", len(d["outputs"])) for d in outcome["done"])
                result.failed.extend(outcome["failed"])
                future.release()
            if progress:
                progress(result)

        for group in chunks(walk(inputs, cwd), chunk_size, done, skipped):
            chunk = dict(base, paths=group.paths, subdir=group.subdir)
            chunk["id"] = hashlib.sha1("\0".join([job] + group.paths).encode("utf-8", "surrogateescape")).hexdigest()
            if pattern:
                chunk["partition"] = pattern.replace("*", "%06d" % next_partition, 1)
                next_partition += 1
            # Keys of this run alone: a key the scheduler still knows would not run again.
            chunk["key"] = "inklayout-%s-%d" % (run_token, result.chunks)
            batch.append(chunk)
            result.chunks += 1
            if len(batch) >= step:
                send()
            while len(in_flight) >= pending:
                collect()
        send()
        while in_flight:
            collect()
    finally:
        if own_client:
            client.close()
            if cluster is not None:
                cluster.close()
    result.skipped = skipped[0]
    failed_text = "".join(json.dumps(f) + "\n" for f in result.failed)
    _write_atomically(os.path.join(state, "failed.jsonl"), failed_text)
    shutil.rmtree(base["staging"], ignore_errors=True)
    shutil.rmtree(os.path.join(state, "dask", run_token), ignore_errors=True)
    return result


# ----------------------------------------------------------------------------------------------
# Command line.


def _security(options):
    if not (options.tls_ca_file or options.tls_cert or options.tls_key):
        return None
    from distributed.security import Security

    return Security(tls_ca_file=options.tls_ca_file, tls_client_cert=options.tls_cert,
                    tls_client_key=options.tls_key, require_encryption=True)


def _loopback(address):
    host = re.sub(r"^[a-z]+://", "", address).rsplit(":", 1)[0].strip("[]")
    return host in ("127.0.0.1", "localhost", "::1") or host.startswith("127.")


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m inklayout.distributed",
        description="Analyse every page of files and directories on a Dask cluster, each page on its own "
                    "(the tool's --independent). Every worker needs the inklayout tool and the same paths.")
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="image files and directories (walked)")
    parser.add_argument("--scheduler", help="address of a running scheduler, e.g. tls://host:8786; without it "
                                            "a local cluster of --workers processes")
    parser.add_argument("--workers", type=int, default=None, help="local cluster size (default: all cores)")
    parser.add_argument("--output-dir", help="one document per page, named as the tool names it")
    parser.add_argument("--jsonl", metavar="FILE", help="JSONL partitions instead, one per chunk: FILE's '*' (or "
                                                        "'-*' before its extension) is the partition number")
    parser.add_argument("--format", default="json", choices=sorted(EXTENSIONS))
    parser.add_argument("--chunk-size", type=int, default=16, help="files per tool run (default 16)")
    parser.add_argument("--pending", type=int, default=None, help="chunks submitted at once (default: 4 per "
                                                                  "worker thread)")
    parser.add_argument("--mode")
    parser.add_argument("--binarize")
    parser.add_argument("--scale")
    parser.add_argument("--layout")
    parser.add_argument("--tls-ca-file")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    options = parser.parse_args(argv)
    if options.output_dir is None and options.jsonl is None:
        parser.error("give --output-dir, --jsonl or both")
    if options.jsonl is not None and options.format not in ("json", "jsonl"):
        parser.error("--jsonl writes JSONL; --format %s does not apply" % options.format)
    if options.chunk_size < 1 or (options.workers is not None and options.workers < 1):
        parser.error("--chunk-size and --workers are at least 1")
    if options.scheduler and not options.scheduler.startswith("tls://") and not _loopback(options.scheduler):
        print("inklayout.distributed: %s is neither encrypted nor authenticated; anyone who reaches it can run "
              "code on the workers. Use tls:// with --tls-ca-file, --tls-cert and --tls-key." % options.scheduler,
              file=sys.stderr)
    progress = None
    if sys.stderr.isatty():
        def progress(so_far):
            sys.stderr.write("\r\033[K%d files done, %d failed" % (so_far.done, len(so_far.failed)))
            sys.stderr.flush()
    try:
        result = run(options.inputs, output_dir=options.output_dir, jsonl=options.jsonl,
                     scheduler=options.scheduler, workers=options.workers, format=options.format,
                     chunk_size=options.chunk_size, mode=options.mode, binarize=options.binarize,
                     scale=options.scale, layout=options.layout, pending=options.pending,
                     security=_security(options), progress=progress)
    except (RuntimeError, ValueError, OSError) as error:
        print("inklayout.distributed: %s" % error, file=sys.stderr)
        return 2
    if progress:
        sys.stderr.write("\r\033[K")
    for failure in result.failed:
        print("inklayout.distributed: %s: %s" % (failure["input"], failure["error"]), file=sys.stderr)
    root = options.output_dir if options.output_dir is not None else os.path.dirname(options.jsonl) or "."
    print("inklayout.distributed: %d files done (%d documents), %d already done, %d failed (listed in %s)" % (
        result.done, result.documents, result.skipped, len(result.failed),
        os.path.join(root, STATE, "failed.jsonl")), file=sys.stderr)
    return 1 if result.failed else 0


if __name__ == "__main__":
    # Run through the package's module, so that the workers see inklayout.distributed, not __main__.
    from inklayout.distributed import main as package_main

    sys.exit(package_main())
