// The dgeev_ wrapper's own parts: dgeev's normalisation of the packed
// vectors, on vectors whose results follow by hand, and dgeev_ against
// rg_checked and that normalisation on seeded matrices, up to orders where
// dgeev_ lends rg's stages the room of its workspace for the double steps'
// reflectors (160) and for the queue of deferred updates (320).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "../../include/eigreport/eigen.h"
#include "../../lapack/dgeev_parts.h"

extern "C" void dgeev_(const char* jobvl, const char* jobvr, const int* n,
                       double* a, const int* lda, double* wr, double* wi,
                       double* vl, const int* ldvl, double* vr,
                       const int* ldvr, double* work, const int* lwork,
                       int* info, std::size_t jobvl_len, std::size_t jobvr_len);

namespace {

using eigen::lapack::normalise_vectors;

std::size_t sz(int n) { return static_cast<std::size_t>(n); }

// Column 1: the real vector (3, 4, 0); columns 2 and 3: the pair
// (1, -2i, 0). By hand, with the scaling by 2^-e of the largest modulus:
// (3, 4, 0) becomes (0.375, 0.5, 0), s = 0.390625 = 0.625^2, so the result
// is (0.375 / 0.625, 0.5 / 0.625, 0), the doubles nearest 0.6 and 0.8.
// (1, -2i, 0) becomes (0.25, -0.5i, 0); row 2 has the largest modulus,
// r = 0.5, c = 0, s = -1, so the rotated vector is (0.25i, 0.5, 0):
// x = (0, 0.5, 0), y = (0.25, +0.0, 0) (row 2's imaginary part set to
// +0.0), and s = 0.25 + 0.0625 = 0.3125.
TEST(DgeevNormalise, RealVectorAndPairPackedAsRgPacksThem) {
  const int n = 3;
  std::vector<double> v = {3.0, 4.0, 0.0, 1.0, 0.0, 0.0, 0.0, -2.0, 0.0};
  const double eig_im[] = {0.0, 1.0, -1.0};
  normalise_vectors(n, n, eig_im, v.data());
  const double length = std::sqrt(0.3125);
  const std::vector<double> want = {0.6, 0.8, 0.0, 0.0 / length, 0.5 / length, 0.0,
                                    0.25 / length, 0.0, 0.0};
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(v[i], want[i]) << "element " << i;
    EXPECT_EQ(std::signbit(v[i]), std::signbit(want[i])) << "element " << i;
  }
}

// (1, i): rows 1 and 2 have the same modulus; the first is made real, so
// the vector stays (1, i) / sqrt(2), as 0.5 / sqrt(0.5) after the scaling.
TEST(DgeevNormalise, TiesGoToTheFirstRow) {
  std::vector<double> v = {1.0, 0.0, 0.0, 1.0};
  const double eig_im[] = {2.0, -2.0};
  normalise_vectors(2, 2, eig_im, v.data());
  const double h = 0.5 / std::sqrt(0.5);
  EXPECT_EQ(v, (std::vector<double>{h, 0.0, 0.0, h}));
}

// The scaling keeps vectors near the ends of the double range finite; a
// zero vector and one with a NaN are left alone; the leading dimension is
// respected (row 3 of each column is not touched).
TEST(DgeevNormalise, ExtremeZeroAndNonFiniteVectors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int ldim = 3, n = 2;
  for (const double s : {1e300, 1e-300, 4.9e-324 * 3.0}) {
    std::vector<double> v = {3.0 * s, 4.0 * s, 99.0, 4.0 * s, -3.0 * s, 99.0};
    const double eig_im[] = {0.0, 0.0};
    normalise_vectors(ldim, n, eig_im, v.data());
    for (const std::size_t k : {0u, 3u}) {
      EXPECT_NEAR(v[k] * v[k] + v[k + 1] * v[k + 1], 1.0, 1e-15) << s;
      EXPECT_EQ(v[k + 2], 99.0);
    }
  }
  std::vector<double> v = {0.0, 0.0, 99.0, 1.0, nan, 99.0};
  const double eig_im[] = {0.0, 0.0};
  normalise_vectors(ldim, n, eig_im, v.data());
  EXPECT_EQ(v[0], 0.0);
  EXPECT_EQ(v[1], 0.0);
  EXPECT_EQ(v[3], 1.0);
  EXPECT_TRUE(std::isnan(v[4]));
}

