"""eigreport.eig(a, left=True): left eigenvectors in scipy.linalg.eig's
order and convention, from the same decomposition as the eigenvalues, the
eigenvalues and right vectors unchanged, through threads and Dask."""

import numpy as np
import pytest

import eigreport

RNG_SEED = 20261218

# Fails its iteration (see test_eig.py's FAILING).
FAILING = np.array([[1, 1, -1, -1, 0], [0, 0, 1, 0, -1], [-1, 0, 1, -1, 1],
                    [-1, -1, 0, 0, 0], [0, 0, 0, 0, -1]], dtype=float)


def same_bits(x, y):
    x, y = np.ascontiguousarray(x), np.ascontiguousarray(y)
    return x.shape == y.shape and np.array_equal(x.view(np.uint64),
                                                 y.view(np.uint64))


def left_residual(a, w, vl):
    """max_k ||vl_k^H A - w_k vl_k^H|| / (||A||_F ||vl_k||) over a stack."""
    uh = np.swapaxes(vl.conj(), -1, -2)           # rows u_k^H
    r = uh @ a.astype(complex) - w[..., :, None] * uh
    norms = np.linalg.norm(a, axis=(-2, -1))[..., None]
    return np.max(np.linalg.norm(r, axis=-1)
                  / (norms * np.linalg.norm(uh, axis=-1)))


def stack(shape, n, seed=RNG_SEED):
    return np.random.default_rng(seed).standard_normal(tuple(shape) + (n, n))


@pytest.mark.parametrize("n", [1, 2, 5, 12, 30])
def test_left_vectors_are_left_eigenvectors_of_unit_length(n):
    a = stack((4,), n)
    w, vl, v = eigreport.eig(a, left=True)
    assert left_residual(a, w, vl) < 64 * n * np.finfo(float).eps
    assert np.allclose(np.linalg.norm(vl, axis=-2), 1.0, atol=1e-15)


def test_values_and_right_vectors_keep_their_bits():
    a = stack((3, 2), 9)
    w0, v0 = eigreport.eig(a)
    w, vl, v = eigreport.eig(a, left=True)
    assert same_bits(w, w0) and same_bits(v, v0)
    # Without right vectors: the same left vectors.
    w1, vl1 = eigreport.eig(a, left=True, right=False)
    assert same_bits(w1, w0) and same_bits(vl1, vl)


@pytest.mark.parametrize("balance", [None, "both", "permute", "scale",
                                     "none"])
def test_pairing_with_the_right_vectors(balance):
    # Simple eigenvalues, complex pairs among them: u^H x is the
    # reciprocal of the condition number, far from zero here; the left
    # vector of the other member of a pair would give about eps.
    a = stack((), 8, seed=3)
    w, vl, v = eigreport.eig(a, left=True, balance=balance)
    assert np.any(w.imag != 0)
    pairing = np.abs(np.einsum("ik,ik->k", vl.conj(), v))
    assert np.all(pairing > 1e-3)
    # Distinct eigenvalues: biorthogonal.
    cross = np.abs(vl.conj().T @ v)
    np.fill_diagonal(cross, 0.0)
    assert cross.max() < 1e-12


def test_rotation_by_hand():
    # A^T u = -i u for the eigenvalue +i: u = (-i, -1) / sqrt(2).
    w, vl, v = eigreport.eig(np.array([[0.0, -1.0], [1.0, 0.0]]), left=True)
    assert np.array_equal(w, [1j, -1j])
    h = np.sqrt(0.5)
    assert np.allclose(vl[:, 0], [-1j * h, -h], rtol=0, atol=1e-15)
    assert np.allclose(vl[:, 1], [1j * h, -h], rtol=0, atol=1e-15)


@pytest.mark.parametrize("left, right, check, kinds", [
    (False, True, True, "w v"),
    (True, True, True, "w vl v"),
    (True, False, True, "w vl"),
    (False, False, True, "w"),
    (True, True, False, "w vl v status"),
    (False, False, False, "w status"),
])
def test_returns_in_scipys_order(left, right, check, kinds):
    a = stack((2,), 4)
    out = eigreport.eig(a, left=left, right=right, check=check)
    kinds = kinds.split()
    if len(kinds) == 1:
        assert isinstance(out, np.ndarray) and out.shape == (2, 4)
        return
    assert isinstance(out, tuple) and len(out) == len(kinds)
    shapes = {"w": (2, 4), "vl": (2, 4, 4), "v": (2, 4, 4), "status": (2,)}
    for kind, x in zip(kinds, out):
        assert x.shape == shapes[kind], kind


def test_failed_iteration_leaves_left_vectors_nan():
    a = np.stack([np.eye(5), FAILING])
    w, vl, v, status = eigreport.eig(a, left=True, check=False)
    assert status.tolist() == [0, 4]
    assert np.isnan(vl[1]).all() and not np.isnan(vl[0]).any()


@pytest.mark.parametrize("threads", [1, 3])
def test_every_thread_count_gives_the_same_bits(threads):
    a = stack((40,), 6)
    ref = eigreport.eig(a, left=True)
    out = eigreport.eig(a, left=True, threads=threads)
    assert all(same_bits(x, y) for x, y in zip(ref, out))


def test_dask_passes_left_through():
    da = pytest.importorskip("dask.array")
    import eigreport.dask
    a = stack((6,), 5)
    x = da.from_array(a, chunks=(2, 5, 5))
    ref = eigreport.eig(a, left=True)
    out = eigreport.dask.eig(x, left=True)
    assert len(out) == 3
    assert all(same_bits(r, o.compute()) for r, o in zip(ref, out))
    w, vl = eigreport.dask.eig(x, left=True, right=False)
    assert same_bits(vl.compute(), ref[1])
