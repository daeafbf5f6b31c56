"""eigreport.eig and eigreport.eigvals: numpy.linalg's conventions, exact
bits across layouts, thread counts and the program, and loud failures."""

import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pytest

import eigreport

RNG_SEED = 20261216
SOURCE = os.environ.get("EIGREPORT_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))


def bits(x):
    """The raw bits of a float or complex array, for exact comparison."""
    x = np.ascontiguousarray(x)
    return x.view(np.uint64)


def same_bits(x, y):
    return x.shape == y.shape and np.array_equal(bits(x), bits(y))


def random_stack(shape, n, seed=RNG_SEED):
    return np.random.default_rng(seed).standard_normal(tuple(shape) + (n, n))


def residual(a, w, v):
    """max |A v_k - w_k v_k| over a stack, relative to ||A||."""
    av = a.astype(complex) @ v
    wv = v * w[..., None, :]
    scale = np.abs(a).sum(axis=-2).max(axis=-1)[..., None]
    return np.max(np.abs(av - wv).max(axis=-2) / np.maximum(scale, 1e-300))


# The failing input: the double steps on its 4 x 4 block never make a
# subdiagonal entry negligible within 30 * 5 steps, so the eigenvalue at
# position 4 is never found; the last row isolates the eigenvalue -1.
FAILING = np.array([[1, 1, -1, -1, 0], [0, 0, 1, 0, -1], [-1, 0, 1, -1, 1],
                    [-1, -1, 0, 0, 0], [0, 0, 0, 0, -1]], dtype=float)


class TestClosedForms:
    def test_rotation(self):
        w, v = eigreport.eig(np.array([[0.0, -1.0], [1.0, 0.0]]))
        assert same_bits(w, np.array([complex(0, 1), complex(0, -1)]))
        # Unit length: the solver's vector (-1, i) divided by sqrt(2).
        r = 1 / np.sqrt(2.0)
        assert same_bits(v, np.array([[complex(-r, 0), complex(-r, -0.0)],
                                      [complex(0, r), complex(0, -r)]]))

    def test_one_by_one(self):
        # -0.0 comes back as +0.0: the deflation adds the (zero) shift.
        w, v = eigreport.eig(np.array([[[5.0]], [[-0.0]]]))
        assert same_bits(w, np.array([[complex(5, 0)], [complex(0, 0)]]))
        assert same_bits(v, np.ones((2, 1, 1), complex))

    def test_triangular_in_diagonal_order(self):
        # Eigenvalues of a triangular matrix are its diagonal.
        w = eigreport.eigvals(np.array([[1.0, 2, 3], [0, 4, 5], [0, 0, 6]]))
        assert same_bits(w, np.array([1, 4, 6], complex))

    @pytest.mark.parametrize("n", [1, 2, 5, 30, 33, 60])
    def test_residuals_and_unit_length(self, n):
        a = random_stack((20,), n)
        w, v = eigreport.eig(a)
        assert residual(a, w, v) < 1e3 * n * np.finfo(float).eps
        assert np.allclose(np.linalg.norm(v, axis=-2), 1.0, rtol=0,
                           atol=4 * np.finfo(float).eps * n)

    def test_eigenvalues_agree_with_numpy(self):
        a = random_stack((50,), 7)
        ours = np.sort_complex(eigreport.eigvals(a))
        theirs = np.sort_complex(np.linalg.eigvals(a))
        assert np.allclose(ours, theirs, rtol=1e-9, atol=1e-12)

    @pytest.mark.parametrize("n", [3, 12, 30])
    def test_conjugate_pairs(self, n):
        """A pair's eigenvalues are exact conjugates; its unit vectors are
        conjugates to within rounding, not always exactly, as each member
        divides by a length that sums the same n squares in another
        grouping (at most about n/2 units in the last place apart)."""
        w, v = eigreport.eig(random_stack((3000 // n,), n))
        m, k = np.nonzero(w.imag > 0)
        assert m.size > 100
        assert same_bits(w[m, k + 1], np.conj(w[m, k]))
        first, second = v[m, :, k], np.conj(v[m, :, k + 1])
        for p, q in ((first.real, second.real), (first.imag, second.imag)):
            ulp = np.spacing(np.maximum(np.abs(p), np.abs(q)))
            assert np.all(np.abs(p - q) <= n * ulp)


class TestShapesAndTypes:
    @pytest.mark.parametrize("dtype", [np.float64, np.float32, np.float16,
                                       np.int8, np.int64, np.uint16, bool])
    def test_real_dtypes_are_converted(self, dtype):
        a = (random_stack((3,), 4) * 4).astype(dtype)
        w, v = eigreport.eig(a)
        w64, v64 = eigreport.eig(a.astype(np.float64))
        assert w.dtype == v.dtype == np.complex128
        assert same_bits(w, w64) and same_bits(v, v64)

    @pytest.mark.parametrize("dtype", [np.complex64, np.complex128])
    def test_complex_input_raises(self, dtype):
        with pytest.raises(TypeError, match="complex"):
            eigreport.eig(np.eye(2, dtype=dtype))
        with pytest.raises(TypeError, match="complex"):
            eigreport.eigvals(np.eye(2, dtype=dtype))

    def test_non_numeric_input_raises(self):
        with pytest.raises(TypeError):
            eigreport.eig(np.array([["a", "b"], ["c", "d"]]))

    @pytest.mark.parametrize("shape", [(3,), (2, 3), (4, 2, 3)])
    def test_not_square_raises(self, shape):
        with pytest.raises(np.linalg.LinAlgError):
            eigreport.eig(np.zeros(shape))

    @pytest.mark.parametrize("shape, w_shape, v_shape", [
        ((0, 3, 3), (0, 3), (0, 3, 3)),
        # No workspace for an order that no matrix has.
        ((0, 10**6, 10**6), (0, 10**6), (0, 10**6, 10**6)),
        ((2, 0, 4, 4), (2, 0, 4), (2, 0, 4, 4)),
        ((2, 0, 0), (2, 0), (2, 0, 0)),
        ((0, 0), (0,), (0, 0)),
    ])
    def test_empty(self, shape, w_shape, v_shape):
        w, v = eigreport.eig(np.zeros(shape))
        assert w.shape == w_shape and v.shape == v_shape
        assert w.dtype == v.dtype == np.complex128
        assert eigreport.eigvals(np.zeros(shape)).shape == w_shape

    def test_stack_shape_kept(self):
        a = random_stack((2, 3), 4)
        w, v = eigreport.eig(a)
        assert w.shape == (2, 3, 4) and v.shape == (2, 3, 4, 4)
        w1, v1 = eigreport.eig(a[1, 2])
        assert same_bits(w[1, 2], w1) and same_bits(v[1, 2], v1)

    def test_nested_lists(self):
        w = eigreport.eigvals([[1, 2], [3, 4]])
        assert same_bits(w, eigreport.eigvals(np.array([[1.0, 2], [3, 4]])))


class TestLayouts:
    """Any strides, any memory order: the same bits as a contiguous copy."""

    base = random_stack((6, 5), 5)

    @pytest.mark.parametrize("view", [
        lambda a: np.asfortranarray(a),
        lambda a: a.transpose(1, 0, 2, 3),
        lambda a: a[::-1, ::2],
        lambda a: a[::-1, ::-1],  # the stack axes read as one, backwards
        lambda a: np.swapaxes(np.ascontiguousarray(np.swapaxes(a, -1, -2)),
                              -1, -2),
        lambda a: np.lib.stride_tricks.as_strided(
            a[:1, :1], shape=(3, 4, 5, 5),
            strides=(0, 0) + a.strides[2:]),
        lambda a: a[..., ::-1, ::-1],
    ])
    def test_views(self, view):
        a = view(self.base)
        w, v = eigreport.eig(a)
        wc, vc = eigreport.eig(np.ascontiguousarray(a))
        assert same_bits(w, wc) and same_bits(v, vc)

    def test_unaligned_input(self):
        # Doubles at odd addresses are read byte-wise, never in place.
        raw = np.zeros(self.base.nbytes + 1, np.uint8)
        a = raw[1:].view(np.float64).reshape(self.base.shape)
        a[...] = self.base
        assert not a.flags.aligned
        w, v = eigreport.eig(a, threads=2)
        wc, vc = eigreport.eig(self.base)
        assert same_bits(w, wc) and same_bits(v, vc)

    def test_big_endian_input(self):
        a = self.base.astype(">f8")
        assert same_bits(eigreport.eigvals(a), eigreport.eigvals(self.base))


def task_count():
    """Threads of this process, as the kernel counts them."""
    return len(os.listdir("/proc/self/task"))


class TestThreads:
    # Enough matrices that several threads run at each order.
    @pytest.mark.parametrize("n, count", [(3, 4000), (8, 300), (31, 37),
                                          (40, 37)])
    def test_every_thread_count_gives_the_same_bits(self, n, count):
        a = random_stack((count,), n)
        w, v = eigreport.eig(a)
        for threads in (2, 3, 8, 64):
            wt, vt = eigreport.eig(a, threads=threads)
            assert same_bits(w, wt) and same_bits(v, vt)
            assert same_bits(eigreport.eigvals(a, threads=threads), w)

    def test_threads_share_a_single_matrix_with_the_same_bits(self):
        """Order 450 is past the order where a matrix's solve with
        eigenvectors takes workers; a stack of two leaves each matrix two
        of the four."""
        a = random_stack((2,), 450)
        w, v = eigreport.eig(a)
        for stack in (a[0], a):
            for threads in (2, 3, 4):
                wt, vt = eigreport.eig(stack, threads=threads)
                assert same_bits(w[0] if stack.ndim == 2 else w, wt)
                assert same_bits(v[0] if stack.ndim == 2 else v, vt)

    def test_eigvals_are_eigs_values(self):
        a = random_stack((100,), 6)
        assert same_bits(eigreport.eigvals(a), eigreport.eig(a)[0])

    @pytest.mark.parametrize("threads, error", [
        (0, ValueError), (-1, ValueError),
        (2.7, TypeError), (np.float64(2.0), TypeError), ("3", TypeError),
        (True, TypeError), (None, TypeError),
    ])
    def test_bad_thread_count(self, threads, error):
        for f in (eigreport.eig, eigreport.eigvals):
            with pytest.raises(error, match="threads"):
                f(np.eye(2), threads=threads)

    @pytest.mark.parametrize("threads", [np.int64(2), 2**31, 2**64])
    def test_any_integer_thread_count(self, threads):
        a = random_stack((50,), 5)
        w, v = eigreport.eig(a)
        wt, vt = eigreport.eig(a, threads=threads)
        assert same_bits(w, wt) and same_bits(v, vt)
        assert same_bits(eigreport.eigvals(a, threads=threads), w)

    def test_no_more_threads_than_chunks_of_work(self):
        """300 matrices of order 3 are a fraction of a millisecond of work,
        one chunk: however many threads are asked for, none is started."""
        a = random_stack((300,), 3)
        w, v = eigreport.eig(a)
        before = task_count()
        peak = before
        done = threading.Event()

        def watch():
            nonlocal peak
            while not done.is_set():
                peak = max(peak, task_count())

        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            for _ in range(50):
                wt, vt = eigreport.eig(a, threads=5000)
        finally:
            done.set()
            watcher.join()
        assert peak == before + 1  # the watcher
        assert same_bits(w, wt) and same_bits(v, vt)


# Solves a stack of several seconds' work (a broadcast view, so it takes
# the memory of one matrix), or a single matrix of order 1000, and says
# when it begins and whether it was interrupted, and how many threads more
# than before the solve are left.
INTERRUPTED = r"""
import os, sys
import numpy as np
import eigreport
solve = getattr(eigreport, sys.argv[1])
rng = np.random.default_rng(1)
if sys.argv[3] == "single":
    # Order 2000: several seconds even without eigenvectors on an idle
    # machine, so the signal always comes while the solve runs.
    a = rng.standard_normal((2000, 2000))
else:
    a = np.broadcast_to(rng.standard_normal((60, 60)), (10000, 60, 60))
before = len(os.listdir("/proc/self/task"))
print("solving", flush=True)
try:
    solve(a, threads=int(sys.argv[2]))
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", len(os.listdir("/proc/self/task")) - before,
          flush=True)
"""


@pytest.mark.parametrize("function, threads, what", [
    ("eig", 1, "stack"), ("eig", 2, "stack"), ("eigvals", 2, "stack"),
    ("eig", 1, "single"), ("eig", 2, "single"), ("eigvals", 1, "single")])
def test_ctrl_c_interrupts_within_a_second(function, threads, what):
    child = subprocess.Popen(
        [sys.executable, "-c", INTERRUPTED, function, str(threads), what],
        stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "solving\n"
        # A single matrix is past its reduction, in its iteration.
        time.sleep(0.5 if what == "stack" else 1.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        answer = child.stdout.readline()
        took = time.monotonic() - sent
        # Every thread of the solve has stopped when the call returns.
        assert answer == "interrupted 0\n"
        assert took < 1.0
    finally:
        child.kill()
        child.wait()


def test_version_is_the_projects():
    with open(os.path.join(SOURCE, "include", "eigreport", "version.h")) as f:
        version = re.search(r'#define EIGREPORT_VERSION "([0-9.]+)"',
                            f.read()).group(1)
    assert eigreport.__version__ == version


class TestFailures:
    @pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf])
    def test_non_finite_names_matrix_and_position(self, bad):
        a = random_stack((2, 3), 4)
        a[1, 2, 3, 0] = bad
        for f in (eigreport.eig, eigreport.eigvals):
            with pytest.raises(ValueError,
                               match=r"matrix \(1, 2\) has .* row 3, column 0"):
                f(a)

    # Several matrices of a long stack hold non-finite entries; every thread
    # count and memory layout must name the first such matrix in stack order
    # and its first such entry in row order, wherever the threads start.
    @pytest.mark.parametrize("layout", [
        np.ascontiguousarray,
        lambda a: np.swapaxes(np.ascontiguousarray(np.swapaxes(a, -1, -2)),
                              -1, -2),  # each matrix column by column
        lambda a: np.ascontiguousarray(a[:, ::-1])[:, ::-1],  # gathered
    ], ids=["rows", "columns", "strided"])
    @pytest.mark.parametrize("bad_entries, named", [
        # (matrix, row, column) of each bad entry; the one named.
        ([(999, 0, 0)], "(999,) has nan at row 0, column 0"),
        ([(700, 2, 1), (300, 3, 0), (300, 0, 3), (998, 1, 1)],
         "(300,) has nan at row 0, column 3"),
        ([(1, 3, 3), (0, 2, 2)], "(0,) has nan at row 2, column 2"),
        # Every thread but the first meets a bad matrix at once.
        ([(m, m % 4, 3 - m % 4) for m in range(41, 1000)],
         "(41,) has nan at row 1, column 2"),
    ])
    def test_first_non_finite_matrix_is_named(self, layout, bad_entries,
                                              named):
        a = random_stack((1000,), 4)
        for m, i, j in bad_entries:
            a[m, i, j] = np.nan
        a = layout(a)
        for threads in (1, 2, 3, 8):
            for f in (eigreport.eig, eigreport.eigvals):
                with pytest.raises(ValueError) as err:
                    f(a, threads=threads, check=False)
                assert str(err.value).endswith("matrix " + named)

    def test_failed_iteration_raises_with_its_index(self):
        a = random_stack((4,), 5)
        a[2] = FAILING
        with pytest.raises(np.linalg.LinAlgError, match=r"matrix \(2,\)"):
            eigreport.eig(a)
        with pytest.raises(np.linalg.LinAlgError, match=r"matrix \(2,\)"):
            eigreport.eigvals(a)

    @pytest.mark.parametrize("a, error, message", [
        (np.array([[np.nan, 1.0], [1.0, 1.0]]), ValueError,
         "array must not contain infs or NaNs: the matrix has nan at row 0, "
         "column 0"),
        (FAILING, np.linalg.LinAlgError,
         "Eigenvalues did not converge: the iteration ran out of steps for "
         "the matrix (status 4)"),
        pytest.param(
            np.array([[1, 2], [3, np.longdouble("-1e400")]], np.longdouble),
            ValueError,
            "the matrix has -1e+400 at row 1, column 1, which does not fit "
            "in a double",
            marks=pytest.mark.skipif(np.finfo(np.longdouble).maxexp <= 1024,
                                     reason="longdouble is double here"),
            id="longdouble"),
    ])
    def test_single_matrix_messages(self, a, error, message):
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # no overflow warning as well
            for f in (eigreport.eig, eigreport.eigvals):
                with pytest.raises(error) as err:
                    f(a)
                assert str(err.value) == message

    def test_longdouble_beyond_double_in_a_stack(self):
        if np.finfo(np.longdouble).maxexp <= 1024:
            pytest.skip("longdouble is double here")
        a = random_stack((3,), 2).astype(np.longdouble)
        a[1, 0, 1] = np.longdouble("1e400")
        with pytest.raises(ValueError, match=r"^matrix \(1,\) has 1e\+400 "
                           r"at row 0, column 1, which does not fit"):
            eigreport.eig(a)

    def test_check_false_returns_statuses(self):
        a = random_stack((4,), 5)
        a[2] = FAILING
        w, v, status = eigreport.eig(a, check=False)
        assert status.dtype == np.int32
        assert status.tolist() == [0, 0, 4, 0]
        ok = eigreport.eig(a[[0, 1, 3]])
        assert same_bits(w[[0, 1, 3]], ok[0]) and same_bits(v[[0, 1, 3]], ok[1])
        # Nothing unreached is passed off as a result.
        assert np.isnan(v[2]).all()
        assert np.isnan(w[2, 2])
        wv, sv = eigreport.eigvals(a, check=False)
        assert same_bits(wv, w) and same_bits(sv, status)


def program_json(matrix, *options):
    """The program's --format=json document for one matrix, with the
    program's further ``options``."""
    n = matrix.shape[0]
    text = "%d\n" % n + "\n".join(
        " ".join(repr(float(x)) for x in row) for row in matrix) + "\n"
    run = subprocess.run([os.environ["EIGREPORT_PROGRAM"], "--format=json",
                          *options],
                         input=text.encode(), capture_output=True, check=False)
    return json.loads(run.stdout)


def as_float(x):
    return float(x)  # "NaN", "Infinity" and numbers alike


def program_eig(matrix, *options):
    """(status, w, v) of the program's JSON document for ``matrix``, laid
    out as eigreport.eig returns them (v's columns the unit vectors)."""
    doc = program_json(matrix, *options)
    w = np.array([complex(as_float(e["re"]), as_float(e["im"]))
                  for e in doc["eigenvalues"]])
    v = np.array([[complex(as_float(c[0]), as_float(c[1]))
                   for c in e["unit"]] for e in doc["eigenvalues"]]).T
    return doc["status"], w, v


@pytest.mark.skipif("EIGREPORT_PROGRAM" not in os.environ,
                    reason="needs the program")
def test_same_bits_as_the_program():
    """Eigenvalues and unit vectors equal the program's, bit for bit."""
    rng = np.random.default_rng(7)
    matrices = [rng.standard_normal((n, n)) for n in (1, 2, 3, 5, 8, 13, 30)]
    matrices += [np.round(rng.standard_normal((6, 6)) * 3),  # repeated values
                 np.array([[0.0, -1.0], [1.0, 0.0]]),
                 FAILING]
    for m in matrices:
        want_status, want_w, want_v = program_eig(m)
        w, v, status = eigreport.eig(m, check=False)
        assert want_status == int(status)
        if want_status != 0:
            continue
        assert same_bits(w, want_w)
        assert same_bits(v, want_v)
