// Matrices whose entries span hundreds of decades within one matrix:
// seeded random matrices of order 3 to 30, 45 % zeros, the other entries
// +-10^U(-R, R) for R = 200 and 300. Every solve must end with finite
// eigenvalues and vectors, and every eigenvector must be one for the input
// matrix: the normwise residual ||A v - lambda v|| / (||A||_F ||v||) at
// most 1000 * n * eps, by default (balancing with its safeguard) and with
// no balancing at all. Where the default keeps plain balancing, the
// eigenvalues are compared with LAPACK's dgeevx and its condition-aware
// bound. What does not yet hold everywhere is counted and pinned. Everything is measured on A / 2^ea, v / 2^ev
// and lambda / 2^ea, so that the check itself cannot overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "eigen.h"
#include "eigensystem.h"
#include "lapack_reference.h"
#include "bits.h"
#include "program_json.h"
#include "matrix_kinds.h"

namespace {

using test_support::machine_epsilon;

int exponent_of(double m) {
  int e = 0;
  std::frexp(m, &e);
  return e;
}

test_support::test_matrix mixed_scale(test_support::seeded_source& src, int n, double r) {
  test_support::test_matrix m{test_support::matrix_kind::dense_uniform, n, 0,
                              std::vector<double>(static_cast<std::size_t>(n * n))};
  for (double& x : m.rows) {
    if (src.unit() < 0.45) {
      x = 0.0;
    } else {
      x = std::pow(10.0, src.uniform(-r, r));
      if (src.coin()) x = -x;
    }
  }
  return m;
}

// The largest normwise residual over the eigenvectors of es, in units of
// n * eps; infinite when a value is not finite.
double worst_residual(const test_support::test_matrix& m, const eigen::eigensystem& es) {
  const int n = m.n;
  double largest = 0.0;
  for (const double x : m.rows) largest = std::max(largest, std::abs(x));
  if (largest == 0.0) return 0.0;
  const int ea = exponent_of(largest);
  long double frob = 0.0L;
  for (const double x : m.rows) frob += std::pow(static_cast<long double>(std::ldexp(x, -ea)), 2);
  double worst = 0.0;
  for (int k = 0; k < n; ++k) {
    const std::complex<double> lam = es.values[static_cast<std::size_t>(k)];
    if (!(std::isfinite(lam.real()) && std::isfinite(lam.imag()))) return INFINITY;
    double vmax = 0.0;
    for (const std::complex<double>& c : es.vector(k)) {
      if (!(std::isfinite(c.real()) && std::isfinite(c.imag()))) return INFINITY;
      vmax = std::max({vmax, std::abs(c.real()), std::abs(c.imag())});
    }
    if (vmax == 0.0) return INFINITY;
    const int ev = exponent_of(vmax);
    auto v = [&](int i) {
      const std::complex<double> c = es.vector(k)[static_cast<std::size_t>(i)];
      return std::complex<long double>(std::ldexp(c.real(), -ev), std::ldexp(c.imag(), -ev));
    };
    const std::complex<long double> l(std::ldexp(lam.real(), -ea), std::ldexp(lam.imag(), -ea));
    long double rr = 0.0L, vv = 0.0L;
    for (int i = 0; i < n; ++i) {
      std::complex<long double> s = -l * v(i);
      for (int j = 0; j < n; ++j) s += static_cast<long double>(std::ldexp(m(i, j), -ea)) * v(j);
      rr += std::norm(s);
      vv += std::norm(v(i));
    }
    const long double ratio = std::sqrt(rr) / (std::sqrt(frob) * std::sqrt(vv));
    worst = std::max(worst, static_cast<double>(ratio / (n * machine_epsilon)));
  }
  return worst;
}

// How many bits the factors that balanc chooses for m span: the exponents
// of scale(lo..hi) from the largest to the smallest.
int factor_span_bits(const test_support::test_matrix& m) {
  const int n = m.n;
  std::vector<double> a(static_cast<std::size_t>(n * n)), work(a.size()),
      scale(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[static_cast<std::size_t>(i + j * n)] = m(i, j);
  int lo = 0, hi = 0;
  eigen::balanc(n, n, a.data(), lo, hi, scale.data(), work.data(), n);
  int least = 0, most = 0;
  for (int i = lo; i <= hi; ++i) {
    const int e = exponent_of(scale[static_cast<std::size_t>(i - 1)]);
    if (i == lo || e < least) least = e;
    if (i == lo || e > most) most = e;
  }
  return lo < hi ? most - least : 0;
}

TEST(MixedScale, FiniteResultsAndEigenvectorsOfTheInput) {
  // Under the sanitizers' unoptimised build a prefix of the same seeded
  // sequence, so that the pinned counts still bound it.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
  constexpr int per_range = 300;
#else
  constexpr int per_range = 5000;
#endif
  const eigen::options checked{};
  const eigen::options unbalanced{eigen::balance::none};
  const eigen::options plain{eigen::balance::both};
  for (const double r : {200.0, 300.0}) {
    test_support::seeded_source src(static_cast<std::uint64_t>(r) * 7919u);
    int failed = 0, nonfinite = 0, resolved = 0, resolved_beyond = 0, plain_bad = 0;
    int default_bad = 0, kept_beyond = 0, through_json = 0;
    double worst[2] = {0.0, 0.0};
    double worst_value = 0.0;
    for (int t = 0; t < per_range; ++t) {
      const int n = 3 + src.below(28);
      const test_support::test_matrix m = mixed_scale(src, n, r);
      const eigen::eigensystem ref = eigen::solve(n, m.rows, eigen::storage_order::row_major,
                                                  eigen::eigenvectors::unit_length, plain);
      const eigen::options* choices[2] = {&checked, &unbalanced};
      for (int c = 0; c < 2; ++c) {
        const eigen::eigensystem es = eigen::solve(n, m.rows, eigen::storage_order::row_major,
                                                   eigen::eigenvectors::unit_length, *choices[c]);
        if (es.status != 0) {
          ++failed;
          continue;
        }
        const double w = worst_residual(m, es);
        if (!std::isfinite(w)) ++nonfinite;
        if (c == 1) EXPECT_LE(w, 1000.0) << "R " << r << ", matrix " << t;
        if (c == 0 && !(w <= 1000.0)) ++default_bad;
        worst[c] = std::max(worst[c], w);
        const bool again = c == 0 && es.values != ref.values;
        if (again) ++resolved;
        if (c != 0) continue;
        // Eigenvalues against dgeevx: |ours - lapack_k| <= 10 n eps
        // |B|_1 / s_k with B LAPACK's balanced matrix and s_k its
        // reciprocal condition number; a second solve without scaling
        // carries the backward error of A itself, so A's own norm joins.
        const test_support::lapack_eigenvalues lap = test_support::lapack_reference(m);
        if (lap.info != 0) continue;
        double anorm = 0.0;
        for (int j = 0; j < n; ++j) {
          double col = 0.0;
          for (int i = 0; i < n; ++i) col += std::abs(m(i, j));
          anorm = std::max(anorm, col);
        }
        std::vector<double> tolerance;
        for (const double s : lap.rconde) {
          tolerance.push_back(10.0 * n * machine_epsilon * std::max(lap.balanced_norm, anorm) / s);
        }
        const test_support::multiset_match match =
            test_support::match_multisets(es.values, lap.values, tolerance);
        // A matrix solved again without scaling has eigenvalues of its
        // own conditioning, which dgeevx's balanced bound does not cover:
        // those are counted, not bounded.
        if (again) {
          if (!(match.worst_ratio <= 1.0)) ++resolved_beyond;
          continue;
        }
        if (!(match.worst_ratio <= 1.0)) ++kept_beyond;
        worst_value = std::max(worst_value, match.worst_ratio);
      }
      // Every 20th matrix through the program's JSON document too: the
      // same eigenvalues and unit vectors as eigen::solve's default, and
      // nothing non-finite.
      if (t % 20 == 0) {
        const eigen::eigensystem es = eigen::solve(n, m.rows, eigen::storage_order::row_major,
                                                   eigen::eigenvectors::unit_length, checked);
        const std::vector<double> doc = test_support::json_numbers(test_support::input_text(n, m.rows));
        ASSERT_EQ(doc.size(), 2 + static_cast<std::size_t>(n) * (3 + 6 * static_cast<std::size_t>(n)));
        ASSERT_EQ(doc[1], static_cast<double>(es.status));
        // (A share is NaN only when every eigenvalue is zero, as for a
        // nilpotent matrix.)
        const bool all_zero = std::all_of(es.values.begin(), es.values.end(),
                                          [](std::complex<double> v) { return v == 0.0; });
        for (std::size_t q = 0; q < doc.size(); ++q) {
          const bool share = q >= 2 && (q - 2) % (3 + 6 * static_cast<std::size_t>(n)) == 2;
          if (share && all_zero) continue;
          EXPECT_TRUE(std::isfinite(doc[q])) << "R " << r << ", matrix " << t << ", number " << q;
        }
        for (int j = 0; j < n; ++j) {
          const std::size_t p = 2 + static_cast<std::size_t>(j) * (3 + 6 * static_cast<std::size_t>(n));
          const std::complex<double> v = es.values[static_cast<std::size_t>(j)];
          EXPECT_TRUE(test_support::same_bits(doc[p], v.real()) &&
                      test_support::same_bits(doc[p + 1], v.imag()))
              << "R " << r << ", matrix " << t << ", eigenvalue " << j;
          for (int i = 0; i < n; ++i) {
            const std::complex<double> c = es.vector(j)[static_cast<std::size_t>(i)];
            const std::size_t q = p + 3 + 2 * static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(i);
            EXPECT_TRUE(test_support::same_bits(doc[q], c.real()) &&
                        test_support::same_bits(doc[q + 1], c.imag()))
                << "R " << r << ", matrix " << t << ", unit vector " << j;
          }
        }
        ++through_json;
      }
      if (ref.status == 0 && !(worst_residual(m, ref) <= 1000.0)) {
        ++plain_bad;
        // The default checks only where the factors span more than 2^40:
        // below that, plain balancing must already pass.
        EXPECT_GT(factor_span_bits(m), 40) << "R " << r << ", matrix " << t;
      }
    }
    // Nothing non-finite at status 0, and every vector passes, by default
    // and without balancing. The rest is pinned at what this seed
    // measured, as a guard against regressions: eigenvalues of plain
    // balancing beyond dgeevx's bound (3), and runs that spent the
    // iteration budget (2 and 3).
    EXPECT_EQ(nonfinite, 0);
    EXPECT_EQ(default_bad, 0);
    EXPECT_LE(kept_beyond, 3);
    EXPECT_LE(failed, 3);
    std::printf(
        "mixed scales, R = %.0f, %d matrices: plain balancing leaves %d with a residual above "
        "1000 n eps; the default differs from it on %d (%d of them with an eigenvalue "
        "beyond dgeevx's bound); worst residual / (n eps): default %.3g, none %.3g; worst "
        "eigenvalue ratio to dgeevx's bound where not solved again %.3g (%d beyond); default "
        "residuals above the bound %d; failed %d, non-finite %d; %d through the program's JSON\n",
        r, per_range, plain_bad, resolved, resolved_beyond, worst[0], worst[1], worst_value,
        kept_beyond, default_bad, failed, nonfinite, through_json);
  }
}

}  // namespace

namespace {

// Matrices of mixed scales that once came back wrong at status 0, with
// their eigenvalues derived here from the entries as doubles, and every
// eigenvector required to be one of the input (normwise residual within
// 1000 n eps, nothing non-finite), by default and without balancing.
// Without balancing, the normalisation rounds entries far below the
// largest, which moves the small eigenvalues of two of them by far less
// than eps times the matrix's norm but not to within eps of their own
// size: those are checked by the default only.
TEST(MixedScale, MatricesThatOnceFailed) {
  constexpr double big = std::numeric_limits<double>::max();
  struct Case {
    const char* name;
    int n;
    std::vector<double> rows;
    std::vector<double> values;  // real, sorted ascending
    bool unbalanced_too;         // eigenvalues also this close with balance::none
  };
  std::vector<Case> cases;
  {
    // The block [[0, a], [b, 0]] has +-sqrt(a b); row 3 isolates 1.
    const double a = 1e-150, b = 1e150, s = std::sqrt(a * b);
    cases.push_back({"rows (0, 1e-150, 1e160), (1e150, 0, 0), (0, 0, 1)", 3,
                     {0, a, 1e160, b, 0, 0, 0, 0, 1}, {-s, s, 1.0}, true});
  }
  {
    // The block [[a, a], [c, a]] has a -+ sqrt(a) sqrt(c) (square roots
    // apart, so that nothing overflows); row 3 isolates a.
    const double a = 1e300, c = 1e303, r = std::sqrt(a) * std::sqrt(c);
    cases.push_back({"rows (1e300, 1e300, 1e308), (1e303, 1e300, 0), (0, 0, 1e300)", 3,
                     {a, a, 1e308, c, a, 0, 0, 0, a}, {a - r, a, a + r}, true});
  }
  // Triangular: the diagonal 0 and 1e-150, whose unit vector for 0 is
  // about (1e-310, -1): a component ratio beyond the double range.
  cases.push_back({"rows (0, 0), (1e160, 1e-150)", 2, {0, 0, 1e160, 1e-150}, {0.0, 1e-150}, false});
  {
    // Trace t = -1 - u (u the smallest subnormal), determinant
    // d = u - x y with x = 1e-310 and y the largest double; the roots of
    // l^2 - t l + d, the larger in modulus first and the other as d / l1.
    const double u = std::numeric_limits<double>::denorm_min(), x = 1e-310;
    const double p = x * big;  // about 0.018, a normal double
    const double l1 = -0.5 - std::sqrt(0.25 + p);
    const double l2 = -p / l1;
    cases.push_back({"rows (-1, 1e-310), (largest, -u)", 2, {-1, x, big, -u}, {l1, l2}, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::test_matrix m{test_support::matrix_kind::dense_uniform, c.n, 0, c.rows};
    for (const eigen::options how : {eigen::options{}, eigen::options{eigen::balance::none}}) {
      const eigen::eigensystem es = eigen::solve(c.n, c.rows, eigen::storage_order::row_major,
                                                 eigen::eigenvectors::unit_length, how);
      ASSERT_EQ(es.status, 0);
      std::vector<double> got;
      for (const std::complex<double> v : es.values) {
        EXPECT_EQ(v.imag(), 0.0);
        got.push_back(v.real());
      }
      std::sort(got.begin(), got.end());
      for (std::size_t k = 0; k < got.size() && (!how.balance || c.unbalanced_too); ++k) {
        const double want = c.values[k];
        EXPECT_LE(std::abs(got[k] - want), 8 * machine_epsilon * std::abs(want))
            << (how.balance ? "none" : "default") << ", "
            << "eigenvalue " << k << ": " << got[k] << ", want " << want;
      }
      EXPECT_LE(worst_residual(m, es), 1000.0);
    }
  }
}

}  // namespace

namespace {

// Rows (0, 1e308, 0), (0, 0, 1000), (0, 1, 0): column 1 isolates 0, and the
// block [[0, 1000], [1, 0]] has +-sqrt(1000). Once it gave NaN vectors.
// The block's zero diagonal is judged against the whole matrix's norm,
// about 1e308, beside which its subdiagonal is negligible: the eigenvalues
// come back as 0, 0, 0, within n eps ||A|| of the true ones (a backward
// error far below that of any solver working at the matrix's scale), with
// eigenvectors of the input.
TEST(MixedScale, AnIsolatedHugeEntryBesideAZeroDiagonalBlock) {
  const std::vector<double> rows = {0, 1e308, 0, 0, 0, 1000, 0, 1, 0};
  test_support::test_matrix m{test_support::matrix_kind::dense_uniform, 3, 0, rows};
  const double r = std::sqrt(1000.0);
  const std::vector<double> truth = {-r, 0.0, r};
  for (const eigen::options how : {eigen::options{}, eigen::options{eigen::balance::none}}) {
    const eigen::eigensystem es = eigen::solve(3, rows, eigen::storage_order::row_major,
                                               eigen::eigenvectors::unit_length, how);
    ASSERT_EQ(es.status, 0);
    std::vector<double> got;
    for (const std::complex<double> v : es.values) got.push_back(v.real());
    std::sort(got.begin(), got.end());
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_LE(std::abs(got[k] - truth[k]), 3 * machine_epsilon * 1e308) << k;
    }
    EXPECT_LE(worst_residual(m, es), 1000.0);
  }
}

// Near-triangular matrices: an upper triangle of entries near 1e300 and a
// subdiagonal from 1e-300 down to the smallest subnormal, where balancing
// chooses factors hundreds of decades apart. Every eigenvector must be one
// of the input, by default and without balancing.
TEST(MixedScale, NearTriangularWithTinySubdiagonals) {
  test_support::seeded_source src(20261217u);
  int tried = 0;
  for (const int n : {3, 10, 30}) {
    for (const double sub : {1e-300, 1e-310, 1e-320, 5e-324}) {
      test_support::test_matrix m{test_support::matrix_kind::dense_uniform, n, 0,
                                  std::vector<double>(static_cast<std::size_t>(n * n), 0.0)};
      for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) m(i, j) = src.uniform(-1.0, 1.0) * 1e300;
        if (i > 0) m(i, i - 1) = sub * (1.0 + src.unit());
      }
      for (const eigen::options how : {eigen::options{}, eigen::options{eigen::balance::none}}) {
        SCOPED_TRACE("order " + std::to_string(n) + ", subdiagonal " + std::to_string(sub) +
                     (how.balance ? ", none" : ", default"));
        const eigen::eigensystem es = eigen::solve(n, m.rows, eigen::storage_order::row_major,
                                                   eigen::eigenvectors::unit_length, how);
        ASSERT_EQ(es.status, 0);
        EXPECT_LE(worst_residual(m, es), 1000.0);
        ++tried;
      }
    }
  }
  EXPECT_EQ(tried, 24);
}

}  // namespace
