"""structure_factors(), merge() with a model and simulate(): what they return,
and what bad models and values raise."""
import numpy as np
import pytest

from conftest import SOURCE_DIR

ICOSAHEDRAL = dict(group="Pm-3-5", matrix=4, orders=3, a=6.45, theta=(5, 45), qi_max=1.2)
SPHERE = "atom V Al 0 0 0 0 0 0 sphere 0.7162013 1.0 0 0\n"
DECAGONAL = dict(group="P10/mmm", matrix=1, orders=[4, 4, 4, 4, 3], a=2.45, c=4.08)
PENROSE = SOURCE_DIR / "data" / "models" / "decagonal-penrose.model"


def factors(korvale, rows, model, call=ICOSAHEDRAL):
    return korvale.structure_factors(rows, call["group"], call["matrix"], call["a"], call.get("c"), model=model)


def test_structure_factors_follow_the_surfaces_positions(korvale, tmp_path):
    rows = korvale.generate(**ICOSAHEDRAL)
    f = factors(korvale, rows, SPHERE)
    assert f.dtype.names == ("h1", "h2", "h3", "h4", "h5", "h6", "abs_F", "F")
    assert f["F"].dtype == np.complex128 and len(f) == len(rows) > 50
    indices = [f"h{k}" for k in range(1, 7)]
    assert all(np.array_equal(f[h], rows[h]) for h in indices)
    assert np.array_equal(f["abs_F"], np.abs(f["F"]))
    # One sphere at the origin: centrosymmetric, F real; not all zero.
    assert np.all(f["F"].imag == 0) and np.abs(f["F"].real).max() > 1
    # The file gives what its text gives.
    (tmp_path / "sphere.model").write_text(SPHERE)
    assert factors(korvale, rows, tmp_path / "sphere.model").tobytes() == f.tobytes()
    assert factors(korvale, rows, str(tmp_path / "sphere.model")).tobytes() == f.tobytes()
    # Moving the surface by x multiplies F by exp(2 pi i h.x).
    x = np.array([0.5, 0, 0.25, 0, 0, 0.1])
    moved = factors(korvale, rows, "atom V Al 0.5 0 0.25 0 0 0.1 sphere 0.7162013 1.0 0 0\n")
    h = np.column_stack([rows[k] for k in indices]).astype(float)
    assert np.allclose(moved["F"], f["F"] * np.exp(2j * np.pi * (h @ x)), rtol=1e-12, atol=1e-9)
    # Half the occupancy, half of F; a Debye-Waller factor weakens the high angles more.
    half = factors(korvale, rows, SPHERE.replace("1.0 0 0", "0.5 0 0"))
    assert np.allclose(half["F"], f["F"] / 2, rtol=1e-12)
    warm = factors(korvale, rows, SPHERE.replace("1.0 0 0", "1.0 2 0"))
    ratio = warm["abs_F"] / f["abs_F"]
    s = 1 / (2 * rows["d"])
    assert np.allclose(ratio, np.exp(-2 * s**2), rtol=1e-5)


def test_merge_with_a_model_adds_the_intensity_columns(korvale):
    rows = korvale.generate(**DECAGONAL)
    plain = korvale.merge(rows, "P10/mmm", 1, 2.45, 4.08)
    strong = korvale.merge(rows, "P10/mmm", 1, 2.45, 4.08, model=PENROSE)
    assert strong.dtype.names == plain.dtype.names + ("abs_F", "intensity")
    for name in plain.dtype.names:
        assert np.array_equal(strong[name], plain[name]), name
    assert strong["intensity"].max() == 100 and strong["intensity"].min() >= 0
    # The intensity of a class: LP(theta) times its multiplicity times |F|^2
    # of its members (all of equal |F| in a class of symmetric equivalents).
    theta = np.radians(strong["theta"])
    lp = (1 + np.cos(2 * theta) ** 2) / (np.sin(theta) ** 2 * np.cos(theta))
    raw = lp * strong["multiplicity"] * strong["abs_F"] ** 2
    assert np.allclose(strong["intensity"], 100 * raw / raw.max(), rtol=1e-9)


