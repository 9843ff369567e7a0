#!/usr/bin/env python3
"""A corpus of RISTAL and VELMOR runs, for changes that must leave every output byte alone.

    scripts/corpus.py run <RISTAL> <VELMOR> <dir>   run every case into <dir>/<case>/
    scripts/corpus.py compare <dir-a> <dir-b>        name every case whose files differ

A case is an example of examples/ or a seed of fuzz/seeds/ with one or two records changed
(method, norm, gradient mode, statistics, print level, report, integrator, tolerances, weight
scaling): good runs and input errors alike. Each case keeps every file its run wrote, its
console (console.txt) and its exit status (status.txt). The CPU times of the result and
performance files are masked when the runs are written, so that two runs of one build compare
equal. Runs go in parallel (TARVONA_JOBS, default all cores) and stop after 120 s each.
"""
import os
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TIMEOUT = 120

# Labelled records: the label in columns 1-6, the values from column 11, integers in fields
# of 5 columns, reals in fields of 10. (label, field, width, values)
RISTAL_CHANGES = [
    ("METHOD", 1, 5, [0, 1, 2, 6, 7, 8, 9]),
    ("METHOD", 3, 5, [1, 2, 3, 4]),
    ("METHOD", 4, 5, [0, 1, 2, 3]),
    ("OPTP1", 1, 5, [0, 1, 3, 200]),
    ("OPTP1", 2, 5, [0, 1, 2, 5, 10, 20, 7, 50]),
    ("OUTPUT", 1, 5, [-1, 0, 1, 2, 3, 4, 5]),
    ("REPORT", 1, 5, [0, 1, 2]),
    ("ODE", 1, 5, [0, 1, 2, 3, 4, 5, 6, 7]),
    ("ODEP2", 1, 5, [0, 3, 8]),
    ("ODETL1", 1, 10, ["1.0E-4", "1.0E-12", "0.5", "2."]),
    ("ODETL2", 1, 10, ["1.0E-6", "2."]),
    ("TOL1", 1, 10, ["1.0E-4", "1.0E-14", "0."]),
    ("TOL3", 1, 10, ["1.0E-3", "5."]),
    ("WSCALE", 1, 5, [-2, -1, 1, 3]),
    ("NPLOT", 1, 5, [0, 1, 2, 500]),
]
VELMOR_CHANGES = [
    ("METHOD", 1, 5, [0, 1, 2, 6, 7, 8, 9]),
    ("METHOD", 2, 5, [1, 2, 3, 4]),
    ("METHOD", 3, 5, [0, 1, 2]),
    ("OPT1", 1, 5, [0, 1, 3]),
    ("OPT1", 2, 5, [0, 1, 2, 5, 10, 20, 7]),
    ("OUTPUT", 1, 5, [-1, 0, 2, 4]),
    ("REPORT", 1, 5, [0, 1, 2]),
    ("ODEP1", 1, 5, [1, 4, 7, 2]),
    ("ODEP3", 1, 5, [0, 6, 13]),
    ("STENCL", 1, 5, [3, 5, 7, 9]),
    ("APPROX", 1, 5, [1, 2, 3, 4, 5]),
    ("ODEE1", 1, 10, ["1.0E-5", "2."]),
    ("TOL1", 1, 10, ["1.0E-6", "0."]),
    ("WSCALE", 1, 5, [-2, -1, 1]),
]
# Pairs of changes: a fit in every norm with the report and the statistics.
RISTAL_PAIRS = [[("METHOD", 3, 5, n), ("REPORT", 1, 5, 1)] for n in (1, 2, 3)] + \
    [[("METHOD", 1, 5, 0), ("OPTP1", 1, 5, 1)], [("METHOD", 3, 5, 1), ("OPTP1", 2, 5, 5)],
     [("METHOD", 3, 5, 3), ("OPTP1", 2, 5, 5)]]
VELMOR_PAIRS = [[("METHOD", 2, 5, n), ("REPORT", 1, 5, 1)] for n in (1, 2, 3)] + \
    [[("METHOD", 1, 5, 0), ("OPT1", 1, 5, 1)]]


def change(lines, label, field, width, value):
    """Writes value into a field of the first record with that label; None if none has it."""
    for i, line in enumerate(lines):
        if line[:6].rstrip() == label and line[6:10].strip() == "":
            start = 10 + (field - 1) * width
            text = str(value).rjust(width)
            padded = line.ljust(start + width)
            out = list(lines)
            out[i] = (padded[:start] + text + padded[start + width:]).rstrip()
            return out
    return None


