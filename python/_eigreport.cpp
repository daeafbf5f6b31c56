// The compiled half of the Python package: reads a stack of real square
// matrices from a numpy array of any strides, solves each with the
// library's solve_into, and writes the eigenvalues, the unit eigenvectors
// and each matrix's status into numpy arrays, with the GIL released. The numpy-facing checks and errors live in eigreport/__init__.py.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include <eigreport/eigensystem.h>

namespace py = pybind11;

namespace {

// A stack of n x n matrices: the byte offset of each matrix's first
// element, found by unravelling the stack index over the leading axes, and
// the byte strides of rows and columns.
struct stack_view {
  const char* base = nullptr;
  std::vector<py::ssize_t> shape;    // the stack axes
  std::vector<py::ssize_t> strides;  // their byte strides
  py::ssize_t count = 1;
  int n = 0;
  py::ssize_t row_stride = 0;
  py::ssize_t col_stride = 0;

  explicit stack_view(const py::array_t<double, 0>& a) {
    const py::ssize_t nd = a.ndim();
    base = reinterpret_cast<const char*>(a.data());
    for (py::ssize_t d = 0; d + 2 < nd; ++d) {
      shape.push_back(a.shape(d));
      strides.push_back(a.strides(d));
      count *= a.shape(d);
    }
    n = static_cast<int>(a.shape(nd - 1));
    row_stride = a.strides(nd - 2);
    col_stride = a.strides(nd - 1);
  }

  const char* matrix(py::ssize_t index) const {
    py::ssize_t offset = 0;
    for (std::size_t d = shape.size(); d-- > 0;) {
      offset += (index % shape[d]) * strides[d];
      index /= shape[d];
    }
    return base + offset;
  }

  double at(const char* m, int i, int j) const {  // 0-based
    double v;
    std::memcpy(&v, m + i * row_stride + j * col_stride, sizeof v);
    return v;
  }
};

// Solves matrices [begin, end) of the stack with the library's
// solve_into, which gives the unit-length vectors the bits of the program's
// N lines. Each call has its own buffers and workspace, allocated once.
void solve_range(const stack_view& in, py::ssize_t begin, py::ssize_t end,
                 bool want_vectors, std::complex<double>* values,
                 std::complex<double>* vectors, std::int32_t* statuses,
                 std::exception_ptr& failure) {
  try {
    const int n = in.n;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t nn = un * un;
    std::vector<double> a(nn);
    std::vector<std::complex<double>> columns(want_vectors ? nn : 0);
    eigen::workspace work(n);
    const eigen::eigenvectors what = want_vectors
                                         ? eigen::eigenvectors::unit_length
                                         : eigen::eigenvectors::none;
    for (py::ssize_t m = begin; m < end; ++m) {
      const char* src = in.matrix(m);
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
          a[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * un] =
              in.at(src, i, j);
        }
      }
      const auto index = static_cast<std::size_t>(m);
      std::span<std::complex<double>> val(values + index * un, un);
      statuses[m] = eigen::solve_into(n, a, eigen::storage_order::column_major,
                                      what, val, columns, work);
      if (!want_vectors) continue;
      // Column k of the solver's block is v[..., :, k] of the row-major
      // result.
      std::complex<double>* vec = vectors + index * nn;
      for (std::size_t k = 0; k < un; ++k) {
        for (std::size_t i = 0; i < un; ++i) vec[i * un + k] = columns[k * un + i];
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
}

// Index of the first matrix with a non-finite entry and the entry's row
// and column, or -1.
py::tuple first_non_finite(const py::array_t<double, 0>& a) {
  const stack_view in(a);
  for (py::ssize_t m = 0; m < in.count; ++m) {
    const char* src = in.matrix(m);
    for (int i = 0; i < in.n; ++i) {
      for (int j = 0; j < in.n; ++j) {
        if (!std::isfinite(in.at(src, i, j))) return py::make_tuple(m, i, j);
      }
    }
  }
  return py::make_tuple(-1, -1, -1);
}

py::tuple solve(const py::array_t<double, 0>& a, bool want_vectors,
                int threads) {
  const stack_view in(a);
  const int n = in.n;
  std::vector<py::ssize_t> value_shape(in.shape);
  value_shape.push_back(n);
  std::vector<py::ssize_t> vector_shape(value_shape);
  vector_shape.push_back(n);
  py::array_t<std::complex<double>> values(value_shape);
  py::array_t<std::complex<double>> vectors(
      want_vectors ? vector_shape : std::vector<py::ssize_t>{0});
  py::array_t<std::int32_t> statuses(in.shape);
  std::complex<double>* val = values.mutable_data();
  std::complex<double>* vec = vectors.mutable_data();
  std::int32_t* st = statuses.mutable_data();
  std::vector<std::exception_ptr> failures;
  {
    py::gil_scoped_release unlocked;
    const py::ssize_t count = in.count;
    const py::ssize_t parts =
        std::max<py::ssize_t>(1, std::min<py::ssize_t>(threads, count));
    failures.resize(static_cast<std::size_t>(parts));
    if (parts == 1 || n == 0) {
      solve_range(in, 0, count, want_vectors, val, vec, st, failures[0]);
    } else {
      // Contiguous slices, one per thread: each matrix is solved alone,
      // so the results do not depend on the slicing.
      std::vector<std::thread> pool;
      for (py::ssize_t p = 1; p < parts; ++p) {
        pool.emplace_back(solve_range, std::cref(in), count * p / parts,
                          count * (p + 1) / parts, want_vectors, val, vec, st,
                          std::ref(failures[static_cast<std::size_t>(p)]));
      }
      solve_range(in, 0, count / parts, want_vectors, val, vec, st,
                  failures[0]);
      for (std::thread& t : pool) t.join();
    }
  }
  // Only a failed allocation can land here: the input was checked.
  for (const std::exception_ptr& f : failures) {
    if (f) std::rethrow_exception(f);
  }
  if (want_vectors) return py::make_tuple(values, vectors, statuses);
  return py::make_tuple(values, py::none(), statuses);
}

}  // namespace

PYBIND11_MODULE(_eigreport, m) {
  m.doc() = "Stacked eigensolver behind the eigreport package";
  m.def("solve", &solve, py::arg("a").noconvert(), py::arg("want_vectors"),
        py::arg("threads"),
        "Eigenvalues (and unit eigenvectors) of a float64 stack (..., n, n); "
        "returns (values, vectors or None, statuses).");
  m.def("first_non_finite", &first_non_finite, py::arg("a").noconvert(),
        "(matrix index, row, column) of the first non-finite entry, or "
        "(-1, -1, -1).");
}
