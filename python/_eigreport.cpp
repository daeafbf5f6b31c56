// The compiled half of the Python package: reads a stack of real square
// matrices from a numpy array of any strides, solves each with the
// library's solve_into, and writes the eigenvalues, the unit eigenvectors
// (right, left or both) and each matrix's status into numpy arrays, with
// the GIL released. A matrix holding a NaN or an infinity is refused by
// solve_into while it reads it; the first such matrix in stack order is
// reported back, and eigreport/__init__.py turns it into the ValueError,
// as it does all the numpy-facing checks and errors. Called from the main
// thread, it runs Python's signal handlers between chunks of work, and
// within a large matrix between the steps of its solve, so that Ctrl-C
// stops every thread and raises KeyboardInterrupt.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <eigreport/eigensystem.h>

namespace py = pybind11;

namespace {

using index_t = py::ssize_t;

// How a matrix of the stack reaches solve_into.
enum class access {
  row_major,     // rows of n adjacent doubles, one after the other: passed
                 // to solve_into in place
  column_major,  // columns of n adjacent doubles: passed in place
  gather,        // any other strides: copied into a buffer first
};

// A stack of n x n matrices in a numpy array: the stack axes (those whose
// strides allow it merged into one, so that the common stack needs no
// division to find a matrix), their byte strides, and the byte strides of
// rows and columns.
struct stack_view {
  const char* base = nullptr;
  std::vector<index_t> shape;    // the stack axes, merged where possible
  std::vector<index_t> strides;  // their byte strides
  index_t count = 1;
  int n = 0;
  index_t row_stride = 0;
  index_t col_stride = 0;
  access how = access::gather;

  explicit stack_view(const py::array_t<double, 0>& a) {
    const py::ssize_t nd = a.ndim();
    base = reinterpret_cast<const char*>(a.data());
    for (py::ssize_t d = 0; d + 2 < nd; ++d) {
      count *= a.shape(d);
      if (a.shape(d) == 1) continue;  // its stride is never used
      if (!shape.empty() && strides.back() == a.strides(d) * a.shape(d)) {
        shape.back() *= a.shape(d);  // inner axis continues the outer one
        strides.back() = a.strides(d);
      } else {
        shape.push_back(a.shape(d));
        strides.push_back(a.strides(d));
      }
    }
    n = static_cast<int>(a.shape(nd - 1));
    row_stride = a.strides(nd - 2);
    col_stride = a.strides(nd - 1);
    const auto unit = static_cast<index_t>(sizeof(double));
    const index_t line = unit * n;
    if (n <= 1 || (col_stride == unit && row_stride == line)) {
      how = access::row_major;
    } else if (row_stride == unit && col_stride == line) {
      how = access::column_major;
    }
  }

  const char* matrix(index_t index) const {
    if (shape.empty()) return base;
    if (shape.size() == 1) return base + index * strides[0];
    index_t offset = 0;
    for (std::size_t d = shape.size(); d-- > 0;) {
      offset += (index % shape[d]) * strides[d];
      index /= shape[d];
    }
    return base + offset;
  }
};

// What the threads share: the stack, the outputs, the next chunk of the
// stack to hand out, and the smallest stack index found to hold a
// non-finite element (count while there is none; -1 once the work is
// stopped). They sit on separate cache lines: the chunk counter changes
// once per chunk, the index is read before every matrix.
struct job {
  const stack_view& in;
  bool want_vectors;
  eigen::options how;  // how.left: the left vectors too
  std::complex<double>* values;
  std::complex<double>* vectors;
  std::complex<double>* left_vectors;
  std::int32_t* statuses;
  index_t chunk;
  int matrix_threads;  // threads that share one matrix
  alignas(64) std::atomic<index_t> next{0};
  alignas(64) std::atomic<index_t> first_bad;
  // Set by the calling thread when a signal handler raised; the Python
  // exception waits in that thread's state.
  bool interrupted = false;

  job(const stack_view& view, bool vectors_wanted, eigen::options options,
      std::complex<double>* value_out, std::complex<double>* vector_out,
      std::complex<double>* left_out, std::int32_t* status_out,
      index_t chunk_size, int per_matrix)
      : in(view),
        want_vectors(vectors_wanted),
        how(options),
        values(value_out),
        vectors(vector_out),
        left_vectors(left_out),
        statuses(status_out),
        chunk(chunk_size),
        matrix_threads(per_matrix),
        first_bad(view.count) {}

