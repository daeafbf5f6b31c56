// The compiled half of the Python package: solves a stack of real square
// matrices, held in a numpy array of any strides, with rg, and writes the
// eigenvalues, the unit eigenvectors and each matrix's status into numpy
// arrays. The numpy-facing checks and errors live in eigreport/__init__.py.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "eigen.h"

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

// The arrays of one solve, sized once per thread.
struct workspace {
  std::vector<double> a, eig_re, eig_im, z, scale;
  std::vector<int> piv;
  explicit workspace(int n)
      : a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n)),
        eig_re(static_cast<std::size_t>(n)),
        eig_im(static_cast<std::size_t>(n)),
        z(a.size()),
        scale(static_cast<std::size_t>(n)),
        piv(static_cast<std::size_t>(n)) {}
};

// Component i of the eigenvector of position j divided by its Euclidean
// length, written as column j of out (row-major n x n complex): the same
// operations, in the same order, as the unit-length lines of the program's
// report, so the same bits.
void unit_vectors(int n, const double* eig_im, const double* z,
                  std::complex<double>* out) {
  const auto Z = [z, n](int i, int j) { return eigen::at(z, n, i, j); };
  for (int j = 1; j <= n; ++j) {
    const double im = eig_im[j - 1];
    const bool first = !(im <= 0.0);  // a NaN counts as a first member
    const bool second = !first && im < 0.0;
    int partner = 0;
    if (first && j < n) partner = j + 1;
    if (second && j > 1) partner = j - 1;
    const auto P = [&](int i) { return partner != 0 ? Z(i, partner) : +0.0; };
    double s = +0.0;
    for (int i = 1; i <= n; ++i) {
      const double own = Z(i, j);
      if (first || second) {
        const double other = P(i);
        s = own * own + (other * other + s);
      } else {
        s = own * own + s;
      }
    }
    const double vec_norm = std::sqrt(s);
    for (int i = 1; i <= n; ++i) {
      std::complex<double>& c =
          out[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(n) +
              static_cast<std::size_t>(j - 1)];
      if (first) {
        c = {Z(i, j) / vec_norm, P(i) / vec_norm};
      } else if (second) {
        c = {P(i) / vec_norm, -(Z(i, j) / vec_norm)};
      } else {
        c = {Z(i, j) / vec_norm, +0.0};
      }
    }
  }
}

// Solves matrices [begin, end) of the stack.
void solve_range(const stack_view& in, py::ssize_t begin, py::ssize_t end,
                 bool want_vectors, std::complex<double>* values,
                 std::complex<double>* vectors, std::int32_t* statuses) {
  const int n = in.n;
  const auto nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  workspace w(n);
  const int wanted = want_vectors ? 1 : 0;
  constexpr double unset = std::numeric_limits<double>::quiet_NaN();
  for (py::ssize_t m = begin; m < end; ++m) {
    const char* src = in.matrix(m);
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        w.a[static_cast<std::size_t>(i) +
            static_cast<std::size_t>(j) * static_cast<std::size_t>(n)] =
            in.at(src, i, j);
      }
    }
    // Positions a failed iteration leaves unwritten stay NaN.
    std::fill(w.eig_re.begin(), w.eig_re.end(), unset);
    std::fill(w.eig_im.begin(), w.eig_im.end(), unset);
    int status = 0;
    eigen::rg(n, n, w.a.data(), w.eig_re.data(), w.eig_im.data(), wanted,
              w.z.data(), w.piv.data(), w.scale.data(), status);
    statuses[m] = status;
    std::complex<double>* val = values + static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
    for (int k = 0; k < n; ++k) {
      val[k] = {w.eig_re[static_cast<std::size_t>(k)],
                w.eig_im[static_cast<std::size_t>(k)]};
    }
    if (!want_vectors) continue;
    std::complex<double>* vec = vectors + static_cast<std::size_t>(m) * nn;
    if (status != 0) {
      // No eigenvector was computed.
      std::fill(vec, vec + nn, std::complex<double>(unset, unset));
    } else {
      unit_vectors(n, w.eig_im.data(), w.z.data(), vec);
    }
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
  {
    py::gil_scoped_release unlocked;
    const py::ssize_t count = in.count;
    const py::ssize_t parts =
        std::max<py::ssize_t>(1, std::min<py::ssize_t>(threads, count));
    if (parts == 1 || n == 0) {
      solve_range(in, 0, count, want_vectors, val, vec, st);
    } else {
      // Contiguous slices, one per thread: each matrix is solved alone,
      // so the results do not depend on the slicing.
      std::vector<std::thread> pool;
      for (py::ssize_t p = 1; p < parts; ++p) {
        pool.emplace_back(solve_range, std::cref(in), count * p / parts,
                          count * (p + 1) / parts, want_vectors, val, vec, st);
      }
      solve_range(in, 0, count / parts, want_vectors, val, vec, st);
      for (std::thread& t : pool) t.join();
    }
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
