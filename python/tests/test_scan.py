"""read_scan and find_peaks: a measured scan read and its peaks found as
korvale-batch --scan --find-peaks does, on a synthetic scan drawn here."""
import math

import numpy as np
import pytest

# Three lines (2theta, height) on a background of about 100 counts.
LINES = [(30.0, 5000.0), (40.3, 8000.0), (55.5, 3000.0)]
FWHM = 0.08


def drawn_counts(two_theta, lines=LINES, seed=20270102):
    """Pseudo-Voigt peaks (eta 0.4) on a sloping background, Poisson noise."""
    mean = 100 + 20 * (two_theta - two_theta[0]) / (two_theta[-1] - two_theta[0])
    for centre, height in lines:
        u = (two_theta - centre) / (FWHM / 2)
        mean = mean + height * (0.4 / (1 + u * u) + 0.6 * np.exp(-math.log(2) * u * u))
    return np.random.default_rng(seed).poisson(mean).astype(float)


@pytest.fixture
def scan_file(tmp_path):
    two_theta = np.round(np.arange(8501) * 0.01 + 15, 2)
    counts = drawn_counts(two_theta)
    path = tmp_path / "scan.xy"
    path.write_text("# synthetic\n" + "".join(f"{t:.2f} {y:.0f}\n" for t, y in zip(two_theta, counts)))
    return path, two_theta, counts


def test_read_scan_gives_the_points_as_arrays(korvale, scan_file, tmp_path):
    path, two_theta, counts = scan_file
    scan = korvale.read_scan(path)
    assert len(scan) == 8501 and not scan.sigma_given and scan.radiation == []
    tt, y, sigma = scan
    assert tt.dtype == np.float64 and y.dtype == np.float64
    np.testing.assert_array_equal(tt, two_theta)
    np.testing.assert_array_equal(y, counts)
    np.testing.assert_allclose(sigma, np.sqrt(np.maximum(counts, 1)))
    # Descending, with a sigma column and semicolons: reversed, the sigma kept.
    rows = "".join(f"{t:.2f};{v:.0f};2.5\n" for t, v in zip(two_theta[::-1][:40], counts[::-1][:40]))
    (tmp_path / "down.csv").write_text("2theta;counts;sigma\n" + rows)
    down = korvale.read_scan(str(tmp_path / "down.csv"))
    assert down.sigma_given
    np.testing.assert_array_equal(down.two_theta, two_theta[-40:])
    np.testing.assert_array_equal(down.sigma, np.full(40, 2.5))
    # Numbers that are not counts need a sigma rule.
    (tmp_path / "rate.xy").write_text("".join(f"{10 + 0.1 * k:.1f} {0.5 + k}\n" for k in range(30)))
    with pytest.raises(ValueError, match=r"rate.xy line 1: intensity 0.5 is not a count"):
        korvale.read_scan(tmp_path / "rate.xy")
    np.testing.assert_array_equal(korvale.read_scan(tmp_path / "rate.xy", sigma="unit").sigma, np.ones(30))
    np.testing.assert_allclose(korvale.read_scan(tmp_path / "rate.xy", sigma="sqrt").sigma,
                               np.sqrt(np.maximum(0.5 + np.arange(30), 1)))


@pytest.mark.parametrize("content, sigma, error, words", [
    (None, "counts", FileNotFoundError, "missing.xy"),
    ("".join(f"{10 + k} 5\n" for k in range(25)) + "30 nan\n", "counts", ValueError,
     'line 26: "nan" is not a finite number'),
    ("".join(f"{10 + k} 5\n" for k in range(25)) + "12 5\n", "counts", ValueError, "line 26: 2theta 12 is out of order"),
    ("10 5\n11 5\n", "counts", ValueError, "missing.xy"),
    ("".join(f"{10 + k} 5\n" for k in range(25)), "poisson", ValueError, "sigma = 'poisson'"),
    ("".join(f"{10 + k} 5\n" for k in range(25)), 1, TypeError, "sigma must be"),
])
def test_read_scan_refuses_what_korvale_batch_refuses(korvale, tmp_path, content, sigma, error, words):
    path = tmp_path / "missing.xy"
    if content is not None:
        path.write_text(content)
    with pytest.raises(error) as raised:
        korvale.read_scan(path, sigma=sigma)
    assert words in str(raised.value)
    if error is FileNotFoundError:
        assert isinstance(raised.value, ValueError)


