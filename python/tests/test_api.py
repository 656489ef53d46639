"""The module's functions: what they return, and what bad arguments raise."""
import math
import os
import warnings
import numpy as np
import pytest

from conftest import SHIPPED, SOURCE_DIR

DECAGONAL = dict(group=11, matrix=1, orders=[4, 4, 4, 4, 3], a=2.45, c=4.08)
ICOSAHEDRAL = dict(group=28, matrix=4, orders=2, a=6.45)
PEAKS = [36.583, 42.983, 44.400, 58.847, 61.059, 65.636, 78.562, 80.779, 99.134]


def test_tables_and_matrices_list_the_shipped_files(korvale, tmp_path):
    groups = korvale.tables()
    assert len(groups) == 85
    assert groups[10] == (11, "P10_5/mmc") and groups[27] == (28, "P235")
    assert korvale.tables(SHIPPED / "qspgr.dat") == groups
    assert korvale.tables(str(SHIPPED / "qspgr.dat")) == groups

    assert [(number, n) for number, _, n in korvale.matrices()] == [(1, 5), (2, 5), (3, 5), (4, 6)]
    assert korvale.matrices()[0][1].startswith("decagonal: ")
    # Another file: the first "#k " line of a number is the entry a run loads.
    other = tmp_path / "qmatrix.dat"
    other.write_text("#7 mine\r\nnumeric\r\n5 10 1.0\r\n#7 shadowed\r\nnumeric\r\n6 1 1\r\n#12a not an entry\r\n")
    assert korvale.matrices(other) == [(7, "mine", 5)]


def test_generate_returns_the_result_table_as_a_structured_array(korvale):
    rows = korvale.generate(**DECAGONAL)
    assert rows.dtype.names == ("h1", "h2", "h3", "h4", "h5", "theta", "d", "qi", "x", "y", "z")
    assert all(rows.dtype[k] == np.int16 for k in range(5))
    assert all(rows.dtype[k] == np.float64 for k in range(5, 11))
    assert len(rows) == 172  # as korvale-batch writes for the shipped configuration
    assert rows["theta"].min() >= 1 and rows["theta"].max() <= 60 and rows["qi"].max() <= 1.0 + 1e-6
    # Bragg's law holds to the single precision the table keeps.
    assert np.allclose(1.5406 / (2 * rows["d"]), np.sin(np.radians(rows["theta"])), rtol=1e-5)

    by_symbol = korvale.generate(**dict(DECAGONAL, group="P10_5/mmc"))
    by_int_orders = korvale.generate(**dict(DECAGONAL, orders=np.array([4, 4, 4, 4, 3])))
    assert by_symbol.tobytes() == rows.tobytes() == by_int_orders.tobytes()

    six = korvale.generate(**ICOSAHEDRAL, theta=(1, 40))
    assert six.dtype.names[:7] == ("h1", "h2", "h3", "h4", "h5", "h6", "theta")
    assert len(six) > 0
    # c is a for a six-dimensional matrix, whatever is given.
    assert korvale.generate(**ICOSAHEDRAL, c=99.0, theta=(1, 40)).tobytes() == six.tobytes()
    # Nothing in the limits: an empty array with the same fields.
    assert len(korvale.generate(**dict(DECAGONAL, orders=0))) == 0


def test_the_parameters_are_rounded_as_the_configuration_file_keeps_them(korvale):
    rows = korvale.generate(**DECAGONAL)
    assert korvale.generate(**dict(DECAGONAL, a=2.450004, c=4.079996)).tobytes() == rows.tobytes()
    assert korvale.generate(**dict(DECAGONAL, a=2.45001)).tobytes() != rows.tobytes()


