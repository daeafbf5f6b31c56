"""Stability of a predator-prey model over a grid of parameters.

The model, with prey x and predator y:

    dx/dt = x (1 - x / k) - a x y / (1 + x)
    dy/dt = b a x y / (1 + x) - d y

The predator can live on the prey only where its death rate d is low
enough: its equilibrium prey level x = d / (b a - d) must be positive and
below the prey's carrying capacity k, so that the predator's equilibrium y
is positive. Elsewhere the predator dies out and the prey settles at k.
Where both coexist, the Jacobian at their equilibrium is a 2 x 2 real
matrix: the equilibrium is stable when every eigenvalue has a negative real
part (a spiral when they are complex), and otherwise the populations cycle
around it. One call of eigreport.eig solves the Jacobians of the whole
grid, with the same bits on every machine.

Run from the source tree, after the build in the README's Python section
(cmake --workflow --preset python):

    PYTHONPATH=build/python/python /usr/bin/python3 examples/python/jacobians.py
"""

import numpy as np

import eigreport


def grid():
    """Carrying capacities k and predator death rates d, both (300, 400)."""
    return np.meshgrid(np.linspace(1.0, 10.0, 400),
                       np.linspace(0.05, 0.3, 300))


def equilibrium(k, d, a=1.0, b=0.5):
    """The coexistence equilibrium (x, y) and where it exists (y > 0)."""
    with np.errstate(divide="ignore", invalid="ignore"):
        x = d / (b * a - d)               # where dy/dt = 0 with y > 0
        y = (1 - x / k) * (1 + x) / a     # where dx/dt = 0
    return x, y, (d < b * a) & (y > 0)


def jacobians(k, d, x, y, a=1.0, b=0.5):
    """Jacobians at the equilibrium (x, y), shape k.shape + (2, 2)."""
    j = np.empty(k.shape + (2, 2))
    j[..., 0, 0] = 1 - 2 * x / k - a * y / (1 + x) ** 2
    j[..., 0, 1] = -a * x / (1 + x)
    j[..., 1, 0] = b * a * y / (1 + x) ** 2
    j[..., 1, 1] = b * a * x / (1 + x) - d
    return j


def classify(k, d):
    """Where predator and prey coexist, and there the eigenvalues w and
    which equilibria are stable and which spirals (1-d over those points)."""
    x, y, coexist = equilibrium(k, d)
    w, _ = eigreport.eig(jacobians(k[coexist], d[coexist], x[coexist],
                                   y[coexist]))
    stable = (w.real < 0).all(axis=-1)
    spiral = (w.imag != 0).any(axis=-1)
    return coexist, w, stable, spiral


def main():
    k, d = grid()
    coexist, w, stable, spiral = classify(k, d)
    print("grid points:            %d" % k.size)
    print("predator dies out:      %d" % (~coexist).sum())
    print("stable equilibria:      %d" % stable.sum())
    print("  of which spirals:     %d" % (stable & spiral).sum())
    print("unstable (limit cycle): %d" % (~stable).sum())
    print("largest growth rate:    %.6f" % w.real.max())


if __name__ == "__main__":
    main()
