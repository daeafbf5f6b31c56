// Seeded test matrices of the kinds that stress the solver in different
// ways: dense, integer, sparse enough for balancing to isolate rows and
// columns, badly scaled across twelve decades, block triangular, rich in
// complex pairs, companion matrices, and clustered or repeated eigenvalues.
// One matrix depends only on its kind, its order and its seed, so the
// corpus program and the tests build the same matrices. mt19937_64 is fully
// specified and every conversion from its output is written out here;
// normal deviates use std::log, std::sqrt and std::cos.
#ifndef EIGREPORT_TESTS_SUPPORT_MATRIX_KINDS_H
#define EIGREPORT_TESTS_SUPPORT_MATRIX_KINDS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

enum class matrix_kind {
  dense_uniform,
  dense_normal,
  integer,
  sparse_isolating,
  badly_scaled,
  block_triangular,
  complex_pairs,
  companion,
  clustered,
};

constexpr matrix_kind all_kinds[] = {
    matrix_kind::dense_uniform,    matrix_kind::dense_normal,
    matrix_kind::integer,          matrix_kind::sparse_isolating,
    matrix_kind::badly_scaled,     matrix_kind::block_triangular,
    matrix_kind::complex_pairs,    matrix_kind::companion,
    matrix_kind::clustered,
};
constexpr int kind_count = static_cast<int>(std::size(all_kinds));
constexpr int max_order = 30;

// The corpus that the three builds of the program and the self-consistency
// tests share: case k has kind all_kinds[k % kind_count] and order
// 1 + (k / kind_count) % max_order, so 540 cases cover every kind at every
// order twice.
constexpr std::uint64_t corpus_seed = 20240611u;
constexpr int corpus_size = 2 * kind_count * max_order;

inline const char* kind_name(matrix_kind kind) {
  switch (kind) {
    case matrix_kind::dense_uniform: return "dense_uniform";
    case matrix_kind::dense_normal: return "dense_normal";
    case matrix_kind::integer: return "integer";
    case matrix_kind::sparse_isolating: return "sparse_isolating";
    case matrix_kind::badly_scaled: return "badly_scaled";
    case matrix_kind::block_triangular: return "block_triangular";
    case matrix_kind::complex_pairs: return "complex_pairs";
    case matrix_kind::companion: return "companion";
    case matrix_kind::clustered: return "clustered";
  }
  return "unknown";
}

// A square matrix stored row by row, as the program reads it.
struct test_matrix {
  matrix_kind kind;
  int n;
  std::uint64_t seed;
  std::vector<double> rows;

  double& operator()(int i, int j) {  // 0-based
    return rows[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) +
                static_cast<std::size_t>(j)];
  }
  double operator()(int i, int j) const {
    return rows[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) +
                static_cast<std::size_t>(j)];
  }
};

class seeded_source {
 public:
  explicit seeded_source(std::uint64_t seed) : gen_(seed) {}