def test_merge_groups_equivalent_reflections(korvale):
    rows = korvale.generate(**DECAGONAL)
    classes = korvale.merge(rows, 11, 1, 2.45, 4.08)
    assert classes.dtype.names == ("h1", "h2", "h3", "h4", "h5", "multiplicity", "theta", "two_theta", "d", "qi")
    assert len(classes) == 11 and classes["multiplicity"].sum() == len(rows)
    assert classes[0].tolist()[:6] == (1, 1, 1, 1, 0, 10)
    assert np.all(np.diff(classes["theta"]) >= 0)
    assert np.array_equal(classes["two_theta"], 2 * classes["theta"])
    plain = np.column_stack([rows[f"h{k}"] for k in range(1, 6)])
    assert korvale.merge(plain, "P10_5/mmc", 1, 2.45, 4.08).tobytes() == classes.tobytes()
    assert len(korvale.merge(rows[:0], 11, 1, 2.45, 4.08)) == 0


def test_match_indexes_the_decagonal_pattern(korvale):
    result = korvale.match(PEAKS, **DECAGONAL)
    assert result.ok and result.status == "ok" and result.reasons == [] and result.axial and result.stable
    assert (round(result.a, 5), round(result.c, 5), round(result.zero, 4)) == (2.45321, 4.07632, -0.0132)
    assert 0 < result.su_a < 1e-3 and 0 < result.su_c < 1e-3 and 0 < result.su_zero < 1e-2
    assert round(result.mean_abs_residual, 4) == 0.0016
    # The figures of merit as the match file prints them.
    assert (round(result.m_n, 1), round(result.f_n, 1), result.n_calc) == (3173.6, 694.4, 8)
    assert (result.indexed, result.unindexed, result.qi_max, result.zero_fixed) == (9, 0, 1.0, False)
    assert result.q_n == pytest.approx((2 * np.sin(np.radians((99.134 - result.zero) / 2)) / 1.5406) ** 2)
    assert result.alternatives.dtype.names == ("a", "c", "zero", "m_n", "indexed") and len(result.alternatives) == 0
    peaks = result.peaks
    assert peaks.dtype.names == ("observed", "indexed", "h1", "h2", "h3", "h4", "h5", "multiplicity", "calculated",
                                 "residual", "qi", "other_candidates")
    assert peaks["observed"].tolist() == PEAKS
    assert peaks[0].tolist()[2:8] == (1, 1, 1, 1, 0, 10)
    assert result.also == [[]] * 9
    assert "Laue class 10/mmm" in result.equivalence
    assert len(result.merged) == 11
    assert repr(result).startswith("<korvale.Match ok: 9 of 9 peaks indexed, a = 2.45321, c = 4.07632")
    assert result.report.startswith("status ok\r\na 2.45321 0.00010\r\nc 4.07632 0.00013\r\n")
    assert "\r\nM_N 3173.6 N 9 N_calc 8 qi_max 1.00000\r\nF_N 694.4\r\nunindexed_count 0\r\n" in result.report
    assert result.groups == [] and result.groups_report == ""


