"""balance= in eigreport.eig and eigreport.eigvals: each choice taken as
given, the same bits as the program's --balance for the same choice, the
default's safeguard, and loud refusals of unknown names."""

import os

import numpy as np
import pytest

import eigreport
from test_eig import FAILING, program_eig, random_stack, same_bits

CHOICES = ["both", "permute", "scale", "none"]

# Entries spanning 310 decades. Its eigenvalues are 1 and -1 (the leading
# 2 x 2 block [[0, 1e-150], [1e150, 0]] has the characteristic polynomial
# x^2 - 1) and 1 (the last row and column are those of the identity, below
# the zero block). Balanced with 'both', it comes out as 0, 0 and 1; the
# default's residual check catches that and solves it again with the
# permutation alone.
WIDE = np.array([[0.0, 1e-150, 1e160],
                 [1e150, 0.0, 0.0],
                 [0.0, 0.0, 1.0]])

# An ordinary matrix on which the four choices give four different sets of
# bits: the last column isolates 80 for the permutation, and the entries
# span six decades for the scaling.
MIXED = np.array([[-40.0, 0.006, 0.2, 0.0],
                  [-1000.0, 0.0, 0.0, 0.0],
                  [0.0, 40.0, 0.04, 0.0],
                  [2000.0, -1000.0, -0.2, 80.0]])

# Upper triangular with entries from 1e-300 to 1e200: whatever balancing
# does, the eigenvalues are the diagonal, exactly (none of it is so far
# below the largest entry that the range normalisation rounds it).
TRIANGULAR = np.array([[3.0, 1e200, -2e-300, 5.0],
                       [0.0, -1e-30, 7e100, 1e-100],
                       [0.0, 0.0, 2.5e150, -4.0],
                       [0.0, 0.0, 0.0, 0.125]])


def residuals(a, w, v):
    """||A v_k - w_k v_k|| / (||A|| ||v_k||) for each k, computed on A and
    the eigenvalues scaled by the largest |a_ij|, so that it cannot
    overflow."""
    s = np.abs(a).max()
    av = (a / s).astype(complex) @ v
    r = np.linalg.norm(av - v * (w / s)[None, :], axis=0)
    return r / (np.linalg.norm(a / s, 2) * np.linalg.norm(v, axis=0))


@pytest.mark.parametrize("a, balance, expected", [
    (WIDE, None, [1.0, -1.0, 1.0]),
    (WIDE, "permute", [1.0, -1.0, 1.0]),
    (WIDE, "scale", [1.0, -1.0, 1.0]),
    (WIDE, "none", [1.0, -1.0, 1.0]),
    # Taken as given: no residual check and no second solve, so the
    # balancing's wrong eigenvalues stand (a regression pin from our own
    # output; the default above shows the check catching them).
    (WIDE, "both", [0.0, 0.0, 1.0]),
])
def test_each_choice_on_known_eigenvalues(a, balance, expected):
    w, v = eigreport.eig(a, balance=balance)
    assert same_bits(w, np.array(expected, dtype=complex))
    assert same_bits(eigreport.eigvals(a, balance=balance), w)
    if balance != "both":
        assert residuals(a, w, v)[:2].max() < 1000 * 3 * np.finfo(float).eps


@pytest.mark.parametrize("balance", [None, *CHOICES])
def test_triangular_keeps_its_diagonal(balance):
    w, v = eigreport.eig(TRIANGULAR, balance=balance)
    assert same_bits(np.sort(w.real), np.sort(np.diag(TRIANGULAR)))
    assert not np.any(w.imag)
    assert np.isfinite(v).all()


def test_choices_differ_and_default_is_both():
    """MIXED tells every choice apart, so a choice mapped to the wrong
    balancing shows; on it and on ordinary random matrices the default is
    'both', bit for bit (the safeguard does not solve them again)."""
    results = {b: eigreport.eig(MIXED, balance=b) for b in [None] + CHOICES}
    flat = {b: np.concatenate([w, v.ravel()]) for b, (w, v) in results.items()}
    assert len({bytes(x.view(np.uint64)) for b, x in flat.items()
                if b is not None}) == 4
    assert same_bits(flat[None], flat["both"])
    a = random_stack((40,), 6)
    w, v = eigreport.eig(a)
    wb, vb = eigreport.eig(a, balance="both")
    assert same_bits(w, wb) and same_bits(v, vb)


@pytest.mark.parametrize("balance", CHOICES)
def test_threads_share_the_choice(balance):
    a = np.stack([MIXED, np.pad(WIDE, ((0, 1), (0, 1))), TRIANGULAR] * 5)
    w, v, status = eigreport.eig(a, balance=balance, threads=2, check=False)
    for k in range(a.shape[0]):
        wk, vk, sk = eigreport.eig(a[k], balance=balance, check=False)
        assert same_bits(w[k], wk) and same_bits(v[k], vk) and status[k] == sk


@pytest.mark.skipif("EIGREPORT_PROGRAM" not in os.environ,
                    reason="needs the program")
@pytest.mark.parametrize("balance", CHOICES)
def test_same_bits_as_the_program(balance):
    """Eigenvalues and unit vectors equal those of the program's
    --balance=CHOICE, bit for bit; a failed solve fails in both."""
    matrices = [MIXED, WIDE, TRIANGULAR, random_stack((), 7, seed=3), FAILING]
    for m in matrices:
        want_status, want_w, want_v = program_eig(m, "--balance=" + balance)
        w, v, status = eigreport.eig(m, balance=balance, check=False)
        assert want_status == int(status)
        if want_status == 0:
            assert same_bits(w, want_w) and same_bits(v, want_v)


@pytest.mark.parametrize("balance", ["", "Both", "nobalance", "both ", 0,
                                     True, b"both", ["both"],
                                     np.array("none")])
def test_unknown_balance_raises(balance):
    for f in (eigreport.eig, eigreport.eigvals):
        with pytest.raises(ValueError, match="balance must be None or one "
                           "of 'both', 'permute', 'scale', 'none', not"):
            f(MIXED, balance=balance)
