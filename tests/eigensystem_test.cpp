// eigen::solve(): the same bits as a direct rg() call, unpacked as rg's
// packing promises, from either storage order; and its argument checks.
#include "eigensystem.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bits.h"
#include "eigen.h"
#include "matrix_kinds.h"

namespace {

using test_support::same_bits;

::testing::AssertionResult bits_equal(std::complex<double> got,
                                      std::complex<double> want) {
  if (same_bits(got, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << std::hexfloat << "got (" << got.real() << ", " << got.imag()
         << "), want (" << want.real() << ", " << want.imag() << ")";
}

std::vector<double> transposed(int n, const std::vector<double>& a) {
  std::vector<double> t(a.size());
  const auto m = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j) t[j * m + i] = a[i * m + j];
  return t;
}

// What solve() must return, built from a direct rg() call on the row-major
// matrix a and unpacked by the sign of eig_im alone, as rg's contract
// describes: positive, first member of a pair (columns k and k+1);
// negative, second member (column k-1 minus i times column k); zero, real.
eigen::eigensystem expected_from_rg(int n, const std::vector<double>& a) {
  const auto m = static_cast<std::size_t>(n);
  std::vector<double> work = transposed(n, a);  // column-major, ldim = n
  std::vector<double> eig_re(m, 0.0), eig_im(m, 0.0), z(m * m, 0.0);
  std::vector<double> scale(m, 0.0);
  std::vector<int> piv(m, 0);
  eigen::eigensystem want;
  eigen::rg(n, n, work.data(), eig_re.data(), eig_im.data(), 1, z.data(),
            piv.data(), scale.data(), want.status);
  for (std::size_t k = 0; k < m; ++k) want.values.emplace_back(eig_re[k], eig_im[k]);
  if (want.status != 0) return want;
  const auto Z = [&](std::size_t i, std::size_t j) { return z[i + j * m]; };
  for (std::size_t k = 0; k < m; ++k) {
    std::vector<std::complex<double>> v(m);
    for (std::size_t i = 0; i < m; ++i) {
      if (eig_im[k] > 0.0)
        v[i] = {Z(i, k), Z(i, k + 1)};
      else if (eig_im[k] < 0.0)
        v[i] = {Z(i, k - 1), -Z(i, k)};
      else
        v[i] = {Z(i, k), 0.0};
    }
    want.vectors.push_back(v);
  }
  return want;
}

void expect_same(const eigen::eigensystem& got,
                 const eigen::eigensystem& want) {
  EXPECT_EQ(got.status, want.status);
  ASSERT_EQ(got.values.size(), want.values.size());
  for (std::size_t k = 0; k < want.values.size(); ++k) {
    SCOPED_TRACE("eigenvalue " + std::to_string(k + 1));
    EXPECT_TRUE(bits_equal(got.values[k], want.values[k]));
  }
  ASSERT_EQ(got.vectors.size(), want.vectors.size());
  for (std::size_t k = 0; k < want.vectors.size(); ++k) {
    ASSERT_EQ(got.vectors[k].size(), want.vectors[k].size());
    for (std::size_t i = 0; i < want.vectors[k].size(); ++i) {
      SCOPED_TRACE("vector " + std::to_string(k + 1) + ", component " +
                   std::to_string(i + 1));
      EXPECT_TRUE(bits_equal(got.vectors[k][i], want.vectors[k][i]));
    }
  }
}

// Reproducible entries in [-0.5, 0.5) from the shared seeded source.
std::vector<double> seeded_matrix(int n, std::uint64_t seed) {
  test_support::seeded_source src(seed);
  std::vector<double> a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (double& x : a) x = src.unit() - 0.5;
  return a;
}

struct matrix_case {
  const char* why;
  int n;
  std::vector<double> rows;  // row-major
};

std::vector<matrix_case> matrix_cases() {
  return {
      {"1 x 1", 1, {5.0}},
      {"real pair", 2, {1.0, 2.0, 3.0, 4.0}},
      {"rotation: one complex pair", 2, {0.0, -1.0, 1.0, 0.0}},
      {"Jordan block", 2, {2.0, 1.0, 0.0, 2.0}},
      {"upper triangular", 3, {1.0, 2.0, 3.0, 0.0, 4.0, 5.0, 0.0, 0.0, 6.0}},
      {"lower triangular, permuted by balancing", 3,
       {6.0, 0.0, 0.0, 5.0, 4.0, 0.0, 3.0, 2.0, 1.0}},
      {"two pairs and a real value", 5,
       {0.0, -2.0, 0.0, 0.0, 1.0,
        2.0, 0.0, 0.0, 0.0, 0.0,
        0.0, 0.0, 1.0, 3.0, 0.0,
        0.0, 0.0, -3.0, 1.0, 0.0,
        0.0, 1.0, 0.0, 0.0, 7.0}},
      {"seeded 6 x 6", 6, seeded_matrix(6, 1)},
      {"seeded 12 x 12", 12, seeded_matrix(12, 2)},
      {"seeded 31 x 31, above the program's capacity", 31, seeded_matrix(31, 3)},
  };
}

TEST(EigensystemSolve, SameBitsAsRgFromEitherStorageOrder) {
  for (const matrix_case& c : matrix_cases()) {
    SCOPED_TRACE(c.why);
    const eigen::eigensystem want = expected_from_rg(c.n, c.rows);
    {
      SCOPED_TRACE("row-major");
      expect_same(eigen::solve(c.n, c.rows, eigen::storage_order::row_major),
                  want);
    }
    {
      SCOPED_TRACE("column-major");
      expect_same(eigen::solve(c.n, transposed(c.n, c.rows),
                               eigen::storage_order::column_major),
                  want);
    }
  }
}

TEST(EigensystemSolve, LeavesTheInputAlone) {
  const std::vector<double> a = seeded_matrix(5, 4);
  const std::vector<double> copy = a;
  (void)eigen::solve(5, a, eigen::storage_order::row_major);
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(same_bits(a[k], copy[k]));
}

// Closed forms, worked out by hand from the packing rg promises.
TEST(EigensystemSolve, RotationUnpacksToConjugateVectors) {
  const std::vector<double> a = {0.0, -1.0, 1.0, 0.0};
  const eigen::eigensystem es =
      eigen::solve(2, a, eigen::storage_order::row_major);
  ASSERT_EQ(es.status, 0);
  ASSERT_EQ(es.values.size(), 2U);
  ASSERT_EQ(es.vectors.size(), 2U);
  EXPECT_TRUE(bits_equal(es.values[0], {0.0, 1.0}));
  EXPECT_TRUE(bits_equal(es.values[1], {0.0, -1.0}));
  // +i: (-1, i); -i: (-1, -i), the conjugate, with -0.0 as the imaginary
  // part of its first component.
  EXPECT_TRUE(bits_equal(es.vectors[0][0], {-1.0, 0.0}));
  EXPECT_TRUE(bits_equal(es.vectors[0][1], {0.0, 1.0}));
  EXPECT_TRUE(bits_equal(es.vectors[1][0], {-1.0, -0.0}));
  EXPECT_TRUE(bits_equal(es.vectors[1][1], {0.0, -1.0}));
}

TEST(EigensystemSolve, OneByOne) {
  const std::vector<double> a = {5.0};
  const eigen::eigensystem es =
      eigen::solve(1, a, eigen::storage_order::column_major);
  ASSERT_EQ(es.status, 0);
  ASSERT_EQ(es.values.size(), 1U);
  ASSERT_EQ(es.vectors.size(), 1U);
  EXPECT_TRUE(bits_equal(es.values[0], {5.0, 0.0}));
  ASSERT_EQ(es.vectors[0].size(), 1U);
  EXPECT_TRUE(bits_equal(es.vectors[0][0], {1.0, 0.0}));
}

TEST(EigensystemSolve, OrderZeroIsEmpty) {
  const eigen::eigensystem es =
      eigen::solve(0, std::span<const double>(), eigen::storage_order::row_major);
  EXPECT_EQ(es.status, 0);
  EXPECT_TRUE(es.values.empty());
  EXPECT_TRUE(es.vectors.empty());
}

TEST(EigensystemSolve, RefusesWhatIsNotASquareMatrix) {
  const std::vector<double> four = {1.0, 2.0, 3.0, 4.0};
  struct refused_case {
    const char* why;
    int n;
    std::size_t size;
  };
  const refused_case cases[] = {
      {"negative order", -1, 0},
      {"negative order, elements given", -2, 4},
      {"too few elements", 3, 4},
      {"too many elements", 1, 4},
      {"elements for order 0", 0, 1},
      {"n*n overflows 32 bits", 65536, 0},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::span<const double> a(four.data(), c.size);
    EXPECT_THROW((void)eigen::solve(c.n, a, eigen::storage_order::row_major),
                 std::invalid_argument);
    EXPECT_THROW((void)eigen::solve(c.n, a, eigen::storage_order::column_major),
                 std::invalid_argument);
  }
}

}  // namespace
