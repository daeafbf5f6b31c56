"""What eigreport's two public modules share, eigreport (numpy) and
eigreport.dask: the checks of the arguments, the naming of a matrix in a
message, and the solve of a stack with its errors. Internal: its names may
change with any release."""

import operator as _operator
import threading as _threading

import numpy as _np

from . import _eigreport

LinAlgError = _np.linalg.LinAlgError


def check_stack(dtype, shape):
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


def checked_threads(threads):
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


def checked_balance(balance):
    """``balance`` checked: None or one of the names the program's
    --balance takes."""
    if balance is None or (isinstance(balance, str)
                           and balance in _eigreport.balance_choices):
        return balance
    raise ValueError("balance must be None or one of %s, not %r"
                     % (", ".join(repr(c) for c in _eigreport.balance_choices),
                        balance))


def matrix_name(stack_shape, flat, origin):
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


def solve(a, want_vectors, check, threads, balance=None, origin=None,
          left=False):
    """(w, v or None, status, vl or None) of the stack ``a`` (array_like),
    checked as the public functions promise; vl, the unit left
    eigenvectors, only with ``left``. Messages name matrices by their index
    in the whole array, whose part ``a`` is, beginning at ``origin``
    (default: ``a`` is the whole array; "block": a block whose place is
    unknown)."""
    a = _np.asarray(a)
    check_stack(a.dtype, a.shape)
    threads = checked_threads(threads)
    balance = checked_balance(balance)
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
        a64, want_vectors, min(threads, 1 << 30), main, balance, left)
    if bad is not None:
        m, i, j = bad
        name = matrix_name(stack_shape, m, origin)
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
                   % (matrix_name(stack_shape, first, origin),
                      status.flat[first]))
        if status.size > 1:
            message += "; %d of %d matrices%s failed" % (
                failed.size, status.size, "" if whole else " in its block")
        raise LinAlgError(message)
    return w, v, status, vl


def results(w, vl, vr, status, left, right, check):
    """What eig returns: w, then vl with ``left``, vr with ``right``, and
    the statuses unless ``check``; a single array alone."""
    out = ((w,) + ((vl,) if left else ()) + ((vr,) if right else ())
           + (() if check else (status,)))
    return out[0] if len(out) == 1 else out
