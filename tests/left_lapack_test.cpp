// The left eigenvectors of rg_left_right against LAPACK's dgeevx (the
// expert form of dgeev), called as a black box without balancing, so that
// its reciprocal condition numbers RCONDE are those of the input matrix
// itself. Both sets are normalised here to unit length; a left vector is
// determined up to a complex factor, so the comparison is the angle
// between the two, sin(angle) = |u - v (v^H u)|. A backward error E of
// size c n eps |A| turns a simple eigenvalue's left vector by at most about
// |E| / (gap * s), gap the distance to the nearest other eigenvalue and s
// its reciprocal condition number; both solvers err, so
//   sin(angle) <= c * n * eps * |A|_F / (gap * s),  c = 8.
// And |u^H x| / (|u| |x|) of our left and right vectors is s itself: it
// must agree with RCONDE to a relative error of the same order,
//   |ours - rconde| <= c * n * eps * |A|_F / gap.
// Eigenvalues with gap below 1e-3 |A|_F (clusters, repeated or defective
// ones) or s below 1e-6 are left out: there the vectors are not
// determined to a useful accuracy by either solver. Measured over these
// 410 eigenvalues: at most a tenth of either bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "eigen.h"
#include "lapack_reference.h"
#include "matrix_kinds.h"

namespace {

using cld = std::complex<long double>;
constexpr long double eps = std::numeric_limits<double>::epsilon();
constexpr long double c = 8.0L;

// The vectors of eigenvalue k (0-based) packed in z (column-major, leading
// dimension n) as rg packs them, normalised to unit length.
std::vector<cld> unit_vector(const std::vector<double>& z,
                             const std::vector<double>& eig_im, int n, int k) {
  std::vector<cld> v(static_cast<std::size_t>(n));
  const auto Z = [&](int i, int j) {
    return static_cast<long double>(z[static_cast<std::size_t>(i + j * n)]);
  };
  const double im = eig_im[static_cast<std::size_t>(k)];
  long double norm = 0.0L;
  for (int i = 0; i < n; ++i) {
    cld& x = v[static_cast<std::size_t>(i)];
    if (im > 0.0) x = {Z(i, k), Z(i, k + 1)};
    else if (im < 0.0) x = {Z(i, k - 1), -Z(i, k)};
    else x = Z(i, k);
    norm += std::norm(x);
  }
  for (cld& x : v) x /= std::sqrt(norm);
  return v;
}

cld dot(const std::vector<cld>& u, const std::vector<cld>& v) {
  cld s = 0.0L;
  for (std::size_t i = 0; i < u.size(); ++i) s += std::conj(u[i]) * v[i];
  return s;
}

TEST(LeftVectorsLapack, AnglesAndConditionAgree) {
  const test_support::matrix_kind kinds[] = {
      test_support::matrix_kind::dense_uniform,
      test_support::matrix_kind::dense_normal,
      test_support::matrix_kind::sparse_isolating,
      test_support::matrix_kind::badly_scaled,
      test_support::matrix_kind::block_triangular,
      test_support::matrix_kind::complex_pairs,
  };
  long double worst_angle = 0.0L;
  long double worst_condition = 0.0L;
  int compared = 0;
  for (const test_support::matrix_kind kind : kinds) {
    for (const int n : {2, 3, 5, 8, 13, 21, 30}) {
      const test_support::test_matrix m =
          test_support::make_matrix(kind, n, 9100u + static_cast<std::uint64_t>(n));
      SCOPED_TRACE(test_support::describe(m));
      const auto size = static_cast<std::size_t>(n);
      std::vector<double> a(size * size);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[static_cast<std::size_t>(i + j * n)] = m(i, j);

      // Ours.
      std::vector<double> work_a = a, re(size), im(size), zl(size * size),
                          zr(size * size), scale(size),
                          work(eigen::rg_left_right_work(n, n));
      std::vector<int> piv(size);
      int status = -1;
      eigen::rg_left_right(n, n, work_a.data(), re.data(), im.data(), 1, zl.data(),
                           1, zr.data(), piv.data(), scale.data(), status,
                           work.data());
      ASSERT_EQ(status, 0);

      // LAPACK's, unbalanced.
      std::vector<double> lap_a = a, lre(size), lim(size), vl(size * size),
                          vr(size * size), lscale(size), rconde(size),
                          rcondv(size);
      std::vector<int> iwork(2 * size);
      int ilo = 0, ihi = 0, info = 0;
      double abnrm = 0.0, query = 0.0;
      int lwork = -1;
      dgeevx_("N", "V", "V", "E", &n, lap_a.data(), &n, lre.data(), lim.data(),
              vl.data(), &n, vr.data(), &n, &ilo, &ihi, lscale.data(), &abnrm,
              rconde.data(), rcondv.data(), &query, &lwork, iwork.data(), &info,
              1, 1, 1, 1);
      lwork = static_cast<int>(query);
      std::vector<double> lapack_work(static_cast<std::size_t>(lwork));
      dgeevx_("N", "V", "V", "E", &n, lap_a.data(), &n, lre.data(), lim.data(),
              vl.data(), &n, vr.data(), &n, &ilo, &ihi, lscale.data(), &abnrm,
              rconde.data(), rcondv.data(), lapack_work.data(), &lwork,
              iwork.data(), &info, 1, 1, 1, 1);
      ASSERT_EQ(info, 0);

      long double frob = 0.0L;
      for (const double x : m.rows) frob += static_cast<long double>(x) * x;
      frob = std::sqrt(frob);
      const auto ours = [&](int k) { return cld(re[static_cast<std::size_t>(k)], im[static_cast<std::size_t>(k)]); };
      const auto theirs = [&](int k) { return cld(lre[static_cast<std::size_t>(k)], lim[static_cast<std::size_t>(k)]); };
      for (int k = 0; k < n; ++k) {
        long double gap = std::numeric_limits<long double>::infinity();
        for (int j = 0; j < n; ++j)
          if (j != k) gap = std::min(gap, std::abs(ours(j) - ours(k)));
        int match = 0;
        for (int j = 1; j < n; ++j)
          if (std::abs(theirs(j) - ours(k)) < std::abs(theirs(match) - ours(k))) match = j;
        const long double s = rconde[static_cast<std::size_t>(match)];
        if (gap < 1e-3L * frob || s < 1e-6L) continue;
        ASSERT_LT(std::abs(theirs(match) - ours(k)), 1e-3L * gap) << "eigenvalue " << k;

        const std::vector<cld> u = unit_vector(zl, im, n, k);
        const std::vector<cld> v = unit_vector(vl, lim, n, match);
        // The part of u orthogonal to v: free of the cancellation in
        // 1 - |u^H v|^2.
        const cld along = dot(v, u);
        long double sine = 0.0L;
        for (std::size_t i = 0; i < u.size(); ++i) sine += std::norm(u[i] - v[i] * along);
        sine = std::sqrt(sine);
        const long double angle_bound = c * n * eps * frob / (gap * s);
        EXPECT_LE(sine, angle_bound) << "eigenvalue " << k;
        worst_angle = std::max(worst_angle, sine / angle_bound);

        const long double pairing = std::abs(dot(u, unit_vector(zr, im, n, k)));
        const long double condition_bound = c * n * eps * frob / gap;
        EXPECT_LE(std::abs(pairing - s), condition_bound) << "eigenvalue " << k;
        worst_condition = std::max(worst_condition, std::abs(pairing - s) / condition_bound);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 300);
  std::printf("left vectors against dgeevx: %d compared, worst angle %.3Lg and "
              "worst condition %.3Lg of their bounds\n",
              compared, worst_angle, worst_condition);
}

}  // namespace