  // Lowers first_bad to m unless a smaller index is already there.
  void found_bad(index_t m) {
    index_t seen = first_bad.load(std::memory_order_relaxed);
    while (m < seen &&
           !first_bad.compare_exchange_weak(seen, m,
                                            std::memory_order_relaxed)) {
    }
  }

  // Every thread stops before its next matrix: none has an index of -1 or
  // less.
  void stop() { first_bad.store(-1, std::memory_order_relaxed); }
};

// What one thread leaves behind: the non-finite element it met (it stops
// there, so this is the first in its own chunks), or the exception that
// stopped it (only a failed allocation).
struct outcome {
  index_t bad = -1;
  int row = -1;
  int column = -1;
  std::exception_ptr failure;
};

// Transposes the n x n block v in place: column k of the solver's block
// becomes v[..., :, k] of numpy's row-major result. O(n^2) beside the
// solve's O(n^3), and in cache for the orders where that ratio is not
// small.
void transpose(std::complex<double>* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = i + 1; k < n; ++k) {
      std::swap(v[i * n + k], v[k * n + i]);
    }
  }
}

// How often the calling thread runs Python's signal handlers between its
// chunks: often enough that Ctrl-C is answered well within a second, rarely
// enough that waiting for the GIL, which another Python thread may hold
// for up to its switch interval (5 ms), costs little.
constexpr std::chrono::milliseconds signal_interval{200};

// From this order on, the calling thread also runs the signal handlers
// between the steps of one matrix's solve (eigen::options::stop), at most
// once per signal_interval: a single matrix of order 1000 takes seconds.
constexpr int stop_min_order = 64;

// The signal checks of the calling thread, shared by its loop over chunks
// and the stop test within a matrix.
struct signal_check {
  job* jb;
  std::chrono::steady_clock::time_point checked =
      std::chrono::steady_clock::now();

  // True once a handler has raised: the work stops.
  bool raised() {
    const auto now = std::chrono::steady_clock::now();
    if (now - checked < signal_interval) return false;
    py::gil_scoped_acquire held;
    if (PyErr_CheckSignals() != 0) {
      jb->interrupted = true;
      jb->stop();
      return true;
    }
    checked = std::chrono::steady_clock::now();
    return false;
  }

  static bool stop(void* self) {
    return static_cast<signal_check*>(self)->raised();
  }
};

