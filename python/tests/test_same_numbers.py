"""generate(), merge() and match() against the files korvale-batch writes for
the same parameters: every row, to the decimals the files print."""
import csv
import io
import math

import numpy as np
import pytest

from conftest import SOURCE_DIR

# One five- and one six-dimensional run. The constants carry more decimals
# than the configuration file keeps, so both sides must round them alike.
CASES = {
    "decagonal P10_5/mmc": dict(group=11, matrix=1, orders="4 4 4 4 3", a=2.453216, c=4.0817749,
                                wavelength=1.540562, theta=(1, 60), qi_max=1.3),
    "icosahedral Fd-3-5": dict(group="Fd-3-5", matrix=4, orders="5 5 5 5 5 5", a=7.1234567, c=7.1234567,
                                  wavelength=1.540562, theta=(0, 60), qi_max=3.0),
}


def slot_of(korvale, group):
    return group if isinstance(group, int) else dict((s, n) for n, s in korvale.tables())[group]


def module_call(case):
    orders = [int(k) for k in case["orders"].split()]
    c = case["c"] if len(orders) == 5 else None
    return dict(group=case["group"], matrix=case["matrix"], orders=orders, a=case["a"], c=c,
                wavelength=case["wavelength"], theta=case["theta"], qi_max=case["qi_max"])


def table_rows(text, first_line, stop):
    lines = text.split("\r\n")[first_line:]
    return [line.split() for line in lines[: lines.index(stop)]]


def agrees(value, printed):
    """value shown with the decimals of the printed text is that text (a value
    exactly halfway may be shown either way)."""
    decimals = len(printed.split(".")[1])
    shown = f"{value:.{decimals}f}"
    if shown == printed or float(shown) == float(printed) == 0.0:  # "-0.00000" either way
        return True
    return abs(abs(value - float(printed)) - 0.5 * 10.0 ** -decimals) < 1e-12


@pytest.mark.parametrize("name", CASES)
def test_every_row_agrees_with_the_result_and_cartesian_tables(korvale, batch_dir, name):
    case = CASES[name]
    work = batch_dir(**dict(case, group=slot_of(korvale, case["group"]), data_file="RUN.DAT"))
    rows = korvale.generate(**module_call(case))
    n = len(case["orders"].split())
    assert rows.dtype.names == tuple(f"h{k}" for k in range(1, n + 1)) + ("theta", "d", "qi", "x", "y", "z")

    table = table_rows((work / "DATA" / "RUN.DAT").read_bytes().decode("ascii"), 3, "-" * 59)
    cartesian = table_rows((work / "XYZ" / "RUN.xyz").read_bytes().decode("ascii"), 2, "")
    assert len(rows) == len(table) == len(cartesian) > 100
    indices = np.column_stack([rows[f"h{k}"] for k in range(1, n + 1)])
    for i, (row, line, xyz) in enumerate(zip(rows, table, cartesian)):
        assert indices[i].tolist() == [int(t) for t in line[:n]], f"row {i}"
        for field, text in zip(("theta", "d", "qi"), line[n:]):
            assert agrees(row[field], text), f"row {i} {field}: {row[field]!r} printed {text}"
        for field, text in zip("xyz", xyz[:3]):
            assert agrees(row[field], text), f"row {i} {field}: {row[field]!r} printed {text}"
        assert xyz[3:] == line, f"row {i}"


@pytest.mark.parametrize("name", CASES)
def test_merged_classes_agree_with_the_merged_csv(korvale, batch_dir, name):
    case = CASES[name]
    work = batch_dir("--merge", **dict(case, group=slot_of(korvale, case["group"]), data_file="RUN.DAT"))
    call = module_call(case)
    rows = korvale.generate(**call)
    classes = korvale.merge(rows, call["group"], call["matrix"], call["a"], call["c"], call["wavelength"])
    text = (work / "DATA" / "RUN.merged.csv").read_bytes().decode("ascii")
    body = [line for line in text.split("\r\n") if line and not line.startswith("#")]
    written = list(csv.DictReader(io.StringIO("\n".join(body))))
    assert list(classes.dtype.names) == list(written[0].keys())
    assert len(classes) == len(written) > 5
    for i, (cls, line) in enumerate(zip(classes, written)):
        for field, text in line.items():
            if field.startswith("h") or field in ("multiplicity", "N", "M"):
                assert int(cls[field]) == int(text), f"class {i} {field}"
            else:
                assert agrees(cls[field], text), f"class {i} {field}: {cls[field]!r} printed {text}"
    assert classes["multiplicity"].sum() == len(rows)


DECAGON = dict(group=11, matrix=1, orders="4 4 4 4 3", a=2.45, c=4.08, wavelength=1.5406, theta=(1, 60),
               qi_max=1.0, data_file="DECAGON.DAT")
