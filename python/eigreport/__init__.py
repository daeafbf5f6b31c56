"""Eigenvalues and eigenvectors of stacks of real square matrices.

The same solver as the ``eigreport`` program, with numpy.linalg's calling
conventions, and results that are identical bit for bit on every machine,
every thread count and every memory layout.

>>> import numpy as np, eigreport
>>> w, v = eigreport.eig(np.array([[1.0, 2.0], [3.0, 4.0]]))
>>> w
array([-0.37228132+0.j,  5.37228132+0.j])
"""

import numpy as _np

from . import _eigreport

__all__ = ["eig", "eigvals"]

LinAlgError = _np.linalg.LinAlgError


def _as_stack(a):
    """float64 view or copy of ``a`` (..., n, n), checked as numpy.linalg does."""
    a = _np.asarray(a)
    if _np.iscomplexobj(a):
        raise TypeError("eigreport solves real matrices; got complex input "
                        "of dtype %s" % a.dtype)
    if a.dtype.kind not in "biuf":
        raise TypeError("array of dtype %s is not a real numeric array"
                        % a.dtype)
    if a.ndim < 2:
        raise LinAlgError("%d-dimensional array given. Array must be at "
                          "least two-dimensional" % a.ndim)
    if a.shape[-1] != a.shape[-2]:
        raise LinAlgError("Last 2 dimensions of the array must be square")
    # Strides are kept: the solver reads any layout without a copy.
    return a.astype(_np.float64, copy=False)


def _stack_index(a, flat):
    """The stack index of flat matrix number ``flat``, as a tuple."""
    return tuple(int(k) for k in _np.unravel_index(flat, a.shape[:-2]))


def _solve(a, want_vectors, threads):
    """(w, v or None, status) from the compiled solver; a NaN or an
    infinity raises, naming the first matrix in stack order that holds one
    and its first such entry in row order."""
    w, v, status, bad = _eigreport.solve(a, want_vectors, threads)
    if bad is not None:
        m, i, j = bad
        where = _stack_index(a, m)
        raise ValueError(
            "array must not contain infs or NaNs: matrix %s has %r at row "
            "%d, column %d" % (where, float(a[where][i, j]), i, j))
    return w, v, status


def _check_status(a, status):
    failed = _np.flatnonzero(status)
    if failed.size:
        where = _stack_index(a, failed[0])
        raise LinAlgError(
            "Eigenvalues did not converge: the iteration ran out of steps "
            "for matrix %s (status %d); %d of %d matrices failed"
            % (where, int(status[where]), failed.size, status.size))


def _threads(threads):
    threads = int(threads)
    if threads < 1:
        raise ValueError("threads must be at least 1, got %d" % threads)
    return threads


def eig(a, *, check=True, threads=1):
    """Eigenvalues and unit eigenvectors of real square matrices.

    Parameters
    ----------
    a : (..., n, n) array_like
        Real matrices (any real dtype is converted to float64; any strides
        and memory order). Complex input raises TypeError.
    check : bool, optional
        With True (the default) a matrix whose iteration fails raises
        ``numpy.linalg.LinAlgError`` naming its index. With False the
        statuses are returned instead, so that a large stack need not be
        computed again.
    threads : int, optional
        Number of threads that share the stack (default 1). The results are
        the same bits for every thread count.

    Returns
    -------
    w : (..., n) complex128
        The eigenvalues, in the solver's order (not sorted): complex
        conjugate pairs adjacent, the member with positive imaginary part
        first.
    v : (..., n, n) complex128
        ``v[..., :, k]`` is the eigenvector of ``w[..., k]``, scaled to unit
        Euclidean length.
    status : (...) int32
        Only with ``check=False``: 0 for a solved matrix; j > 0 when the
        iteration ran out of steps seeking eigenvalue j (counted from 1).
        Eigenvalues it did not reach, and every eigenvector of that matrix,
        are NaN.

    Raises
    ------
    TypeError
        Complex or non-numeric input.
    ValueError
        A NaN or an infinity in the input (the message names the matrix and
        the position).
    numpy.linalg.LinAlgError
        Input that is not a stack of square matrices, or, with
        ``check=True``, a matrix whose iteration fails.

    Examples
    --------
    >>> import numpy as np, eigreport
    >>> w, v = eigreport.eig(np.array([[0.0, -1.0], [1.0, 0.0]]))
    >>> w
    array([0.+1.j, 0.-1.j])
    >>> v[:, 0]
    array([-0.70710678+0.j        ,  0.        +0.70710678j])
    """
    a = _as_stack(a)
    threads = _threads(threads)
    w, v, status = _solve(a, True, threads)
    if not check:
        return w, v, status
    _check_status(a, status)
    return w, v


def eigvals(a, *, check=True, threads=1):
    """Eigenvalues of real square matrices.

    The same eigenvalues, bit for bit, as :func:`eig` returns, computed
    without eigenvectors. Parameters, errors and the optional status array
    are those of :func:`eig`.

    Examples
    --------
    >>> import numpy as np, eigreport
    >>> eigreport.eigvals(np.array([[2.0, 0.0], [0.0, 3.0]]))
    array([2.+0.j, 3.+0.j])
    """
    a = _as_stack(a)
    threads = _threads(threads)
    w, _, status = _solve(a, False, threads)
    if not check:
        return w, status
    _check_status(a, status)
    return w
