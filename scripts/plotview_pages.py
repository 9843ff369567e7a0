#!/usr/bin/env python3
"""A corpus of plotview pages, for changes that must leave the pages that are right alone.

    scripts/plotview_pages.py run <RISTAL> <VELMOR> <plotview> <dir> [<pattern>]
                                          save every page (of the cases whose names match) into <dir>/<case>/
    scripts/plotview_pages.py compare <dir-a> <dir-b>                  name every case whose pages differ

The plot data files come from runs of the examples (and a few files written here: a single
point, a log axis, bars over negative x, a constant grid, forty legends that differ in one or
two places). Each case is a control file shown on one screen with PLOTVIEW_SNAPSHOT: every page
of the window is kept as its picture and the text beside it, with the console (console.txt) and
the exit status (status.txt). The cases cover every plot type on screens from 390 x 600 to
1920 x 1080, with short and long titles and captions, and the surfaces from several directions.
Two builds draw a page alike when their pictures are equal byte for byte.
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

SCREENS = ["390x600", "800x600", "1024x768", "1280x720", "1366x768", "1920x1080"]
GRID_TYPES = (2, 4, 5, 8)

CAPTIONS = {
    "short": ("x", "y", "z"),
    "40": ("Time after the start of the experiment (h)", "Concentration of the product in mol/l",
           "Temperature rise above ambient (K)"),
    "44": ("Time after the start of the experiment in h", "Concentration of the product in mol per l",
           "Temperature rise above ambient in kelvin (K)"),
    "60": ("Time after the start of the experiment in hours, first run",
           "Concentration of the product in the reactor in mol per litre",
           "Temperature rise above ambient in kelvin (K), thermocouple 1"),
    "80": ("Time after the start of the experiment in hours, first run of the second campaign",
           "Concentration of the product in the stirred reactor in mol per litre, sample A12",
           "Temperature rise above the ambient temperature in kelvin (K), thermocouple T1 to 4"),
}
LONG_TITLE = "Concentration of substance A in reactor one over time and dose, fitted by RISTAL"


def control(ptype, files, legends, caps=("x", "y", "z"), title="Test plot", log=0, per_page=0,
            view=30, direction=45):
    def line(label, value):
        return label.ljust(10) + str(value) + "\n"

    grid = ptype in GRID_TYPES
    s = line("OUTPUT", 1) + line("PLOTTYPE", ptype) + line("CAPTION", "plotview pages") + line("TITLE", title)
    s += line("XCAPTION", caps[0]) + line("YCAPTION", caps[1])
    if grid:
        s += line("ZCAPTION", caps[2])
    s += line("LOG", log) + line("SETS", str(len(legends)).rjust(4)) + line("PERPAGE", str(per_page).rjust(2))
    if grid:
        s += line("VIEW", str(view).rjust(3)) + line("DIRECTION", str(direction).rjust(3))
        s += line("UPDOWN", " 10") + line("LEFTRIGHT", " 10")
    for f in files:
        s += line("FILE", f)
    for leg in legends:
        s += line("LEGEND", leg)
    return s


def rec(*v):
    return " " + "".join("%14.5G" % x for x in v) + "\n"


def write_data(data):
    """Plot data files that no example writes."""
    (data / "one.F").write_text(rec(0, 1) + rec(1, 2) + rec(2, 1.5))
    (data / "one.D").write_text(rec(1, 1.7))
    (data / "log.F").write_text("".join(rec(2 + 0.1 * k, 1 + 0.05 * k * k) for k in range(61)))
    (data / "log.D").write_text("".join(rec(2 + 0.5 * k, 1 + 1.25 * k * k) for k in range(13)))
    (data / "neg.R").write_text("".join(rec(-10 + k, (-1) ** k * (k + 1)) for k in range(5)))
    grid = ""
    for i in range(6):
        for j in range(5):
            grid += rec(i, j, 3.0)
        grid += "\n"
    (data / "flat.s").write_text(grid)
    # Times 0 to 1.2 as single precision holds them: 1.2 is 1.20000005.
    grid = ""
    for i in range(13):
        for j in range(11):
            grid += rec(0.1 * i, 0.1 * j, (1 - 0.1 * j) * 0.1 * i)
        grid += "\n"
    (data / "adv.s").write_text(grid)
    (data / "adv.p").write_text(rec(0.6, 0.5, 0.3) + rec(1.2, 1.0, 0.0))


def example_run(exe, example, out, changes=()):
    src = ROOT / "examples" / example
    out.mkdir(parents=True, exist_ok=True)
    for f in src.iterdir():
        shutil.copy(f, out / f.name)
    dat = out / ("ristal.dat" if (src / "ristal.dat").exists() else "velmor.dat")
    text = dat.read_text()
    for old, new in changes:
        text = text.replace(old, new)
    dat.write_text(text)
    subprocess.run([exe], cwd=out, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)


def cases():
    """(name, data folder, control text, screen)."""
    out = []

    def add(name, folder, text, screens=SCREENS):
        for s in screens:
            out.append((name + "-" + s, folder, text, s))

    add("decay-t1", "decay_ode", (ROOT / "examples/decay_ode/sp_ctrl.dat").read_text())
    add("heat-t5", "heat", (ROOT / "examples/heat/sp_ctrl.dat").read_text())
    for cap in CAPTIONS:
        caps = CAPTIONS[cap]
        add("decay-t1-" + cap, "decay_ode", control(1, ["decay.F1", "decay.D1"], ["Least-squares fit"], caps))
        add("decay-t7-" + cap, "decay_ode", control(7, ["decay.F1", "decay.D1"], ["Least-squares fit"], caps))
        add("decay-t3-" + cap, "decay_ode", control(3, ["decay.R1"], ["Residuals"], caps))
        add("decay-t6-" + cap, "decay_ode", control(6, ["decay.R1"], ["Residuals"], caps))
        for t in (2, 4, 5):
            for d in (45, 180):
                if t == 4 and d == 180:
                    continue
                add("heat-t%d-d%d-%s" % (t, d, cap), "heat",
                    control(t, ["heat.s1", "  21", "  21"], ["fitted solution"], caps, direction=d))
        for d in (45, 0, 75, 180):
            add("calib-t8-d%d-%s" % (d, cap), "calib",
                control(8, ["calib.S2", "   0", "   0", "calib.E2", "   0"], ["set 2"], caps, direction=d))
    add("steady-t1-2sets", "steady",
        control(1, ["steady.F1", "steady.F2", "steady.D1", "steady.D2"], ["first set", "second set"], per_page=2))
    add("steady-t7-2sets", "steady",
        control(7, ["steady.F1", "steady.F2", "steady.D1", "steady.D2"], ["first set", "second set"], per_page=2))
    add("dae-t1-long", "dae", control(1, ["dae.F1", "dae.F2", "dae.D1", "dae.D2"],
                                      [LONG_TITLE[:70], LONG_TITLE[:69] + "B"], CAPTIONS["44"], LONG_TITLE, per_page=2))
    add("advection-t2", "advection", control(2, ["advection.s1", "   0", "   0"], ["u"]))
    add("advection-t4", "advection", control(4, ["advection.s1", "   0", "   0"], ["u"]))
    add("advection-t5", "advection", control(5, ["advection.s1", "   0", "   0"], ["u"]))
    add("neumann-t1-3sets", "neumann", control(1, ["neumann.f1", "neumann.f2", "neumann.f3", "neumann.d1",
                                                   "neumann.d2", "neumann.d3"], ["u1", "u2", "u3"], per_page=3))
    add("neumann-t3", "neumann", control(3, ["neumann.r1", "neumann.r2"], ["r1", "r2"]))
    # Files written here.
    add("one-point-t1", "own", control(1, ["one.F", "one.D"], ["one point"]))
    add("log-t1", "own", control(1, ["log.F", "log.D"], ["2 to 8"], log=1))
    add("log-t7", "own", control(7, ["log.F", "log.D"], ["2 to 8"], log=1))
    add("negative-t6", "own", control(6, ["neg.R"], ["x from -10 to -6"]))
    add("negative-t3", "own", control(3, ["neg.R"], ["x from -10 to -6"]))
    add("flat-t4", "own", control(4, ["flat.s", "   0", "   0"], ["all 3"]))
    add("adv-t5", "own", control(5, ["adv.s", "   0", "   0"], ["times to 1.2"]))
    add("adv-t8", "own", control(8, ["adv.s", "   0", "   0", "adv.p", "   0"], ["times to 1.2"]))
    legends = ["Concentration of substance %s measured in the stirred reactor number %02d" % (s, n)
               for n in range(1, 21) for s in "AB"]
    add("forty-t1", "decay_ode", control(1, ["decay.F1"] * 40 + ["decay.D1"] * 40, legends, per_page=40),
        ["1280x720", "1920x1080"])
    return out


def run(ristal, velmor, plotview, root, pattern="."):
    root = Path(root).resolve()
    ristal, velmor, plotview = (str(Path(p).resolve()) for p in (ristal, velmor, plotview))
    data = root / "data"
    if data.exists():
        shutil.rmtree(data)
    jobs = [
        (ristal, "decay_ode", data / "decay_ode", ()),
        (ristal, "dae", data / "dae", ()),
        (ristal, "steady", data / "steady", ()),
        (ristal, "calib", data / "calib", (("NPLOT         0", "NPLOT        11"),)),
        (velmor, "heat", data / "heat", ()),
        (velmor, "advection", data / "advection", ()),
        (velmor, "neumann", data / "neumann", ()),
    ]
    with ThreadPoolExecutor(int(os.environ.get("TARVONA_JOBS", os.cpu_count()))) as pool:
        list(pool.map(lambda j: example_run(*j), jobs))
    (data / "own").mkdir()
    write_data(data / "own")

    def one(case):
        name, folder, text, screen = case
        out = root / name
        if out.exists():
            shutil.rmtree(out)
        out.mkdir()
        work = data / folder
        ctrl = work / ("ctrl-" + name + ".dat")
        ctrl.write_text(text)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", PLOTVIEW_SCREEN=screen,
                   PLOTVIEW_SNAPSHOT=str(out / "shot"))
        r = subprocess.run([plotview, ctrl.name], cwd=work, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        (out / "console.txt").write_bytes(r.stdout)
        (out / "status.txt").write_text(str(r.returncode) + "\n")
        for f in out.glob("shot-window-*.png"):
            f.unlink()  # the window's frame is Qt's; the page is ours

    todo = [c for c in cases() if re.search(pattern, c[0])]
    with ThreadPoolExecutor(int(os.environ.get("TARVONA_JOBS", os.cpu_count()))) as pool:
        list(pool.map(one, todo))
    print("%d cases in %s" % (len(todo), root))


def compare(a, b):
    a, b = Path(a), Path(b)
    names = sorted({p.name for p in a.iterdir() if p.is_dir() and p.name != "data"} |
                   {p.name for p in b.iterdir() if p.is_dir() and p.name != "data"})
    differ = []
    for n in names:
        fa = {f.name: f.read_bytes() for f in (a / n).iterdir()} if (a / n).is_dir() else {}
        fb = {f.name: f.read_bytes() for f in (b / n).iterdir()} if (b / n).is_dir() else {}
        files = sorted(f for f in set(fa) | set(fb) if fa.get(f) != fb.get(f))
        if files:
            differ.append(n)
            print("%s: %s" % (n, " ".join(files)))
    print("%d of %d cases differ" % (len(differ), len(names)))
    return 1 if differ else 0


def main():
    if len(sys.argv) in (6, 7) and sys.argv[1] == "run":
        run(*sys.argv[2:])
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "compare":
        return compare(sys.argv[2], sys.argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
