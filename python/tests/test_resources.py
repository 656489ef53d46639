"""The module as a citizen of a Python process: other threads run while it
generates, and repeated calls leave no memory behind."""
import threading
import time

import pytest

# A long run: the large list of bench/ (about 470,000 reflections).
LARGE = dict(group=28, matrix=4, orders=12, a=5.0, wavelength=0.5, theta=(0.1, 89), qi_max=3.0)
SMALL = dict(group=11, matrix=1, orders=[2, 2, 2, 2, 2], a=2.45, c=4.08)
DISC = "atom A Al 0 0 0 0 0 disc 0.3 1 0 0\n"


# A fit of seconds: 100,000 points, 32 classes of a decagonal run.
FIT_RUN = dict(group="P10_5/mmc", matrix=1, orders=[6, 6, 6, 6, 4], qi_max=2.0)
FIT_SCAN = """
import numpy as np
x = np.arange(20, 120, 0.001)
mean = np.full(x.shape, 100.0)
for tt in korvale.merge(korvale.generate(**FIT_RUN, a=2.4512, c=4.0835, theta=(9.5, 60.5)),
                        "P10_5/mmc", 1, a=2.4512, c=4.0835)["two_theta"]:
    mean += 5000 / (1 + 4 * ((x - tt) / 0.1) ** 2)
counts = np.random.default_rng(1).poisson(mean).astype(float)
"""


def long_fit(korvale):
    scan = {"korvale": korvale, "FIT_RUN": FIT_RUN}
    exec(FIT_SCAN, scan)
    return lambda: korvale.fit(scan["x"], scan["counts"], **FIT_RUN, a=2.45, c=4.08).points


# A long call of this process, and the least its result's size can be.
IN_PROCESS = {
    "generation": (lambda korvale: lambda: len(korvale.generate(**LARGE)), 400_000),
    "fit": (long_fit, 99_000),
}


@pytest.mark.parametrize("name", sorted(IN_PROCESS))
def test_other_threads_run_during_a_long_call(korvale, name):
    make, least = IN_PROCESS[name]
    call = make(korvale)
    span = {}

    def work():
        span["start"] = time.monotonic()
        span["rows"] = call()
        span["end"] = time.monotonic()

    worker = threading.Thread(target=work)
    stamps = []
    worker.start()
    while worker.is_alive():
        stamps.append(time.monotonic())
    worker.join()
    assert span["rows"] > least
    # Holding the GIL, the call would let this thread run only around its
    # start and end; the middle of the call must see it running throughout.
    length = span["end"] - span["start"]
    middle = [t for t in stamps if span["start"] + 0.2 * length < t < span["end"] - 0.2 * length]
    assert len(middle) > 100, f"{len(middle)} steps of this thread during the middle of a {length:.2f} s call"


def test_ctrl_c_interrupts_a_long_generation(korvale):
    import _thread

    entering = threading.Event()

    def interrupt():
        entering.wait()
        _thread.interrupt_main()

    threading.Thread(target=interrupt).start()
    with pytest.raises(KeyboardInterrupt):
        entering.set()
        korvale.generate(**dict(LARGE, orders=40, qi_max=6.0))  # minutes, if not interrupted
    # The module is usable afterwards.
    assert len(korvale.generate(**SMALL)) > 0


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def test_repeated_calls_keep_resident_memory_level(korvale):
    peaks = [36.583, 42.983, 44.400, 58.847, 61.059, 65.636, 78.562, 80.779, 99.134]

    def calls():
        rows = korvale.generate(**SMALL)
        korvale.merge(rows, 11, 1, 2.45, 4.08)
        result = korvale.match(peaks, **SMALL)
        assert result.peaks.size == 9 and result.merged.size > 0
        assert korvale.structure_factors(rows, 11, 1, 2.45, 4.08, model=DISC).size == rows.size
        assert korvale.simulate(**SMALL, model=DISC, step=0.05).intensity.max() == 100
        with pytest.raises(ValueError):
            korvale.merge(rows, 11, 1, 2.45, 4.08, model=DISC.replace("Al", "Qq"))
        korvale.tables()
        korvale.matrices()
        for bad in (dict(SMALL, a=-1), dict(SMALL, a="x"), dict(SMALL, group=99)):
            with pytest.raises((ValueError, TypeError)):
                korvale.generate(**bad)

    for _ in range(100):
        calls()
    after_100 = resident_bytes()
    for _ in range(900):
        calls()
    after_1000 = resident_bytes()
    assert after_1000 - after_100 < 5 * 2**20, f"{(after_1000 - after_100) / 2**20:.1f} MB more after 1,000 calls"


def test_threads_generating_at_once_get_the_same_lists(korvale):
    call = dict(group=37, matrix=4, orders=4, a=6.45, qi_max=2.0)
    expected = korvale.generate(**call).tobytes()
    results = [None] * 4

    def work(k):
        results[k] = korvale.generate(**call).tobytes()

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [expected] * 4


# A process that makes one long call (seconds to minutes uninterrupted) once
# it has printed "started"; KeyboardInterrupt from the call ends it with 130.
LONG_CALLS = {
    "match of 2,000 peaks searched over 50 %": """
import random
random.seed(3)
args = dict(group=28, matrix=4, orders=8, a=9.0, wavelength=1.5406, theta=(1, 80), qi_max=3.0)
merged = korvale.merge(korvale.generate(**args), 28, 4, 9.0, 9.0)
angles = sorted(float(t) for t in merged["two_theta"] if 5 < t < 150)
peaks = sorted(angles[i % len(angles)] + 0.3 * (random.random() - 0.5) for i in range(2000))
call = lambda: korvale.match(peaks, **dict(args, a=9.2), search=50, rank_groups=True)
""",
    "fit of 100,000 points (Ctrl-C raised as it ends)": "FIT_RUN = " + repr(FIT_RUN) + FIT_SCAN + """
call = lambda: korvale.fit(x, counts, **FIT_RUN, a=2.45, c=4.08)
""",
    "simulate of 470,000 reflections with a fine step": """
call = lambda: korvale.simulate(group=28, matrix=4, orders=12, a=5.0, wavelength=0.5, theta=(0.1, 89), qi_max=3.0,
                                model_text="atom A Al 0 0 0 0 0 0 sphere 0.3 1 0 0\\n", step=0.0002,
                                fwhm=(0, 0, 0.25))
""",
}
CHILD = """
import sys
import korvale
{prepare}
print("started", flush=True)
try:
    call()
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
    sys.exit(130)
print("returned", flush=True)
"""


@pytest.mark.parametrize("name", sorted(LONG_CALLS))
@pytest.mark.parametrize("delay", [0.0, 0.3])
def test_sigint_to_a_process_in_a_long_call_raises_keyboard_interrupt(korvale, name, delay):
    import signal
    import subprocess
    import sys

    child = subprocess.Popen([sys.executable, "-c", CHILD.format(prepare=LONG_CALLS[name])],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "started", child.stderr.read()
        time.sleep(delay)  # an instant inside the call, not a wait for anything
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=600)  # a guard against a hang only
    finally:
        child.kill()
    assert out.strip() == "KeyboardInterrupt", err
    assert child.returncode == 130