def cases():
    """(name, source folder, problem file name, problem text) of every case."""
    sources = []
    for d in sorted((ROOT / "examples").iterdir()):
        for dat in ("ristal.dat", "velmor.dat"):
            if (d / dat).exists():
                sources.append((d.name, d, dat))
    # The reader's seeds of the fuzz targets, each run beside the model of its example.
    for seed in sorted((ROOT / "fuzz" / "seeds" / "velmor").glob("*.dat")):
        sources.append(("seed-" + seed.stem, ROOT / "examples" / "heat", "velmor.dat", seed))
    for name, folder, dat, *problem in sources:
        text = (problem[0] if problem else folder / dat).read_text(errors="surrogateescape")
        lines = text.split("\n")
        ristal = dat == "ristal.dat"
        yield name, folder, dat, text
        for label, field, width, values in (RISTAL_CHANGES if ristal else VELMOR_CHANGES):
            for v in values:
                out = change(lines, label, field, width, v)
                if out is not None:
                    yield f"{name}.{label}{field}={v}", folder, dat, "\n".join(out)
        for k, pair in enumerate(RISTAL_PAIRS if ristal else VELMOR_PAIRS):
            out = lines
            for label, field, width, v in pair:
                out = out and change(out, label, field, width, v)
            if out:
                yield f"{name}.pair{k}", folder, dat, "\n".join(out)


def mask_times(folder):
    """The CPU time: the last field of a performance row, the last line of a result file."""
    for f in folder.iterdir():
        suffix = f.suffix.lower()
        if suffix == ".pfm":
            text = f.read_bytes()
            f.write_bytes(re.sub(rb"&[^&\n]*\\\\", rb"& <cpu> \\\\", text))
        elif suffix == ".res":
            lines = f.read_bytes().split(b"\n")
            for i in range(len(lines) - 1, -1, -1):
                if lines[i].strip():
                    lines[i] = b"<cpu>"
                    break
            f.write_bytes(b"\n".join(lines))


def run_case(args):
    (name, folder, dat, text), programs, out = args
    case = out / name
    if case.exists():
        shutil.rmtree(case)
    shutil.copytree(folder, case)
    (case / dat).write_text(text, errors="surrogateescape")
    program = programs[0] if dat == "ristal.dat" else programs[1]
    try:
        p = subprocess.run([program], cwd=case, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=TIMEOUT)
        console, status = p.stdout, str(p.returncode)
    except subprocess.TimeoutExpired as e:
        console, status = e.stdout or b"", "timeout"
    (case / "console.txt").write_bytes(console)
    (case / "status.txt").write_text(status + "\n")
    mask_times(case)
    return name, status


def run(ristal, velmor, out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    programs = (str(Path(ristal).resolve()), str(Path(velmor).resolve()))
    todo = [(c, programs, out) for c in cases()]
    jobs = int(os.environ.get("TARVONA_JOBS", os.cpu_count() or 2))
    statuses = {}
    with ThreadPoolExecutor(jobs) as pool:
        for name, status in pool.map(run_case, todo):
            statuses[status] = statuses.get(status, 0) + 1
    files = sum(1 for _ in out.rglob("*") if _.is_file())
    print(f"{len(todo)} runs, {files} files in {out}; exit statuses: "
          + ", ".join(f"{k}: {v}" for k, v in sorted(statuses.items())))


def compare(a, b):
    a, b = Path(a), Path(b)
    names = sorted({p.name for p in a.iterdir()} | {p.name for p in b.iterdir()})
    different, files = 0, 0
    for name in names:
        fa = {p.relative_to(a / name) for p in (a / name).rglob("*") if p.is_file()} if (a / name).is_dir() else set()
        fb = {p.relative_to(b / name) for p in (b / name).rglob("*") if p.is_file()} if (b / name).is_dir() else set()
        diffs = sorted(str(f) for f in fa ^ fb)
        for f in sorted(fa & fb):
            files += 1
            if (a / name / f).read_bytes() != (b / name / f).read_bytes():
                diffs.append(str(f))
        if diffs:
            different += 1
            print(f"{name}: {' '.join(diffs)}")
    print(f"{len(names)} runs, {files} files compared, {different} runs different")
    return 1 if different else 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "run":
        run(*sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "compare":
        sys.exit(compare(*sys.argv[2:]))
    else:
        print(__doc__)
        sys.exit(2)