def test_simulate_gives_the_pattern_and_its_classes(korvale):
    simulation = korvale.simulate(**ICOSAHEDRAL, model=SPHERE, step=0.02, fwhm=(0, 0, 0.04))
    assert simulation.step == 0.02 and simulation.fwhm == (0, 0, 0.04)
    assert np.allclose(simulation.two_theta, 10 + 0.02 * np.arange(len(simulation.two_theta)))
    assert simulation.two_theta[-1] == pytest.approx(90)
    assert simulation.intensity.max() == pytest.approx(100) and simulation.intensity.min() >= 0
    rows = korvale.generate(**ICOSAHEDRAL)
    classes = korvale.merge(rows, "Pm-3-5", 4, 6.45, model=SPHERE)
    assert simulation.classes.tobytes() == classes.tobytes()
    # The highest point is at the strongest class, within a step.
    strongest = classes["two_theta"][np.argmax(classes["intensity"])]
    assert abs(simulation.two_theta[np.argmax(simulation.intensity)] - strongest) <= 0.02
    assert repr(simulation) == f"<korvale.Simulation {len(simulation.two_theta)} points, {len(classes)} classes>"
    # Twice the width (W four times): every peak twice as wide at half its height.
    wide = korvale.simulate(**ICOSAHEDRAL, model=SPHERE, step=0.02, fwhm=(0, 0, 0.16))
    assert np.sum(wide.intensity > 50) == pytest.approx(2 * np.sum(simulation.intensity > 50), abs=2)


# P10_5/mmc with the Penrose model: peaks at the eight classes of at least
# 1 % of the strongest and, last, at (1 1 1 0 0), calculated at 0.8 %.
SCREW = dict(group="P10_5/mmc", matrix=1, orders=[4, 4, 4, 4, 3], a=2.45, c=4.08, qi_max=2.0)
NINE_PEAKS = [44.370, 65.725, 89.100, 101.430, 103.468, 107.710, 110.799, 115.238, 61.158]


def test_match_with_a_model_marks_a_weak_peak_and_doubts_it_when_observed_strong(korvale):
    nan = float("nan")
    cases = [  # heights, status
        (None, "ok"),  # one weak peak of nine
        ([100] * 8 + [0.05], "ok"),  # observed about as weak as calculated
        ([100] * 8 + [nan], "ok"),  # no height for it
        ([100] * 8 + [40], "doubtful: weak"),  # observed among the strong ones
        (np.array([100] * 8 + [40]), "doubtful: weak"),
    ]
    plain = korvale.match(NINE_PEAKS, **SCREW, search=0)
    assert not plain.weak.any() and plain.weak.dtype == np.bool_ and plain.status == "ok"
    for heights, status in cases:
        result = korvale.match(NINE_PEAKS, **SCREW, search=0, model=PENROSE, heights=heights)
        assert result.indexed == 9, heights
        assert result.status == status and result.reasons == ([] if status == "ok" else ["weak"]), heights
        assert result.weak.tolist() == [False] * 8 + [True], heights
        lines = result.report.split("\r\n")
        assert lines[lines.index("unindexed_count 0") + 1].startswith("# observed h1 h2 h3 h4 h5 multiplicity")
        peak_lines = lines[lines.index("unindexed_count 0") + 2:-1]
        assert [line.endswith("  weak") for line in peak_lines] == result.weak.tolist(), result.report
        # Apart from the status and the mark, the file of the match without the model.
        assert result.report.replace("  weak\r\n", "\r\n").split("\r\n")[1:] == plain.report.split("\r\n")[1:]
    # Heights without a model mark nothing.
    assert not korvale.match(NINE_PEAKS, **SCREW, search=0, heights=[100] * 9).weak.any()