// Takes chunks of the stack until none is left and solves their matrices
// one by one, each with solve_into, which checks the matrix as it reads it
// and refuses it before solving when it holds a NaN or an infinity. Each
// matrix is solved alone, so the results do not depend on who solves it.
// Once a matrix with a smaller index than the current one is known to be
// refused, nothing more is solved: the call will raise for that one. With
// checks_signals (the calling thread, when it is Python's main thread) it
// runs the signal handlers between chunks; when one raises, every thread
// stops.
void work(job& jb, outcome& out, bool checks_signals) noexcept {
  try {
    const stack_view& in = jb.in;
    const int n = in.n;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t nn = un * un;
    // Both grow at the first matrix that needs them, so that a thread
    // without work allocates nothing.
    std::vector<double> copy;  // a strided or misaligned matrix
    eigen::workspace space;
    const eigen::eigenvectors what = jb.want_vectors
                                         ? eigen::eigenvectors::unit_length
                                         : eigen::eigenvectors::none;
    // A gathered copy takes the order whose inner loop walks the smaller
    // stride.
    const bool gather_by_rows =
        std::abs(in.col_stride) < std::abs(in.row_stride);
    signal_check signals{&jb};
    eigen::options how = jb.how;
    how.threads = jb.matrix_threads;
    if (checks_signals && n >= stop_min_order) {
      how.stop = &signal_check::stop;
      how.stop_context = &signals;
    }
    for (;;) {
      if (checks_signals && signals.raised()) return;
      const index_t begin = jb.next.fetch_add(jb.chunk,
                                              std::memory_order_relaxed);
      if (begin >= in.count) return;
      const index_t end = std::min(in.count, begin + jb.chunk);
      for (index_t m = begin; m < end; ++m) {
        if (m > jb.first_bad.load(std::memory_order_relaxed)) return;
        const char* src = in.matrix(m);
        std::span<const double> a;
        eigen::storage_order order = eigen::storage_order::row_major;
        if (in.how != access::gather &&
            reinterpret_cast<std::uintptr_t>(src) % alignof(double) == 0) {
          a = std::span<const double>(reinterpret_cast<const double*>(src),
                                      nn);
          if (in.how == access::column_major)
            order = eigen::storage_order::column_major;
        } else {
          // Strided or misaligned: copied element by element (memcpy, as
          // the source need not be aligned).
          copy.resize(nn);
          double* dst = copy.data();
          const index_t outer_stride =
              gather_by_rows ? in.row_stride : in.col_stride;
          const index_t inner_stride =
              gather_by_rows ? in.col_stride : in.row_stride;
          for (int p = 0; p < n; ++p) {
            const char* line = src + p * outer_stride;
            for (int q = 0; q < n; ++q) {
              std::memcpy(dst++, line + q * inner_stride, sizeof(double));
            }
          }
          a = copy;
          if (!gather_by_rows) order = eigen::storage_order::column_major;
        }
        const auto index = static_cast<std::size_t>(m);
        std::span<std::complex<double>> val(jb.values + index * un, un);
        // The solver's block goes straight into the output, column k at
        // [k*n, (k+1)*n), and is transposed there.
        std::span<std::complex<double>> vec;
        if (jb.want_vectors) vec = {jb.vectors + index * nn, nn};
        const bool want_left = jb.how.left != eigen::eigenvectors::none;
        std::span<std::complex<double>> left;
        if (want_left) left = {jb.left_vectors + index * nn, nn};
        try {
          jb.statuses[m] = eigen::solve_into(n, a, order, what, val, left,
                                             vec, space, how);
        } catch (const eigen::solve_stopped&) {
          return;  // a signal handler raised: signals.raised() stopped all
        } catch (const eigen::non_finite_element& e) {
          out.bad = m;
          out.row = e.row();
          out.column = e.column();
          jb.found_bad(m);
          return;  // everything after m in this thread's chunks is later
        }
        if (jb.want_vectors) transpose(vec.data(), un);
        if (want_left) transpose(left.data(), un);
      }
    }
  } catch (...) {
    out.failure = std::current_exception();
  }
}

// How the stack is shared: the threads to start, the matrices per chunk
// they take at a time, and the threads that share each matrix.
struct plan {
  index_t threads;
  index_t chunk;
  int per_matrix;
};

// A chunk of work holds about the same work whatever the order (the solve
// grows as n^3), a few hundred microseconds, far more than starting a
// thread costs; a stack that has fewer such chunks than threads asked for
// starts only as many threads as there are chunks. When several threads
// run, the chunks shrink to about eight per thread, so that a thread slowed
// by other load hands its share over. One thread also takes the stack in
// chunks, for the signal checks between them. Threads beyond the stack's
// matrices share each matrix (the library uses them from order 400 on with
// eigenvectors, 600 without), no more than the machine has cores.
plan plan_for(index_t count, int n, index_t threads) {
  const double cube = static_cast<double>(n) * n * n;
  const index_t full = std::max<index_t>(
      1, static_cast<index_t>(16384.0 / (cube + 8.0)));
  const index_t full_chunks = (count + full - 1) / full;
  const index_t used = std::max<index_t>(1, std::min(threads, full_chunks));
  const index_t cores =
      std::max<index_t>(1, std::thread::hardware_concurrency());
  const int per_matrix = static_cast<int>(std::min<index_t>(
      cores, std::max<index_t>(1, threads / std::min(threads, count))));
  if (used == 1) return {1, full, per_matrix};
  const index_t by_count = (count + 8 * used - 1) / (8 * used);
  return {used, std::max<index_t>(1, std::min(full, by_count)), per_matrix};
}

// The balancing named `balance` (a name of eigen::balance_names), or the
// default with its safeguard for None. An unknown name is a ValueError;
// eigreport/__init__.py has already refused it with the choices named.
eigen::options options_for(const std::optional<std::string>& balance) {
  eigen::options how;
  if (!balance) return how;
  for (const eigen::balance_name& c : eigen::balance_names) {
    if (*balance == c.name) how.balance = c.how;
  }
  if (!how.balance) throw py::value_error("unknown balancing " + *balance);
  return how;
}

