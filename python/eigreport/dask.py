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

import math as _math

import dask.array as _da
import numpy as _np

from . import _shared

__all__ = ["eig", "eigvals"]


def _whole_matrices(x):
    """``x`` as a dask array whose blocks hold whole matrices, checked as
    :func:`eigreport.eig` checks its input."""
    x = _da.asarray(x)
    _shared.check_stack(x.dtype, x.shape)
    if x.numblocks[-2:] == (1, 1):
        return x
    # Making the matrices whole multiplies a block's size by the number of
    # blocks across a matrix: the stack axes take smaller chunks so that a
    # block stays near the size of the input's largest block, and the
    # blocks still run in parallel.
    # Stack axes of unknown chunk sizes (after boolean indexing, say) keep
    # their chunks: they cannot be rechunked before they are computed.
    chunks = {x.ndim - 2: -1, x.ndim - 1: -1}
    if not _known_stack_chunks(x):
        return x.rechunk(chunks)
    limit = _math.prod(max(c, default=0) for c in x.chunks) * x.dtype.itemsize
    chunks.update({d: "auto" for d in range(x.ndim - 2)})
    return x.rechunk(chunks, block_size_limit=max(limit, 1))


def _known_stack_chunks(x):
    """Whether every chunk size along the stack axes of ``x`` is known."""
    return not any(_math.isnan(c) for axis in x.chunks[:-2] for c in axis)


def _stack_indices(x):
    """One dask array per stack axis of ``x``: the indices along that axis,
    chunked as ``x`` and shaped to broadcast against its stack axes, so
    that each block learns where it lies in the whole array."""
    k = x.ndim - 2
    return [_da.arange(x.shape[d], chunks=(x.chunks[d],))[
        (None,) * d + (slice(None),) + (None,) * (k - 1 - d)]
        for d in range(k)]


def _origin(indices, placed):
    """The index in the whole array of a block's first matrix, from its
    blocks of :func:`_stack_indices` (0 along an empty axis); "block" when
    the block's place is unknown (not ``placed``)."""
    if not placed:
        return "block"
    return tuple(int(ix.flat[0]) if ix.size else 0 for ix in indices)


def _eig_block(a, *indices, check, threads, balance, placed, left, right):
    w, v, status, vl = _shared.solve(a, right, check, threads, balance,
                                     _origin(indices, placed), left=left)
    return _shared.results(w, vl, v, status, left, right, check)


def _eigvals_block(a, *indices, check, threads, balance, placed):
    w, _, status, _ = _shared.solve(a, False, check, threads, balance,
                                    _origin(indices, placed))
    return w if check else (w, status)


def _apply(block, cores, dtypes, x, check, threads, balance, **flags):
    """``block`` over the blocks of ``x`` (..., n, n), with the status
    array appended to its outputs when ``check`` is False."""
    # A bad value raises now, not at compute.
    _shared.checked_threads(threads)
    _shared.checked_balance(balance)
    x = _whole_matrices(x)
    # An empty array has no matrix to name (and dask broadcasts no axis of
    # length 0 against one of length 1). Where the stack's chunk sizes are
    # unknown, no block can know where it lies, and messages name a matrix
    # by its index in its block.
    placed = _known_stack_chunks(x)
    indices = _stack_indices(x) if placed and x.size else []
    if not check:
        cores, dtypes = cores + ["()"], dtypes + [_np.int32]
    signature = "(n,n)" + ",()" * len(indices) + "->" + ",".join(cores)
    return _da.apply_gufunc(
        block, signature, x, *indices, check=check, threads=threads,
        balance=balance, placed=placed, **flags,
        output_dtypes=dtypes[0] if len(dtypes) == 1 else tuple(dtypes))


def eig(x, *, left=False, right=True, check=True, threads=1, balance=None):
    """Eigenvalues and unit eigenvectors of a dask array (..., n, n).

    Lazy: returns dask arrays ``w`` (..., n) and ``v`` (..., n, n) of
    complex128 (with ``left=True`` also ``vl`` (..., n, n), the left
    eigenvectors, before ``v``; with ``right=False`` no ``v``: the order and
    meaning of :func:`eigreport.eig`), chunked like ``x`` along the stack axes (when a matrix
    spans several blocks of ``x``, the stack axes are rechunked so that
    blocks of whole matrices stay near the size of ``x``'s blocks). Each
    block is solved by :func:`eigreport.eig` with ``threads`` threads and
    the balancing ``balance`` (None, the default, or a name that
    :func:`eigreport.eig` takes); a bad ``threads`` or ``balance`` raises
    at once, while a non-finite entry or a failed
    iteration raises when the result is computed, naming the matrix by its
    index in ``x`` (by its index in its block where ``x``'s chunk sizes
    along the stack axes are unknown, as after boolean indexing). With
    ``check=False`` one more dask array, the int32 statuses (...), is
    returned in place of raising for failed iterations.

    Examples
    --------
    >>> import dask.array as da, eigreport.dask
    >>> w, v = eigreport.dask.eig(da.eye(2, chunks=2)[None])
    >>> w.compute()
    array([[1.+0.j, 1.+0.j]])
    """
    cores = ["(n)"] + ["(n,n)"] * (bool(left) + bool(right))
    return _apply(_eig_block, cores, [_np.complex128] * len(cores), x, check,
                  threads, balance, left=bool(left), right=bool(right))


def eigvals(x, *, check=True, threads=1, balance=None):
    """Eigenvalues of a dask array (..., n, n), as :func:`eig` gives them.

    With ``check=False`` returns ``(w, status)``.

    Examples
    --------
    >>> import dask.array as da, eigreport.dask
    >>> eigreport.dask.eigvals(2 * da.eye(2, chunks=2)[None]).compute()
    array([[2.+0.j, 2.+0.j]])
    """
    return _apply(_eigvals_block, ["(n)"], [_np.complex128], x, check,
                  threads, balance)
