"""The Python examples, the README's Python snippet and the docstrings'
examples: each runs as written and shows what it promises."""

import doctest
import importlib.util
import json
import os
import re
import shlex
import struct
import subprocess

import numpy as np
import pytest

import eigreport

SOURCE = os.environ.get("EIGREPORT_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(SOURCE, "examples", "python")
# The directory this test imports eigreport from: the build's.
PACKAGE_DIR = os.path.dirname(os.path.dirname(eigreport.__file__))


def load(name):
    """The example as a module (its main() not run)."""
    found = importlib.util.spec_from_file_location(
        name, os.path.join(EXAMPLES, name + ".py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def python_preset_package_dir():
    """Where the python preset's build puts the package, from the source
    tree."""
    with open(os.path.join(SOURCE, "CMakePresets.json")) as f:
        presets = {p["name"]: p for p in json.load(f)["configurePresets"]}
    # The preset's own binaryDir, or the one it inherits.
    preset = presets["python"]
    while "binaryDir" not in preset:
        preset = presets[preset["inherits"]]
    binary = preset["binaryDir"].replace("${presetName}", "python")
    return binary.replace("${sourceDir}/", "") + "/python"


def run_as_documented(name, *args):
    """Runs the example by the run line in its docstring, from the source
    tree, with this build's package in place of the python preset's;
    ``args`` replace the line's arguments. Returns standard output."""
    with open(os.path.join(EXAMPLES, name + ".py")) as f:
        line = re.search(r"^ +(PYTHONPATH=.*)$", f.read(), re.M).group(1)
    words = shlex.split(line)
    assert words[:3] == ["PYTHONPATH=" + python_preset_package_dir(),
                         "/usr/bin/python3",
                         "examples/python/%s.py" % name], line
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    return subprocess.run(words[1:3] + list(args or words[3:]), cwd=SOURCE,
                          env=env, capture_output=True, text=True,
                          check=True, timeout=120).stdout


def test_jacobians():
    out = run_as_documented("jacobians")
    counts = {line.split(":")[0].strip(): line.split(":")[1].strip()
              for line in out.splitlines()}
    dies_out = int(counts["predator dies out"])
    stable = int(counts["stable equilibria"])
    unstable = int(counts["unstable (limit cycle)"])
    assert int(counts["grid points"]) == 120000
    assert dies_out + stable + unstable == 120000
    # Independent truths: the predator dies out exactly where it cannot
    # invade the prey alone at its carrying capacity, b a k / (1 + k) <= d
    # (a = 1, b = 0.5); an equilibrium of a 2-d system is stable exactly
    # where its Jacobian has a negative trace and a positive determinant.
    jac = load("jacobians")
    k, d = jac.grid()
    assert dies_out == np.count_nonzero(0.5 * k / (1 + k) <= d)
    x, y, coexist = jac.equilibrium(k, d)
    j = jac.jacobians(k[coexist], d[coexist], x[coexist], y[coexist])
    trace = j[:, 0, 0] + j[:, 1, 1]
    det = j[:, 0, 0] * j[:, 1, 1] - j[:, 0, 1] * j[:, 1, 0]
    _, _, is_stable, _ = jac.classify(k, d)
    assert np.array_equal(is_stable, (trace < 0) & (det > 0))
    assert stable == np.count_nonzero(is_stable)


def test_spectra(tmp_path):
    path = tmp_path / "spectra.png"
    run_as_documented("spectra", str(path))
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = struct.unpack(">II", head[16:24])
    assert width >= 12 * 150 and height >= 4.2 * 150  # 12 x 4.2 inches
    # Every eigenvalue drawn lies inside its panel.
    for ax in load("spectra").draw().axes:
        points = np.concatenate([c.get_offsets() for c in ax.collections])
        (x0, x1), (y0, y1) = ax.get_xlim(), ax.get_ylim()
        assert points.shape[0] >= 6000
        assert (x0 < points[:, 0]).all() and (points[:, 0] < x1).all()
        assert (y0 < points[:, 1]).all() and (points[:, 1] < y1).all()


def readme_python_section():
    with open(os.path.join(SOURCE, "README.md")) as f:
        text = f.read()
    return re.search(r"^## Python\n(.*?)^## ", text, re.M | re.S).group(1)


def run_doctests(text, name):
    test = doctest.DocTestParser().get_doctest(text, {}, name, None, 0)
    assert test.examples, "no examples in " + name
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    assert runner.failures == 0


@pytest.mark.parametrize("which", ["numpy", "dask"])
def test_readme_snippet(which):
    blocks = re.findall(r"```python\n(.*?)```", readme_python_section(), re.S)
    assert len(blocks) == 2, "the README's Python section: numpy, then Dask"
    if which == "dask":
        pytest.importorskip("dask")
    # The Dask example goes on from the numpy one, as a reader runs them.
    text = blocks[0] if which == "numpy" else blocks[0] + blocks[1]
    run_doctests(text, "README")


@pytest.mark.parametrize("module", ["eigreport", "eigreport.dask"])
def test_docstring_examples(module):
    pytest.importorskip("dask")
    mod = importlib.import_module(module)
    found = doctest.DocTestFinder().find(mod)
    runner = doctest.DocTestRunner()
    for test in found:
        runner.run(test)
    assert runner.tries > 0 and runner.failures == 0
