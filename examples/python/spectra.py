"""Spectra of random matrices in the complex plane.

The eigenvalues of n x n matrices with independent standard normal entries,
divided by sqrt(n), fill the unit disc as n grows (the circular law); at
small orders some lie well outside it. This script solves a stack of such
matrices for three orders with eigreport and draws all their eigenvalues,
on the same scale, into a PNG.

Run from the source tree, after the build in the README's Python section
(cmake --workflow --preset python):

    PYTHONPATH=build/python/python /usr/bin/python3 examples/python/spectra.py spectra.png
"""

import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt
import numpy as np

import eigreport

DPI = 200  # 2400 x 840 pixels for the 12 x 4.2 inch figure


def draw(orders=(4, 12, 30), seed=2026):
    """The figure: one panel per order, every eigenvalue in view."""
    rng = np.random.default_rng(seed)
    spectra = []
    for n in orders:
        stack = rng.standard_normal((6000 // n, n, n)) / np.sqrt(n)
        spectra.append(eigreport.eigvals(stack, threads=2).ravel())
    # One scale for all panels, wide enough for the farthest eigenvalue and
    # the whole unit circle, with a margin for the markers.
    reach = max(1.0, max(np.abs(np.r_[w.real, w.imag]).max() for w in spectra))
    lim = 1.05 * reach
    fig, axes = plt.subplots(1, len(orders), figsize=(12, 4.2))
    t = np.linspace(0, 2 * np.pi, 400)
    for ax, n, w in zip(axes, orders, spectra):
        ax.scatter(w.real, w.imag, s=2, alpha=0.4, linewidths=0)
        ax.plot(np.cos(t), np.sin(t), color="black", linewidth=0.8)
        ax.set_title("n = %d, %d eigenvalues" % (n, w.size))
        ax.set_aspect("equal")
        ax.set_xlim(-lim, lim)
        ax.set_ylim(-lim, lim)
        ax.set_xlabel("Re")
        ax.set_ylabel("Im")
    fig.tight_layout()
    return fig


def main(path):
    draw().savefig(path, dpi=DPI)
    print("wrote %s" % path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "spectra.png")