  // Uniform in [0, 1), 53 random bits.
  double unit() { return static_cast<double>(gen_() >> 11) * 0x1p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
  // Uniform integer in [0, count).
  int below(int count) {
    return static_cast<int>(gen_() % static_cast<std::uint64_t>(count));
  }
  bool coin() { return (gen_() >> 63) != 0; }
  // Box-Muller; 1 - unit() lies in (0, 1], so the logarithm is finite.
  double normal() {
    const double u = 1.0 - unit();
    const double v = unit();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  std::mt19937_64 gen_;
};

namespace detail {

using square = std::vector<double>;  // row-major n x n

inline double& el(square& m, int n, int i, int j) {
  return m[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) +
           static_cast<std::size_t>(j)];
}

inline square product(const square& x, const square& y, int n) {
  square p(x.size(), 0.0);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) {
      const double xik = x[static_cast<std::size_t>(i * n + k)];
      for (int j = 0; j < n; ++j)
        el(p, n, i, j) += xik * y[static_cast<std::size_t>(k * n + j)];
    }
  return p;
}

// A random orthogonal matrix: the product of two Householder reflectors.
inline square random_orthogonal(seeded_source& src, int n) {
  square q(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i) el(q, n, i, i) = 1.0;
  for (int r = 0; r < 2; ++r) {
    std::vector<double> u(static_cast<std::size_t>(n));
    double uu = 0.0;
    for (double& x : u) {
      x = src.normal();
      uu += x * x;
    }
    square h(q.size(), 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        el(h, n, i, j) = (i == j ? 1.0 : 0.0) -
                         2.0 * u[static_cast<std::size_t>(i)] *
                             u[static_cast<std::size_t>(j)] / uu;
    q = product(q, h, n);
  }
  return q;
}

inline square transposed(const square& m, int n) {
  square t(m.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      el(t, n, j, i) = m[static_cast<std::size_t>(i * n + j)];
  return t;
}

// Q T Q^T for a random orthogonal Q: the eigenvalues of t, up to rounding.
inline square orthogonally_similar(seeded_source& src, const square& t,
                                   int n) {
  const square q = random_orthogonal(src, n);
  return product(product(q, t, n), transposed(q, n), n);
}

// 10^e for |e| <= 12, each an exactly rounded literal.
inline double power_of_ten(int e) {
  constexpr double table[] = {1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6,
                              1e-5,  1e-4,  1e-3,  1e-2, 1e-1, 1e0,  1e1,
                              1e2,   1e3,   1e4,   1e5,  1e6,  1e7,  1e8,
                              1e9,   1e10,  1e11,  1e12};
  return table[e + 12];
}

// Upper triangular leading and trailing blocks around a sparse middle
// block, then a random symmetric permutation: balancing must find the
// isolated rows and columns again wherever the permutation put them.
inline square sparse_isolating(seeded_source& src, int n) {
  square m(static_cast<std::size_t>(n * n), 0.0);
  const int top = src.below(n / 3 + 1);
  const int bottom = src.below((n - top) / 3 + 1);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const bool middle = i >= top && i < n - bottom && j >= top &&
                          j < n - bottom;
      if (i == j || (j > i && src.below(3) == 0) ||
          (middle && src.below(5) < 2))
        el(m, n, i, j) = src.normal();
    }
  std::vector<int> p(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = i;
  for (int i = n - 1; i > 0; --i)
    std::swap(p[static_cast<std::size_t>(i)],
              p[static_cast<std::size_t>(src.below(i + 1))]);
  square a(m.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      el(a, n, p[static_cast<std::size_t>(i)], p[static_cast<std::size_t>(j)]) =
          m[static_cast<std::size_t>(i * n + j)];
  return a;
}

// D R D^-1 with D = diag(10^e_i), e_i in -6..6: entries spread over 24
// decades, which balancing by powers of 16 has to even out.
inline square badly_scaled(seeded_source& src, int n) {
  std::vector<int> e(static_cast<std::size_t>(n));
  for (int& x : e) x = src.below(13) - 6;
  square a(static_cast<std::size_t>(n * n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      el(a, n, i, j) =
          src.uniform(-1.0, 1.0) *
          power_of_ten(e[static_cast<std::size_t>(i)] -
                       e[static_cast<std::size_t>(j)]);
  return a;
}

// Dense diagonal blocks of orders 1 to 4 with a dense part on one side:
// upper or lower block triangular.
inline square block_triangular(seeded_source& src, int n) {
  std::vector<int> block(static_cast<std::size_t>(n));
  for (int i = 0, b = 0; i < n; ++b) {
    const int size = 1 + src.below(4);
    for (int k = 0; k < size && i < n; ++k, ++i)
      block[static_cast<std::size_t>(i)] = b;
  }
  const bool upper = src.coin();
  square a(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const int bi = block[static_cast<std::size_t>(i)];
      const int bj = block[static_cast<std::size_t>(j)];
      if (upper ? bi <= bj : bi >= bj) el(a, n, i, j) = src.normal();
    }
  return a;
}

// A skew-symmetric matrix plus a tenth of a general one: nearly all
// eigenvalues come in complex pairs close to the imaginary axis.
inline square complex_pairs(seeded_source& src, int n) {
  square a(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double s = src.normal();
      el(a, n, i, j) = s;
      el(a, n, j, i) = -s;
    }
  for (double& x : a) x += 0.1 * src.normal();
  return a;
}

// The companion matrix (first row the negated coefficients, ones on the
// subdiagonal) of a monic polynomial with random coefficients, or of one
// expanded from random real roots and complex pairs in the disc of radius 2.
inline square companion(seeded_source& src, int n) {
  std::vector<double> c(static_cast<std::size_t>(n + 1), 0.0);  // c[k] x^k
  if (src.coin()) {
    for (int k = 0; k < n; ++k) c[static_cast<std::size_t>(k)] = src.normal();
    c[static_cast<std::size_t>(n)] = 1.0;
  } else {
    std::vector<double> p{1.0};  // p[k] x^k, grown factor by factor
    while (static_cast<int>(p.size()) - 1 < n) {
      std::vector<double> f;  // the next factor, constant term first
      const int degree = static_cast<int>(p.size()) - 1;
      if (degree + 2 <= n && src.coin()) {
        const double re = src.uniform(-1.5, 1.5);
        const double im = src.uniform(0.1, 1.3);
        f = {re * re + im * im, -2.0 * re, 1.0};
      } else {
        f = {-src.uniform(-2.0, 2.0), 1.0};
      }
      std::vector<double> q(p.size() + f.size() - 1, 0.0);
      for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < f.size(); ++j) q[i + j] += p[i] * f[j];
      p = q;
    }
    c = p;
  }
  square a(static_cast<std::size_t>(n * n), 0.0);
  for (int j = 0; j < n; ++j)
    el(a, n, 0, j) = -c[static_cast<std::size_t>(n - 1 - j)];
  for (int i = 1; i < n; ++i) el(a, n, i, i - 1) = 1.0;
  return a;
}

// Clustered or repeated eigenvalues, hidden by an orthogonal similarity:
// either a symmetric matrix with a few exactly repeated eigenvalues, or a
// triangular matrix whose clusters are Jordan blocks of orders 1 to 3 and
// near neighbours 1e-8 apart, with a strictly upper part that makes it far
// from normal.
inline square clustered(seeded_source& src, int n) {
  const int clusters = 1 + src.below(3);
  std::vector<double> centre(static_cast<std::size_t>(clusters));
  for (double& x : centre) x = src.uniform(-3.0, 3.0);
  square t(static_cast<std::size_t>(n * n), 0.0);
  if (src.coin()) {
    for (int i = 0; i < n; ++i)
      el(t, n, i, i) = centre[static_cast<std::size_t>(src.below(clusters))];
  } else {
    for (int i = 0; i < n;) {
      const double c = centre[static_cast<std::size_t>(src.below(clusters))];
      const int jordan = 1 + src.below(3);
      for (int k = 0; k < jordan && i < n; ++k, ++i) {
        el(t, n, i, i) = c;
        if (k > 0) el(t, n, i - 1, i) = 1.0;
      }
      if (i < n && src.coin()) {
        el(t, n, i, i) = c + 1e-8;
        ++i;
      }
    }
    for (int i = 0; i < n; ++i)
      for (int j = i + 2; j < n; ++j) el(t, n, i, j) = 0.5 * src.normal();
  }
  return orthogonally_similar(src, t, n);
}

}  // namespace detail

// Row-major n x n matrices, and Q T Q^T for a random orthogonal Q (the
// product of two Householder reflectors drawn from src): the similarity
// that hides a known spectrum, for every test that needs one.
using detail::square;
using detail::orthogonally_similar;

inline test_matrix make_matrix(matrix_kind kind, int n, std::uint64_t seed) {
  seeded_source src(seed);
  test_matrix m{kind, n, seed, {}};
  const std::size_t size =
      static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  switch (kind) {
    case matrix_kind::dense_uniform:
      for (std::size_t k = 0; k < size; ++k)
        m.rows.push_back(src.uniform(-1.0, 1.0));
      break;
    case matrix_kind::dense_normal:
      for (std::size_t k = 0; k < size; ++k) m.rows.push_back(src.normal());
      break;
    case matrix_kind::integer:
      for (std::size_t k = 0; k < size; ++k)
        m.rows.push_back(static_cast<double>(src.below(19) - 9));
      break;
    case matrix_kind::sparse_isolating:
      m.rows = detail::sparse_isolating(src, n);
      break;
    case matrix_kind::badly_scaled:
      m.rows = detail::badly_scaled(src, n);
      break;
    case matrix_kind::block_triangular:
      m.rows = detail::block_triangular(src, n);
      break;
    case matrix_kind::complex_pairs:
      m.rows = detail::complex_pairs(src, n);
      break;
    case matrix_kind::companion:
      m.rows = detail::companion(src, n);
      break;
    case matrix_kind::clustered:
      m.rows = detail::clustered(src, n);
      break;
  }
  return m;
}

// Case k of the corpus drawn from base_seed.
inline test_matrix corpus_matrix(int k, std::uint64_t base_seed = corpus_seed) {
  const matrix_kind kind = all_kinds[k % kind_count];
  const int n = 1 + (k / kind_count) % max_order;
  return make_matrix(kind, n,
                     base_seed * 0x9E3779B97F4A7C15u +
                         static_cast<std::uint64_t>(k));
}

inline std::string describe(const test_matrix& m) {
  return std::string(kind_name(m.kind)) + ", order " + std::to_string(m.n) +
         ", seed " + std::to_string(m.seed);
}

}  // namespace test_support

#endif  // EIGREPORT_TESTS_SUPPORT_MATRIX_KINDS_H
