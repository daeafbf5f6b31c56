// Left eigenvectors from rg_left_right and eigen::solve: the same
// eigenvalues and right vectors as rg_checked, bit for bit; every left
// vector u of the input matrix (||u^H A - lambda u^H|| small against
// ||A|| ||u||) and paired with its right vector (u^H x well away from 0 for
// a simple eigenvalue); complex pairs, rows isolated by balancing and the
// safeguard's second solve; and a digest of the left vectors' bits, which
// the cross check runs on every architecture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "bits.h"
#include "eigen.h"
#include "eigensystem.h"
#include "matrix_kinds.h"
#include "rg_digest.h"

namespace {

using test_support::same_bits;
using cplx = std::complex<long double>;
constexpr long double eps = std::numeric_limits<double>::epsilon();
constexpr double sentinel = -1234.5;

// What rg_left_right writes for the row-major n x n matrix rows, lent in
// blocks of leading dimension ldim; zl and zr keep the sentinel where they
// are not written.
struct solved {
  int ldim = 0;
  int n = 0;
  int status = -1;
  std::vector<double> eig_re, eig_im, zl, zr;
};

solved solve_left_right(const std::vector<double>& rows, int n, int ldim,
                        int want_left, int want_right) {
  const auto size = static_cast<std::size_t>(ldim) * static_cast<std::size_t>(n);
  const auto m = static_cast<std::size_t>(n);
  std::vector<double> a = test_support::column_block(rows, n, ldim);
  solved s;
  s.ldim = ldim;
  s.n = n;
  s.eig_re.assign(m, sentinel);
  s.eig_im.assign(m, sentinel);
  s.zl.assign(size, sentinel);
  s.zr.assign(size, sentinel);
  std::vector<double> scale(m), work(eigen::rg_left_right_work(ldim, n));
  std::vector<int> piv(m);
  eigen::rg_left_right(ldim, n, a.data(), s.eig_re.data(), s.eig_im.data(),
                       want_left, s.zl.data(), want_right, s.zr.data(),
                       piv.data(), scale.data(), s.status, work.data());
  return s;
}

// rg_checked on the same block, with eigenvectors.
solved solve_checked(const std::vector<double>& rows, int n, int ldim) {
  const auto size = static_cast<std::size_t>(ldim) * static_cast<std::size_t>(n);
  const auto m = static_cast<std::size_t>(n);
  std::vector<double> a = test_support::column_block(rows, n, ldim);
  solved s;
  s.ldim = ldim;
  s.n = n;
  s.eig_re.assign(m, sentinel);
  s.eig_im.assign(m, sentinel);
  s.zr.assign(size, sentinel);
  std::vector<double> scale(m), keep(size);
  std::vector<int> piv(m);
  eigen::rg_checked(ldim, n, a.data(), s.eig_re.data(), s.eig_im.data(), 1,
                    s.zr.data(), piv.data(), scale.data(), s.status,
                    keep.data());
  return s;
}

// Component i (0-based) of the vector of eigenvalue k (0-based) packed in z.
cplx component(const solved& s, const std::vector<double>& z, int i, int k) {
  const auto at = [&](int r, int c) {
    return static_cast<long double>(
        z[static_cast<std::size_t>(r) +
          static_cast<std::size_t>(c) * static_cast<std::size_t>(s.ldim)]);
  };
  const double im = s.eig_im[static_cast<std::size_t>(k)];
  if (im > 0.0) return {at(i, k), at(i, k + 1)};
  if (im < 0.0) return {at(i, k - 1), -at(i, k)};
  return {at(i, k), 0.0L};
}

cplx value(const solved& s, int k) {
  return {static_cast<long double>(s.eig_re[static_cast<std::size_t>(k)]),
          static_cast<long double>(s.eig_im[static_cast<std::size_t>(k)])};
}

long double frobenius(const std::vector<double>& rows) {
  long double sum = 0.0L;
  for (const double x : rows) sum += static_cast<long double>(x) * x;
  return std::sqrt(sum);
}

// ||u^H A - lambda u^H|| / (||A||_F ||u||) for the left vector u of
// eigenvalue k, in long double.
long double left_residual(const std::vector<double>& rows, const solved& s,
                          int k) {
  const int n = s.n;
  const cplx lambda = value(s, k);
  long double rr = 0.0L;
  long double uu = 0.0L;
  for (int j = 0; j < n; ++j) {
    cplx sum = -lambda * std::conj(component(s, s.zl, j, k));
    for (int i = 0; i < n; ++i) {
      sum += std::conj(component(s, s.zl, i, k)) *
             static_cast<long double>(
                 rows[static_cast<std::size_t>(i * n + j)]);
    }
    rr += std::norm(sum);
    uu += std::norm(component(s, s.zl, j, k));
  }
  EXPECT_TRUE(uu > 0.0L && std::isfinite(uu)) << "left vector " << k;
  const long double norm_a = frobenius(rows);
  return norm_a == 0.0L ? std::sqrt(rr) : std::sqrt(rr) / (norm_a * std::sqrt(uu));
}

// |u^H x| / (||u|| ||x||) for the left and right vectors of eigenvalue k:
// the reciprocal of its condition number.
long double pairing(const solved& s, int k) {
  cplx ux = 0.0L;
  long double uu = 0.0L;
  long double xx = 0.0L;
  for (int i = 0; i < s.n; ++i) {
    const cplx u = component(s, s.zl, i, k);
    const cplx x = component(s, s.zr, i, k);
    ux += std::conj(u) * x;
    uu += std::norm(u);
    xx += std::norm(x);
  }
  return std::abs(ux) / std::sqrt(uu * xx);
}

// The distance from eigenvalue k to the nearest other one.
long double gap(const solved& s, int k) {
  long double g = std::numeric_limits<long double>::infinity();
  for (int j = 0; j < s.n; ++j)
    if (j != k) g = std::min(g, std::abs(value(s, j) - value(s, k)));
  return g;
}

bool same_bits(const std::vector<double>& x, const std::vector<double>& y,
               std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!test_support::same_bits(x[i], y[i])) return false;
  return true;
}