def test_a_model_text_is_told_by_its_atom_lines_or_given_as_model_text(korvale, tmp_path, monkeypatch):
    rows = korvale.generate(**ICOSAHEDRAL)
    f = factors(korvale, rows, SPHERE)
    # One atom line without a line break is the text, not a file name.
    assert factors(korvale, rows, SPHERE.rstrip("\n")).tobytes() == f.tobytes()
    assert factors(korvale, rows, "  " + SPHERE.rstrip("\n")).tobytes() == f.tobytes()
    # model_text= is the text whatever it holds; every call that takes a model takes it.
    call = dict(group=ICOSAHEDRAL["group"], matrix=4, a=6.45)
    assert korvale.structure_factors(rows, **call, model_text=SPHERE.rstrip("\n")).tobytes() == f.tobytes()
    assert korvale.merge(rows, **call, model_text=SPHERE).tobytes() == korvale.merge(
        rows, **call, model=SPHERE).tobytes()
    assert korvale.simulate(**ICOSAHEDRAL, model_text=SPHERE, step=0.05).intensity.tobytes() == korvale.simulate(
        **ICOSAHEDRAL, model=SPHERE, step=0.05).intensity.tobytes()
    classes = korvale.merge(rows, **call)
    peaks = sorted({round(x, 3) for x in classes["two_theta"][:6]})
    assert korvale.match(peaks, **ICOSAHEDRAL, model_text=SPHERE).report == korvale.match(
        peaks, **ICOSAHEDRAL, model=SPHERE).report
    # A name that only starts like the word is still a file's.
    monkeypatch.chdir(tmp_path)
    (tmp_path / "atomic.model").write_text(SPHERE)
    assert factors(korvale, rows, "atomic.model").tobytes() == f.tobytes()
    cases = [
        (lambda: korvale.structure_factors(rows, **call, model_text="sphere.model"), ValueError,
         'model_text line 1: expected "atom", not "sphere.model"'),
        (lambda: korvale.structure_factors(rows, **call, model=SPHERE, model_text=SPHERE), TypeError,
         "give model or model_text, not both"),
        (lambda: korvale.structure_factors(rows, **call, model_text=b"atom"), TypeError,
         "model_text must be the model's text (str), not b'atom'"),
        (lambda: korvale.structure_factors(rows, **call), TypeError, "(or give model_text=)"),
        (lambda: korvale.structure_factors(rows, **call, model="atoms.model"), FileNotFoundError, "atoms.model"),
    ]
    for bad, error, words in cases:
        with pytest.raises(error) as raised:
            bad()
        assert words in str(raised.value), words


def test_the_smallest_step_and_a_surface_of_size_0_are_usable(korvale):
    fine = korvale.simulate(**dict(ICOSAHEDRAL, theta=(5, 10)), model=SPHERE, step=1e-4)
    assert len(fine.two_theta) == 100001 and fine.intensity.max() == 100
    # A surface of size 0 adds nothing to F.
    rows = korvale.generate(**ICOSAHEDRAL)
    alone = factors(korvale, rows, SPHERE)
    both = factors(korvale, rows, SPHERE + "atom W Ni 0.5 0 0 0.5 0 0 sphere 0 1 0 0\n")
    assert np.array_equal(alone["F"], both["F"])


DECAGONAL_RUN = ("P10/mmm", 1, 2.45, 4.08)