py::tuple solve(const py::array_t<double, 0>& a, bool want_vectors,
                index_t threads, bool checks_signals,
                const std::optional<std::string>& balance, bool want_left) {
  eigen::options how = options_for(balance);
  if (want_left) how.left = eigen::eigenvectors::unit_length;
  const stack_view in(a);
  const int n = in.n;
  std::vector<py::ssize_t> stack_shape(a.shape(), a.shape() + a.ndim() - 2);
  std::vector<py::ssize_t> value_shape(stack_shape);
  value_shape.push_back(n);
  std::vector<py::ssize_t> vector_shape(value_shape);
  vector_shape.push_back(n);
  py::array_t<std::complex<double>> values(value_shape);
  py::array_t<std::complex<double>> vectors(
      want_vectors ? vector_shape : std::vector<py::ssize_t>{0});
  py::array_t<std::complex<double>> left_vectors(
      want_left ? vector_shape : std::vector<py::ssize_t>{0});
  py::array_t<std::int32_t> statuses(stack_shape);
  py::object vectors_out = want_vectors ? py::object(vectors) : py::none();
  py::object left_out = want_left ? py::object(left_vectors) : py::none();
  const index_t count = in.count;
  if (count == 0) {
    return py::make_tuple(values, vectors_out, statuses, py::none(), left_out);
  }
  const plan p = plan_for(count, n, threads);
  job jb(in, want_vectors, how, values.mutable_data(), vectors.mutable_data(),
         left_vectors.mutable_data(), statuses.mutable_data(), p.chunk,
         p.per_matrix);
  std::vector<outcome> outcomes(static_cast<std::size_t>(p.threads));
  {
    py::gil_scoped_release unlocked;
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(p.threads - 1));
    for (index_t t = 1; t < p.threads; ++t) {
      // Threads take chunks as they come: when no more can be started, the
      // ones running share all of them.
      try {
        pool.emplace_back(work, std::ref(jb),
                          std::ref(outcomes[static_cast<std::size_t>(t)]),
                          false);
      } catch (const std::system_error&) {
        break;
      }
    }
    work(jb, outcomes[0], checks_signals);
    for (std::thread& t : pool) t.join();
  }
  // What the signal handler raised, in this thread's state since then.
  if (jb.interrupted) throw py::error_already_set();
  for (const outcome& o : outcomes) {
    if (o.failure) std::rethrow_exception(o.failure);
  }
  // The first refused matrix in stack order: no thread passed it by, so
  // the thread that met it reported it.
  py::object bad = py::none();
  const index_t first = jb.first_bad.load();
  for (const outcome& o : outcomes) {
    if (o.bad >= 0 && o.bad == first) {
      bad = py::make_tuple(o.bad, o.row, o.column);
    }
  }
  return py::make_tuple(values, vectors_out, statuses, bad, left_out);
}

}  // namespace

PYBIND11_MODULE(_eigreport, m) {
  m.doc() = "Stacked eigensolver behind the eigreport package";
  m.attr("__version__") = EIGREPORT_VERSION;
  py::list choices;
  for (const eigen::balance_name& c : eigen::balance_names) {
    choices.append(c.name);
  }
  m.attr("balance_choices") = py::tuple(choices);
  m.def("solve", &solve, py::arg("a").noconvert(), py::arg("want_vectors"),
        py::arg("threads"), py::arg("checks_signals"), py::arg("balance"),
        py::arg("want_left") = false,
        "Eigenvalues (and unit eigenvectors) of a float64 stack (..., n, n) "
        "with at most `threads` threads (at least 1); returns (values, "
        "vectors or None, statuses, non-finite, left vectors or None), where "
        "the left vectors (with want_left) are laid out as the vectors are, "
        "and non-finite is None or "
        "(matrix index, row, column) of the first NaN or infinity in stack "
        "order, then row order. The outputs are incomplete in that case. "
        "With checks_signals (only from the main thread) Python's signal "
        "handlers run between chunks, and an exception they raise stops "
        "the solve and propagates. balance is None (the default balancing "
        "with its residual safeguard) or one of balance_choices, taken as "
        "given.");
}
