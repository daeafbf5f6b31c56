"""eigreport.eig against numpy.linalg.eig on the same stacks (not a test).

For each order, both solve the same stack of standard normal matrices in
alternating rounds; the fastest round of each counts. Prints microseconds
per matrix and the ratios: eigreport / numpy on one thread, and the speed-up
of two threads over one (wall time). From order 500 the stack is a single
matrix, which two threads share. numpy runs on whatever LAPACK the
machine's alternative selects (Debian's reference LAPACK by default).

Run from a build with the Python package (optional arguments: the rounds,
and the orders to time, as "3,8,30,100,500,1000"):
    PYTHONPATH=build/ci/python /usr/bin/python3 bench/python_bench.py
numpy on OpenBLAS on one thread, without touching the machine's LAPACK
alternative, once bench/vs_openblas.sh has unpacked it beside the build:
    OPENBLAS_NUM_THREADS=1 PYTHONPATH=build/dev/python \
    LD_LIBRARY_PATH=build/dev/openblas/usr/lib/x86_64-linux-gnu/openblas-pthread \
    /usr/bin/python3 bench/python_bench.py
"""

import sys
import time

import numpy as np

import eigreport

CASES = ((3, 100000), (8, 100000), (30, 10000), (100, 300), (500, 1),
         (1000, 1))
ROUNDS = 5


def best(f, rounds):
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else ROUNDS
    rng = np.random.default_rng(1)
    orders = [int(n) for n in sys.argv[2].split(",")] if len(sys.argv) > 2 \
        else [n for n, _ in CASES]
    print("%4s %8s %12s %12s %12s %10s %10s" % (
        "n", "matrices", "numpy us", "ours us", "ours 2t us", "ours/np",
        "2t speedup"))
    for n, count in CASES:
        if n not in orders:
            continue
        a = rng.standard_normal((count, n, n))
        t_np = t_1 = t_2 = float("inf")
        for _ in range(rounds):  # alternate, so load hits all three alike
            t_np = min(t_np, best(lambda: np.linalg.eig(a), 1))
            t_1 = min(t_1, best(lambda: eigreport.eig(a), 1))
            t_2 = min(t_2, best(lambda: eigreport.eig(a, threads=2), 1))
        us = 1e6 / count
        print("%4d %8d %12.2f %12.2f %12.2f %10.3f %10.2f" % (
            n, count, t_np * us, t_1 * us, t_2 * us, t_1 / t_np, t_1 / t_2))


if __name__ == "__main__":
    main()