// Bound on the relative left residual, the right vectors' bound in the
// property tests: the worst measured over the kinds below is about
// 1.5 * n * eps.
long double residual_bound(int n) { return 64.0L * n * eps; }

// Over every kind of test matrix, orders 1 to 30: eigenvalues, status and
// right vectors are rg_checked's bits; the left vectors do not depend on
// whether right ones are asked for; each is a left eigenvector of the
// input; and a simple eigenvalue well apart from the others pairs its left
// and right vectors.
TEST(LeftVectors, EveryKindAndOrder) {
  long double worst_residual = 0.0L;
  long double weakest_pair = 1.0L;
  for (const test_support::matrix_kind kind : test_support::all_kinds) {
    for (int n = 1; n <= 30; ++n) {
      const std::uint64_t seed = 7000u + static_cast<std::uint64_t>(n);
      const test_support::test_matrix m = test_support::make_matrix(kind, n, seed);
      SCOPED_TRACE(test_support::describe(m));
      const int ldim = n + n % 3;
      const solved both = solve_left_right(m.rows, n, ldim, 1, 1);
      const solved checked = solve_checked(m.rows, n, ldim);
      ASSERT_EQ(both.status, checked.status);
      EXPECT_TRUE(same_bits(both.eig_re, checked.eig_re, both.eig_re.size()) &&
                  same_bits(both.eig_im, checked.eig_im, both.eig_im.size()));
      EXPECT_TRUE(same_bits(both.zr, checked.zr, both.zr.size()));

      const solved left_only = solve_left_right(m.rows, n, ldim, 1, 0);
      EXPECT_TRUE(same_bits(left_only.zl, both.zl, both.zl.size()));
      EXPECT_TRUE(same_bits(left_only.eig_re, both.eig_re, both.eig_re.size()));
      EXPECT_TRUE(std::all_of(left_only.zr.begin(), left_only.zr.end(),
                              [](double x) { return same_bits(x, sentinel); }));
      const solved right_only = solve_left_right(m.rows, n, ldim, 0, 1);
      EXPECT_TRUE(same_bits(right_only.zr, both.zr, both.zr.size()));
      EXPECT_TRUE(std::all_of(right_only.zl.begin(), right_only.zl.end(),
                              [](double x) { return same_bits(x, sentinel); }));
      const solved values_only = solve_left_right(m.rows, n, ldim, 0, 0);
      EXPECT_TRUE(same_bits(values_only.eig_re, both.eig_re, both.eig_re.size()) &&
                  same_bits(values_only.eig_im, both.eig_im, both.eig_im.size()));

      if (both.status != 0) continue;
      const long double norm_a = frobenius(m.rows);
      for (int k = 0; k < n; ++k) {
        const long double r = left_residual(m.rows, both, k);
        EXPECT_LE(r, residual_bound(n)) << "eigenvalue " << k;
        worst_residual = std::max(worst_residual, r / (n * eps));
        // Simple and well apart. u^H x is the reciprocal of the condition
        // number, which non-normal kinds make small (the weakest measured
        // here is about 7e-7, in a block triangular matrix of order 28);
        // a left vector of the wrong member of a pair, or of another
        // eigenvalue, would give a multiple of eps.
        if (gap(both, k) > 1e-2L * norm_a) {
          const long double p = pairing(both, k);
          EXPECT_GT(p, 1e-9L) << "eigenvalue " << k;
          weakest_pair = std::min(weakest_pair, p);
        }
      }
    }
  }
  std::printf("left vectors: worst residual %.3Lg n eps, weakest pairing %.3Lg\n",
              worst_residual, weakest_pair);
}

