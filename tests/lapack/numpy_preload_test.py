"""Debian's numpy with libeigreport-lapack preloaded: numpy.linalg.eig and
eigvals must return eigreport's eigenvalues bit for bit (those of the
Python module eigreport and of the program's JSON document), and eig's
vectors must be the program's vectors as computed, normalised as dgeev
documents (unit length, the component of largest modulus real), which this
test does on its own in Python floats (IEEE doubles, no fused operations).

Usage: LD_PRELOAD=libeigreport-lapack.so python3 numpy_preload_test.py EIGREPORT
(with the build's python directory on PYTHONPATH)."""
import json
import math
import os
import subprocess
import sys

import numpy as np

import eigreport


def program_json(program, a):
    n = a.shape[0]
    text = f"{n}\n" + "\n".join(" ".join(repr(float(x)) for x in row) for row in a) + "\n"
    out = subprocess.run([program, "--format=json"], input=text.encode(),
                         capture_output=True, check=True).stdout
    return json.loads(out)


def num(x):
    return float(x) if not isinstance(x, str) else float(x.replace("Infinity", "inf"))


def normalised(raw, im):
    """dgeev's normalisation of the packed vectors (columns) raw, in the
    library's order of operations."""
    n = len(im)
    v = [list(col) for col in raw]
    k = 0
    while k < n:
        if im[k] > 0.0 and k + 1 < n:
            x, y = v[k], v[k + 1]
            m = max(max(abs(t) for t in x), max(abs(t) for t in y))
            e = math.frexp(m)[1]
            x = [math.ldexp(t, -e) for t in x]
            y = [math.ldexp(t, -e) for t in y]
            big, big_sq = 0, -1.0
            for i in range(n):
                sq = x[i] * x[i] + y[i] * y[i]
                if sq > big_sq:
                    big, big_sq = i, sq
            r = math.sqrt(big_sq)
            c, s = x[big] / r, y[big] / r
            total = 0.0
            for i in range(n):
                xi = c * x[i] + s * y[i]
                yi = 0.0 if i == big else c * y[i] - s * x[i]
                x[i], y[i] = xi, yi
                total = total + (xi * xi + yi * yi)
            length = math.sqrt(total)
            v[k] = [t / length for t in x]
            v[k + 1] = [t / length for t in y]
            k += 2
        else:
            x = v[k]
            e = math.frexp(max(abs(t) for t in x))[1]
            x = [math.ldexp(t, -e) for t in x]
            total = 0.0
            for t in x:
                total = total + t * t
            length = math.sqrt(total)
            v[k] = [t / length for t in x]
            k += 1
    return v


def bits(x):
    return np.ascontiguousarray(x).view(np.uint64).tobytes()


def main():
    program = sys.argv[1]
    assert "libeigreport-lapack" in os.environ.get("LD_PRELOAD", ""), "not preloaded"
    np.linalg.eigvals(np.eye(2))  # numpy loads its LAPACK on first use
    with open("/proc/self/maps") as maps:
        assert "libeigreport-lapack" in maps.read(), "the library is not loaded"
    rng = np.random.default_rng(20261218)
    matrices = [np.array([[1.0, 2.0], [3.0, 4.0]]),
                np.array([[0.0, -1.0], [1.0, 0.0]]),
                np.array([[1.0, 2.0, 3.0], [0.0, 4.0, 5.0], [0.0, 0.0, 6.0]]),
                np.array([[5.0]])]
    for n in (2, 3, 5, 8, 13, 21, 30):
        for _ in range(3):
            matrices.append(rng.standard_normal((n, n)))
    # Entries over many decades.
    matrices.append(rng.standard_normal((9, 9)) * 10.0 ** rng.integers(-8, 8, (9, 9)))
    checked = 0
    pairs = 0
    for a in matrices:
        n = a.shape[0]
        w, v = np.linalg.eig(a)
        wv = np.linalg.eigvals(a)
        ours = eigreport.eigvals(a)
        doc = program_json(program, a)
        assert doc["status"] == 0, doc
        re = [num(e["re"]) for e in doc["eigenvalues"]]
        im = [num(e["im"]) for e in doc["eigenvalues"]]
        want = np.zeros(n, dtype=complex)
        want.real, want.imag = re, im
        for got, what in ((w, "eig"), (wv, "eigvals")):
            got = np.asarray(got, dtype=complex)
            assert bits(got) == bits(want), (what, a, got, want)
        assert bits(np.asarray(ours, dtype=complex)) == bits(want), (ours, want)
        # The packed columns of the program's vectors as computed.
        raw = []
        k = 0
        while k < n:
            vec = [[num(p[0]), num(p[1])] for p in doc["eigenvalues"][k]["vector"]]
            if im[k] > 0.0:
                raw.append([p[0] for p in vec])
                raw.append([p[1] for p in vec])
                k += 2
                pairs += 1
            else:
                raw.append([p[0] for p in vec])
                k += 1
        packed = normalised(raw, im)
        # Set part by part, so that no arithmetic touches a sign of zero.
        expect = np.zeros((n, n), dtype=complex)
        k = 0
        while k < n:
            expect.real[:, k] = packed[k]
            if im[k] > 0.0:
                expect.real[:, k + 1] = packed[k]
                expect.imag[:, k] = packed[k + 1]
                expect.imag[:, k + 1] = [-t for t in packed[k + 1]]
                k += 2
            else:
                k += 1
        got = np.asarray(v, dtype=complex)
        assert bits(got) == bits(expect), (a, got, expect)
        checked += 1
    print(f"numpy with libeigreport-lapack preloaded: eig and eigvals give "
          f"eigreport's bits on {checked} matrices ({pairs} complex pairs)")
    print(f"{checked} passed, 0 failed")


if __name__ == "__main__":
    main()