ICOSAHEDRON = dict(group=28, matrix=4, orders="2 2 2 2 2 2", a=6.45, c=6.45, wavelength=1.5406, theta=(1, 60),
                   qi_max=1.5, data_file="DECAGON.DAT")
PEAKS = [36.583, 42.983, 44.400, 58.847, 61.059, 65.636, 78.562, 80.779, 99.134]
D_SPACINGS = [1.5406 / (2 * math.sin(math.radians(t / 2))) for t in PEAKS]
# Two of its classes share d and qi (45.47 degrees): the match file's "also".
ICOSAHEDRAL_PEAKS = [13.718, 23.446, 27.263, 33.083, 33.398, 38.386, 40.947, 45.47, 51.558, 55.411, 57.373, 60.782,
                     60.979]
DECAGONAL_MODEL = SOURCE_DIR / "data" / "models" / "decagonal-penrose.model"

# name: (configuration, peaks, korvale-batch options, match() keywords, exit status)
MATCHES = {
    "default search": (DECAGON, PEAKS, [], {}, 0),
    "tolerance": (DECAGON, PEAKS, ["--tolerance", "0.12"], dict(tolerance=0.12), 0),
    "a peak beyond the run's theta range": (DECAGON, PEAKS + [150.0], [], {}, 0),
    "no search": (DECAGON, PEAKS + [150.0], ["--search", "0"], dict(search=0), 0),
    "narrow search": (dict(DECAGON, a=2.5), PEAKS, ["--search=2.5"], dict(search=2.5), 0),
    "fixed zero": (DECAGON, PEAKS, ["--zero", "0.02"], dict(zero=0.02), 0),
    "d spacings": (DECAGON, D_SPACINGS, ["--d-spacings"], dict(d_spacings=True), 0),
    "ranked groups": (DECAGON, PEAKS, ["--rank-groups"], dict(rank_groups=True), 0),
    "structure model": (DECAGON, PEAKS, ["--model", str(DECAGONAL_MODEL)], dict(model=DECAGONAL_MODEL), 0),
    # Nine peaks, one of a weak class, observed as strong as the others.
    "a weak peak observed strong": (dict(DECAGON, qi_max=2.0),
                                    [44.370, 65.725, 89.100, 101.430, 103.468, 107.710, 110.799, 115.238, 61.158],
                                    ["--model", str(DECAGONAL_MODEL)], dict(model=DECAGONAL_MODEL, heights=[100] * 9),
                                    0),
    "alternatives": (DECAGON, [36.583, 42.983, 61.059, 78.562], ["--search", "10"], dict(search=10), 0),
    "failed": (DECAGON, [36.583, 150.0], ["--search", "0"], dict(search=0), 1),
    "classes of one line": (ICOSAHEDRON, ICOSAHEDRAL_PEAKS, [], {}, 0),
}


@pytest.mark.parametrize("name", MATCHES)
def test_match_gives_the_match_file(korvale, batch_dir, tmp_path, name):
    config, peaks, options, keywords, status = MATCHES[name]
    (tmp_path / "peaks.txt").write_text("# peak intensity\n" + "".join(f"{p!r} 100\n" for p in peaks))
    work = batch_dir("--match", "peaks.txt", *options, status=status, **config)
    n = len(config["orders"].split())
    result = korvale.match(peaks, config["group"], config["matrix"], [int(k) for k in config["orders"].split()],
                           config["a"], config["c"] if n == 5 else None, config["wavelength"],
                           theta=config["theta"], qi_max=config["qi_max"], **keywords)
    report = (work / "DATA" / "DECAGON.match.txt").read_bytes().decode("ascii")
    assert result.report == report
    assert result.ok == (status == 0) and report.startswith(f"status {result.status}\r\n")
    groups = work / "DATA" / "DECAGON.groups.txt"
    assert result.groups_report == (groups.read_bytes().decode("ascii") if groups.exists() else "")
    assert len(result.groups) == (len(result.groups_report.split("\r\n")) - 3 if result.groups_report else 0)
    if not result.ok:
        return
    alternatives = [line for line in report.split("\r\n") if line.startswith("alternative ")]
    assert alternatives == [f"alternative {x['a']:.5f} {x['c']:.5f} {x['zero']:.4f} {x['m_n']:.1f} {x['indexed']}"
                            for x in result.alternatives]
    assert ("alternative" in result.reasons) == (len(alternatives) > 0) == (name == "alternatives")
    lines = dict(line.split(" ", 1) for line in report.split("\r\n") if line[:1].isalpha())
    assert f"{result.a:.5f} {result.su_a:.5f}" == lines["a"]
    assert f"{result.zero:.4f} {result.su_zero:.4f}" == lines["zero"]
    assert f"{result.m_n:.1f} N {result.indexed} N_calc {result.n_calc} qi_max {result.qi_max:.5f}" == lines["M_N"]
    assert (f"{result.f_n:.1f}", str(result.unindexed)) == (lines["F_N"], lines["unindexed_count"])
    assert result.indexed == int(result.peaks["indexed"].sum())
    indexed = result.peaks[result.peaks["indexed"]]
    assert np.allclose(indexed["residual"], indexed["observed"] - indexed["calculated"])