// Worked by hand. The rotation with rows (0, -1) and (1, 0) needs neither
// balancing nor reduction, and its Schur form is itself: the left vector of
// +i solves A^T u = -i u, and the back-substitution of the reversed
// transpose, anchored at 0 + 1i in its last component, gives u = (-i, -1).
// The upper triangular matrix with rows (1, 2, 3), (0, 4, 5), (0, 0, 6) is
// isolated entirely by balancing, without an exchange: its Schur form is
// itself and Z the identity. Its left vectors solve A^T u = lambda u
// forward from 1 at lambda's own position, zero before it: (0, 0, 1) for
// 6; (0, 1, -(5 / 2)) for 4; for 1, u2 = -(2 / 3) and u3 = -((5 u2 + 3) / 5)
// (the row sum of the reversed transpose, then the division by its pivot
// 5), each rounded as written.
TEST(LeftVectors, WorkedByHand) {
  {
    const solved s = solve_left_right({0.0, -1.0, 1.0, 0.0}, 2, 2, 1, 1);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(value(s, 0), cplx(0.0L, 1.0L));
    EXPECT_EQ(component(s, s.zl, 0, 0), cplx(0.0L, -1.0L));
    EXPECT_EQ(component(s, s.zl, 1, 0), cplx(-1.0L, 0.0L));
    // The second member's left vector is the conjugate.
    EXPECT_EQ(component(s, s.zl, 0, 1), cplx(0.0L, 1.0L));
    EXPECT_EQ(component(s, s.zl, 1, 1), cplx(-1.0L, 0.0L));
  }
  {
    const std::vector<double> rows = {1, 2, 3, 0, 4, 5, 0, 0, 6};
    const solved s = solve_left_right(rows, 3, 3, 1, 1);
    ASSERT_EQ(s.status, 0);
    EXPECT_TRUE(same_bits(s.eig_re, {1.0, 4.0, 6.0}, 3));
    const double u2 = -(2.0 / 3.0);
    const double u3 = -(((0.0 + 5.0 * u2) + 3.0) / 5.0);
    const std::vector<double> expected = {1.0, u2,  u3,    // eigenvalue 1
                                          0.0, 1.0, -2.5,  // 4
                                          0.0, 0.0, 1.0};  // 6
    for (std::size_t q = 0; q < expected.size(); ++q) {
      EXPECT_EQ(s.zl[q], expected[q]) << "element " << q;
    }
  }
}

// Balancing isolates row and column 1 at the top (column phase) and the
// row and column of 5 at the bottom (row phase): lo = 2, hi = 4. The
// isolated eigenvalues keep their vectors' components outside the block,
// and the left vectors go back through the exchanges and the inverse
// scaling.
TEST(LeftVectors, RowsIsolatedByBalancing) {
  const std::vector<double> rows = {2, 1, 3, 1, 4,   //
                                    0, 5, 0, 0, 0,   //
                                    0, 2, 1, 3, 1,   //
                                    0, 1, 2, 2, 1e3,  //
                                    0, 3, 1e-3, 1, -1};
  const int n = 5;
  {
    std::vector<double> a(25), scale(5), work(25);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        a[static_cast<std::size_t>(i + j * n)] = rows[static_cast<std::size_t>(i * n + j)];
    int lo = 0, hi = 0;
    eigen::balanc(n, n, a.data(), lo, hi, scale.data(), work.data(), n);
    ASSERT_EQ(lo, 2);
    ASSERT_EQ(hi, 4);
    ASSERT_NE(scale[1], 1.0) << "the block is scaled too";
  }
  const solved s = solve_left_right(rows, n, n + 1, 1, 1);
  ASSERT_EQ(s.status, 0);
  for (int k = 0; k < n; ++k) {
    EXPECT_LE(left_residual(rows, s, k), residual_bound(n)) << "eigenvalue " << k;
    EXPECT_GT(pairing(s, k), 1e-3L) << "eigenvalue " << k;
  }
}

