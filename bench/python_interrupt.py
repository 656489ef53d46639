#!/usr/bin/python3
"""How long a Ctrl-C takes to raise KeyboardInterrupt in a long call of the
Python module: each trial starts a Python process that prepares its call,
prints "started" and makes it; SIGINT comes at an instant drawn evenly from
the first 90 % of the call's length, and the time from the signal to the end
of the process is measured. The process must end with KeyboardInterrupt.

The calls:
  match     2,000 peaks (the classes of P235 on matrix #4, orders 8, a = 9,
            theta 1-80, qi 3, each moved by up to 0.15 degrees), a = 9.2 and
            search=50;
  simulate  P235, orders 12, a = 5, wavelength 0.5, theta 0.1-89, qi 3
            (470,000 reflections), a sphere model, step 0.0002, FWHM^2 0.25;
  generate  the same group and matrix with orders 30, qi 5 (2.2 million
            reflections, 260 MB).

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/python_interrupt.py [TRIALS_PER_CALL] [CALL...]
"""
import os
import random
import signal
import subprocess
import sys
import time

PREPARE = {
    "match": """
import random
random.seed(3)
args = dict(group=28, matrix=4, orders=8, a=9.0, wavelength=1.5406, theta=(1, 80), qi_max=3.0)
merged = korvale.merge(korvale.generate(**args), 28, 4, 9.0, 9.0)
angles = sorted(float(t) for t in merged["two_theta"] if 5 < t < 150)
peaks = sorted(angles[i % len(angles)] + 0.3 * (random.random() - 0.5) for i in range(2000))
call = lambda: korvale.match(peaks, **dict(args, a=9.2), search=50)
""",
    "simulate": """
disc = "atom A Al 0 0 0 0 0 0 sphere 0.3 1 0 0\\n"
call = lambda: korvale.simulate(group=28, matrix=4, orders=12, a=5.0, wavelength=0.5, theta=(0.1, 89), qi_max=3.0,
                                model_text=disc, step=0.0002, fwhm=(0, 0, 0.25))
""",
    "generate": """
call = lambda: korvale.generate(group=28, matrix=4, orders=30, a=5.0, wavelength=0.5, theta=(0.1, 89), qi_max=5.0)
""",
}

CHILD = """
import sys, time
import korvale
{prepare}
print("started", flush=True)
start = time.monotonic()
try:
    call()
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
    sys.exit(130)
print("done %.3f" % (time.monotonic() - start), flush=True)
"""


def trial(name, delay):
    """Starts the call, sends SIGINT after delay seconds (None: never); returns
    (seconds from the signal to the end or the call's length, what it printed last)."""
    process = subprocess.Popen([sys.executable, "-c", CHILD.format(prepare=PREPARE[name])],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    for line in process.stdout:
        if line.startswith("started"):
            break
    began = time.monotonic()
    if delay is None:
        out, _ = process.communicate()
        return time.monotonic() - began, out.strip()
    time.sleep(delay)
    sent = time.monotonic()
    process.send_signal(signal.SIGINT)
    out, err = process.communicate()
    return time.monotonic() - sent, (out.strip().splitlines() or [err.strip()[-120:]])[-1]


def main():
    trials = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    names = sys.argv[2:] or ["match", "simulate", "generate"]
    rng = random.Random(1)
    faults = 0
    for name in names:
        length = trial(name, None)[0]
        latencies = []
        for _ in range(trials):
            latency, last = trial(name, rng.uniform(0, 0.9 * min(length, 20.0)))
            if last != "KeyboardInterrupt":
                faults += 1
                print(f"  {name}: ended with {last!r}")
            latencies.append(latency)
        latencies.sort()
        print(f"{name:9s} call {length:7.2f} s  latency median {1000 * latencies[len(latencies) // 2]:6.0f} ms  "
              f"maximum {1000 * latencies[-1]:6.0f} ms  ({trials} trials)")
    sys.exit(1 if faults else 0)


main()
