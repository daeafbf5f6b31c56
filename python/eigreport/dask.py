"""eigreport on dask arrays: the stack axes stay chunked, each chunk is
solved where Dask runs it, and the results are the same bits as
:func:`eigreport.eig` on the whole array.

>>> import dask.array as da, numpy as np, eigreport.dask
>>> x = da.from_array(np.eye(3)[None].repeat(4, axis=0), chunks=(2, 3, 3))
>>> w, v = eigreport.dask.eig(x)
>>> w.compute().real
array([[1., 1., 1.],
       [1., 1., 1.],
       [1., 1., 1.],
       [1., 1., 1.]])
"""

import dask.array as _da
import numpy as _np

import eigreport as _eigreport

__all__ = ["eig", "eigvals"]


def _whole_matrices(x):
    x = _da.asarray(x)
    if _np.issubdtype(x.dtype, _np.complexfloating):
        raise TypeError("eigreport solves real matrices; got complex input "
                        "of dtype %s" % x.dtype)
    if x.ndim < 2:
        raise _np.linalg.LinAlgError(
            "%d-dimensional array given. Array must be at least "
            "two-dimensional" % x.ndim)
    if x.shape[-1] != x.shape[-2]:
        raise _np.linalg.LinAlgError(
            "Last 2 dimensions of the array must be square")
    # Only the stack axes may be split: each block holds whole matrices.
    return x.rechunk({x.ndim - 2: -1, x.ndim - 1: -1})


def _eig_block(a, threads):
    return _eigreport.eig(a, threads=threads)


def _eigvals_block(a, threads):
    return _eigreport.eigvals(a, threads=threads)


def eig(x, *, threads=1):
    """Eigenvalues and unit eigenvectors of a dask array (..., n, n).

    Lazy: returns dask arrays ``w`` (..., n) and ``v`` (..., n, n) of
    complex128, chunked like ``x`` along the stack axes. Each block is
    solved by :func:`eigreport.eig` with ``threads`` threads; a non-finite
    entry or a failed iteration raises when the result is computed.

    Examples
    --------
    >>> import dask.array as da, eigreport.dask
    >>> w, v = eigreport.dask.eig(da.eye(2, chunks=2)[None])
    >>> w.compute()
    array([[1.+0.j, 1.+0.j]])
    """
    x = _whole_matrices(x)
    return _da.apply_gufunc(_eig_block, "(n,n)->(n),(n,n)", x,
                            threads=threads,
                            output_dtypes=(_np.complex128, _np.complex128))


def eigvals(x, *, threads=1):
    """Eigenvalues of a dask array (..., n, n), as :func:`eig` gives them.

    Examples
    --------
    >>> import dask.array as da, eigreport.dask
    >>> eigreport.dask.eigvals(2 * da.eye(2, chunks=2)[None]).compute()
    array([[2.+0.j, 2.+0.j]])
    """
    x = _whole_matrices(x)
    return _da.apply_gufunc(_eigvals_block, "(n,n)->(n)", x,
                            threads=threads,
                            output_dtypes=_np.complex128)