def test_find_peaks_finds_the_drawn_lines_as_korvale_batch_does(korvale, scan_file, batch_dir):
    path, two_theta, counts = scan_file
    peaks = korvale.find_peaks(korvale.read_scan(path))
    assert peaks.dtype.names == ("two_theta", "height", "fwhm")
    assert len(peaks) == len(LINES)
    for peak, (centre, height) in zip(peaks, LINES):
        assert peak["two_theta"] == pytest.approx(centre, abs=0.005)
        assert peak["height"] == pytest.approx(height, rel=0.05)
        assert peak["fwhm"] == pytest.approx(FWHM, abs=0.015)
    # The same from arrays, with or without sigma.
    np.testing.assert_array_equal(korvale.find_peaks((two_theta, counts)), peaks)
    np.testing.assert_array_equal(korvale.find_peaks((two_theta, counts, np.sqrt(np.maximum(counts, 1)))), peaks)
    # The background order is the search's: a different one moves the heights.
    assert not np.array_equal(korvale.find_peaks((two_theta, counts), background=0)["height"], peaks["height"])
    # korvale-batch --scan --find-peaks writes the same peaks, to its decimals.
    work = batch_dir("--scan", str(path), "--find-peaks", group=1, matrix=1, orders="1 1 1 1 1", a=2.45, c=4.08,
                     wavelength=1.5406, theta=(5, 55), qi_max=1.5, data_file="DEC.DAT")
    rows = np.loadtxt(work / "DATA" / "DEC.peaks.txt", comments="#", ndmin=2)
    np.testing.assert_allclose(rows[:, 0], peaks["two_theta"], atol=5e-5)
    np.testing.assert_allclose(rows[:, 1], peaks["height"], atol=0.05)
    np.testing.assert_allclose(rows[:, 2], peaks["fwhm"], atol=5e-5)


def test_a_doublet_shoulder_is_no_peak(korvale):
    two_theta = np.arange(6001) * 0.01 + 20
    lines = []
    for centre, height in LINES:
        # K-alpha2 at half the height, where Bragg's law puts it.
        theta2 = math.degrees(math.asin(1.544427 / 1.540593 * math.sin(math.radians(centre / 2))))
        lines += [(centre, height), (2 * theta2, height / 2)]
    counts = drawn_counts(two_theta, lines)
    assert len(korvale.find_peaks((two_theta, counts), radiation="CuKa")) == len(LINES)
    assert len(korvale.find_peaks((two_theta, counts), radiation=1.540593)) > len(LINES)


@pytest.mark.parametrize("scan, keywords, error, words", [
    ("scan.xy", {}, TypeError, "scan must be"),
    ((np.arange(30.0),), {}, TypeError, "scan must be"),
    ((np.arange(30.0), np.ones(29)), {}, ValueError, "same length"),
    ((np.arange(10.0), np.ones(10)), {}, ValueError, "10 points"),
    ((np.arange(30.0)[::-1], np.ones(30)), {}, ValueError, "two_theta[1] does not rise"),
    ((np.arange(30.0), -np.ones(30)), {}, ValueError, "counts[0] is negative"),
    ((np.arange(30.0), np.ones(30), np.zeros(30)), {}, ValueError, "sigma[0] must be positive"),
    ((np.arange(30.0), np.full(30, np.nan)), {}, ValueError, "counts[0]"),
    ((np.arange(30.0), np.ones(30)), dict(background=21), ValueError, "background = 21"),
    ((np.arange(30.0), np.ones(30)), dict(background=2.5), TypeError, "background"),
    ((np.arange(30.0), np.ones(30)), dict(fwhm=0), ValueError, "fwhm = 0"),
    ((np.arange(30.0), np.ones(30)), dict(threshold=-1), ValueError, "threshold = -1"),
    ((np.arange(30.0), np.ones(30)), dict(radiation="CuKb"), ValueError, "CuKa1"),
    ((np.arange(30.0), np.ones(30)), dict(radiation=0), ValueError, "radiation = 0"),
])
def test_find_peaks_refuses_bad_arguments(korvale, scan, keywords, error, words):
    with pytest.raises(error) as raised:
        korvale.find_peaks(scan, **keywords)
    assert words in str(raised.value)
