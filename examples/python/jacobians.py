"""Stability of a predator-prey model over a grid of parameters.

The model, with prey x and predator y:

    dx/dt = x (1 - x / k) - a x y / (1 + x)
    dy/dt = b a x y / (1 + x) - d y

At its coexistence equilibrium the Jacobian is a 2 x 2 real matrix; an
equilibrium is stable when every eigenvalue has a negative real part, and
oscillates when they are complex. One call of eigreport.eig solves the
Jacobians of the whole grid, with the same bits on every machine.

Run:  python3 examples/python/jacobians.py
"""

import numpy as np

import eigreport


def jacobians(k, d, a=1.0, b=0.5):
    """Jacobians at the coexistence equilibrium, shape k.shape + (2, 2)."""
    x = d / (b * a - d)                   # where dy/dt = 0 with y > 0
    y = (1 - x / k) * (1 + x) / a         # where dx/dt = 0
    j = np.empty(k.shape + (2, 2))
    j[..., 0, 0] = 1 - 2 * x / k - a * y / (1 + x) ** 2
    j[..., 0, 1] = -a * x / (1 + x)
    j[..., 1, 0] = b * a * y / (1 + x) ** 2
    j[..., 1, 1] = b * a * x / (1 + x) - d
    return j


def main():
    k, d = np.meshgrid(np.linspace(1.0, 10.0, 400), np.linspace(0.05, 0.3, 300))
    w, v = eigreport.eig(jacobians(k, d))
    stable = (w.real < 0).all(axis=-1)
    spiral = (w.imag != 0).any(axis=-1)
    print("grid points:            %d" % k.size)
    print("stable equilibria:      %d" % stable.sum())
    print("  of which spirals:     %d" % (stable & spiral).sum())
    print("unstable (limit cycle): %d" % (~stable).sum())
    print("largest growth rate:    %.6f" % w.real.max())


if __name__ == "__main__":
    main()