def test_match_options(korvale):
    # The search's wider class list reaches a peak beyond the run's theta range;
    stray = korvale.match(PEAKS + [150.0], **DECAGONAL)
    assert stray.ok and stray.indexed == 10 and stray.peaks[-1].tolist()[2:8] == (2, 2, 1, 0, 0, 10)
    assert stray.merged["two_theta"].max() > 150 > 120 >= korvale.merge(
        korvale.generate(**DECAGONAL), 11, 1, 2.45, 4.08)["two_theta"].max()
    # refined from the given constants only, it stays unindexed and the result is doubtful.
    local = korvale.match(PEAKS + [150.0], **DECAGONAL, search=0)
    assert local.ok and local.status == "doubtful: 1 unindexed" and local.reasons == ["1 unindexed"]
    assert (local.indexed, local.unindexed) == (9, 1)
    assert local.peaks["indexed"].tolist() == [True] * 9 + [False]
    last = local.peaks[-1]
    assert np.isnan(last["calculated"]) and np.isnan(last["residual"]) and last["multiplicity"] == 0
    assert "\r\nunindexed_count 1\r\n" in local.report
    assert local.report.startswith("status doubtful: 1 unindexed\r\n")
    assert local.report.endswith("\r\n 150.0000  unindexed\r\n")

    # A fixed zero is kept, with no uncertainty.
    fixed = korvale.match(PEAKS, **DECAGONAL, zero=0.0)
    assert fixed.ok and fixed.zero_fixed and (fixed.zero, fixed.su_zero) == (0.0, 0.0)
    assert "\r\nzero 0.0000 0.0000\r\n" in fixed.report and round(fixed.a, 5) != round(korvale.match(
        PEAKS, **DECAGONAL).a, 5)

    # d spacings are 2theta at the run's wavelength.
    d = [1.5406 / (2 * np.sin(np.radians(t / 2))) for t in PEAKS]
    by_d = korvale.match(d, **DECAGONAL, d_spacings=True)
    assert np.allclose(by_d.peaks["observed"], PEAKS, atol=1e-5)
    assert (round(by_d.a, 5), round(by_d.c, 5), by_d.indexed) == (2.45321, 4.07632, 9)

    # Too few peaks cannot be refined: the failed status, every peak unindexed,
    # no number passes for a result, and the report is the failed match file.
    lonely = korvale.match([36.583, 150.0], **DECAGONAL, search=0)
    assert not lonely.ok and lonely.status == "failed: 1 matched peaks are too few to refine 3 parameters"
    assert lonely.report == ("status failed: 1 matched peaks are too few to refine 3 parameters\r\n"
                             "# observed h1 h2 h3 h4 h5 multiplicity calculated residual qi other_candidates"
                             " (2theta in degrees, qi in units of 1/a)\r\n"
                             "  36.5830  unindexed\r\n 150.0000  unindexed\r\n")
    assert np.isnan(lonely.a) and np.isnan(lonely.zero) and np.isnan(lonely.m_n)
    assert lonely.peaks["observed"].tolist() == [36.583, 150.0] and not lonely.peaks["indexed"].any()
    assert repr(lonely) == ("<korvale.Match failed: 1 matched peaks are too few to refine 3 parameters: "
                            "0 of 2 peaks indexed>")

    # Every group that fits the matrix, best first, the run's own among the best.
    ranked = korvale.match(PEAKS, **DECAGONAL, rank_groups=True)
    slots = [g[0] for g in ranked.groups]
    assert ranked.groups[0][:3] == (11, "P10_5/mmc", "ok") and len(set(slots)) == len(slots) > 10
    assert all(g[0] <= 27 or g[0] >= 39 for g in ranked.groups)  # no icosahedral group
    lines = ranked.groups_report.split("\r\n")
    assert lines[0] == "# space groups, best first: a and c in Angstrom, zero in degrees 2theta"
    assert lines[1] == "slot symbol M_N F_N indexed a c zero status" and len(lines) == len(slots) + 3
    assert lines[2] == "11 P10_5/mmc 3173.6 694.4 9 2.45321 4.07632 -0.0132 ok"


def test_match_names_the_classes_of_one_line(korvale):
    # Two classes of P235 share d and qi: the peak takes both as one line.
    rows = korvale.generate(**ICOSAHEDRAL, qi_max=1.5)
    classes = korvale.merge(rows, 28, 4, 6.45)
    peaks = sorted({round(x, 3) for x in classes["two_theta"][:14]})
    result = korvale.match(peaks, **ICOSAHEDRAL, qi_max=1.5)
    assert result.ok and result.indexed == len(peaks) == 13
    at = peaks.index(45.47)
    assert result.also[at] == [(1, 1, 1, 1, 1, 1)]
    assert all(others == [] for k, others in enumerate(result.also) if k != at)
    assert result.peaks[at].tolist()[2:9] == (2, 1, 1, 0, 0, 0, 72)  # 60 + 12 members
    assert result.report.split("\r\n")[7].startswith("# observed h1 h2 h3 h4 h5 h6 multiplicity calculated")
    line = result.report.split("\r\n")[8 + at]
    assert line.startswith("  45.4700   2   1   1   0   0   0   72") and line.endswith("  also   1   1   1   1   1   1")


