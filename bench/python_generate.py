#!/usr/bin/python3
"""korvale.generate against korvale-batch on the large run of run_bench with
group 28 (P235, no extinctions) for group 35: matrix 4, orders 12,
a = c = 5, wavelength 0.5, theta 0.1-89, qi 3: 472,544 reflections.
Goal: the module returns its array in at most 1.5 times the wall time
korvale-batch takes to write its files.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/python_generate.py [KORVALE_BATCH] [RUNS]
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import korvale

here = pathlib.Path(__file__).resolve().parents[1]
batch = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else here / "build" / "korvale-batch").resolve()
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5

config = "\r\n".join([
    "[#1 spacegroup number]", "28",
    '[#2 number of matrix in "qmatrix.dat" {direct lattice}]', "4",
    "[#3 maximum order for reflections]", "12 12 12 12 12 12",
    "[#4 lattice constants a,c]", " 5.00000   5.00000",
    "[#5 wavelength of X-ray radiation]", " 0.50000",
    "[#6 theta range  {th_min th_max}]", " 0.10000   89.00000",
    "[#7 maximum internal space component {qi_max}]", " 3.00000",
    "[#8 data filename]", "LARGE.DAT",
    "[#9 generate file with cartesian components {xyz}]", "1",
    "[#10 generate file for PostScript]", "0",
    "[#11 layer level for PostScript (h5/h6)]", "0", ""]) + "\r\n"


def best(label, action):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = action()
        times.append(time.perf_counter() - start)
    print(f"{label}: best {min(times):.3f} s, median {sorted(times)[len(times) // 2]:.3f} s over {runs} runs")
    return min(times), result


with tempfile.TemporaryDirectory() as work:
    work = pathlib.Path(work)
    for folder in ("SYSTEM", "DATA", "XYZ", "PS"):
        (work / folder).mkdir()
    for name in ("qspgr.dat", "qmatrix.dat"):
        shutil.copy(here / "data" / "SYSTEM" / name, work / "SYSTEM" / name)
    (work / "SYSTEM" / "korvale.cfg").write_bytes(config.encode("ascii"))

    def run_batch():
        subprocess.run([str(batch)], cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return (work / "DATA" / "LARGE.DAT").stat().st_size

    def run_module():
        return korvale.generate(28, 4, 12, 5.0, wavelength=0.5, theta=(0.1, 89), qi_max=3.0)

    batch_time, _ = best("korvale-batch (DATA and XYZ)", run_batch)
    module_time, rows = best("korvale.generate", run_module)
    print(f"{len(rows)} reflections; ratio {module_time / batch_time:.2f} (goal: at most 1.5)")
