"""The session of docs/python.md, run as a reader would run it."""
import re
import sys

from conftest import SOURCE_DIR


def test_the_python_page_runs(korvale, tmp_path, monkeypatch, capsys):
    page = (SOURCE_DIR / "docs" / "python.md").read_text("utf-8")
    blocks = re.findall(r"```python\n(.*?)```", page, re.S)
    assert len(blocks) >= 3
    monkeypatch.chdir(tmp_path)
    namespace = {}
    for block in blocks:
        exec(compile(block, "docs/python.md", "exec"), namespace)
    shown = capsys.readouterr().out
    assert "reflections" in shown and "9 of 9 peaks indexed" in shown
    assert "doubtful: 1 unindexed ['1 unindexed']" in shown and "status ok" in shown
    # The scan drawn from the peaks gives them back, indexed as they are.
    assert "8000 points, 9 peaks" in shown
    assert abs(namespace["from_scan"].a - namespace["result"].a) < 2e-4 and namespace["from_scan"].status == "ok"
    simulation = namespace["simulation"]
    assert f"<korvale.Simulation {len(simulation.two_theta)} points" in shown
    assert (tmp_path / "simulated.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert (tmp_path / "pattern.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # The picture has a stick per class.
    sticks = namespace["ax"].collections[0].get_segments()
    assert len(sticks) == len(namespace["classes"]) > 5
    # The zone-axis pattern: a disc per spot, where the spot lies.
    spots = namespace["spots"]
    assert f"{len(spots)} spots, " in shown and len(spots) > 50
    assert (tmp_path / "zone.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    discs = namespace["ax3"].collections[0]
    assert discs.get_offsets().tolist() == [[x, y] for x, y in zip(spots["gx"], spots["gy"])]
    assert max(discs.get_sizes()) == 40
    # The synthetic scan is fitted at the noise level, its constants found.
    fitted = namespace["fitted"]
    assert "<korvale.Fit ok, Rwp = " in shown and fitted.status == "ok"
    assert abs(fitted.values["a"] - 2.4512) <= 3 * fitted.sus["a"]
    assert abs(fitted.values["c"] - 4.0835) <= 3 * fitted.sus["c"]
    assert 0.95 <= fitted.rwp / fitted.rexp <= 1.10
    assert (tmp_path / "fit.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # Observed points, calculated and background curves; the difference below.
    top, bottom = namespace["top"], namespace["bottom"]
    assert [line.get_label() for line in top.get_lines()] == ["observed", "calculated", "background"]
    assert len(bottom.get_lines()[0].get_ydata()) == len(fitted.two_theta)


def test_what_the_page_imports_or_starts_is_installed_for_every_user():
    page = (SOURCE_DIR / "docs" / "python.md").read_text("utf-8")
    code = "\n".join(re.findall(r"```python\n(.*?)```", page, re.S))
    modules = set(re.findall(r"^\s*(?:import|from)\s+(\w+)", code, re.M))
    # Modules the page tells a reader to start: "python3 -m notebook".
    modules |= set(re.findall(r"python3 -m (\w+)", page))
    modules -= set(sys.stdlib_module_names) | {"korvale"}
    assert {"pandas", "matplotlib"} <= modules
    setup = (SOURCE_DIR / "scripts" / "setup.sh").read_text("utf-8")
    # The packages of every setup, not only those of the tests' (--test).
    everyone = re.search(r"^packages=\((.*?)\)", setup, re.S | re.M).group(1).split()
    for module in sorted(modules):
        assert f"python3-{module}" in everyone, f"docs/python.md uses {module}, which scripts/setup.sh does not install"
