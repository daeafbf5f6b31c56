// eigen::solve() and eigen::solve_into(): the same bits as a direct rg()
// call, unpacked as rg's packing promises, from either storage order and in
// every eigenvector mode; unit-length vectors with the bits of the report's
// N lines; failures that say what is valid; refused arguments.
#include <eigreport/eigensystem.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <eigreport/eigen.h>
#include "bits.h"
#include "matrix_kinds.h"
#include "memory_io.h"
#include "number_text.h"
#include "report.h"

namespace {

using cplx = std::complex<double>;
using eigen::eigenvectors;
using eigen::storage_order;

using test_support::same_bits;

::testing::AssertionResult bits_equal(cplx got, cplx want) {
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

// rg's raw output for the row-major matrix a.
struct rg_output {
  int n = 0;
  int status = -1;
  std::vector<double> eig_re, eig_im, z;  // z column-major, ldim = n
};

rg_output run_rg(int n, const std::vector<double>& a, int want_vectors) {
  const auto m = static_cast<std::size_t>(n);
  std::vector<double> work = transposed(n, a);
  rg_output r;
  r.n = n;
  r.eig_re.assign(m, 0.0);
  r.eig_im.assign(m, 0.0);
  r.z.assign(m * m, 0.0);
  std::vector<double> scale(m, 0.0);
  std::vector<int> piv(m, 0);
  eigen::rg(n, n, work.data(), r.eig_re.data(), r.eig_im.data(), want_vectors,
            r.z.data(), piv.data(), scale.data(), r.status);
  return r;
}

// What solve() must return, unpacked from rg's output by the sign of eig_im
// alone, as rg's contract describes: positive, first member of a pair
// (columns k and k+1); negative, second member (column k-1 minus i times
// column k); zero, real. With unit_length each vector is divided by its
// length, the sum of squares built component by component as
// s = own^2 + (partner^2 + s) (own^2 + s for a real vector), the second
// member's imaginary part negated after the division.
eigen::eigensystem expected(const rg_output& r, eigenvectors what) {
  const auto m = static_cast<std::size_t>(r.n);
  eigen::eigensystem want;
  want.n = r.n;
  want.status = r.status;
  for (std::size_t k = 0; k < m; ++k) want.values.emplace_back(r.eig_re[k], r.eig_im[k]);
  if (what == eigenvectors::none) return want;
  const auto Z = [&](std::size_t i, std::size_t j) { return r.z[i + j * m]; };
  for (std::size_t k = 0; k < m; ++k) {
    const double im = r.eig_im[k];
    const std::size_t partner = im > 0.0 ? k + 1 : im < 0.0 ? k - 1 : k;
    double s = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      s = partner == k ? Z(i, k) * Z(i, k) + s
                       : Z(i, k) * Z(i, k) + (Z(i, partner) * Z(i, partner) + s);
    }
    const double len = std::sqrt(s);
    const bool unit = what == eigenvectors::unit_length;
    for (std::size_t i = 0; i < m; ++i) {
      const double own = unit ? Z(i, k) / len : Z(i, k);
      const double other = unit ? Z(i, partner) / len : Z(i, partner);
      if (im > 0.0)
        want.vectors.emplace_back(own, other);
      else if (im < 0.0)
        want.vectors.emplace_back(other, -own);
      else
        want.vectors.emplace_back(own, 0.0);
    }
  }
  return want;
}

void expect_same(const eigen::eigensystem& got, const eigen::eigensystem& want) {
  EXPECT_EQ(got.n, want.n);
  EXPECT_EQ(got.status, want.status);
  ASSERT_EQ(got.values.size(), want.values.size());
  for (std::size_t k = 0; k < want.values.size(); ++k) {
    SCOPED_TRACE("eigenvalue " + std::to_string(k));
    EXPECT_TRUE(bits_equal(got.values[k], want.values[k]));
  }
  ASSERT_EQ(got.vectors.size(), want.vectors.size());
  for (std::size_t p = 0; p < want.vectors.size(); ++p) {
    SCOPED_TRACE("vector element " + std::to_string(p));
    EXPECT_TRUE(bits_equal(got.vectors[p], want.vectors[p]));
  }
}

// A check that does not depend on how expected() forms the length: each
// unit-length vector's Euclidean length, summed in long double, is one up to
// the rounding of 2n squares and sums, a square root and the divisions.
void expect_unit_lengths(const eigen::eigensystem& es) {
  const long double bound = (2.0L * es.n + 2.0L) * 0x1p-52L;
  for (int k = 0; k < es.n; ++k) {
    long double s = 0.0L;
    for (const cplx& v : es.vector(k)) {
      const long double re = v.real(), im = v.imag();
      s += re * re + im * im;
    }
    EXPECT_LE(std::fabs(std::sqrt(s) - 1.0L), bound) << "vector " << k;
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
      {"1 x 1 zero: a vector of length 1", 1, {0.0}},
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
      {"seeded 30 x 30", 30, seeded_matrix(30, 5)},
      {"seeded 31 x 31, above the program's capacity", 31, seeded_matrix(31, 3)},
      {"seeded 40 x 40: rg borrows z for the balancing without vectors", 40,
       seeded_matrix(40, 6)},
  };
}

constexpr eigenvectors all_modes[] = {eigenvectors::none, eigenvectors::as_computed,
                                      eigenvectors::unit_length};

const char* mode_name(eigenvectors what) {
  switch (what) {
    case eigenvectors::none: return "values only";
    case eigenvectors::as_computed: return "vectors as computed";
    case eigenvectors::unit_length: return "unit-length vectors";
  }
  return "?";
}

TEST(EigensystemSolve, SameBitsAsRgInEveryModeAndStorageOrder) {
  for (const matrix_case& c : matrix_cases()) {
    SCOPED_TRACE(c.why);
    const rg_output with_vectors = run_rg(c.n, c.rows, 1);
    for (const eigenvectors what : all_modes) {
      SCOPED_TRACE(mode_name(what));
      // Values only must match hqr2's eigenvalues, not merely hqr's.
      const eigen::eigensystem want = expected(with_vectors, what);
      {
        SCOPED_TRACE("row-major");
        const eigen::eigensystem got =
            eigen::solve(c.n, c.rows, storage_order::row_major, what);
        expect_same(got, want);
        if (what == eigenvectors::unit_length && got.status == 0) expect_unit_lengths(got);
      }
      {
        SCOPED_TRACE("column-major");
        expect_same(eigen::solve(c.n, transposed(c.n, c.rows),
                                 storage_order::column_major, what),
                    want);
      }
    }
  }
}

// One workspace through orders that grow and shrink, and both modes: every
// result as from a fresh solve().
TEST(EigensystemSolve, SolveIntoWithAReusedWorkspace) {
  eigen::workspace work;
  const int orders[] = {3, 1, 30, 2, 12, 0, 7};
  for (std::size_t t = 0; t < std::size(orders); ++t) {
    const int n = orders[t];
    const auto m = static_cast<std::size_t>(n);
    SCOPED_TRACE("order " + std::to_string(n));
    const std::vector<double> a = seeded_matrix(n, 100 + t);
    for (const eigenvectors what : all_modes) {
      SCOPED_TRACE(mode_name(what));
      eigen::eigensystem got;
      got.n = n;
      got.values.assign(m, cplx(-7.0, -7.0));
      if (what != eigenvectors::none) got.vectors.assign(m * m, cplx(-7.0, -7.0));
      got.status = eigen::solve_into(n, a, storage_order::row_major, what,
                                     got.values, got.vectors, work);
      expect_same(got, eigen::solve(n, a, storage_order::row_major, what));
    }
  }
}

// a is read in full before any output is written: a matrix stored in the
// very memory that receives the eigenvectors gives the same results.
TEST(EigensystemSolve, InputMayShareMemoryWithTheOutputs) {
  const int n = 6;
  const std::vector<double> a = seeded_matrix(n, 7);
  const eigen::eigensystem want =
      eigen::solve(n, a, storage_order::row_major, eigenvectors::unit_length);
  eigen::eigensystem got;
  got.n = n;
  got.values.resize(6);
  got.vectors.resize(36);
  // The complex block viewed as doubles, as std::complex allows.
  double* shared = reinterpret_cast<double*>(got.vectors.data());
  std::copy(a.begin(), a.end(), shared);
  eigen::workspace work(n);
  got.status = eigen::solve_into(n, std::span<const double>(shared, a.size()),
                                 storage_order::row_major, eigenvectors::unit_length,
                                 got.values, got.vectors, work);
  expect_same(got, want);
}

TEST(EigensystemSolve, LeavesTheInputAlone) {
  const std::vector<double> a = seeded_matrix(5, 4);
  const std::vector<double> copy = a;
  (void)eigen::solve(5, a, storage_order::row_major);
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(same_bits(a[k], copy[k]));
}

// Closed forms, worked out by hand from the packing rg promises.
TEST(EigensystemSolve, RotationUnpacksToConjugateVectors) {
  const std::vector<double> a = {0.0, -1.0, 1.0, 0.0};
  const eigen::eigensystem es = eigen::solve(2, a, storage_order::row_major);
  ASSERT_EQ(es.status, 0);
  ASSERT_EQ(es.vectors.size(), 4U);
  EXPECT_TRUE(bits_equal(es.values[0], {0.0, 1.0}));
  EXPECT_TRUE(bits_equal(es.values[1], {0.0, -1.0}));
  // +i: (-1, i); -i: (-1, -i), the conjugate, with -0.0 as the imaginary
  // part of its first component. Column k is vector(k).
  EXPECT_TRUE(bits_equal(es.vector(0)[0], {-1.0, 0.0}));
  EXPECT_TRUE(bits_equal(es.vector(0)[1], {0.0, 1.0}));
  EXPECT_TRUE(bits_equal(es.vector(1)[0], {-1.0, -0.0}));
  EXPECT_TRUE(bits_equal(es.vector(1)[1], {0.0, -1.0}));
  EXPECT_TRUE(bits_equal(es.vectors[2], {-1.0, -0.0}));  // column-major

  // Unit length: both columns have length sqrt(2.0) = 0x1.6a09e667f3bcdp+0,
  // so each 1 becomes 1.0 / 0x1.6a09e667f3bcdp+0 = 0x1.6a09e667f3bccp-1 (one
  // unit below 1/sqrt(2) correctly rounded: a division by the length, not a
  // product with a reciprocal), and each zero keeps its sign.
  const eigen::eigensystem unit =
      eigen::solve(2, a, storage_order::row_major, eigenvectors::unit_length);
  const double r = 0x1.6a09e667f3bccp-1;
  EXPECT_TRUE(bits_equal(unit.vector(0)[0], {-r, 0.0}));
  EXPECT_TRUE(bits_equal(unit.vector(0)[1], {0.0, r}));
  EXPECT_TRUE(bits_equal(unit.vector(1)[0], {-r, -0.0}));
  EXPECT_TRUE(bits_equal(unit.vector(1)[1], {0.0, -r}));
}

// The unit-length vectors print exactly as the program's N lines: the
// report of rg's own output, and the same fields formatted from solve().
TEST(EigensystemSolve, UnitLengthVectorsAreTheReportsNLines) {
  for (const matrix_case& c : matrix_cases()) {
    if (c.n > 30) continue;
    SCOPED_TRACE(c.why);
    const rg_output r = run_rg(c.n, c.rows, 1);
    ASSERT_EQ(r.status, 0);
    eigreport::string_sink sink;
    {
      eigreport::out_buffer out(eigreport::string_sink::write, &sink);
      eigreport::write_report(c.n, r.status, r.eig_re.data(), r.eig_im.data(),
                              r.z.data(), c.n, out);
      ASSERT_TRUE(out.flush());
    }
    std::string n_lines_of_report;
    std::size_t pos = 0;
    while (pos < sink.text.size()) {
      const std::size_t end = sink.text.find('\n', pos);
      if (sink.text[pos] == 'N') n_lines_of_report += sink.text.substr(pos, end + 1 - pos);
      pos = end + 1;
    }

    const eigen::eigensystem es =
        eigen::solve(c.n, c.rows, storage_order::row_major, eigenvectors::unit_length);
    std::string n_lines_of_solve;
    for (const cplx& v : es.vectors) {
      char line[44] = "N ";
      eigreport::format_fixed(v.real(), 20, 10, line + 2);
      line[22] = ' ';
      eigreport::format_fixed(v.imag(), 20, 10, line + 23);
      n_lines_of_solve += std::string(line, 43) + '\n';
    }
    EXPECT_EQ(n_lines_of_solve, n_lines_of_report);
  }
}

// The double steps on the 4 x 4 block of this integer matrix never make a
// subdiagonal entry negligible, so rg spends its budget of 30 * 5 steps at
// position 4 (a regression pin from rg's own output); the last row isolates
// the eigenvalue -1 at position 5, which stays valid.
TEST(EigensystemSolve, FailureSaysWhatIsValid) {
  const int n = 5;
  const std::vector<double> a = {1.0,  1.0,  -1.0, -1.0, 0.0,   //
                                 0.0,  0.0,  1.0,  0.0,  -1.0,  //
                                 -1.0, 0.0,  1.0,  -1.0, 1.0,   //
                                 -1.0, -1.0, 0.0,  0.0,  0.0,   //
                                 0.0,  0.0,  0.0,  0.0,  -1.0};
  const rg_output r = run_rg(n, a, 1);
  ASSERT_EQ(r.status, 4);
  for (const eigenvectors what : all_modes) {
    SCOPED_TRACE(mode_name(what));
    const eigen::eigensystem es = eigen::solve(n, a, storage_order::row_major, what);
    EXPECT_EQ(es.status, 4);
    for (int k = 0; k < n; ++k) {
      SCOPED_TRACE("eigenvalue " + std::to_string(k));
      const auto p = static_cast<std::size_t>(k);
      const cplx v = es.values[p];
      // Position 5 counted from 1 follows the failure: valid, and rg's.
      // Positions 1..4 are not claimed; what rg did not set there is NaN.
      EXPECT_EQ(es.valid(k), k == 4);
      if (es.valid(k)) {
        EXPECT_TRUE(bits_equal(v, {r.eig_re[p], r.eig_im[p]}));
        EXPECT_FALSE(std::isnan(v.real()));
      } else {
        EXPECT_TRUE(std::isnan(v.real()) ||
                    bits_equal(v, {r.eig_re[p], r.eig_im[p]}));
      }
    }
    if (what == eigenvectors::none) {
      EXPECT_TRUE(es.vectors.empty());
    } else {
      ASSERT_EQ(es.vectors.size(), 25U);
      for (const cplx& v : es.vectors)
        EXPECT_TRUE(std::isnan(v.real()) && std::isnan(v.imag()));
    }
  }
}

TEST(EigensystemSolve, ValidPositionsAfterAStatus) {
  struct valid_case {
    int status, n, k;
    bool valid;
  };
  constexpr valid_case cases[] = {
      {0, 3, 0, true},  {0, 3, 2, true},   {0, 3, 3, false}, {0, 3, -1, false},
      {2, 4, 1, false}, {2, 4, 2, true},   {2, 4, 3, true},  {4, 4, 3, false},
      {1, 1, 0, false}, {1, 5, 1, true},   {-1, 3, 1, false}, {30, 3, 2, false},
  };
  for (const valid_case& c : cases) {
    SCOPED_TRACE("status " + std::to_string(c.status) + ", k " + std::to_string(c.k));
    EXPECT_EQ(eigen::value_valid(c.status, c.n, c.k), c.valid);
  }
}

TEST(EigensystemSolve, OrderZeroIsEmpty) {
  const eigen::eigensystem es =
      eigen::solve(0, std::span<const double>(), storage_order::row_major);
  EXPECT_EQ(es.status, 0);
  EXPECT_EQ(es.n, 0);
  EXPECT_TRUE(es.values.empty());
  EXPECT_TRUE(es.vectors.empty());
}

TEST(EigensystemSolve, VectorAccessorChecksItsIndex) {
  const std::vector<double> a = {1.0, 2.0, 3.0, 4.0};
  const eigen::eigensystem es = eigen::solve(2, a, storage_order::row_major);
  EXPECT_EQ(es.vector(1).size(), 2U);
  EXPECT_EQ(es.vector(1).data(), es.vectors.data() + 2);
  EXPECT_THROW((void)es.vector(2), std::out_of_range);
  EXPECT_THROW((void)es.vector(-1), std::out_of_range);
  const eigen::eigensystem values_only =
      eigen::solve(2, a, storage_order::row_major, eigenvectors::none);
  EXPECT_THROW((void)values_only.vector(0), std::out_of_range);
}

// A NaN or an infinity is refused before anything is solved or written,
// naming the first one in row order, whatever the storage order.
TEST(EigensystemSolve, RefusesNonFiniteElements) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct bad_case {
    const char* why;
    std::vector<double> rows;  // 3 x 3, row-major
    int row, column;
    const char* text;
  };
  const bad_case cases[] = {
      {"NaN first", {nan, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 0, "nan at row 0, column 0"},
      {"infinity last", {0, 1, 2, 3, 4, 5, 6, 7, inf}, 2, 2, "inf at row 2, column 2"},
      {"the first in row order, not in column order",
       {0, 1, 2, 3, 4, -inf, 6, nan, 8}, 1, 2, "-inf at row 1, column 2"},
      {"a negative NaN", {0, 1, 2, -nan, 4, 5, 6, 7, 8}, 1, 0, "nan at row 1, column 0"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const storage_order order : {storage_order::row_major, storage_order::column_major}) {
      const std::vector<double> a =
          order == storage_order::row_major ? c.rows : transposed(3, c.rows);
      std::vector<cplx> values(3, cplx(-7.0, -7.0));
      std::vector<cplx> vectors(9, cplx(-7.0, -7.0));
      eigen::workspace work;
      try {
        (void)eigen::solve_into(3, a, order, eigenvectors::unit_length, values,
                                vectors, work);
        ADD_FAILURE() << "not refused";
      } catch (const eigen::non_finite_element& e) {
        EXPECT_EQ(e.row(), c.row);
        EXPECT_EQ(e.column(), c.column);
        EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
      }
      for (const cplx& v : values) EXPECT_TRUE(bits_equal(v, {-7.0, -7.0}));
      for (const cplx& v : vectors) EXPECT_TRUE(bits_equal(v, {-7.0, -7.0}));
      EXPECT_THROW((void)eigen::solve(3, a, order), std::invalid_argument);
    }
  }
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
    for (const storage_order order : {storage_order::row_major, storage_order::column_major})
      EXPECT_THROW((void)eigen::solve(c.n, a, order), std::invalid_argument);
  }
}

TEST(EigensystemSolve, RefusesOutputsOfTheWrongSize) {
  const std::vector<double> a = {1.0, 2.0, 3.0, 4.0};
  struct size_case {
    const char* why;
    eigenvectors what;
    std::size_t values, vectors;
  };
  const size_case cases[] = {
      {"values too short", eigenvectors::as_computed, 1, 4},
      {"values too long", eigenvectors::none, 3, 0},
      {"vectors too short", eigenvectors::unit_length, 2, 3},
      {"vectors missing", eigenvectors::as_computed, 2, 0},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<cplx> values(c.values), vectors(c.vectors);
    eigen::workspace work;
    EXPECT_THROW((void)eigen::solve_into(2, a, storage_order::row_major, c.what,
                                         values, vectors, work),
                 std::invalid_argument);
  }
  EXPECT_THROW(eigen::workspace(-1), std::invalid_argument);
}

}  // namespace
