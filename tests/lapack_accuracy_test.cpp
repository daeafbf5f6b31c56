// Accuracy of rg against LAPACK's dgeevx on seeded matrices of every kind
// in matrix_kinds.h and every order 1..30.
//
// Eigenvalues. For eigenvalue k of the balanced matrix B with reciprocal
// condition number s_k (dgeevx RCONDE), a backward error E moves it by at
// most |E|_2 / s_k to first order. Both solvers are backward stable on B
// with |E| a modest multiple of n eps |B|, so the two results may differ by
// the sum of two such errors:
//   |ours - lapack_k| <= c * n * eps * |B|_1 / s_k,  c = 10,
// where c covers both solvers and the difference of the 1-norm from the
// 2-norm. The multisets are paired to minimise the worst ratio of distance
// to tolerance. An exactly defective eigenvalue splits by eps^(1/m); its
// computed s_k is then about eps^(1 - 1/m), so the bound still follows it.
//
// Eigenvectors. The computed pair is an exact eigenpair of a matrix near
// the balanced B, so its residual measured on the input matrix A (never the
// balanced one)
//   |A v - lambda v|_2 / (|A|_F |v|_2) <= c2 * n * eps,  c2 = 10.
// Carried back through the scaling D, the residual on B grows by up to the
// spread of D: the largest ratios come from block triangular matrices whose
// scale factors span 16^-1..16^3, where the same vectors have residuals of
// a fraction of n eps on B itself.
//
// The worst ratios (error / tolerance) are printed for each kind.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "eigensystem.h"
#include "lapack_reference.h"
#include "matrix_kinds.h"
#include "program_json.h"
#include "range_fixtures.h"

namespace {

using test_support::machine_epsilon;
using test_support::test_matrix;

constexpr double value_c = 10.0;
constexpr double residual_c = 10.0;
constexpr int matrices_per_kind_and_order = 2;
constexpr std::uint64_t accuracy_seed = 7001u;

// |A v - lambda v|_2 / (|A|_F |v|_2) in long double, v the eigenvector of
// eigenvalue k unpacked as rg's contract describes.
long double relative_residual(const test_matrix& m,
                              const test_support::rg_output& r, int k) {
  using cld = std::complex<long double>;
  const int n = m.n;
  std::vector<cld> v(static_cast<std::size_t>(n));
  const double im = r.eig_im[static_cast<std::size_t>(k)];
  const auto wide = [](double x) { return static_cast<long double>(x); };
  for (int i = 0; i < n; ++i) {
    if (im > 0.0)
      v[static_cast<std::size_t>(i)] = cld(wide(r.Z(i, k)), wide(r.Z(i, k + 1)));
    else if (im < 0.0)
      v[static_cast<std::size_t>(i)] = cld(wide(r.Z(i, k - 1)), -wide(r.Z(i, k)));
    else
      v[static_cast<std::size_t>(i)] = cld(wide(r.Z(i, k)), 0.0L);
  }
  const cld lambda(wide(r.eig_re[static_cast<std::size_t>(k)]), wide(im));
  long double res = 0.0L, vnorm = 0.0L, anorm = 0.0L;
  for (int i = 0; i < n; ++i) {
    cld s = -lambda * v[static_cast<std::size_t>(i)];
    for (int j = 0; j < n; ++j) {
      s += static_cast<long double>(m(i, j)) * v[static_cast<std::size_t>(j)];
      anorm += static_cast<long double>(m(i, j)) *
               static_cast<long double>(m(i, j));
    }
    res += std::norm(s);
    vnorm += std::norm(v[static_cast<std::size_t>(i)]);
  }
  res = std::sqrt(res);
  if (res == 0.0L) return 0.0L;
  return res / (std::sqrt(anorm) * std::sqrt(vnorm));
}

struct worst_case {
  double ratio = 0.0;
  std::string where;

