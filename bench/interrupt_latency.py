#!/usr/bin/python3
"""How long korvale-batch takes to end after Ctrl-C, at random instants of a
run that goes through every step before the renames: the enumeration, the
filter pass, the merge, the search, the assignment and refinement, the
ranking of the space groups, the structure factors and the simulated pattern
with its pictures.

The run: icosahedral Pm-3-5 (slot 34) on matrix #4, orders 12, qi <= 5,
theta 1-80, a = 9.20 in the configuration, 758 peaks made from the run's own
classes at a = 9.00 (every fifth class between 5 and 150 degrees, moved by
0.04 degrees), `--match --search 10 --rank-groups --model
icosahedral-penrose.model --simulate --step 0.002`.

One run to its end gives the run's length T; then each trial starts the run
afresh, sends SIGINT at an instant drawn evenly from [0, 0.97 T) and measures
from the signal to the end of the process. Every trial is checked: exit 130,
no file of the earlier run replaced, no temporary (*.new~) and no scratch
list left. A run that ended before its signal came (exit 0) is counted
apart.

--where: a trial still running 50 ms after its signal is stopped by gdb,
whose backtrace names the step that has not looked yet (its latency then
counts gdb's time: use this to find the steps, not to measure).

Usage: bench/interrupt_latency.py [--batch PATH] [--trials N] [--seed S] [--where]
"""
import argparse
import hashlib
import os
import pathlib
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

here = pathlib.Path(__file__).resolve().parents[1]

parser = argparse.ArgumentParser()
parser.add_argument("--batch", default=str(here / "build" / "korvale-batch"))
parser.add_argument("--trials", type=int, default=100)
parser.add_argument("--seed", type=int, default=1)
parser.add_argument("--where", action="store_true")
args = parser.parse_args()
batch = str(pathlib.Path(args.batch).resolve())


def configuration(a):
    return "\r\n".join([
        "[#1 spacegroup number]", "34",
        '[#2 number of matrix in "qmatrix.dat" {direct lattice}]', "4",
        "[#3 maximum order for reflections]", "12 12 12 12 12 12",
        "[#4 lattice constants a,c]", f" {a:.5f}   {a:.5f}",
        "[#5 wavelength of X-ray radiation]", " 1.54060",
        "[#6 theta range  {th_min th_max}]", " 1.00000   80.00000",
        "[#7 maximum internal space component {qi_max}]", " 5.00000",
        "[#8 data filename]", "ICO.DAT",
        "[#9 generate file with cartesian components {xyz}]", "1",
        "[#10 generate file for PostScript]", "1",
        "[#11 layer level for PostScript (h5/h6)]", "0", ""]) + "\r\n"


work = pathlib.Path(tempfile.mkdtemp(prefix="korvale-interrupt-"))
try:
    for folder in ("SYSTEM", "DATA", "XYZ", "PS"):
        (work / folder).mkdir()
    for table in ("qspgr.dat", "qmatrix.dat"):
        shutil.copy(here / "data" / "SYSTEM" / table, work / "SYSTEM")
    shutil.copy(here / "data" / "models" / "icosahedral-penrose.model", work)
    (work / "SYSTEM" / "korvale.cfg").write_bytes(configuration(9.0).encode())
    subprocess.run([batch, "--merge"], cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    angles = []
    for line in (work / "DATA" / "ICO.merged.csv").read_text().splitlines():
        fields = line.split(",")
        if line.startswith(("#", "h")) or len(fields) < 9:
            continue
        if 5 < float(fields[8]) < 150:
            angles.append(float(fields[8]))
    peaks = sorted(t + 0.04 for t in angles[4::5])
    (work / "peaks.txt").write_text("".join(f"{t:.4f} 100\n" for t in peaks))
    (work / "SYSTEM" / "korvale.cfg").write_bytes(configuration(9.2).encode())
    command = [batch, "--match", "peaks.txt", "--search", "3", "--rank-groups", "--model",
               "icosahedral-penrose.model", "--simulate", "--step", "0.0005", "--fwhm", "0,0,0.04"]

    start = time.monotonic()
    subprocess.run(command, cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    length = time.monotonic() - start
    # The earlier run's files, which no interrupted run may replace.
    def snapshot():
        out = {}
        for folder in ("DATA", "XYZ", "PS"):
            for f in sorted((work / folder).iterdir()):
                out[str(f.relative_to(work))] = hashlib.sha256(f.read_bytes()).hexdigest()
        return out
    before = snapshot()
    print(f"{len(peaks)} peaks; one whole run {length:.2f} s; {len(before)} files in place")

    rng = random.Random(args.seed)
    latencies = []  # (latency, instant)
    finished = 0
    faults = []
    for trial in range(args.trials):
        instant = rng.uniform(0, 0.97 * length)
        process = subprocess.Popen(command, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(instant)
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        where = ""
        if args.where:
            try:
                process.wait(timeout=0.05)
            except subprocess.TimeoutExpired:
                trace = subprocess.run(["gdb", "-p", str(process.pid), "-batch", "-ex", "thread apply all bt 30"],
                                       capture_output=True, text=True).stdout
                frames = [l for l in trace.splitlines() if "korvale::" in l and l.startswith("#")]
                where = "\n      ".join(l.split(" in ", 1)[-1][:150] for l in frames[:6])
        err = process.communicate()[1].decode(errors="replace")
        latency = time.monotonic() - sent
        if process.returncode == 0:
            finished += 1
            before = snapshot()  # the run's own files now
            continue
        latencies.append((latency, instant))
        if process.returncode != 130:
            faults.append(f"trial {trial} at {instant:.3f} s: exit {process.returncode}: {err.strip()[-200:]}")
        left = [str(p.relative_to(work)) for p in work.rglob("*") if p.name.endswith("~") or p.name == "tmp"]
        if left:
            faults.append(f"trial {trial} at {instant:.3f} s: left {left}")
        if snapshot() != before:
            faults.append(f"trial {trial} at {instant:.3f} s: files replaced")
            before = snapshot()
        if where:
            print(f"  trial {trial:3d} at {instant:6.3f} s: still running 50 ms after SIGINT in\n      {where}")

    latencies.sort()
    if latencies:
        count = len(latencies)
        median = latencies[count // 2][0]
        print(f"{count} interrupted runs, {finished} ended before their signal")
        print(f"latency: median {1000 * median:.1f} ms, 90th percentile {1000 * latencies[int(0.9 * (count - 1))][0]:.1f} ms, "
              f"maximum {1000 * latencies[-1][0]:.1f} ms")
        print("slowest: " + ", ".join(f"{1000 * l:.0f} ms at {t:.2f} s" for l, t in reversed(latencies[-5:])))
    for fault in faults:
        print("FAULT " + fault)
    sys.exit(1 if faults else 0)
finally:
    shutil.rmtree(work, ignore_errors=True)
