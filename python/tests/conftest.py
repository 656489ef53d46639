"""Shared fixtures of the korvale module's tests.

The module is imported from PYTHONPATH (ctest points it at the build) or from
where scripts/run.sh installed it; korvale-batch from KORVALE_BATCH or the
default build folder.
"""
import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("KORVALE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SHIPPED = SOURCE_DIR / "data" / "SYSTEM"


@pytest.fixture(scope="session")
def korvale():
    import korvale as module
    return module


@pytest.fixture(scope="session")
def batch_program():
    path = pathlib.Path(os.environ.get("KORVALE_BATCH", SOURCE_DIR / "build" / "korvale-batch"))
    if not path.is_file():
        pytest.fail(f"korvale-batch not found at {path} (set KORVALE_BATCH)")
    return path


def configuration_text(group, matrix, orders, a, c, wavelength, theta, qi_max, data_file):
    """SYSTEM/korvale.cfg as the form saves it, but with the values as given
    (korvale-batch rounds them as a save would)."""
    lines = [
        "[#1 spacegroup number]", str(group),
        '[#2 number of matrix in "qmatrix.dat" {direct lattice}]', str(matrix),
        "[#3 maximum order for reflections]", orders,
        "[#4 lattice constants a,c]", f"{a!r}  {c!r}",
        "[#5 wavelength of X-ray radiation]", repr(wavelength),
        "[#6 theta range  {th_min th_max}]", f"{theta[0]!r}   {theta[1]!r}",
        "[#7 maximum internal space component {qi_max}]", repr(qi_max),
        "[#8 data filename]", data_file,
        "[#9 generate file with cartesian components {xyz}]", "1",
        "[#10 generate file for PostScript]", "0",
        "[#11 layer level for PostScript (h5/h6)]", "0",
        "",
    ]
    return "\r\n".join(lines) + "\r\n"


@pytest.fixture
def batch_dir(tmp_path, batch_program):
    """A working directory prepared as scripts/run.sh prepares one; call it
    with the run's parameters and extra arguments to run korvale-batch there
    (status: the exit status it must end with)."""
    for folder in ("SYSTEM", "DATA", "XYZ", "PS"):
        (tmp_path / folder).mkdir()
    for name in ("qspgr.dat", "qmatrix.dat"):
        shutil.copy(SHIPPED / name, tmp_path / "SYSTEM" / name)

    def run(*arguments, status=0, **parameters):
        (tmp_path / "SYSTEM" / "korvale.cfg").write_bytes(configuration_text(**parameters).encode("ascii"))
        done = subprocess.run([str(batch_program), *arguments], cwd=tmp_path, capture_output=True, text=True)
        assert done.returncode == status, done.stderr
        return tmp_path

    return run
