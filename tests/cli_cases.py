#!/usr/bin/env python3
"""The tool's batch loop, outputs and command line, case by case.

Each case builds what it needs inside one temporary directory (FIFOs, symlinks, files; never a
device or a system path), runs the tool and checks its exit status, standard output, standard
error and the files it left. Usage: cli_cases.py TOOL MAKE_IMAGES SAMPLES_DIR
"""
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading

TOOL, MAKE_IMAGES, SAMPLES = (os.path.abspath(a) for a in sys.argv[1:4])
CARD = os.path.join(SAMPLES, "12-businesscard-contoso-avery-smith.pbm")
POEM = os.path.join(SAMPLES, "07-book-poem-line-numbers-150dpi.pbm")
# A guard against a hung tool only; nothing here measures time.
HANG = float(os.environ.get("CLI_CASES_HANG", "60"))


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def tool(args):
    """The command line: these cases are about inputs and outputs, read through the classic blocks."""
    command = args[:1] if args[:1] in (["analyze"], ["region"]) else []
    return [TOOL] + command + ["--layout", "classic"] + args[len(command):]


def run(args, stdin=None, cwd=None, user=None):
    command = tool(args)
    if user is not None:
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
    p = subprocess.run(command, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd, timeout=HANG)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def lines(text):
    return [line for line in text.split("\n") if line]


def leftovers(folder):
    """Temporary files the tool would have left behind."""
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.join(root, n) for n in names if n.startswith(".inklayout-") or n.endswith(".tmp")]
    return found


def copy(source, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)
    return target