def test_everything_has_a_docstring(korvale):
    for name in ("tables", "matrices", "generate", "merge", "match", "structure_factors", "simulate", "zone",
                 "read_scan", "find_peaks", "fit"):
        assert len(getattr(korvale, name).__doc__) > 80, name
    assert korvale.__doc__ and korvale.Match.__doc__ and korvale.Simulation.__doc__
    for cls in (korvale.Match, korvale.Simulation, korvale.Scan):
        for name, attribute in vars(cls).items():
            if isinstance(attribute, property):
                assert attribute.__doc__, f"{cls.__name__}.{name}"


# (arguments changed from DECAGONAL, exception, words of the message)
BAD = [
    (dict(a=0), ValueError, "a = 0"),
    (dict(a=-2.45), ValueError, "a = -2.45"),
    (dict(a=0.000001), ValueError, "five decimals"),
    (dict(c=0.0), ValueError, "c = 0"),
    (dict(c=None), ValueError, "c is needed"),
    (dict(wavelength=-1.5), ValueError, "wavelength = -1.5"),
    (dict(a=float("nan")), ValueError, "a = "),
    (dict(a=float("inf")), ValueError, "a = "),
    (dict(theta=(60, 1)), ValueError, "theta = (60, 1)"),
    (dict(theta=(30, 30)), ValueError, "empty range"),
    (dict(theta=(0, 0.5)), ValueError, "empty range"),
    (dict(theta=(1, 60, 90)), ValueError, "two numbers"),
    (dict(qi_max=-1), ValueError, "qi_max = -1"),
    # The largest value a run takes is 1e7 (tested as usable below).
    (dict(qi_max=1.0000001e7), ValueError, "qi_max = 10000001.00000 is not a usable value"),
    (dict(theta=(1, -1.0000001e7)), ValueError, "theta[1] = -10000001.00000 is not a usable value"),
    (dict(group=99), ValueError, "Space group #99 not in QSPGR.DAT"),
    (dict(group=0), ValueError, "group = 0"),
    (dict(group=101), ValueError, "group = 101"),
    (dict(group="P42/mnm"), ValueError, "'P42/mnm'"),
    (dict(matrix=9), ValueError, "Matrix #9 not in QMATRIX.DAT"),
    (dict(matrix=70000), ValueError, "matrix = 70000"),
    (dict(group=28), ValueError, "5-dim. matrix needs an axial space group"),
    (dict(matrix=4, orders=2, group=11), ValueError, "6-dim. matrix needs an icosahedral group"),
    (dict(orders=[4, 4, 4]), ValueError, "orders = [4, 4, 4]"),
    (dict(orders=-1), ValueError, "orders = -1"),
    (dict(orders=[4, 4, 4, 4, 40000]), ValueError, "orders[4] = 40000"),
    (dict(a="2.45"), TypeError, "a must be a number, not '2.45' (str)"),
    (dict(a=None), TypeError, "a must be a number, not None"),
    (dict(c=[4.08]), TypeError, "c must be a number, not [4.08]"),
    (dict(wavelength=True), TypeError, "wavelength must be a number, not True"),
    (dict(matrix=1.0), TypeError, "matrix must be a whole number, not 1.0"),
    (dict(group=11.0), TypeError, "group must be a slot number or a symbol, not 11.0"),
    (dict(orders="4 4 4 4 3"), TypeError, "orders must be a whole number or a sequence of them, not '4 4 4 4 3'"),
    (dict(orders=[4, 4, 4, 4, 3.5]), TypeError, "orders[4] must be a whole number, not 3.5"),
    (dict(theta=60), TypeError, "theta must be a pair of numbers, not 60"),
    (dict(theta=("1", 60)), TypeError, "theta[0] must be a number, not '1'"),
    (dict(tables=42), TypeError, "tables must be a path"),
    # A matrix of another system than the group: refused, naming both, and
    # before the missing c a run with them would never use.
    (dict(group=20), ValueError, "Matrix #1: 10-fold axis, P8/mmm is octagonal"),
    (dict(group=20, c=None), ValueError, "Matrix #1: 10-fold axis, P8/mmm is octagonal"),
    (dict(group="Pm-3-5", c=None), ValueError, "5-dim. matrix needs an axial space group"),
    # Slots outside the table name the table's own.
    (dict(group=999), ValueError, "group = 999 is outside the slots 1..85 of qspgr.dat (shipped)"),
    (dict(group=86), ValueError, "Space group #86 not in QSPGR.DAT: qspgr.dat (shipped) has slots 1..85"),
    (dict(group="P10_5/mcc"), ValueError,
     "'P10_5/mcc' is not in qspgr.dat (shipped); did you mean P10_5/mmc (slot 11), P10_5/mcm (slot 14) or "
     "P10/mcc (slot 9)?"),
]


