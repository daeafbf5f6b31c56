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
from ._shared import results as _results
from ._shared import solve as _solve

__all__ = ["eig", "eigvals"]

#: The version of the eigreport project this module was built from.
__version__ = _eigreport.__version__

LinAlgError = _np.linalg.LinAlgError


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
        microseconds of work. Threads beyond the number of matrices share
        each matrix, from order 400 on with eigenvectors and 600 without
        (a single large matrix too), up to the machine's cores. The results are the same bits for every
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
    between its chunks of work, and from order 64 on also between the
    steps of one matrix's solve: Ctrl-C stops every thread and raises
    KeyboardInterrupt within a fraction of a second, a single large matrix
    included.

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
