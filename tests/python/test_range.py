"""The whole double range from Python: a stack scaled by 2^k gives exactly
2^k times the eigenvalues and the same unit vectors, and matrices whose
squares leave the doubles agree with numpy."""

import numpy as np
import pytest

import eigreport


def bits(x):
    return np.ascontiguousarray(x).view(np.uint64)


def same_bits(x, y):
    return x.shape == y.shape and np.array_equal(bits(x), bits(y))


def integers(n, seed):
    """An n x n matrix of integers in [-9, 9], exact at every scale."""
    return np.random.default_rng(seed).integers(-9, 10, (n, n)).astype(float)


FIXTURES = [
    np.array([[1.0, 2.0], [-3.0, 4.0]]),  # (5 -+ i sqrt(15)) / 2
    np.array([[3.0, 1.0], [-1.0, 1.0]]),  # 2, defective
    integers(7, 1),
    integers(30, 2),
]

EXPONENTS = [-1000, -700, -513, -258, -257, -256, -255, -100, 0, 100, 255,
             256, 257, 258, 513, 700, 1000]


@pytest.mark.parametrize("k", EXPONENTS)
def test_scaling_by_a_power_of_two_scales_exactly(k):
    for a in FIXTURES:
        w0, v0 = eigreport.eig(a)
        w, v = eigreport.eig(np.ldexp(a, k))
        want = np.ldexp(w0.real, k) + 1j * np.ldexp(w0.imag, k)
        assert same_bits(w, want)
        assert same_bits(v, v0)
        # The stack at once, on two threads, and eigvals alike.
        stack = np.stack([np.ldexp(a, k), a])
        ws, vs = eigreport.eig(stack, threads=2)
        assert same_bits(ws[0], w) and same_bits(vs[0], v)
        assert same_bits(eigreport.eigvals(np.ldexp(a, k)), w)


@pytest.mark.parametrize("a", [
    np.array([[0.0, 2e154], [2e154, 0.0]]),
    np.array([[1.0, 2.0], [-3.0, 4.0]]) * 1e-165,
    np.array([[1.0, 1e200], [1e-200, 1.0]]),
    np.array([[1e200]]),
    np.array([[1e-170, 0.0], [0.0, 2e-170]]),
    integers(6, 3) * 1e155,
    integers(6, 4) * 1e-250,
], ids=["2e154 pair", "complex 1e-165", "1e200 beside 1e-200", "1e200",
        "1e-170", "random times 1e155", "random times 1e-250"])
def test_outside_the_range_of_squares_agrees_with_numpy(a):
    w, v = eigreport.eig(a)
    assert np.isfinite(w).all() and np.isfinite(v).all()
    np.testing.assert_allclose(np.linalg.norm(v, axis=0), 1.0, rtol=4e-16 * len(a))
    ref = np.linalg.eigvals(a)
    scale = np.abs(a).sum(axis=0).max()
    # Pairwise, each of ours within a modest multiple of n eps ||A|| of
    # numpy's (all these eigenvalues are well conditioned).
    for x in w:
        assert np.min(np.abs(ref - x)) <= 100 * len(a) * 2.2e-16 * scale
