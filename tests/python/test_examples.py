"""The Python examples run headless and produce what they promise."""

import os
import subprocess
import sys

EXAMPLES = os.path.join(os.environ.get("EIGREPORT_SOURCE_DIR",
                                       os.path.join(os.path.dirname(__file__),
                                                    "..", "..")),
                        "examples", "python")


def run(*args):
    return subprocess.run([sys.executable, *args], capture_output=True,
                          text=True, check=True, timeout=120)


def test_jacobians():
    out = run(os.path.join(EXAMPLES, "jacobians.py")).stdout
    assert "grid points:            120000" in out
    counts = {line.split(":")[0].strip(): line.split(":")[1].strip()
              for line in out.splitlines()}
    assert int(counts["stable equilibria"]) + int(
        counts["unstable (limit cycle)"]) == 120000


def test_spectra_png(tmp_path):
    path = tmp_path / "spectra.png"
    run(os.path.join(EXAMPLES, "spectra.py"), str(path))
    with open(path, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    assert path.stat().st_size > 10000