@pytest.mark.parametrize("change,error,words", BAD, ids=[str(case[0]) for case in BAD])
def test_bad_arguments_raise_with_the_value_named(korvale, change, error, words):
    with pytest.raises(error) as raised:
        korvale.generate(**dict(DECAGONAL, **change))
    assert words in str(raised.value)


def test_values_at_the_ends_of_their_ranges_are_usable(korvale):
    assert len(korvale.generate(**dict(DECAGONAL, qi_max=1e7))) > len(korvale.generate(**DECAGONAL))
    assert len(korvale.generate(**dict(DECAGONAL, theta=(1, 1e7)))) > 0


def test_symbols_are_found_whatever_their_capitals(korvale, tmp_path):
    rows = korvale.generate(**DECAGONAL)
    for symbol in ("p10_5/mmc", "P10_5/MMC", " p10_5/Mmc "):
        assert korvale.generate(**dict(DECAGONAL, group=symbol)).tobytes() == rows.tobytes(), symbol
    # Where two symbols differ only in capitals, each is found as written and
    # a third way of writing them is refused, naming both.
    table = tmp_path / "qspgr.dat"
    table.write_text("number of entries\r\n--\r\n3\r\nNo. space group\r\n--\r\n"
                     " 1 P10_5/mmc     Ob\r\n 2 P10_5/MMC     -\r\n 3 P10/mmm       -\r\n")
    assert korvale.generate(**dict(DECAGONAL, group="P10_5/mmc"), tables=table).tobytes() == rows.tobytes()
    assert korvale.generate(**dict(DECAGONAL, group="P10_5/MMC"), tables=table).tobytes() == korvale.generate(
        **dict(DECAGONAL, group=2), tables=table).tobytes()
    with pytest.raises(ValueError) as raised:
        korvale.generate(**dict(DECAGONAL, group="p10_5/mmc"), tables=table)
    assert "differs only in capitals from P10_5/mmc (slot 1) and P10_5/MMC (slot 2)" in str(raised.value)
    with pytest.raises(ValueError) as raised:
        korvale.generate(**dict(DECAGONAL, group=7), tables=table)
    assert str(raised.value) == f"Space group #7 not in QSPGR.DAT: {table} has slots 1..3"


def test_a_file_that_cannot_be_read_is_a_bad_value(korvale, tmp_path):
    rows = korvale.generate(**DECAGONAL)
    missing = tmp_path / "missing.dat"
    cases = [
        (lambda: korvale.tables(missing), FileNotFoundError, missing),
        (lambda: korvale.matrices(missing), FileNotFoundError, missing),
        (lambda: korvale.generate(**DECAGONAL, tables=missing), FileNotFoundError, missing),
        (lambda: korvale.merge(rows, 11, 1, 2.45, 4.08, matrices=missing), FileNotFoundError, missing),
        (lambda: korvale.matrices(tmp_path), IsADirectoryError, tmp_path),
        (lambda: korvale.merge(rows, 11, 1, 2.45, 4.08, model=tmp_path / "missing.model"), FileNotFoundError,
         tmp_path / "missing.model"),
    ]
    for call, os_error, path in cases:
        with pytest.raises(ValueError) as raised:
            call()
        # Still the OSError that open() gives, with its number and file.
        assert isinstance(raised.value, os_error), type(raised.value).__mro__
        assert raised.value.filename == str(path) and str(path) in str(raised.value)