def test_bad_models_and_values_raise_with_the_line_or_value_named(korvale, tmp_path):
    rows = korvale.generate(**ICOSAHEDRAL)
    five = korvale.generate(**DECAGONAL)
    cases = [
        (lambda: factors(korvale, rows, "atom A Qq 0 0 0 0 0 0 sphere 0.3 1 0 0\n"), ValueError,
         'model line 1: unknown element "Qq"'),
        (lambda: factors(korvale, rows, "# c\n\natom A Al 0 0 0 0 0 0 ball 0.3 1 0 0\n"), ValueError,
         'model line 3: unknown shape "ball"'),
        (lambda: factors(korvale, rows, "atom A Al 0 0 0 0 0 0 sphere 0.3 1.5 0 0\n"), ValueError,
         "model line 1: occupancy 1.5 outside 0-1"),
        (lambda: factors(korvale, five, SPHERE, DECAGONAL), ValueError,
         "model line 1: 6 coordinates where the run's cell has 5"),
        (lambda: factors(korvale, rows, "# nothing\n"), ValueError, "model: no atomic surface"),
        (lambda: factors(korvale, rows, tmp_path / "missing.model"), FileNotFoundError, "missing.model"),
        (lambda: factors(korvale, rows, None), TypeError, "model must be a path or the model's text, not None"),
        (lambda: factors(korvale, rows, 42), TypeError, "model must be a path"),
        (lambda: factors(korvale, list(rows), SPHERE), TypeError, "reflections must be a numpy array"),
        (lambda: korvale.structure_factors(rows, "Pm-3-5", 4, -6.45, model=SPHERE), ValueError, "a = -6.45"),
        (lambda: korvale.merge(rows, "Pm-3-5", 4, 6.45, model="atom V Al 0 0 0 0 0 0 sphere -1 1 0 0\n"),
         ValueError, "model line 1: negative size -1"),
        (lambda: korvale.simulate(**ICOSAHEDRAL, model=SPHERE, step=0), ValueError,
         "step = 0 must be from 0.0001 to 10 degrees"),
        (lambda: korvale.simulate(**ICOSAHEDRAL, model=SPHERE, step=11.0), ValueError, "step = 11.0"),
        (lambda: korvale.simulate(**ICOSAHEDRAL, model=SPHERE, step=0.99999e-4), ValueError,
         "must be from 0.0001 to 10 degrees"),
        # Values that would make F or the pattern infinite, NaN or empty.
        (lambda: korvale.simulate(**ICOSAHEDRAL, model="atom V Al 0 0 0 0 0 0 sphere 0.7 1 -50 0\n"), ValueError,
         "model line 1: B_par -50 outside 0-1000"),
        (lambda: korvale.simulate(**ICOSAHEDRAL, model="atom V Al 0 0 0 0 0 0 sphere 1e300 1 0 0\n"), ValueError,
         "model line 1: size 1e+300 outside 0-100"),
        (lambda: korvale.merge(five, *DECAGONAL_RUN, model="atom A Al 0 0 0 0 0 polygon 5 0.4 1e300 1 0 0\n"),
         ValueError, "model line 1: first vertex angle 1e+300 outside -360 to 360"),
        (lambda: korvale.simulate(**dict(ICOSAHEDRAL, theta=(5, 1e6)), model=SPHERE), ValueError,
         "theta range 5-1000000 in steps of 0.01 degrees 2theta would make more than 10000000 points"),
        (lambda: korvale.simulate(**ICOSAHEDRAL, model=SPHERE, step=0.05, fwhm=(0, 0, 0.0004)), ValueError,
         "FWHM 0.02 (at theta 5) is narrower than the step 0.05"),
        (lambda: korvale.simulate(**ICOSAHEDRAL, model=SPHERE, step="0.1"), TypeError,
         "step must be a number, not '0.1'"),
        (lambda: korvale.simulate(**ICOSAHEDRAL, model=SPHERE, fwhm=(0, 0, 0)), ValueError,
         "fwhm = (0, 0, 0) must give a positive width"),
        (lambda: korvale.simulate(**ICOSAHEDRAL, model=SPHERE, fwhm=(-1, 0, 0.01)), ValueError, "fwhm = (-1, 0, 0.01)"),
        (lambda: korvale.simulate(**ICOSAHEDRAL, model=SPHERE, fwhm=(0, 0.01)), ValueError, "three numbers"),
        (lambda: korvale.simulate(**ICOSAHEDRAL, model=SPHERE, fwhm="0,0,0.01"), TypeError, "fwhm must be a sequence"),
        (lambda: korvale.simulate(**ICOSAHEDRAL, model=SPHERE, fwhm=(0, "v", 0.01)), TypeError,
         "fwhm[1] must be a number"),
        (lambda: korvale.simulate(**dict(ICOSAHEDRAL, a=0), model=SPHERE), ValueError, "a = 0"),
        (lambda: korvale.simulate(**ICOSAHEDRAL), TypeError, "model"),
        (lambda: korvale.match([36.6, 43.0], **DECAGONAL, model="atom A Al 0 0 0 0 0 disc 0.3 1 0\n"), ValueError,
         'model line 1: 3 numbers after "disc" where 4 are needed'),
        (lambda: korvale.match(NINE_PEAKS, **SCREW, heights=[1, 2]), ValueError, "heights has 2 values for 9 peaks"),
        (lambda: korvale.match(NINE_PEAKS, **SCREW, heights=[1, 2, -3, 4, 5, 6, 7, 8, 9]), ValueError,
         "heights[2] = -3 must be a height of 0 or more (NaN for none)"),
        (lambda: korvale.match(NINE_PEAKS, **SCREW, heights=[1, 2, 3, "4", 5, 6, 7, 8, 9]), TypeError,
         "heights[3] must be a number, not '4'"),
        (lambda: korvale.match(NINE_PEAKS, **SCREW, heights="12345"), TypeError, "heights must be a sequence"),
        (lambda: korvale.match(NINE_PEAKS, **SCREW, heights=[1, 2, 3, float("inf"), 5, 6, 7, 8, 9]), ValueError,
         "heights[3] = inf"),
    ]
    for call, error, words in cases:
        with pytest.raises(error) as raised:
            call()
        assert words in str(raised.value), words
