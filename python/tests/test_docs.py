"""The session of docs/python.md, run as a reader would run it."""
import re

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
    simulation = namespace["simulation"]
    assert f"<korvale.Simulation {len(simulation.two_theta)} points" in shown
    assert (tmp_path / "simulated.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert (tmp_path / "pattern.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # The picture has a stick per class.
    sticks = namespace["ax"].collections[0].get_segments()
    assert len(sticks) == len(namespace["classes"]) > 5
