"""Spectra of random matrices in the complex plane.

The eigenvalues of n x n matrices with independent standard normal entries,
divided by sqrt(n), fill the unit disc as n grows (the circular law). This
script solves a stack of such matrices for three orders with eigreport and
draws their eigenvalues into a PNG.

Run:  python3 examples/python/spectra.py spectra.png
"""

import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt
import numpy as np

import eigreport


def main(path):
    rng = np.random.default_rng(2026)
    orders = (4, 12, 30)
    fig, axes = plt.subplots(1, len(orders), figsize=(12, 4.2))
    for ax, n in zip(axes, orders):
        stack = rng.standard_normal((6000 // n, n, n)) / np.sqrt(n)
        w = eigreport.eigvals(stack, threads=2).ravel()
        ax.scatter(w.real, w.imag, s=1, alpha=0.4)
        t = np.linspace(0, 2 * np.pi, 200)
        ax.plot(np.cos(t), np.sin(t), color="black", linewidth=0.8)
        ax.set_title("n = %d, %d eigenvalues" % (n, w.size))
        ax.set_aspect("equal")
        ax.set_xlim(-1.6, 1.6)
        ax.set_ylim(-1.6, 1.6)
        ax.set_xlabel("Re")
        ax.set_ylabel("Im")
    fig.tight_layout()
    fig.savefig(path, dpi=80)
    print("wrote %s" % path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "spectra.png")
