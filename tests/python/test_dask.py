"""eigreport.dask: the same bits as eigreport.eig, whatever the chunking,
on the local scheduler and on a two-process cluster that loses a worker;
errors that name the matrix by its index in the whole array."""

import os
import signal
import time

import dask
import dask.array as da
import numpy as np
import pytest

import eigreport
import eigreport.dask
from test_balance import MIXED
from test_eig import FAILING, same_bits

distributed = pytest.importorskip("distributed")


def stack(shape, n, seed=11):
    return np.random.default_rng(seed).standard_normal(tuple(shape) + (n, n))


@pytest.mark.parametrize("chunks", [
    (1, 1, 4, 4),        # one matrix per block
    (3, 2, 4, 4),        # uneven stack chunks
    (5, 7, 2, 2),        # split matrices: made whole before solving
    (5, 7, 4, 4),        # a single block
])
def test_same_bits_for_every_chunking(chunks):
    a = stack((5, 7), 4)
    w, v = eigreport.eig(a)
    x = da.from_array(a, chunks=chunks)
    with dask.config.set(scheduler="threads"):
        dw, dv = eigreport.dask.eig(x, threads=2)
        assert dw.chunks[:2] == dv.chunks[:2]
        got_w, got_v = dask.compute(dw, dv)
        got_vals = eigreport.dask.eigvals(x).compute()
    assert same_bits(got_w, w) and same_bits(got_v, v)
    assert same_bits(got_vals, w)


@pytest.mark.parametrize("shape, chunks", [
    ((4, 4), (2, 2)),              # a single matrix, split
    ((2, 0, 3, 3), (1, 1, 3, 3)),  # no matrix at all
])
def test_edge_shapes(shape, chunks):
    a = stack(shape[:-2], shape[-1])
    w, v, status = eigreport.eig(a, check=False)
    x = da.from_array(a, chunks=chunks)
    got_w, got_v, got_s = dask.compute(*eigreport.dask.eig(x, check=False),
                                       scheduler="threads")
    assert same_bits(got_w, w) and same_bits(got_v, v)
    assert got_s.dtype == status.dtype and np.array_equal(got_s, status)


@pytest.mark.parametrize("chunks", [(7, 5, 5), (7, 2, 3)],
                         ids=["whole matrices", "split matrices"])
def test_unknown_chunk_sizes(chunks):
    # Boolean indexing leaves the stack's chunk sizes unknown: the solve
    # still gives eigreport.eig's bits, and a message names the matrix by
    # its index in its block.
    a = stack((40,), 5)
    keep = a[:, 0, 0] > 0
    x = da.from_array(a, chunks=chunks)
    picked = x[x[:, 0, 0] > 0]
    assert np.isnan(picked.chunks[0][0])
    w, v = eigreport.eig(a[keep])
    with dask.config.set(scheduler="threads"):
        got_w, got_v = dask.compute(*eigreport.dask.eig(picked))
        assert same_bits(eigreport.dask.eigvals(picked).compute(), w)
    assert same_bits(got_w, w) and same_bits(got_v, v)
    # Matrix 9 (kept: its entry (0, 0) is 1) lies in the block of rows 7..13.
    a[9] = 1.0
    a[9, 2, 2] = np.nan
    x = da.from_array(a, chunks=chunks)
    with pytest.raises(ValueError, match=r": matrix \(\d+,\) of its block has "
                       r"nan at row 2, column 2$"):
        eigreport.dask.eigvals(x[x[:, 0, 0] > 0]).compute(scheduler="threads")


def test_errors_surface_at_compute():
    a = stack((4,), 3)
    a[3, 0, 0] = np.nan
    w, _ = eigreport.dask.eig(da.from_array(a, chunks=(2, 3, 3)))
    with pytest.raises(ValueError, match="infs or NaNs"):
        w.compute(scheduler="sync")
    with pytest.raises(TypeError):
        eigreport.dask.eig(da.zeros((2, 2), dtype=complex))
    with pytest.raises(np.linalg.LinAlgError):
        eigreport.dask.eigvals(da.zeros((2, 3)))


@pytest.mark.parametrize("threads, error", [(0, ValueError),
                                            (2.5, TypeError)])
def test_bad_threads_raise_when_the_graph_is_built(threads, error):
    x = da.zeros((4, 3, 3), chunks=(2, 3, 3))
    for f in (eigreport.dask.eig, eigreport.dask.eigvals):
        with pytest.raises(error, match="threads"):
            f(x, threads=threads)


@pytest.mark.parametrize("balance", ["permute", "scale", "none"])
def test_balance_passes_through(balance):
    """Each block is solved with the choice: on MIXED every choice gives
    other bits than the default, so a choice lost on the way shows."""
    a = np.stack([MIXED, 2 * MIXED, MIXED.T, -MIXED])
    w, v = eigreport.eig(a, balance=balance)
    assert not same_bits(w, eigreport.eig(a)[0])
    x = da.from_array(a, chunks=(1, 2, 4))
    got_w, got_v = dask.compute(*eigreport.dask.eig(x, balance=balance),
                                scheduler="threads")
    got_vals = eigreport.dask.eigvals(x, balance=balance).compute()
    assert same_bits(got_w, w) and same_bits(got_v, v)
    assert same_bits(got_vals, w)