// dgeev_ with JOBVR = 'V' returns rg_checked's eigenvalues and its vectors
// normalised as above, with any leading dimensions; the workspace query
// reports what it uses. With JOBVL = 'V' too, VL is rg_left_right's left
// vectors normalised the same way, and the rest keeps its bits.
TEST(DgeevEntry, VectorsAreRgLeftRightsNormalised) {
  std::mt19937_64 gen(32);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const int n : {1, 2, 5, 17, 30, 160, 320}) {
    const int lda = n + 3, ldvr = n + 1, ldvl = 1;
    std::vector<double> a(sz(lda * n), 7.0);
    std::vector<double> compact(sz(n * n));
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) {
        eigen::at(a.data(), lda, i, j) = eigen::at(compact.data(), n, i, j) = u(gen);
      }
    }
    std::vector<double> re(sz(n)), im(sz(n)), z(compact.size()),
        keep(compact.size()), scale(sz(n));
    std::vector<int> piv(sz(n));
    int status = -1;
    eigen::rg_checked(n, n, compact.data(), re.data(), im.data(), 1, z.data(),
                      piv.data(), scale.data(), status, keep.data());
    ASSERT_EQ(status, 0);
    normalise_vectors(n, n, im.data(), z.data());

    double query = 0.0;
    int lwork = -1, info = -1;
    std::vector<double> wr(sz(n)), wi(sz(n)), vr(sz(ldvr * n), 7.0), vl(1);
    dgeev_("N", "V", &n, a.data(), &lda, wr.data(), wi.data(), vl.data(), &ldvl,
           vr.data(), &ldvr, &query, &lwork, &info, 1, 1);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(query, static_cast<double>(eigen::lapack::dgeev_work(n, false, true)));
    std::vector<double> work(static_cast<std::size_t>(query));
    lwork = static_cast<int>(query);
    dgeev_("N", "V", &n, a.data(), &lda, wr.data(), wi.data(), vl.data(), &ldvl,
           vr.data(), &ldvr, work.data(), &lwork, &info, 1, 1);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(wr, re) << n;
    EXPECT_EQ(wi, im) << n;
    {
      // Eigenvalues alone: rg_checked's without vectors.
      std::vector<double> values_re(sz(n)), values_im(sz(n));
      std::vector<double> copy(compact.size()), scratch(compact.size());
      for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) {
          eigen::at(copy.data(), n, i, j) = eigen::at(a.data(), lda, i, j);
        }
      }
      eigen::rg_checked(n, n, copy.data(), values_re.data(), values_im.data(),
                        0, scratch.data(), piv.data(), scale.data(),
                        status, keep.data());
      ASSERT_EQ(status, 0);
      std::vector<double> work_n(eigen::lapack::dgeev_work(n, false, false));
      int lwork_n = static_cast<int>(work_n.size());
      std::vector<double> a_n(a);
      dgeev_("N", "N", &n, a_n.data(), &lda, wr.data(), wi.data(), vl.data(),
             &ldvl, vr.data(), &ldvr, work_n.data(), &lwork_n, &info, 1, 1);
      ASSERT_EQ(info, 0);
      EXPECT_EQ(wr, values_re) << n;
      EXPECT_EQ(wi, values_im) << n;
    }
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(eigen::at(vr.data(), ldvr, i, j), eigen::at(z.data(), n, i, j))
            << n << ": " << i << ", " << j;
      }
      if (n < ldvr) {
        EXPECT_EQ(eigen::at(vr.data(), ldvr, ldvr, j), 7.0);
      }
    }

    std::vector<double> copy(compact.size()), zl(compact.size()), zr(compact.size()),
        rg_work(eigen::rg_left_right_work(n, n)), re2(sz(n)), im2(sz(n));
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) {
        eigen::at(copy.data(), n, i, j) = eigen::at(a.data(), lda, i, j);
      }
    }
    eigen::rg_left_right(n, n, copy.data(), re2.data(), im2.data(), 1, zl.data(), 1,
                         zr.data(), piv.data(), scale.data(), status, rg_work.data());
    ASSERT_EQ(status, 0);
    normalise_vectors(n, n, im2.data(), zl.data());
    const int ldvl2 = n + 2;
    std::vector<double> vl2(sz(ldvl2 * n)), vr2(vr.size(), 7.0);
    lwork = -1;
    dgeev_("V", "V", &n, a.data(), &lda, wr.data(), wi.data(), vl2.data(), &ldvl2,
           vr2.data(), &ldvr, &query, &lwork, &info, 1, 1);
    EXPECT_EQ(query, static_cast<double>(eigen::lapack::dgeev_work(n, true, true)));
    lwork = 4 * n;  // LAPACK's minimum: the rest from the heap
    dgeev_("V", "V", &n, a.data(), &lda, wr.data(), wi.data(), vl2.data(), &ldvl2,
           vr2.data(), &ldvr, work.data(), &lwork, &info, 1, 1);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(wr, re);
    EXPECT_EQ(wi, im);
    EXPECT_EQ(vr2, vr);
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(eigen::at(vl2.data(), ldvl2, i, j), eigen::at(zl.data(), n, i, j))
            << n << ": " << i << ", " << j;
      }
    }
  }
}

}  // namespace
