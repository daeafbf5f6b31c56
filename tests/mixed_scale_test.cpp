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
#include <cstdio>
#include <vector>

#include "eigensystem.h"
#include "lapack_reference.h"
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
    int default_bad = 0, kept_beyond = 0;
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
      if (ref.status == 0 && !(worst_residual(m, ref) <= 1000.0)) ++plain_bad;
    }
    // Nothing non-finite at status 0, and without balancing every vector
    // passes. The rest is pinned at what this seed measured, as a guard
    // against regressions (a run whose safeguard still let a residual
    // through, eigenvalues of plain balancing beyond dgeevx's bound, and
    // runs that spent the iteration budget).
    EXPECT_EQ(nonfinite, 0);
    EXPECT_LE(default_bad, 1);
    EXPECT_LE(kept_beyond, 4);
    EXPECT_LE(failed, 3);
    std::printf(
        "mixed scales, R = %.0f, %d matrices: plain balancing leaves %d with a residual above "
        "1000 n eps; the default differs from it on %d (%d of them with an eigenvalue "
        "beyond dgeevx's bound); worst residual / (n eps): default %.3g, none %.3g; worst "
        "eigenvalue ratio to dgeevx's bound where not solved again %.3g (%d beyond); default "
        "residuals above the bound %d; failed %d, non-finite %d\n",
        r, per_range, plain_bad, resolved, resolved_beyond, worst[0], worst[1], worst_value,
        kept_beyond, default_bad, failed, nonfinite);
  }
}

}  // namespace