ICOSAHEDRAL_MODEL = "# a sphere of the triacontahedron's volume\natom V Al 0 0 0 0 0 0 sphere 0.7162013 1.0 0 0\n"

# name: (configuration, model text, korvale-batch options, simulate() keywords)
MODELS = {
    "decagonal Penrose": (dict(group=1, matrix=1, orders="4 4 4 4 3", a=2.453216, c=4.0817749, wavelength=1.540562,
                               theta=(5, 60), qi_max=1.3, data_file="MODEL.DAT"),
                          DECAGONAL_MODEL.read_text(), [], {}),
    "icosahedral sphere": (dict(group=34, matrix=4, orders="3 3 3 3 3 3", a=6.45, c=6.45, wavelength=1.5406,
                                theta=(0, 45), qi_max=1.2, data_file="MODEL.DAT"),
                           ICOSAHEDRAL_MODEL, ["--step=0.05", "--fwhm=0.01,0,0.02"],
                           dict(step=0.05, fwhm=(0.01, 0, 0.02))),
}


def csv_rows(text):
    body = [line for line in text.split("\r\n") if line and not line.startswith("#")]
    return list(csv.DictReader(io.StringIO("\n".join(body))))


@pytest.mark.parametrize("name", MODELS)
def test_intensities_and_pattern_agree_with_the_model_files(korvale, batch_dir, tmp_path, name):
    config, model, options, keywords = MODELS[name]
    (tmp_path / "my.model").write_text(model)
    work = batch_dir("--model", "my.model", "--simulate", *options, **config)
    call = module_call(config)
    simulation = korvale.simulate(**call, model=tmp_path / "my.model", **keywords)

    written = csv_rows((work / "DATA" / "MODEL.merged.csv").read_bytes().decode("ascii"))
    classes = simulation.classes
    assert list(classes.dtype.names) == list(written[0].keys()) and classes.dtype.names[-2:] == ("abs_F", "intensity")
    assert len(classes) == len(written) > 5
    for i, (cls, line) in enumerate(zip(classes, written)):
        for field, text in line.items():
            if field.startswith("h") or field in ("multiplicity", "N", "M"):
                assert int(cls[field]) == int(text), f"class {i} {field}"
            else:
                assert agrees(cls[field], text), f"class {i} {field}: {cls[field]!r} printed {text}"

    pattern = csv_rows((work / "DATA" / "MODEL.pattern.csv").read_bytes().decode("ascii"))
    assert len(simulation.two_theta) == len(simulation.intensity) == len(pattern) > 1000
    for i, line in enumerate(pattern):
        assert agrees(simulation.two_theta[i], line["two_theta"]), f"point {i}"
        assert agrees(simulation.intensity[i], line["intensity"]), f"point {i}: {simulation.intensity[i]!r}"

    # The same classes from generate() and merge(), and |F| of each class's
    # listed member from structure_factors().
    rows = korvale.generate(**call)
    group, matrix, a, c, wavelength = (call[k] for k in ("group", "matrix", "a", "c", "wavelength"))
    assert korvale.merge(rows, group, matrix, a, c, wavelength, model=model).tobytes() == classes.tobytes()
    factors = korvale.structure_factors(rows, group, matrix, a, c, wavelength, model=model)
    n = len(config["orders"].split())
    by_indices = {tuple(row)[:n]: row["abs_F"] for row in factors}
    for i, cls in enumerate(classes):
        assert by_indices[tuple(cls)[:n]] == cls["abs_F"], f"class {i}"


# The run's parameters as korvale-batch options and as keywords: a symbol in
# small letters, a line's and a doublet's name, reals beyond five decimals.
OPTION_CASES = {
    "named line": (["--group", "p10_5/mmc", "--wavelength", "CuKa1", "-a", "2.4532167", "--c=4.0817749"],
                   dict(group="p10_5/mmc", wavelength="CuKa1", a=2.4532167, c=4.0817749)),
    "doublet": (["--group", "11", "--wavelength", "MoKa", "--theta", "2,40", "--qi-max", "1.25"],
                dict(group=11, wavelength="MoKa", theta=(2, 40), qi_max=1.25)),
}