class Reader(threading.Thread):
    """Reads a FIFO to its end, as another program would."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path, self.data = path, b""
        self.start()

    def run(self):
        with open(self.path, "rb") as f:
            self.data = f.read()


# --- Outputs are written through to what they name ----------------------------------------

def case_output_into_fifo(w):
    fifo = os.path.join(w, "out.fifo")
    os.mkfifo(fifo)
    reader = Reader(fifo)
    status, _, err = run([CARD, "--output", fifo])
    reader.join(HANG)
    expect(status == 0, f"exit {status}: {err}")
    expect(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO was replaced")
    expect(json.loads(reader.data)["found"] == 11, "the FIFO's reader got no document")


def case_pictures_into_fifos(w):
    fifos = [os.path.join(w, n) for n in ("overlay.fifo", "plot.fifo")]
    readers = []
    for fifo in fifos:
        os.mkfifo(fifo)
        readers.append(Reader(fifo))
    status, out, err = run(["region", "--scale", "none", CARD, "--overlay", fifos[0], "--profiles-plot", fifos[1]])
    expect(status == 0, f"exit {status}: {err}")
    for fifo, reader in zip(fifos, readers):
        reader.join(HANG)
        expect(stat.S_ISFIFO(os.lstat(fifo).st_mode), f"{fifo} was replaced")
        expect(reader.data.startswith(b"\x89PNG"), f"{fifo}'s reader got no PNG")


def case_output_through_symlink(w):
    real = os.path.join(w, "real.json")
    link = os.path.join(w, "link.json")
    with open(real, "w") as f:
        f.write("old")
    os.symlink("real.json", link)
    status, _, err = run([CARD, "--output", link])
    expect(status == 0, f"exit {status}: {err}")
    expect(os.path.islink(link), "the symlink was replaced instead of its target written")
    expect(json.load(open(real))["found"] == 11, "the symlink's target was not written")


def case_overlay_through_symlink(w):
    real = os.path.join(w, "real.png")
    link = os.path.join(w, "link.png")
    open(real, "w").close()
    os.symlink(real, link)
    status, _, err = run([CARD, "--overlay", link])
    expect(status == 0, f"exit {status}: {err}")
    expect(os.path.islink(link) and open(real, "rb").read(4) == b"\x89PNG", "overlay not written through the link")


def case_planted_temporary_symlink(w):
    victim = os.path.join(w, "victim")
    with open(victim, "w") as f:
        f.write("precious")
    os.symlink(victim, os.path.join(w, "out.json.tmp"))
    status, _, err = run([CARD, "--output", os.path.join(w, "out.json")])
    expect(status == 0, f"exit {status}: {err}")
    expect(open(victim).read() == "precious", "a planted out.json.tmp symlink made the tool overwrite its target")
    expect(json.load(open(os.path.join(w, "out.json")))["found"] == 11, "no output")


def case_users_tmp_file_kept(w):
    mine = os.path.join(w, "out.json.tmp")
    with open(mine, "w") as f:
        f.write("mine")
    status, _, err = run([CARD, "--output", os.path.join(w, "out.json")])
    expect(status == 0 and open(mine).read() == "mine", "the user's X.tmp was clobbered")
    expect(leftovers(w) == [mine], f"temporary files left: {leftovers(w)}")


def case_mode_kept(w):
    out = os.path.join(w, "out.json")
    with open(out, "w") as f:
        f.write("old")
    os.chmod(out, 0o600)
    status, _, err = run([CARD, "--output", out])
    expect(status == 0, f"exit {status}: {err}")
    expect(stat.S_IMODE(os.stat(out).st_mode) == 0o600, f"mode became {oct(os.stat(out).st_mode)}")
    expect(json.load(open(out))["found"] == 11, "not replaced")


def case_failed_write_says_why(w):
    target = os.path.join(w, "no", "such", "dir", "out.json")
    status, _, err = run([CARD, "--output", target])
    expect(status == 3, f"exit {status}")
    expect(f"cannot write {target}: No such file or directory" in err, f"no reason given: {err!r}")


def case_standard_output_named(w):
    p = subprocess.Popen(tool(["--format", "jsonl", CARD, POEM]), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    p.stdout.close()  # the reader goes away before anything is written
    err = p.stderr.read().decode()
    status = p.wait(HANG)
    expect(status == 3, f"exit {status}")
    expect("cannot write standard output: Broken pipe" in err, f"stderr: {err!r}")


def case_unwritable_output_leaves_old_file(w):
    out = os.path.join(w, "out.json")
    with open(out, "w") as f:
        f.write("old")
    status, _, _ = run([os.path.join(w, "missing.pbm"), "--output", out])
    expect(status == 1 and open(out).read() == "old", "an input with no page replaced the old output")
    expect(leftovers(w) == [], f"temporary files left: {leftovers(w)}")


# --- --output-dir never overwrites within a run ---------------------------------------------

def case_same_base_names_refused(w):
    a = copy(CARD, os.path.join(w, "a", "page.pbm"))
    b = copy(POEM, os.path.join(w, "b", "page.pbm"))
    status, _, err = run([a, b, "--output-dir", os.path.join(w, "out")])
    expect(status == 2 and a in err and b in err, f"exit {status}, stderr {err!r}")
    expect(not os.path.exists(os.path.join(w, "out")), "work was done before refusing")


def case_extension_kept(w):
    a = copy(CARD, os.path.join(w, "a", "page.pbm"))
    b = copy(POEM, os.path.join(w, "a", "page.pgm"))
    status, _, err = run([a, b, "--output-dir", os.path.join(w, "out"), "--format", "jsonl"])
    expect(status == 0, f"exit {status}: {err}")
    expect(sorted(os.listdir(os.path.join(w, "out"))) == ["page.pbm.jsonl", "page.pgm.jsonl"],
           f"outputs: {os.listdir(os.path.join(w, 'out'))}")


def case_tree_mirrored(w):
    copy(CARD, os.path.join(w, "tree", "x.pbm"))
    copy(POEM, os.path.join(w, "tree", "sub", "x.pbm"))
    status, _, err = run(["-r", os.path.join(w, "tree"), "--output-dir", os.path.join(w, "out")])
    expect(status == 0, f"exit {status}: {err}")
    for name, found in (("x.pbm.json", 11), (os.path.join("sub", "x.pbm.json"), None)):
        path = os.path.join(w, "out", name)
        expect(os.path.isfile(path), f"{name} missing")
        expect(found is None or json.load(open(path))["found"] == found, f"{name} holds another page")


def case_two_trees_clash_refused(w):
    copy(CARD, os.path.join(w, "d1", "s", "x.pbm"))
    copy(POEM, os.path.join(w, "d2", "s", "x.pbm"))
    status, _, err = run(["-r", os.path.join(w, "d1"), os.path.join(w, "d2"), "--output-dir", os.path.join(w, "out")])
    expect(status == 2 and "d1/s/x.pbm" in err and "d2/s/x.pbm" in err, f"exit {status}: {err!r}")


def case_file_and_tree_clash_refused(w):
    copy(CARD, os.path.join(w, "d", "x.pbm"))
    single = copy(POEM, os.path.join(w, "x.pbm"))
    status, _, err = run(["-r", os.path.join(w, "d"), single, "--output-dir", os.path.join(w, "out")])
    expect(status == 2 and single in err, f"exit {status}: {err!r}")


def case_standard_input_named_stdin(w):
    status, _, err = run(["-", "--output-dir", os.path.join(w, "out")], stdin=open(CARD, "rb").read())
    expect(status == 0, f"exit {status}: {err}")
    expect(json.load(open(os.path.join(w, "out", "stdin.json")))["found"] == 11, "no out/stdin.json")


def case_pages_of_a_tiff(w):
    status, _, err = run([os.path.join(w, "two-pages.tif"), "--output-dir", os.path.join(w, "out")])
    expect(status == 0, f"exit {status}: {err}")
    expect(sorted(os.listdir(os.path.join(w, "out"))) == ["two-pages.tif-p2.json", "two-pages.tif.json"],
           f"outputs: {os.listdir(os.path.join(w, 'out'))}")


def case_pictures_numbered_in_page_order(w):
    status, _, err = run([os.path.join(w, "two-pages.tif"), "--output-dir", os.path.join(w, "out"),
                          "--overlay", os.path.join(w, "ov.png")])
    expect(status == 0, f"exit {status}: {err}")
    status, _, err = run([os.path.join(w, "first.png"), "--overlay", os.path.join(w, "first-overlay.png")])
    expect(open(os.path.join(w, "ov-1.png"), "rb").read() == open(os.path.join(w, "first-overlay.png"), "rb").read(),
           "ov-1.png is not the first page's picture")


# --- -r reports what it cannot walk ------------------------------------------------------------

def as_nobody(w):
    """Permissions bind root not at all: the case then runs the tool as nobody."""
    os.chmod(w, 0o755)
    return "nobody" if os.getuid() == 0 else None


def case_unreadable_directory(w):
    copy(CARD, os.path.join(w, "tree", "a.pbm"))
    copy(CARD, os.path.join(w, "tree", "locked", "b.pbm"))
    os.chmod(os.path.join(w, "tree"), 0o755)
    os.chmod(os.path.join(w, "tree", "locked"), 0)
    status, out, err = run(["-r", "--format", "jsonl", os.path.join(w, "tree")], user=as_nobody(w))
    expect(status == 1, f"exit {status}")
    expect("tree/locked: Permission denied" in err, f"stderr {err!r}")
    expect(len(lines(out)) == 1, "the readable page was not analysed")


def case_unreadable_file(w):
    copy(CARD, os.path.join(w, "tree", "a.pbm"))
    locked = copy(CARD, os.path.join(w, "tree", "b.pbm"))
    os.chmod(os.path.join(w, "tree"), 0o755)
    os.chmod(locked, 0)
    status, out, err = run(["-r", "--format", "jsonl", os.path.join(w, "tree")], user=as_nobody(w))
    expect(status == 1 and "b.pbm" in err and len(lines(out)) == 1, f"exit {status}, stderr {err!r}")


def case_path_too_long(w):
    deep = os.path.join(w, "tree")
    os.makedirs(deep)
    copy(CARD, os.path.join(deep, "a.pbm"))
    here = os.getcwd()
    os.chdir(deep)
    try:
        for _ in range(24):  # about 6,000 characters, beyond PATH_MAX
            os.mkdir("d" * 250)
            os.chdir("d" * 250)
        shutil.copyfile(CARD, "deep.pbm")
    finally:
        os.chdir(here)
    status, out, err = run(["-r", "--format", "jsonl", deep])
    expect(status == 1, f"exit {status}")
    expect("File name too long" in err, f"stderr {err!r}")
    expect(len(lines(out)) == 1, "the page above was not analysed")


def case_symlink_loop_not_followed(w):
    copy(CARD, os.path.join(w, "tree", "a.pbm"))
    os.symlink("..", os.path.join(w, "tree", "up"))
    status, out, err = run(["-r", "--format", "jsonl", os.path.join(w, "tree")])
    expect(status == 0 and len(lines(out)) == 1, f"exit {status}, {len(lines(out))} pages")
    expect("tree/up: symlink to a directory, not followed" in err, f"stderr {err!r}")
    status, out, err = run(["-r", "--quiet", "--format", "jsonl", os.path.join(w, "tree")])
    expect(status == 0 and err == "", f"--quiet still says {err!r}")


def case_symlink_loop_followed(w):
    copy(CARD, os.path.join(w, "tree", "a.pbm"))
    copy(POEM, os.path.join(w, "tree", "sub", "b.pbm"))
    os.symlink("..", os.path.join(w, "tree", "sub", "loop"))
    os.symlink("sub", os.path.join(w, "tree", "again"))
    status, out, err = run(["-r", "--follow-symlinks", "--format", "jsonl", os.path.join(w, "tree")])
    expect(status == 1 and "loop" in err, f"exit {status}, stderr {err!r}")
    expect(len(lines(out)) == 2, f"{len(lines(out))} pages instead of each page once")


def case_dangling_image_link(w):
    copy(CARD, os.path.join(w, "tree", "a.pbm"))
    os.symlink("gone.pbm", os.path.join(w, "tree", "b.pbm"))
    status, out, err = run(["-r", "--format", "jsonl", os.path.join(w, "tree")])
    expect(status == 1 and "b.pbm" in err and len(lines(out)) == 1, f"exit {status}, stderr {err!r}")


# --- The document's shape depends on the inputs named only --------------------------------

def case_json_array_for_several_inputs(w):
    status, out, _ = run([os.path.join(w, "missing.pbm"), CARD])
    expect(status == 1, f"exit {status}")
    document = json.loads(out)
    expect(isinstance(document, list) and len(document) == 1, "two inputs with one page good gave no array of one")


def case_json_array_when_nothing_succeeds(w):
    status, out, _ = run([os.path.join(w, "missing.pbm"), os.path.join(w, "gone.pbm")])
    expect(status == 1 and json.loads(out) == [], f"exit {status}, output {out!r}")


def case_empty_batch_warns(w):
    os.makedirs(os.path.join(w, "empty"))
    status, out, err = run(["-r", os.path.join(w, "empty")])
    expect(status == 0 and json.loads(out) == [], f"exit {status}, output {out!r}")
    expect(len(lines(err)) == 1 and "no page" in err, f"no warning: {err!r}")
    status, out, err = run(["-r", "--quiet", os.path.join(w, "empty")])
    expect(status == 0 and err == "", f"--quiet still warned: {err!r}")


def case_json_shapes(w):
    copy(CARD, os.path.join(w, "tree", "a.pbm"))
    for args, shape in (([CARD], dict), (["-r", os.path.join(w, "tree")], list),
                        ([os.path.join(w, "two-pages.tif")], list), ([os.path.join(w, "first.png")], dict)):
        status, out, err = run(args)
        expect(status == 0 and isinstance(json.loads(out), shape), f"{args}: exit {status}, not a {shape.__name__}")


# --- Command-line conventions ------------------------------------------------------------------

def case_standard_input(w):
    status, out, err = run(["-", "--format=jsonl"], stdin=open(CARD, "rb").read())
    expect(status == 0 and json.loads(out)["found"] == 11, f"exit {status}: {err}")


def case_end_of_options(w):
    copy(CARD, os.path.join(w, "-x.pbm"))
    status, out, err = run(["--format", "jsonl", "--", "-x.pbm"], cwd=w)
    expect(status == 0 and json.loads(out)["found"] == 11, f"exit {status}: {err}")


def case_refusals(w):
    out = os.path.join(w, "out.json")
    table = [
        (["--mode", "7", CARD], "--mode"),
        (["--mode", "99999999999999999999", CARD], "--mode"),
        (["--mode=x", CARD], "--mode"),
        (["--region", "10,10,5,20", CARD], "inverted"),
        (["--region", "0,0,0,0", CARD], "empty"),
        (["--region", "1,2,3", CARD], "--region"),
        (["--scale", "0", CARD], "--scale"),
        (["--scale", "1.5", CARD], "--scale"),
        (["--scale", "nan", CARD], "--scale"),
        (["--profiles-plot", os.path.join(w, "p.png"), CARD], "region"),
        (["--output", out, "--output-dir", os.path.join(w, "d"), CARD], "--output-dir"),
        (["--format", "page", CARD, POEM], "--output-dir"),
        (["region", "--region", "0,0,10,10", CARD], "--region"),
        (["region", "--mode", "4", CARD], "--mode"),
        (["--resume", CARD], "--output-dir"),
        (["--follow-symlinks", CARD], "-r"),
        (["--jobs", "0", CARD], "--jobs"),
        (["--max-pixels", "0", CARD], "--max-pixels"),
        (["--layout", "fancy", CARD], "--layout"),
        (["--quiet=yes", CARD], "no value"),
        (["--frobnicate", CARD], "unknown option"),
        (["-", "-", CARD], "standard input"),
        (["--overlay", "-", CARD, POEM], "name a file"),
        (["--overlay", out, "--output", out, CARD], "two outputs"),
    ]
    for args, said in table:
        status, stdout, err = run(args + (["--output", out] if "--output" not in args and "-o" not in args else []))
        expect(status == 2, f"{args}: exit {status}")
        expect(len(lines(err)) == 1 and said in err, f"{args}: stderr {err!r}")
        expect(stdout == "" and not os.path.exists(out), f"{args}: work was done before refusing")


# --- The page structure's rules from a file -------------------------------------------------

def run_structure(args):
    """The command line as given: the rules tune the page structure, the tool's default layout."""
    p = subprocess.run([TOOL] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=HANG)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def write_text(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def case_rules_change_the_result(w):
    rules = write_text(os.path.join(w, "rules.txt"), "# no reductions\n\n  scale_max_reductions = 0  # at all\n")
    status, out, err = run_structure(["--format", "json", CARD])
    expect(status == 0 and json.loads(out)["scale"]["factor"] == 0.5, f"default: exit {status} {err!r}")
    for extra in ([], ["--independent"], ["--independent", "--jobs", "2"]):
        status, out, err = run_structure(["--format", "json", "--rules", rules] + extra + [CARD])
        expect(status == 0 and err == "", f"{extra}: exit {status} {err!r}")
        expect(json.loads(out)["scale"]["factor"] == 1, f"{extra}: the rule did not reach the analysis")


def case_listed_rules_are_the_defaults(w):
    status, listed, err = run_structure(["--list-rules"])
    expect(status == 0 and "scale_max_reductions = 4\n" in listed, f"exit {status} {err!r} {listed!r}")
    defaults = write_text(os.path.join(w, "defaults.txt"), listed)
    _, plain, _ = run_structure(["--format", "jsonl", CARD, POEM])
    status, tuned, err = run_structure(["--format", "jsonl", "--rules", defaults, CARD, POEM])
    expect(status == 0 and tuned == plain, f"the defaults as a file changed the result: exit {status} {err!r}")


def case_bad_rules_refused(w):
    out = os.path.join(w, "out.json")
    table = [
        ("unknown.txt", "scale_max_reductions = 1\nno_such_rule = 3\n", ":2: unknown rule 'no_such_rule'"),
        ("nan.txt", "# fine\nscale_max_reductions = nan\n", ":2: scale_max_reductions needs a finite number"),
        ("huge.txt", "scale_max_reductions = 1e999\n", ":1: scale_max_reductions needs a finite number"),
        ("word.txt", "scale_max_reductions = four\n", ":1: scale_max_reductions needs a finite number"),
        ("bare.txt", "\n\nscale_max_reductions\n", ":3: expected name = value"),
    ]
    cases = [(write_text(os.path.join(w, name), text), said) for name, text, said in table]
    cases.append((os.path.join(w, "missing.txt"), "missing.txt: No such file"))
    for rules, said in cases:
        for extra in ([], ["--independent"]):
            status, stdout, err = run_structure(["--rules", rules, "--output", out] + extra + [CARD, POEM])
            expect(status == 2, f"{rules}: exit {status}")
            expect(len(lines(err)) == 1 and os.path.basename(rules) in err and said in err, f"{rules}: {err!r}")
            expect(stdout == "" and not os.path.exists(out), f"{rules}: work was done before refusing")
    status, _, err = run_structure(["--rules", cases[0][0], "--layout", "classic", CARD])
    expect(status == 2 and "classic" in err, f"--rules with the classic layout: exit {status} {err!r}")


def case_stage_boxes_written(w):
    """--stages writes each stage's boxes beside the document, one file a page, and leaves the
    document as it was; the regions it lists are the document's."""
    _, plain, _ = run_structure(["--format", "jsonl", CARD, POEM])
    stages = os.path.join(w, "st.json")
    status, out, err = run_structure(["--format", "jsonl", "--stages", stages, CARD, POEM])
    expect(status == 0 and err == "" and out == plain, f"exit {status} {err!r}")
    for n, document in ((1, json.loads(lines(out)[0])), (2, json.loads(lines(out)[1]))):
        with open(os.path.join(w, f"st-{n}.json")) as f:
            dumped = json.load(f)
        names = list(dumped["stages"])
        expect(names == ["marks", "nontext", "lines", "lines_kept", "regions"], f"page {n}: stages {names}")
        text = [r for r in document["regions"] if r["kind"] == "text"]
        expect(len(dumped["stages"]["regions"]) == len(text), f"page {n}: {len(text)} text regions")
    status, _, err = run_structure(["--stages", stages, "--layout", "classic", CARD])
    expect(status == 2 and "structure" in err, f"--stages with the classic layout: exit {status} {err!r}")


def case_help_and_usage(w):
    status, out, _ = run(["--help"])
    expect(status == 0 and "Exit status" in out and "130" in out and "--max-pixels" in out, "help incomplete")
    status, out, err = run([])
    expect(status == 2 and "usage:" in err, f"no usage for no input: exit {status}")


def case_max_pixels(w):
    status, out, err = run(["--max-pixels", "1000", "--format", "jsonl", CARD, POEM, "--max-pixels=100000000"])
    expect(status == 0 and len(lines(out)) == 2, f"the last --max-pixels should count: exit {status} {err!r}")
    status, out, err = run(["--max-pixels", "1000", "--format", "jsonl", CARD])
    expect(status == 1 and "too large" in err and out == "", f"exit {status}, stderr {err!r}")


def case_region_mode(w):
    status, out, err = run(["region", "--scale=none", CARD])
    expect(status == 0 and "rowProfile" in out, f"exit {status}: {err}")


# --- Streaming, interruption, resume and jobs ----------------------------------------------

def blocking_input(w, name="wait.pbm"):
    """An input the tool blocks on until the case feeds it: a FIFO in the case's folder."""
    fifo = os.path.join(w, name)
    os.mkfifo(fifo)
    return fifo


def feed(fifo):
    with open(fifo, "wb") as f:
        f.write(open(POEM, "rb").read())


def case_lines_streamed(w):
    fifo = blocking_input(w)
    p = subprocess.Popen(tool(["--format", "jsonl", CARD, fifo]), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = p.stdout.readline()  # arrives while the tool waits for the second input
    expect(json.loads(first)["found"] == 11, "the first line did not come before the batch ended")
    expect(p.poll() is None, "the batch ended before the second input was fed")
    feed(fifo)
    rest = p.stdout.read()
    expect(p.wait(HANG) == 0 and len(lines(rest.decode())) == 1, "the second page is missing")


def case_folder_files_streamed(w):
    fifo = blocking_input(w)
    out = os.path.join(w, "out")
    p = subprocess.Popen(tool([CARD, fifo, "--output-dir", out]), stderr=subprocess.PIPE)
    done = os.path.join(out, os.path.basename(CARD) + ".json")
    while not os.path.exists(done):  # appears while the tool waits for the second input
        expect(p.poll() is None, "the batch ended before the first file was written")
    feed(fifo)
    expect(p.wait(HANG) == 0, "exit status")
    expect(sorted(os.listdir(out)) == [os.path.basename(done), "wait.pbm.json"], "outputs")


def interrupted_run(w, sig, args):
    fifo = blocking_input(w)
    p = subprocess.Popen(tool(["--format", "jsonl", CARD, fifo] + args), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    return p, fifo


def case_interrupt_keeps_finished_pages(w):
    for sig, code in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
        case = os.path.join(w, str(code))
        os.mkdir(case)
        out = os.path.join(case, "out.jsonl")
        p, _ = interrupted_run(case, sig, ["--output", out, "--verbose"])
        p.stderr.readline()  # the first page is analysed; its line is written right after
        # The line is in the temporary file once it is non-empty: wait for that, then stop.
        while not any(os.path.getsize(t) for t in leftovers(case)):
            expect(p.poll() is None, "the batch ended on its own")
        p.send_signal(sig)
        status = p.wait(HANG)
        expect(status == code, f"{sig!r}: exit {status}, expected {code}")
        expect(len(lines(open(out).read())) == 1, f"{sig!r}: the finished page was not kept")
        expect(leftovers(case) == [], f"{sig!r}: temporary files left: {leftovers(case)}")


def case_interrupt_with_output_dir(w):
    out = os.path.join(w, "out")
    p, _ = interrupted_run(w, signal.SIGINT, ["--output-dir", out])
    done = os.path.join(out, os.path.basename(CARD) + ".jsonl")
    while not os.path.exists(done):
        expect(p.poll() is None, "the batch ended on its own")
    p.send_signal(signal.SIGINT)
    expect(p.wait(HANG) == 130, "exit status")
    expect(os.listdir(out) == [os.path.basename(done)] and leftovers(w) == [], f"left: {os.listdir(out)}")


def case_resume(w):
    copy(CARD, os.path.join(w, "tree", "a.pbm"))
    copy(POEM, os.path.join(w, "tree", "b.pbm"))
    shutil.copyfile(os.path.join(w, "two-pages.tif"), os.path.join(w, "tree", "c.tif"))
    out = os.path.join(w, "out")
    status, _, err = run(["-r", os.path.join(w, "tree"), "--output-dir", out])
    expect(status == 0 and len(os.listdir(out)) == 4, f"exit {status}: {err}")
    os.remove(os.path.join(out, "b.pbm.json"))
    os.remove(os.path.join(out, "c.tif.json"))  # the first page of a file is its last written
    status, _, err = run(["-r", os.path.join(w, "tree"), "--output-dir", out, "--resume", "--verbose"])
    analysed = sorted(line.split(" ")[1] for line in lines(err))
    expect(status == 0 and analysed == [os.path.join(w, "tree", n) for n in ("b.pbm", "c.tif", "c.tif")],
           f"exit {status}, analysed {analysed}")
    expect(len(os.listdir(out)) == 4, "outputs missing after resuming")


def waiting_for_fifo_reader(pid):
    """Whether a thread of the process sleeps in opening a FIFO that has no reader yet."""
    tasks = f"/proc/{pid}/task"
    try:
        return any(open(f"{tasks}/{t}/wchan").read() == "wait_for_partner" for t in os.listdir(tasks))
    except OSError:
        return False


def case_first_page_written_last(w):
    out = os.path.join(w, "out")
    os.makedirs(out)
    second = os.path.join(out, "two-pages.tif-p2.json")
    os.mkfifo(second)  # written in place: the tool waits here until it is read
    p = subprocess.Popen(tool([os.path.join(w, "two-pages.tif"), "--output-dir", out]), stderr=subprocess.PIPE)
    while not waiting_for_fifo_reader(p.pid):
        expect(p.poll() is None, "the tool did not wait for the FIFO")
    expect(not os.path.exists(os.path.join(out, "two-pages.tif.json")), "page 1 was written before page 2")
    with open(second, "rb") as f:
        expect(json.loads(f.read())["page"] == 2, "not page 2")
    expect(p.wait(HANG) == 0 and os.path.isfile(os.path.join(out, "two-pages.tif.json")), "page 1 missing")


def case_output_the_same_whatever_jobs(w):
    pages = [copy(p, os.path.join(w, "in", f"{i:02}-{os.path.basename(p)}")) for i, p in enumerate([CARD, POEM] * 6)]
    pages.insert(5, os.path.join(w, "missing.pbm"))
    pages.insert(3, os.path.join(w, "two-pages.tif"))
    for mode in (["--independent"], []):
        outputs = set()
        for jobs in ("1", "3", "8"):
            status, out, err = run(["--format", "jsonl", "--jobs", jobs] + mode + pages)
            expect(status == 1 and len(lines(out)) == 14, f"{mode} --jobs {jobs}: exit {status}")
            expect(err.count("missing.pbm") == 1, f"{mode} --jobs {jobs}: stderr {err!r}")
            outputs.add(out)
        expect(len(outputs) == 1, f"{mode}: the output depends on --jobs")


def case_single_tiff_page_xml_refused(w):
    out = os.path.join(w, "out.xml")
    status, _, err = run(["--format", "page", os.path.join(w, "two-pages.tif"), "--output", out])
    expect(status == 2 and "--output-dir" in err and not os.path.exists(out), f"exit {status}: {err!r}")
    expect(leftovers(w) == [], f"temporary files left: {leftovers(w)}")


def main():
    images = tempfile.mkdtemp()
    try:
        if subprocess.run([MAKE_IMAGES, images, CARD, POEM]).returncode != 0:
            print("FAIL could not make test images")
            return 1
        only = os.environ.get("CLI_CASES", "")  # a part of a case's name: run just those
        cases = [(name, f) for name, f in globals().items() if name.startswith("case_") and only in name]
        failures = 0
        for name, function in cases:
            work = tempfile.mkdtemp()
            try:
                for image in os.listdir(images):
                    shutil.copyfile(os.path.join(images, image), os.path.join(work, image))
                function(work)
            except (Failure, subprocess.TimeoutExpired, OSError, ValueError, KeyError) as e:
                failures += 1
                print(f"FAIL {name[5:]}: {e}")
            finally:
                for root, dirs, _ in os.walk(work):
                    for d in dirs:
                        try:
                            os.chmod(os.path.join(root, d), 0o755)
                        except OSError:
                            pass  # too deep to name: removed through its parent's descriptor
                shutil.rmtree(work, ignore_errors=True)
        print(f"{len(cases) - failures} passed, {failures} failed")
        return 1 if failures else 0
    finally:
        shutil.rmtree(images, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