def test_bad_balance_raises_when_the_graph_is_built():
    x = da.zeros((4, 3, 3), chunks=(2, 3, 3))
    for f in (eigreport.dask.eig, eigreport.dask.eigvals):
        with pytest.raises(ValueError, match="balance must be None or one "
                           "of 'both', 'permute', 'scale', 'none', not 'no'"):
            f(x, balance="no")


def test_merged_matrices_keep_blocks_near_the_input_size():
    """64 blocks of 2 MB, each a slice of every matrix: made whole, the
    matrices come in blocks of about 2 MB again, not in one of 128 MB."""
    x = da.zeros((4096, 64, 64), chunks=(4096, 8, 8))
    w, v = eigreport.dask.eig(x)
    assert max(v.chunks[0]) * 64 * 64 * 8 <= 2 * 2**20
    assert w.numblocks[0] >= 32 and v.chunks[0] == w.chunks[0]


@pytest.fixture(scope="module")
def cluster():
    """Two worker processes on the loopback address, one thread each."""
    from distributed import Client, LocalCluster
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      host="127.0.0.1", dashboard_address=None,
                      silence_logs=40) as c, \
            Client(c, set_as_default=False) as client:
        yield client


@pytest.fixture(params=["threads", "cluster"])
def compute(request):
    """dask.compute on the threaded scheduler, or on the cluster."""
    if request.param == "threads":
        return lambda *xs: dask.compute(*xs, scheduler="threads")
    client = request.getfixturevalue("cluster")
    return lambda *xs: tuple(client.compute(list(xs), sync=True))


@pytest.mark.parametrize("chunks", [(2, 30, 5, 5), (8, 100, 1, 3)],
                         ids=["stack chunks", "split matrices"])
def test_errors_name_the_matrix_in_the_whole_array(compute, chunks):
    a = stack((3000,), 3)
    a[2700, 1, 2] = np.nan
    x = da.from_array(a, chunks=(500, 3, 3))
    with pytest.raises(ValueError, match=r": matrix \(2700,\) has nan at "
                       r"row 1, column 2$"):
        compute(eigreport.dask.eig(x)[0])
    b = stack((8, 100), 5)
    b[7, 95] = FAILING
    x = da.from_array(b, chunks=chunks)
    # Only the block that holds it is counted: rows 6-7, columns 90-99.
    within = "; 1 of 20 matrices in its block failed$" \
        if chunks[-2] == 5 else ""
    with pytest.raises(np.linalg.LinAlgError,
                       match=r"for matrix \(7, 95\) \(status 4\)" + within):
        compute(eigreport.dask.eigvals(x))


def test_check_false_gives_the_statuses_as_a_dask_array(compute):
    a = stack((6, 5), 5)
    a[4, 3] = FAILING
    a[5, 1] = FAILING
    w, v, status = eigreport.eig(a, check=False)
    x = da.from_array(a, chunks=(2, 2, 5, 5))
    dw, dv, ds = eigreport.dask.eig(x, check=False)
    ew, es = eigreport.dask.eigvals(x, check=False)
    assert isinstance(ds, da.Array) and ds.chunks == dw.chunks[:2]
    got_w, got_v, got_s, got_ew, got_es = compute(dw, dv, ds, ew, es)
    assert got_s.dtype == got_es.dtype == np.int32
    assert np.array_equal(got_s, status) and np.array_equal(got_es, status)
    assert same_bits(got_w, w) and same_bits(got_v, v)
    assert same_bits(got_ew, w)


def test_cluster_gives_the_same_bits(cluster):
    a = stack((64,), 9)
    w, v = eigreport.eig(a)
    x = da.from_array(a, chunks=(8, 9, 9))
    got_w, got_v = cluster.compute(list(eigreport.dask.eig(x)), sync=True)
    assert same_bits(got_w, w) and same_bits(got_v, v)


def test_cluster_survives_a_killed_worker(cluster):
    """A worker killed mid-computation: its tasks are rerun elsewhere, and
    the results are still the same bits."""
    a = stack((1200,), 24, seed=5)
    w, v = eigreport.eig(a)
    dw, dv = eigreport.dask.eig(da.from_array(a, chunks=(6, 24, 24)))
    futures = cluster.compute([dw, dv])
    pids = cluster.run(os.getpid)
    deadline = time.monotonic() + 60
    victim = None
    while victim is None and time.monotonic() < deadline:
        # Kill the first worker that holds finished blocks, so that results
        # are lost as well as running tasks.
        for address, keys in cluster.has_what().items():
            if keys and address in pids:
                victim = address
                break
        time.sleep(0.01)
    assert victim is not None, "no block finished within a minute"
    assert not all(f.done() for f in futures), "finished before the kill"
    os.kill(pids[victim], signal.SIGKILL)
    got_w, got_v = cluster.gather(futures)
    assert same_bits(got_w, w) and same_bits(got_v, v)
