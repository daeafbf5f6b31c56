"""eigreport.dask: the same bits as eigreport.eig, whatever the chunking,
on the local scheduler and on a two-process cluster that loses a worker."""

import os
import signal
import time

import dask
import dask.array as da
import numpy as np
import pytest

import eigreport
import eigreport.dask

distributed = pytest.importorskip("distributed")


def same_bits(x, y):
    return x.shape == y.shape and np.array_equal(
        np.ascontiguousarray(x).view(np.uint64),
        np.ascontiguousarray(y).view(np.uint64))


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


@pytest.fixture(scope="module")
def cluster():
    """Two worker processes on the loopback address, one thread each."""
    from distributed import Client, LocalCluster
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      host="127.0.0.1", dashboard_address=None,
                      silence_logs=40) as c, Client(c) as client:
        yield client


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