// A matrix whose balancing factors span more than 2^40 and whose plainly
// balanced right vectors fail rg_checked's residual check (found by a
// seeded search over sparse matrices of powers of two times small
// integers): rg_checked solves it again with the permutation alone, and
// the left vectors must come from that second decomposition, as
// eigen::solve with balance::permute forms them.
TEST(LeftVectors, FromTheSafeguardsSecondSolve) {
  const std::vector<double> rows = {
      0x0p+0,    -0x1p-29,   0x0p+0,   -0x1p-3,   0x0p+0,   -0x1.8p+52,
      0x1.8p+8,  0x1p+5,     0x1p-20,  0x0p+0,    0x1.8p+53, 0x0p+0,
      -0x1p-12,  -0x1.8p-16, -0x1p+6,  0x0p+0,    0x0p+0,   -0x1p-37,
      0x1.8p+42, 0x0p+0,     -0x1p-19, 0x0p+0,    0x0p+0,   0x0p+0,
      0x1p-39,   0x1p-34,    0x1.8p+1, 0x1p+36,   0x0p+0,   0x1p-16,
      0x0p+0,    -0x1p-13,   0x0p+0,   0x1p-29,   0x0p+0,   -0x1p+56};
  const int n = 6;
  const solved s = solve_left_right(rows, n, n, 1, 1);
  ASSERT_EQ(s.status, 0);
  const auto plain = [&](eigen::balance how) {
    std::vector<double> a(36), z(36), re(6), im(6), scale(6);
    std::vector<int> piv(6);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        a[static_cast<std::size_t>(i + j * n)] = rows[static_cast<std::size_t>(i * n + j)];
    int status = -1;
    eigen::rg(n, n, a.data(), re.data(), im.data(), 1, z.data(), piv.data(),
              scale.data(), status, how);
    return z;
  };
  ASSERT_TRUE(same_bits(s.zr, plain(eigen::balance::permute), 36));
  ASSERT_FALSE(same_bits(s.zr, plain(eigen::balance::both), 36));

  eigen::options how;
  how.balance = eigen::balance::permute;
  how.left = eigen::eigenvectors::as_computed;
  const eigen::eigensystem es = eigen::solve(
      n, rows, eigen::storage_order::row_major, eigen::eigenvectors::none, how);
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) {
      const std::complex<double> u = es.left_vector(k)[static_cast<std::size_t>(i)];
      const cplx mine = component(s, s.zl, i, k);
      EXPECT_TRUE(same_bits(u.real(), static_cast<double>(mine.real())) &&
                  u.imag() == static_cast<double>(mine.imag()))
          << "eigenvalue " << k << ", component " << i;
    }
    EXPECT_LE(left_residual(rows, s, k), 1000.0L * n * eps) << "eigenvalue " << k;
  }
}

// eigen::solve and solve_into: the left vectors through options::left,
// scaled as asked, without a bit of the values or right vectors changing,
// also with a balancing chosen; the sizes checked.
TEST(LeftVectors, ThroughSolve) {
  const test_support::test_matrix m =
      test_support::make_matrix(test_support::matrix_kind::complex_pairs, 9, 11u);
  for (const std::optional<eigen::balance> balancing :
       {std::optional<eigen::balance>{}, std::optional<eigen::balance>{eigen::balance::none}}) {
    SCOPED_TRACE(balancing ? "balance::none" : "default balancing");
    eigen::options plain;
    plain.balance = balancing;
    eigen::options with_left = plain;
    with_left.left = eigen::eigenvectors::unit_length;
    const auto order = eigen::storage_order::row_major;
    const eigen::eigensystem ref =
        eigen::solve(m.n, m.rows, order, eigen::eigenvectors::unit_length, plain);
    const eigen::eigensystem es =
        eigen::solve(m.n, m.rows, order, eigen::eigenvectors::unit_length, with_left);
    ASSERT_EQ(es.status, 0);
    EXPECT_TRUE(ref.left_vectors.empty());
    EXPECT_THROW((void)ref.left_vector(0), std::out_of_range);
    for (std::size_t q = 0; q < ref.values.size(); ++q)
      EXPECT_TRUE(same_bits(es.values[q], ref.values[q]));
    for (std::size_t q = 0; q < ref.vectors.size(); ++q)
      EXPECT_TRUE(same_bits(es.vectors[q], ref.vectors[q]));
    const long double norm_a = frobenius(m.rows);
    for (int k = 0; k < m.n; ++k) {
      const cplx lambda(es.values[static_cast<std::size_t>(k)].real(),
                        es.values[static_cast<std::size_t>(k)].imag());
      const auto u = es.left_vector(k);
      long double uu = 0.0L;
      long double rr = 0.0L;
      for (int j = 0; j < m.n; ++j) {
        const auto uj = u[static_cast<std::size_t>(j)];
        cplx sum = -lambda * std::conj(cplx(uj.real(), uj.imag()));
        for (int i = 0; i < m.n; ++i) {
          const auto ui = u[static_cast<std::size_t>(i)];
          sum += std::conj(cplx(ui.real(), ui.imag())) * static_cast<long double>(m(i, j));
        }
        rr += std::norm(sum);
        uu += std::norm(cplx(uj.real(), uj.imag()));
      }
      EXPECT_NEAR(static_cast<double>(uu), 1.0, 8 * static_cast<double>(eps)) << k;
      EXPECT_LE(std::sqrt(rr) / norm_a, residual_bound(m.n)) << k;
    }
    // Values only, with left vectors: the same left vectors.
    const eigen::eigensystem left_only =
        eigen::solve(m.n, m.rows, order, eigen::eigenvectors::none, with_left);
    EXPECT_TRUE(left_only.vectors.empty());
    for (std::size_t q = 0; q < es.left_vectors.size(); ++q)
      EXPECT_TRUE(same_bits(left_only.left_vectors[q], es.left_vectors[q]));
  }

  eigen::workspace work;
  std::vector<std::complex<double>> values(2), vectors(4), short_left(3);
  eigen::options how;
  how.left = eigen::eigenvectors::as_computed;
  const std::vector<double> a = {1.0, 2.0, 3.0, 4.0};
  EXPECT_THROW((void)eigen::solve_into(2, a, eigen::storage_order::row_major,
                                       eigen::eigenvectors::as_computed, values,
                                       short_left, vectors, work, how),
               std::invalid_argument);
}