@pytest.mark.parametrize("name", OPTION_CASES)
def test_batch_options_and_keywords_give_the_same_rows(korvale, batch_dir, name):
    options, keywords = OPTION_CASES[name]
    base = dict(DECAGON, group=1, data_file="OTHER.DAT")
    work = batch_dir(*options, "--orders", "4 4 4 4 3", "--matrix", "1", "--output", "RUN.DAT", **base)
    call = dict(group=11, matrix=1, orders=[4, 4, 4, 4, 3], a=2.45, c=4.08, wavelength=1.5406, theta=(1, 60),
                qi_max=1.0)
    call.update(keywords)
    if name == "doublet":
        with pytest.warns(UserWarning, match="takes K-alpha1, 0.709317 Angstrom"):
            rows = korvale.generate(**call)
    else:
        rows = korvale.generate(**call)
    table = table_rows((work / "DATA" / "RUN.DAT").read_bytes().decode("ascii"), 3, "-" * 59)
    assert len(rows) == len(table) > 50
    for i, (row, line) in enumerate(zip(rows, table)):
        assert [int(row[f"h{k}"]) for k in range(1, 6)] == [int(t) for t in line[:5]], f"row {i}"
        for field, text in zip(("theta", "d", "qi"), line[5:]):
            assert agrees(row[field], text), f"row {i} {field}: {row[field]!r} printed {text}"
    assert not (work / "DATA" / "OTHER.DAT").exists()


def test_a_wavelength_name_not_in_the_table_is_refused(korvale):
    with pytest.raises(ValueError, match="wavelength = 'CuKb' is neither a number nor one of CuKa1, CuKa2, CuKa"):
        korvale.generate(11, 1, 2, 2.45, 4.08, wavelength="CuKb")


# reflections() against korvale-batch --hkl: the same list, with and without a model.
HKL_CASES = {
    "decagonal": (dict(DECAGON), [[1, 0, 0, 0, 0], [0, 0, 0, 0, 1], [0, 0, 0, 0, 2], [1, 1, 0, 0, 0],
                                  [1, 1, 1, 1, 0], [2, -1, 0, 1, 3], [40, 0, 0, 0, 0]], None),
    "decagonal with a model": (dict(DECAGON), [[1, 0, 0, 0, 0], [0, 0, 0, 0, 2], [1, 1, 1, 1, 0], [2, 1, 0, 0, 1]],
                               DECAGONAL_MODEL),
    "icosahedral F": (dict(ICOSAHEDRON), [[1, 0, 0, 0, 0, 0], [1, 1, 0, 0, 0, 0], [1, 1, 1, 0, 0, 0],
                                          [2, 0, 0, 0, 0, 0], [1, 1, 1, 1, 1, 1]], None),
}


@pytest.mark.parametrize("name", HKL_CASES)
def test_reflections_give_the_hkl_csv(korvale, batch_dir, tmp_path, name):
    config, indices, model = HKL_CASES[name]
    (tmp_path / "list.hkl").write_text("# listed\n\n" + "".join(" ".join(map(str, h)) + "\n" for h in indices))
    options = ["--hkl", "list.hkl"] + (["--model", str(model)] if model else [])
    work = batch_dir(*options, **config)
    n = len(indices[0])
    rows = korvale.reflections(np.array(indices), config["group"], config["matrix"], config["a"],
                               config["c"] if n == 5 else None, config["wavelength"], model)
    text = (work / "DATA" / "DECAGON.hkl.csv").read_bytes().decode("ascii")
    assert text.startswith("# space group ")
    written = list(csv.DictReader(line for line in io.StringIO(text) if not line.startswith("#")))
    assert list(rows.dtype.names) == list(written[0].keys())
    assert len(rows) == len(written) == len(indices)
    assert rows["forbidden"].any() or name != "decagonal", "P10_5/mmc forbids 00001"
    for i, (row, line) in enumerate(zip(rows, written)):
        for field, value in line.items():
            value = value.strip()
            if field.startswith("h"):
                assert int(row[field]) == int(value), f"row {i} {field}"
            elif field == "forbidden":
                assert bool(row[field]) == (value == "1"), f"row {i}"
            elif value == "":
                assert math.isnan(row[field]), f"row {i} {field}: no Bragg angle"
            else:
                assert agrees(row[field], value), f"row {i} {field}: {row[field]!r} printed {value}"


def test_reflections_refuse_the_zero_vector(korvale):
    with pytest.raises(ValueError, match=r"indices\[1\] is the zero vector"):
        korvale.reflections(np.array([[1, 0, 0, 0, 0], [0, 0, 0, 0, 0]]), 11, 1, 2.45, 4.08)