  void note(double r, const std::string& what) {
    if (!(r <= ratio)) {
      ratio = r;
      where = what;
    }
  }
};

std::string hex(double x) {
  std::ostringstream s;
  s << std::hexfloat << x;
  return s.str();
}

TEST(LapackAccuracy, EigenvaluesAndVectorsOnEveryKindAndOrder) {
  worst_case value_overall, residual_overall;
  int matrices = 0, unbounded = 0;
  std::printf("%-18s %9s %22s %22s\n", "kind", "matrices",
              "worst eigenvalue ratio", "worst residual ratio");
  for (const test_support::matrix_kind kind : test_support::all_kinds) {
    worst_case value_worst, residual_worst;
    int count = 0;
    for (int n = 1; n <= test_support::max_order; ++n) {
      for (int rep = 0; rep < matrices_per_kind_and_order; ++rep) {
        const std::uint64_t seed =
            accuracy_seed * 1000003u + static_cast<std::uint64_t>(
                                           (static_cast<int>(kind) * 31 + n) *
                                               7 +
                                           rep);
        const test_matrix m = test_support::make_matrix(kind, n, seed);
        const std::string what = test_support::describe(m);
        SCOPED_TRACE(what);
        ++count;
        const test_support::lapack_eigenvalues ref =
            test_support::lapack_reference(m);
        ASSERT_EQ(ref.info, 0);
        const test_support::rg_output ours = test_support::run_rg(m, 1);
        ASSERT_EQ(ours.status, 0);

        std::vector<double> tolerance;
        for (const double s : ref.rconde) {
          const double t = value_c * n * machine_epsilon * ref.balanced_norm / s;
          if (std::isinf(t)) ++unbounded;
          tolerance.push_back(t);
        }
        const std::vector<std::complex<double>> values = ours.values();
        const test_support::multiset_match match =
            test_support::match_multisets(values, ref.values, tolerance);
        value_worst.note(match.worst_ratio, what);
        value_overall.note(match.worst_ratio, what);
        if (!(match.worst_ratio <= 1.0)) {
          for (std::size_t i = 0; i < values.size(); ++i) {
            const std::size_t k = match.partner.empty()
                                      ? i
                                      : static_cast<std::size_t>(match.partner[i]);
            ADD_FAILURE() << "eigenvalue " << i + 1 << ": ours ("
                          << hex(values[i].real()) << ", "
                          << hex(values[i].imag()) << "), lapack ("
                          << hex(ref.values[k].real()) << ", "
                          << hex(ref.values[k].imag())
                          << "), tolerance " << tolerance[k] << ", ratio "
                          << test_support::distance_ratio(
                                 values[i], ref.values[k], tolerance[k]);
          }
        }

        for (int k = 0; k < n; ++k) {
          const double r = static_cast<double>(relative_residual(m, ours, k)) /
                           (residual_c * n * machine_epsilon);
          residual_worst.note(r, what);
          residual_overall.note(r, what);
          EXPECT_LE(r, 1.0) << "residual of eigenvector " << k + 1;
        }
      }
    }
    matrices += count;
    std::printf("%-18s %9d %22.3e %22.3e\n", test_support::kind_name(kind),
                count, value_worst.ratio, residual_worst.ratio);
  }
  std::printf("all kinds: %d matrices of orders 1..30, c = %g, c2 = %g\n",
              matrices, value_c, residual_c);
  std::printf("worst eigenvalue ratio %.3e (%s)\n", value_overall.ratio,
              value_overall.where.c_str());
  std::printf("worst residual ratio   %.3e (%s)\n", residual_overall.ratio,
              residual_overall.where.c_str());
  std::printf("eigenvalues with a zero condition estimate (no bound): %d\n",
              unbounded);
  RecordProperty("worst_eigenvalue_ratio", std::to_string(value_overall.ratio));
  RecordProperty("worst_residual_ratio",
                 std::to_string(residual_overall.ratio));
  RecordProperty("matrices", matrices);
  // A zero reciprocal condition number would switch the comparison off.
  EXPECT_EQ(unbounded, 0);
}

// The same bound at every scale of the double range: the fixtures of
// range_fixtures.h times 1e-300 .. 1e300 (rounded products, so not exact
// multiples), and matrices whose entries of 1e200 and 1e-200 stand side by
// side. Every eigenvalue must lie within the bound of dgeevx's, every unit
// vector have length 1 to a few eps, and nothing the program writes be
// non-finite.
TEST(LapackAccuracy, EveryScaleOfTheDoubleRange) {
  std::vector<test_support::range_fixture> bases = test_support::range_fixtures();
  // Entries of 1e200 and 1e-200 (times small integers) in a seeded
  // pattern, orders 3 to 8.
  for (int n = 3; n <= 8; ++n) {
    test_support::range_fixture f{"1e200 beside 1e-200, order " + std::to_string(n), n,
                                  test_support::lcg_integers(n * n, 200u + static_cast<std::uint64_t>(n), 9)};
    std::uint64_t bits = 0x9e3779b97f4a7c15u * static_cast<std::uint64_t>(n);
    for (double& x : f.rows) {
      bits = bits * 6364136223846793005u + 1442695040888963407u;
      x = x * ((bits >> 40) % 2 == 0 ? 1e200 : 1e-200);
    }
    bases.push_back(f);
  }
  const double scales[] = {1e-300, 1e-200, 1e-160, 1e-100, 1.0,
                           1e100,  1e154,  1e200,  1e300};
  double worst = 0.0;
  std::string worst_where;
  for (const test_support::range_fixture& f : bases) {
    for (const double s : scales) {
      const bool side_by_side = f.name.find("beside") != std::string::npos;
      if (side_by_side && s != 1.0) continue;
      test_matrix m{test_support::matrix_kind::dense_uniform, f.n, 0, f.rows};
      bool finite = true;
      for (double& x : m.rows) {
        x = x * s;
        finite = finite && std::isfinite(x);
      }
      if (!finite) continue;  // the badly scaled matrix's 9 * 2^80 * 1e300
      const std::string what = f.name + " times " + hex(s);
      SCOPED_TRACE(what);
      const test_support::lapack_eigenvalues ref = test_support::lapack_reference(m);
      ASSERT_EQ(ref.info, 0);
      const test_support::rg_output ours = test_support::run_rg(m, 1);
      ASSERT_EQ(ours.status, 0);
      std::vector<double> tolerance;
      for (const double r : ref.rconde) {
        tolerance.push_back(value_c * f.n * machine_epsilon * ref.balanced_norm / r);
      }
      const test_support::multiset_match match =
          test_support::match_multisets(ours.values(), ref.values, tolerance);
      EXPECT_LE(match.worst_ratio, 1.0);
      if (!(match.worst_ratio <= worst)) {
        worst = match.worst_ratio;
        worst_where = what;
      }

      const eigen::eigensystem es = eigen::solve(f.n, m.rows, eigen::storage_order::row_major,
                                                 eigen::eigenvectors::unit_length);
      for (int k = 0; k < f.n; ++k) {
        long double length = 0.0L;
        for (const std::complex<double>& c : es.vector(k)) {
          EXPECT_TRUE(std::isfinite(c.real()) && std::isfinite(c.imag()));
          length += std::norm(std::complex<long double>(c.real(), c.imag()));
        }
        EXPECT_NEAR(static_cast<double>(std::sqrt(length)), 1.0, 4.0 * machine_epsilon)
            << "unit vector " << k;
      }
      for (const double x : test_support::json_numbers(test_support::input_text(f.n, m.rows))) {
        ASSERT_TRUE(std::isfinite(x)) << "a number of the JSON document";
      }
    }
  }
  std::printf("every scale: worst eigenvalue ratio %.3e (%s)\n", worst, worst_where.c_str());
}

}  // namespace