// Left vectors are homogeneous of degree 0 in the matrix: 2^k A, exact,
// is brought back by the range normalisation to the very matrix that A is
// when A's largest entry lies in [0.5, 1), so its left vectors are A's,
// bit for bit, and its eigenvalues 2^k times A's.
TEST(LeftVectors, ScaledByPowersOfTwoExactly) {
  for (const int n : {3, 8, 17}) {
    std::vector<double> rows = test_support::digest_matrix(0, n, 4242u + static_cast<std::uint64_t>(n));
    double largest = 0.0;
    for (const double x : rows) largest = std::max(largest, std::abs(x));
    for (double& x : rows) x = std::ldexp(x, -std::ilogb(largest) - 1);  // exact
    const solved ref = solve_left_right(rows, n, n, 1, 0);
    ASSERT_EQ(ref.status, 0);
    for (const int k : {-700, -300, 300, 1000}) {
      SCOPED_TRACE(::testing::Message() << "order " << n << ", 2^" << k);
      std::vector<double> scaled = rows;
      for (double& x : scaled) x = std::ldexp(x, k);
      const solved s = solve_left_right(scaled, n, n, 1, 0);
      ASSERT_EQ(s.status, 0);
      EXPECT_TRUE(same_bits(s.zl, ref.zl, s.zl.size()));
      for (std::size_t q = 0; q < s.eig_re.size(); ++q) {
        EXPECT_TRUE(test_support::same_bits(s.eig_re[q], std::ldexp(ref.eig_re[q], k)) &&
                    test_support::same_bits(s.eig_im[q], std::ldexp(ref.eig_im[q], k)));
      }
    }
  }
}

// Regression pin that guards the left vectors' bits, the same on every
// architecture, compiler and flag set (the cross check runs it under qemu):
// a digest (support/rg_digest.h) of the status, eigenvalues and left
// vectors that rg_left_right gives, without right vectors, for the
// exactly made matrices of the digest's five kinds at orders 1 to 40, with
// the leading dimension equal to the order or three more. Pinned from this
// code's own output on x86-64 with g++ 12, after the left vectors gained
// their step of refinement (0x9eb94ccfd96b392d before it).
TEST(LeftVectors, DigestPin) {
  test_support::rg_digest digest;
  for (int n = 1; n <= 40; ++n) {
    for (int kind = 0; kind < 5; ++kind) {
      const std::uint64_t seed = 20261218u + 100u * static_cast<std::uint64_t>(n) +
                                 static_cast<std::uint64_t>(kind);
      const solved s = solve_left_right(test_support::digest_matrix(kind, n, seed), n,
                                        kind % 2 == 0 ? n : n + 3, 1, 0);
      digest.add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.status)));
      digest.add(s.eig_re);
      digest.add(s.eig_im);
      digest.add(s.zl);
    }
  }
  EXPECT_EQ(digest.value(), 0x30213294a22a9b54U) << std::hex << digest.value();
}

}  // namespace
