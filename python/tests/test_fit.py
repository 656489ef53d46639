"""fit(): a scan made here (the lines of a decagonal run at true constants,
pseudo-Voigt peaks over a smooth background, Poisson noise from a fixed seed)
fitted from wrong start constants, and the arguments it refuses."""
import math

import numpy as np
import pytest

RUN = dict(group="P10_5/mmc", matrix=1, orders=[4, 4, 4, 4, 3], qi_max=1.0)
TRUE = dict(a=2.4512, c=4.0835, zero=0.03)
K_ALPHA2 = 1.544427


def pseudo_voigt(dx, h, eta):
    gauss = 2 / h * np.sqrt(np.log(2) / np.pi) * np.exp(-4 * np.log(2) * dx**2 / h**2)
    lorentz = 2 / (np.pi * h) / (1 + 4 * dx**2 / h**2)
    return eta * lorentz + (1 - eta) * gauss


def drawn_scan(korvale, seed, doublet=False):
    """Counts at 2theta 20-90 in steps of 0.02: every class of the run, peak
    maxima 3,000 to 10,000 counts, background about 100."""
    rows = korvale.generate(**RUN, a=TRUE["a"], c=TRUE["c"], theta=(9.5, 45.5))
    classes = korvale.merge(rows, RUN["group"], RUN["matrix"], a=TRUE["a"], c=TRUE["c"])
    rng = np.random.default_rng(seed)
    x = np.arange(20, 90.0001, 0.02)
    u = (2 * x - (x[0] + x[-1])) / (x[-1] - x[0])
    mean = 110 - 25 * u + 12 * u * u
    U, V, W, eta = 0.02, -0.005, 0.01, 0.5
    for d in classes["d"]:
        peak = rng.uniform(3000, 10000)
        for wavelength, share in [(1.5406, 1.0)] + ([(K_ALPHA2, 0.5)] if doublet else []):
            s = wavelength / (2 * d)
            if s >= 1:
                continue
            tt = 2 * math.degrees(math.asin(s))
            t = math.tan(math.radians(tt / 2))
            h = math.sqrt(U * t * t + V * t + W)
            area = peak / pseudo_voigt(0.0, h, eta)
            mean += share * area * pseudo_voigt(x - tt - TRUE["zero"], h, eta)
    return x, rng.poisson(mean).astype(float), len(classes)


def test_a_decagonal_scan_gives_back_its_constants_at_the_noise_level(korvale):
    x, counts, classes = drawn_scan(korvale, seed=7)
    result = korvale.fit(x, counts, **RUN, a=2.45, c=4.08)
    assert result.ok and result.status == "ok", result.report
    for name, truth in TRUE.items():
        value, su = result.values[name], result.sus[name]
        assert 0 < su and abs(value - truth) <= 3 * su, (name, value, su)
        if name != "zero":
            assert abs(value / truth - 1) <= 2e-4, (name, value)
    assert 0.95 <= result.rwp / result.rexp <= 1.10, (result.rwp, result.rexp)
    assert result.chi2 == pytest.approx(result.gof**2) == pytest.approx((result.rwp / result.rexp) ** 2)
    assert result.points == len(x) and len(result.groups) <= classes
    for curve in (result.two_theta, result.observed, result.calculated, result.background, result.difference):
        assert curve.dtype == np.float64 and curve.shape == x.shape
    np.testing.assert_array_equal(result.difference, counts - result.calculated)
    np.testing.assert_array_equal(result.observed, counts)
    # The background lies under the curve and near the drawn one.
    assert np.all(result.background <= result.calculated + 1e-9)
    assert abs(np.median(result.background) - 110) < 15
    # The report is the fit file: its values are the attributes'.
    lines = result.report.split("\r\n")
    assert lines[0] == "status ok"
    a_line = next(line for line in lines if line.startswith("a "))
    assert float(a_line.split()[1]) == pytest.approx(result.values["a"], rel=1e-8)
    assert repr(result).startswith("<korvale.Fit ok, Rwp = ")


def test_a_doublet_scan_needs_the_doublet(korvale):
    x, counts, _ = drawn_scan(korvale, seed=11, doublet=True)
    single = korvale.fit(x, counts, **RUN, a=2.45, c=4.08)
    doublet = korvale.fit(x, counts, **RUN, a=2.45, c=4.08, doublet=True)
    assert doublet.ok and 0.95 <= doublet.rwp / doublet.rexp <= 1.10, doublet.report
    assert abs(doublet.values["a"] - TRUE["a"]) <= 3 * doublet.sus["a"]
    assert not single.ok or single.rwp / single.rexp > 1.5
    # The second wavelength given as a number is the same fit.
    assert korvale.fit(x, counts, **RUN, a=2.45, c=4.08, doublet=K_ALPHA2).values == doublet.values


def test_a_scan_without_a_line_of_the_run_fails_without_numbers(korvale):
    x = np.arange(20, 30, 0.02)
    result = korvale.fit(x, np.full(x.shape, 100.0), **RUN, a=2.45, c=4.08)
    assert not result.ok and result.status.startswith("failed: ")
    assert math.isnan(result.rwp) and math.isnan(result.gof)
    assert len(result.calculated) == len(result.difference) == 0
    assert result.report.startswith("status failed: ")


@pytest.mark.parametrize("change, error, words", [
    (dict(counts=np.ones(10)), ValueError, "counts holds 10 values"),
    (dict(two_theta=np.arange(20, 30, 1.0), counts=np.ones(10)), ValueError, "at least 20"),
    (dict(two_theta=np.arange(60, 20, -0.5)), ValueError, "two_theta[1] = 59.5"),
    (dict(counts=np.r_[np.ones(79), -1.0]), ValueError, "counts[79] = -1.0"),
    (dict(counts=np.r_[np.ones(5), np.nan, np.ones(74)]), ValueError, "counts[5] = nan"),
    (dict(sigma=np.zeros(80)), ValueError, "sigma[0] = 0.0"),
    (dict(profile="gauss"), ValueError, "profile = 'gauss'"),
    (dict(asymmetry=3), TypeError, "asymmetry must be a str"),
    (dict(background=-1), ValueError, "background = -1"),
    (dict(doublet=True, wavelength=0.5), ValueError, "doublet = True"),
    (dict(hold="eta"), TypeError, "hold must be a sequence"),
    (dict(two_theta="20 30"), TypeError, "two_theta must be a sequence"),
])
def test_bad_arguments_are_refused_naming_them(korvale, change, error, words):
    call = dict(two_theta=np.arange(20, 60, 0.5), counts=np.ones(80), **RUN, a=2.45, c=4.08) | change
    with pytest.raises(error) as raised:
        korvale.fit(**call)
    assert words in str(raised.value)