def test_bad_arguments_of_merge_and_match(korvale, tmp_path):
    rows = korvale.generate(**DECAGONAL)
    six = korvale.generate(**ICOSAHEDRAL)
    cases = [
        (lambda: korvale.merge(rows, 11, 1, -2.45, 4.08), ValueError, "a = -2.45"),
        (lambda: korvale.merge(six, 11, 1, 2.45, 4.08), ValueError, "6 index fields; the matrix has 5"),
        (lambda: korvale.merge(list(rows), 11, 1, 2.45, 4.08), TypeError, "reflections must be a numpy array"),
        (lambda: korvale.merge(np.zeros((3, 4), int), 11, 1, 2.45, 4.08), ValueError, "must have 5 columns"),
        (lambda: korvale.merge(np.zeros((3, 5)), 11, 1, 2.45, 4.08), TypeError, "whole numbers"),
        (lambda: korvale.merge(np.full((1, 5), 40000), 11, 1, 2.45, 4.08), ValueError, "h1 = 40000"),
        (lambda: korvale.match([], **DECAGONAL), ValueError, "no peaks"),
        (lambda: korvale.match([36.5, 190.0], **DECAGONAL), ValueError, "peaks[1] = 190.0"),
        (lambda: korvale.match([36.5, "x"], **DECAGONAL), TypeError, "peaks[1] must be a number, not 'x'"),
        (lambda: korvale.match("36.5", **DECAGONAL), TypeError, "peaks must be a sequence"),
        (lambda: korvale.match(PEAKS, tolerance=0, **DECAGONAL), ValueError, "tolerance = 0"),
        (lambda: korvale.match(PEAKS, search=60, **DECAGONAL), ValueError, "search = 60 must be a per cent from 0"),
        (lambda: korvale.match(PEAKS, search=-1, **DECAGONAL), ValueError, "search = -1"),
        (lambda: korvale.match(PEAKS, search="5", **DECAGONAL), TypeError, "search must be a number, not '5'"),
        (lambda: korvale.match(PEAKS, zero=float("inf"), **DECAGONAL), ValueError, "zero = inf"),
        (lambda: korvale.match(PEAKS, zero="0", **DECAGONAL), TypeError, "zero must be a number, not '0'"),
        (lambda: korvale.match(PEAKS, d_spacings=1, **DECAGONAL), TypeError, "d_spacings must be True or False, not 1"),
        (lambda: korvale.match(PEAKS, rank_groups="yes", **DECAGONAL), TypeError, "rank_groups must be True or False"),
        (lambda: korvale.match([2.0, 0.5], d_spacings=True, **DECAGONAL), ValueError,
         "peaks[1] = 0.5 is shorter than half the wavelength 1.54060 and has no Bragg angle"),
        (lambda: korvale.match([2.0, -1.0], d_spacings=True, **DECAGONAL), ValueError,
         "peaks[1] = -1.0 is not a positive d"),
        (lambda: korvale.tables(tmp_path / "missing.dat"), FileNotFoundError, "missing.dat"),
        (lambda: korvale.matrices(tmp_path), IsADirectoryError, str(tmp_path)),
    ]
    for call, error, words in cases:
        with pytest.raises(error) as raised:
            call()
        assert words in str(raised.value), words


