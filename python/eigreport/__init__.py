"""Eigenvalues and eigenvectors of stacks of real square matrices.

The same solver as the ``eigreport`` program, with numpy.linalg's calling
conventions, and results that are identical bit for bit on every machine,
every thread count and every memory layout.

>>> import numpy as np, eigreport
>>> w, v = eigreport.eig(np.array([[1.0, 2.0], [3.0, 4.0]]))
>>> w
array([-0.37228132+0.j,  5.37228132+0.j])
"""

import math as _math
import operator as _operator
import threading as _threading

import numpy as _np

from . import _eigreport

__all__ = ["eig", "eigvals"]

#: The version of the eigreport project this module was built from.
__version__ = _eigreport.__version__

LinAlgError = _np.linalg.LinAlgError


def _check_stack(dtype, shape):
    """Raises as numpy.linalg does unless ``dtype`` is real and ``shape``
    is a stack of square matrices (..., n, n)."""
    if dtype.kind == "c":
        raise TypeError("eigreport solves real matrices; got complex input "
                        "of dtype %s" % dtype)
    if dtype.kind not in "biuf":
        raise TypeError("array of dtype %s is not a real numeric array"
                        % dtype)
    if len(shape) < 2:
        raise LinAlgError("%d-dimensional array given. Array must be at "
                          "least two-dimensional" % len(shape))
    if shape[-1] != shape[-2]:
        raise LinAlgError("Last 2 dimensions of the array must be square")


def _threads(threads):
    """``threads`` checked: an integer (a Python or numpy int) of at least
    1."""
    if isinstance(threads, (bool, _np.bool_)):
        raise TypeError("threads must be an integer, got %r" % threads)
    try:
        threads = _operator.index(threads)
    except TypeError:
        raise TypeError("threads must be an integer, got %s %r"
                        % (type(threads).__name__, threads)) from None
    if threads < 1:
        raise ValueError("threads must be at least 1, got %d" % threads)
    return threads


def _balance(balance):
    """``balance`` checked: None or one of the names the program's
    --balance takes."""
    if balance is None or (isinstance(balance, str)
                           and balance in _eigreport.balance_choices):
        return balance
    raise ValueError("balance must be None or one of %s, not %r"
                     % (", ".join(repr(c) for c in _eigreport.balance_choices),
                        balance))


def _matrix_name(stack_shape, flat, origin):
    """How a message names matrix number ``flat`` of a stack of shape
    ``stack_shape`` whose first matrix has the index ``origin`` in the whole
    array: "the matrix" when the array holds a single one; with ``origin``
    "block", by its index in the block ``stack_shape`` describes."""
    if not stack_shape:
        return "the matrix"
    local = _np.unravel_index(flat, stack_shape)
    if origin == "block":
        return "matrix %s of its block" % (tuple(int(k) for k in local),)
    return "matrix %s" % (tuple(int(k) + o for k, o in zip(local, origin)),)


def _solve(a, want_vectors, check, threads, balance=None, origin=None,
           left=False):
    """(w, v or None, status, vl or None) of the stack ``a`` (array_like),
    checked as the public functions promise; vl, the unit left
    eigenvectors, only with ``left``. Messages name matrices by their index
    in the whole array, whose part ``a`` is, beginning at ``origin``
    (default: ``a`` is the whole array; "block": a block whose place is
    unknown)."""
    a = _np.asarray(a)
    _check_stack(a.dtype, a.shape)
    threads = _threads(threads)
    balance = _balance(balance)
    stack_shape = a.shape[:-2]
    whole = origin is None
    if whole:
        origin = (0,) * len(stack_shape)
    # Strides are kept: the solver reads any layout without a copy. A value
    # of a wider type (longdouble) beyond the double range becomes an
    # infinity, which the solver refuses; the message says why, in place of
    # numpy's overflow warning.
    if a.dtype.itemsize > 8:
        with _np.errstate(over="ignore"):
            a64 = a.astype(_np.float64)
    else:
        a64 = a.astype(_np.float64, copy=False)
    # Only the main thread runs Python's signal handlers: there the solve
    # lets them run between chunks, so that Ctrl-C interrupts it.
    main = _threading.current_thread() is _threading.main_thread()
    w, v, status, bad, vl = _eigreport.solve(
        a64, want_vectors, min(threads, max(_math.prod(stack_shape), 1)),
        main, balance, left)
    if bad is not None:
        m, i, j = bad
        name = _matrix_name(stack_shape, m, origin)
        value = a[_np.unravel_index(m, stack_shape)][i, j]
        if _np.isfinite(value):
            raise ValueError(
                "%s has %s at row %d, column %d, which does not fit in a "
                "double" % (name, value, i, j))
        raise ValueError(
            "array must not contain infs or NaNs: %s has %r at row %d, "
            "column %d" % (name, float(value), i, j))
    if check and _np.count_nonzero(status):
        failed = _np.flatnonzero(status)
        first = int(failed[0])
        message = ("Eigenvalues did not converge: the iteration ran out of "
                   "steps for %s (status %d)"
                   % (_matrix_name(stack_shape, first, origin),
                      status.flat[first]))
        if status.size > 1:
            message += "; %d of %d matrices%s failed" % (
                failed.size, status.size, "" if whole else " in its block")
        raise LinAlgError(message)
    return w, v, status, vl


def _results(w, vl, vr, status, left, right, check):
    """What eig returns: w, then vl with ``left``, vr with ``right``, and
    the statuses unless ``check``; a single array alone."""
    out = ((w,) + ((vl,) if left else ()) + ((vr,) if right else ())
           + (() if check else (status,)))
    return out[0] if len(out) == 1 else out


