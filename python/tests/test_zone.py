"""zone() against the spot table korvale-batch --zone writes for the same run:
every spot, to the decimals the file prints; and its arguments checked."""
import csv
import io
import math

import pytest

from conftest import SOURCE_DIR

MODELS = SOURCE_DIR / "data" / "models"

# The run (as the configuration file takes it), the options of korvale-batch
# and the keywords of zone() that ask for the same pattern, and the file's
# axis label.
CASES = {
    "decagonal ten-fold": (
        dict(group=11, matrix=1, orders="4 4 4 4 3", a=2.45, c=4.08, qi_max=1.3),
        ["--zone", "10"], dict(axis="10"), "10"),
    "decagonal 2' with a model": (
        dict(group=11, matrix=1, orders="4 4 4 4 3", a=2.45, c=4.08, qi_max=1.3),
        ["--zone", "2'", "--model", str(MODELS / "decagonal-penrose.model"), "--kv", "300", "--g-max", "1.4",
         "--excitation", "0.04", "--thickness", "120"],
        dict(axis="2'", model=MODELS / "decagonal-penrose.model", kv=300, g_max=1.4, excitation=0.04,
             thickness=120), "2prime"),
    "icosahedral five-fold with a model": (
        dict(group="Pm-3-5", matrix=4, orders="4 4 4 4 4 4", a=9.12, c=9.12, qi_max=1.5),
        ["--zone", "5", "--model", str(MODELS / "icosahedral-penrose.model")],
        dict(axis="5", model_text=(MODELS / "icosahedral-penrose.model").read_text()), "5"),
    "icosahedral direction": (
        dict(group="Im-3-5", matrix=4, orders="3 3 3 3 3 3", a=7.1234567, c=7.1234567, qi_max=2.0),
        ["--zone", "1,1,1,0,0,0", "--g-max", "0.8"], dict(axis="1,1,1,0,0,0", g_max=0.8), "1,1,1,0,0,0"),
}


def slot_of(korvale, group):
    return group if isinstance(group, int) else dict((s, n) for n, s in korvale.tables())[group]


def agrees(value, printed):
    """value shown with the decimals of the printed text is that text (a value
    exactly halfway may be shown either way)."""
    decimals = len(printed.split(".")[1])
    shown = f"{value:.{decimals}f}"
    if shown == printed or float(shown) == float(printed) == 0.0:
        return True
    return abs(abs(value - float(printed)) - 0.5 * 10.0 ** -decimals) < 1e-15


@pytest.mark.parametrize("name", CASES)
def test_the_spots_are_those_of_the_batch_spot_table(korvale, batch_dir, name):
    run, arguments, keywords, label = CASES[name]
    n = len(run["orders"].split())
    work = batch_dir(*arguments, **dict(run, group=slot_of(korvale, run["group"]), wavelength=1.5406,
                                        theta=(1, 60), data_file="RUN.DAT"))
    spots = korvale.zone(run["group"], run["matrix"], [int(k) for k in run["orders"].split()], run["a"],
                         run["c"] if n == 5 else None, qi_max=run["qi_max"], **keywords)
    text = (work / "DATA" / f"RUN.zone-{label}.csv").read_bytes().decode("ascii")
    written = list(csv.DictReader(io.StringIO(text.replace("\r\n", "\n"))))
    assert list(spots.dtype.names) == list(written[0].keys())
    assert len(spots) == len(written) > 10
    with_model = "model" in keywords or "model_text" in keywords
    for i, (spot, row) in enumerate(zip(spots, written)):
        assert [int(spot[f"h{k}"]) for k in range(1, n + 1)] == [int(row[f"h{k}"]) for k in range(1, n + 1)], i
        for field in ("gx", "gy", "g", "qi", "excitation_error"):
            assert agrees(spot[field], row[field]), f"spot {i} {field}: {spot[field]!r} written {row[field]}"
        if with_model:
            assert math.isclose(spot["intensity"], float(row["intensity"]), rel_tol=1e-9, abs_tol=1e-12), i
        else:
            assert math.isnan(spot["intensity"]) and row["intensity"] == "", i
        assert bool(spot["in_plane"]) == (row["in_plane"] == "1"), i
    if with_model:
        assert max(spots["intensity"]) == pytest.approx(100)


DECAGONAL = dict(group="P10_5/mmc", matrix=1, orders=[3, 3, 3, 3, 2], a=2.45, c=4.08, axis="10")

# (arguments changed from DECAGONAL, exception, words of the message)
BAD = [
    (dict(axis="5"), ValueError, "zone axis '5': not one of 10, 2, 2' nor 5 numbers u1,...,u5"),
    (dict(axis="1,0,0"), ValueError, "zone axis '1,0,0': 3 numbers"),
    (dict(axis="0,0,0,0,0"), ValueError, "zone axis '0,0,0,0,0'"),
    (dict(axis=10), TypeError, "axis must be a str"),
    (dict(g_max=0), ValueError, "g_max = 0 must be a positive number per Angstrom"),
    (dict(g_max=float("inf")), ValueError, "g_max = inf"),
    (dict(excitation=-0.01), ValueError, "excitation = -0.01 must be a positive number per Angstrom"),
    (dict(kv=0), ValueError, "kv = 0 must be a positive number of kV up to 100000"),
    (dict(kv=2e5), ValueError, "kv = 200000.0"),
    (dict(thickness=-5), ValueError, "thickness = -5 must be a number of Angstrom of 0 or more"),
    (dict(kv="200"), TypeError, "kv must be a number, not '200'"),
    (dict(model="atom X Qq 0 0 0 0 0 decagon 1 1 0 0", c=4.08), ValueError, "model"),
    (dict(model=MODELS / "icosahedral-penrose.model"), ValueError, "model"),
    (dict(a=0), ValueError, "a = 0"),
]


@pytest.mark.parametrize("change,error,words", BAD, ids=[str(case[0]) for case in BAD])
def test_bad_arguments_raise_with_the_value_named(korvale, change, error, words):
    with pytest.raises(error) as raised:
        korvale.zone(**dict(DECAGONAL, **change))
    assert words in str(raised.value)


def test_defaults_are_those_of_the_batch(korvale):
    default = korvale.zone(**DECAGONAL)
    explicit = korvale.zone(**dict(DECAGONAL, kv=200, g_max=1.0, excitation=0.02, thickness=None, qi_max=1.0))
    assert default.tobytes() == explicit.tobytes()
    # Each keyword is used: a wider cut or limit keeps more spots.
    assert len(korvale.zone(**dict(DECAGONAL, g_max=1.5))) > len(default)
    assert 0 < len(korvale.zone(**dict(DECAGONAL, excitation=0.005))) < len(default)
    # A higher voltage flattens the Ewald sphere: the same spots, each nearer to it.
    flatter = korvale.zone(**dict(DECAGONAL, kv=300))
    indices = ["h1", "h2", "h3", "h4", "h5"]
    assert [tuple(s) for s in flatter[indices]] == [tuple(s) for s in default[indices]]
    assert all(abs(flatter["excitation_error"]) < abs(default["excitation_error"]))
