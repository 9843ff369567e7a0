#!/usr/bin/env python3
"""Process CPU time (user + system, from wait4) of whole program runs.

Runs each given command in turn, the commands interleaved run by run so that
a change of the machine's load touches all of them alike, and prints for each
the median, the smallest and the largest CPU time of its runs.

  process_cpu.py [--runs N] [--check NAME=SHELLCMD ...] -- NAME[@DIR]=COMMAND ...

COMMAND is split on blanks and run without a shell, in DIR when given; a
program named by a path is found from where the script was started. A check
runs (in a shell, in the command's directory) after every run of NAME and
must succeed. The last line is machine-readable: NAME=median seconds.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys


def cpu_of(argv, cwd):
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(argv, cwd=cwd, stdout=null, stderr=null)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=21)
    ap.add_argument("--check", action="append", default=[])
    ap.add_argument("commands", nargs="+")
    args = ap.parse_args()
    checks = dict(c.split("=", 1) for c in args.check)
    named = []
    for c in args.commands:
        head, _, cmd = c.partition("=")
        name, _, cwd = head.partition("@")
        argv = shlex.split(cmd)
        if os.sep in argv[0]:
            argv[0] = os.path.abspath(argv[0])
        named.append((name, argv, os.path.abspath(cwd or ".")))
    times = {name: [] for name, _, _ in named}
    for _ in range(args.runs):
        for name, argv, cwd in named:
            times[name].append(cpu_of(argv, cwd))
            if name in checks:
                subprocess.run(checks[name], shell=True, cwd=cwd, check=True)
    for name, _, _ in named:
        t = times[name]
        print(f"{name:>16}: median {statistics.median(t) * 1e3:8.2f} ms CPU"
              f"  (min {min(t) * 1e3:.2f}, max {max(t) * 1e3:.2f}, {len(t)} runs)")
    print(" ".join(f"{name}={statistics.median(times[name]):.6f}" for name, _, _ in named))


if __name__ == "__main__":
    sys.exit(main())