def test_a_broken_table_file_raises_instead_of_ending_python(korvale, tmp_path):
    broken = tmp_path / "qspgr.dat"
    broken.write_text("no table here\r\n")
    with pytest.raises(ValueError, match="qspgr.dat"):
        korvale.tables(broken)
    with pytest.raises(ValueError, match="qspgr.dat"):
        korvale.generate(**DECAGONAL, tables=broken)
    # Another table is used when given: its slot 1 is the shipped slot 11.
    other = SOURCE_DIR / "tests" / "fixtures" / "run" / "SYSTEM" / "qspgr.dat"
    assert korvale.tables(os.fspath(other))[:2] == [(1, "P10_5/mmc"), (2, "P10/mmm")]
    mine = korvale.generate(**dict(DECAGONAL, group=1), tables=other)
    assert mine.tobytes() == korvale.generate(**DECAGONAL).tobytes()
    assert korvale.merge(mine, "P10_5/mmc", 1, 2.45, 4.08, tables=other).tobytes() == korvale.merge(
        mine, 11, 1, 2.45, 4.08).tobytes()


def test_a_peak_that_a_doubled_qi_limit_would_index_is_warned_of(korvale):
    # The shipped pattern's classes of qi 1 lie beyond a limit of 0.8 but within twice it.
    with pytest.warns(UserWarning) as caught:
        result = korvale.match(PEAKS, **DECAGONAL, qi_max=0.8)
    assert result.status == "doubtful: 4 unindexed"
    assert [str(w.message) for w in caught] == [
        f"peak {t:.4f} is unindexed; a class of qi 1.00000, above the qi limit 0.80000, would index it"
        for t in (36.583, 42.983, 58.847, 80.779)]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert korvale.match(PEAKS, **DECAGONAL, qi_max=1.0).status == "ok"


def test_a6d_is_the_published_hypercubic_edge(korvale):
    # i-AlCuFe: Fm-3-5, the P subcell's a6D 6.31 Angstrom, a = 2 sqrt(2) a6D.
    run = dict(group="Fm-3-5", matrix=4, orders=6, theta=(5, 40))
    by_a = korvale.generate(**run, a=2 * math.sqrt(2) * 6.31)
    by_a6d = korvale.generate(**run, a6d=6.31, a6d_subcell=True)
    assert len(by_a) > 100 and by_a.tobytes() == by_a6d.tobytes()
    assert korvale.generate(**run, a6d=12.62).tobytes() == by_a.tobytes()  # the doubled F cell's
    classes = korvale.merge(by_a6d, "Fm-3-5", matrix=4, a6d=6.31, a6d_subcell=True)
    assert {(7, 11), (18, 29), (20, 32), (52, 84)} <= set(zip(classes["N"].tolist(), classes["M"].tolist()))
    strongest = classes[(classes["N"] == 20) & (classes["M"] == 32)]
    assert abs(strongest["two_theta"][0] - 45.22) < 0.01
    peaks = sorted(round(t, 3) for t in classes["two_theta"][:6])
    assert korvale.match(peaks, **run, a6d=6.31, a6d_subcell=True, search=0).indexed == 6
    assert len(korvale.simulate(**run, a6d=6.31, a6d_subcell=True, model_text="atom V Al 0 0 0 0 0 0 sphere 0.7 1.0 0 0\n").classes) == len(classes)
    # Axial lists have no such columns.
    decagonal = korvale.generate(11, 1, 2, 2.45, 4.08)
    assert "N" not in korvale.merge(decagonal, 11, 1, 2.45, 4.08).dtype.names
    with pytest.raises(ValueError, match="a or a6d, not both"):
        korvale.generate(**run, a=17.8, a6d=6.31)
    with pytest.raises(TypeError, match="a must be a number, not None"):
        korvale.generate(**run)
    with pytest.raises(ValueError, match="a6d_subcell goes with a6d"):
        korvale.generate(**run, a=17.8, a6d_subcell=True)
    with pytest.raises(ValueError, match="not a hypercubic"):
        korvale.generate(11, 1, 2, a6d=6.31, c=4.08)
    with pytest.raises(ValueError, match="must be positive"):
        korvale.generate(**run, a6d=-1)