def eig(a, *, left=False, right=True, check=True, threads=1, balance=None):
    """Eigenvalues and unit eigenvectors of real square matrices.

    Parameters
    ----------
    a : (..., n, n) array_like
        Real matrices (any real dtype is converted to float64; any strides
        and memory order). Complex input raises TypeError.
    left : bool, optional
        Whether to return the left eigenvectors too (default False), as
        ``scipy.linalg.eig`` does.
    right : bool, optional
        Whether to return the right eigenvectors (default True).
    check : bool, optional
        With True (the default) a matrix whose iteration fails raises
        ``numpy.linalg.LinAlgError`` naming its index. With False the
        statuses are returned instead, so that a large stack need not be
        computed again.
    threads : int, optional
        Most threads that share the stack (default 1): an integer of at
        least 1. No more start than the stack has chunks of a few hundred
        microseconds of work. The results are the same bits for every
        thread count.
    balance : {None, 'both', 'permute', 'scale', 'none'}, optional
        How each matrix is balanced before it is solved, as the program's
        ``--balance`` option says, with the same bits for the same choice.
        None (the default): 'both', and when the balancing factors span
        more than 2**40, every eigenvector is checked against the matrix and
        one that fails its residual check has the matrix solved again with
        'permute'. 'both' permutes rows and columns to isolate eigenvalues
        and scales the rest; 'permute' and 'scale' do one of them; 'none'
        solves the matrix as it is. A name is taken as given, with no
        check and no second solve. Choose 'none' or 'permute' where the
        entries span many decades and accurate eigenvectors matter more
        than the eigenvalues' last bits.

    Returns
    -------
    w : (..., n) complex128
        The eigenvalues, in the solver's order (not sorted): complex
        conjugate pairs adjacent, the member with positive imaginary part
        first.
    vl : (..., n, n) complex128
        Only with ``left=True``: ``vl[..., :, k]`` is the left eigenvector
        of ``w[..., k]``, ``vl[..., :, k].conj() @ a == w[..., k] *
        vl[..., :, k].conj()`` (as in scipy), scaled to unit Euclidean
        length as ``v`` is. It comes from the same decomposition as the
        eigenvalue, so it pairs with the right vector: ``vl[..., :, k].conj()
        @ v[..., :, k]`` is far from zero for a simple eigenvalue (it is the
        reciprocal of the eigenvalue's condition number). ``w`` and ``v``
        are the same bits with and without it.
    v : (..., n, n) complex128
        Only with ``right=True`` (the default): ``v[..., :, k]`` is the
        eigenvector of ``w[..., k]``, scaled to unit Euclidean length. The
        two members of a conjugate pair each take their own length, summing
        the same squares in another grouping, so the second vector can
        differ from the exact conjugate of the first in the last bit.
    status : (...) int32
        Only with ``check=False``: 0 for a solved matrix; j > 0 when the
        iteration ran out of steps seeking eigenvalue j (counted from 1).
        Eigenvalues it did not reach, and every eigenvector of that matrix,
        are NaN: after a failed solve the vectors are not eigenvectors.

    The arrays come in this order, as ``scipy.linalg.eig`` gives them:
    ``w``, then ``vl`` with ``left=True``, ``v`` with ``right=True``, and
    ``status`` with ``check=False``; ``w`` alone is returned as an array,
    not a tuple.

    Raises
    ------
    TypeError
        Complex or non-numeric input; ``threads`` not an integer.
    ValueError
        A NaN or an infinity in the input, or a value of a wider type beyond
        the range of a double (the message names the matrix and the
        position); ``threads`` below 1; an unknown ``balance``.
    numpy.linalg.LinAlgError
        Input that is not a stack of square matrices, or, with
        ``check=True``, a matrix whose iteration fails.

    Notes
    -----
    Called from the main thread, the solve runs Python's signal handlers
    between its chunks of work: Ctrl-C stops every thread and raises
    KeyboardInterrupt within a fraction of a second (one matrix of a large
    order is not interrupted).

    Examples
    --------
    >>> import numpy as np, eigreport
    >>> w, v = eigreport.eig(np.array([[0.0, -1.0], [1.0, 0.0]]))
    >>> w
    array([0.+1.j, 0.-1.j])
    >>> v[:, 0]
    array([-0.70710678+0.j        ,  0.        +0.70710678j])

    Left and right eigenvectors together:

    >>> w, vl, v = eigreport.eig(np.array([[1.0, 2.0], [0.0, 3.0]]),
    ...                          left=True)
    >>> w.real
    array([1., 3.])
    >>> bool(np.allclose(vl[:, 0].conj() @ [[1.0, 2.0], [0.0, 3.0]],
    ...                  w[0] * vl[:, 0].conj()))
    True

    The unbalanced solve of a matrix whose entries span 310 decades:

    >>> a = np.array([[0.0, 1e-150, 1e160], [1e150, 0.0, 0.0],
    ...               [0.0, 0.0, 1.0]])
    >>> eigreport.eigvals(a, balance="none").real
    array([ 1., -1.,  1.])
    """
    w, v, status, vl = _solve(a, right, check, threads, balance, left=left)
    return _results(w, vl, v, status, left, right, check)


def eigvals(a, *, check=True, threads=1, balance=None):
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
    w, _, status, _ = _solve(a, False, check, threads, balance)
    return w if check else (w, status)
