// The double step's updates on every path this build and processor offer
// (the scalar statement, SSE2 two elements at once, AVX2 four) give the same
// bits. Each path is selected through the library's test hook. Everything a
// solve writes (status, eigenvalues, eigenvectors, the working matrix) and
// the spare rows below the matrix, which no path may touch, must match the
// scalar path bit for bit, with and without eigenvectors; hqr and hqr2 must
// still agree on every path.
//
// The one exception is the sign (and payload) of a not-a-number: when both
// operands of a product or a sum are NaNs, the processor returns one of
// them, by operand order, and for a product or a sum the compiler chooses
// that order. The scalar statement itself gives NaNs of different signs
// under g++ -O3, g++ -O0 and clang++ -O3 on the special-value cases below;
// so a NaN matches any NaN here, and every other value matches bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bits.h"
#include "eigen.h"
#include "matrix_kinds.h"
#include "qr_step.h"
#include "qr_step_simd.h"
#include "rg_digest.h"
#include "step_paths.h"
#include "sweep_chunks.h"

namespace {

using eigen::detail::step_path;
using test_support::path_name;
using test_support::same_bits_or_nans;

constexpr double spare = -0x1.5555p+77;  // fills everything outside a matrix

// Everything rg writes, over the whole blocks it was lent.
struct solve_result {
  std::vector<double> a, z, eig_re, eig_im;
  int status = -1;
};

// rg on the n x n matrix held column by column in m, leading dimension ldim.
solve_result solve(int ldim, int n, const std::vector<double>& m,
                   int want_vectors) {
  solve_result r;
  r.a = m;
  r.z.assign(m.size(), spare);
  r.eig_re.assign(static_cast<std::size_t>(n), spare);
  r.eig_im.assign(static_cast<std::size_t>(n), spare);
  std::vector<double> scale(static_cast<std::size_t>(n));
  std::vector<int> piv(static_cast<std::size_t>(n));
  eigen::rg(ldim, n, r.a.data(), r.eig_re.data(), r.eig_im.data(),
            want_vectors, r.z.data(), piv.data(), scale.data(), r.status);
  return r;
}

::testing::AssertionResult same_array(const char* what,
                                      const std::vector<double>& got,
                                      const std::vector<double>& want) {
  for (std::size_t k = 0; k < got.size(); ++k) {
    if (!same_bits_or_nans(got[k], want[k]))
      return ::testing::AssertionFailure()
             << what << " element " << k << ": got "
             << test_support::hex(got[k]) << ", want "
             << test_support::hex(want[k]);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_result(const solve_result& got,
                                       const solve_result& want) {
  if (got.status != want.status)
    return ::testing::AssertionFailure()
           << "status " << got.status << ", want " << want.status;
  for (const auto& [what, g, w] :
       {std::tuple{"eig_re", &got.eig_re, &want.eig_re},
        std::tuple{"eig_im", &got.eig_im, &want.eig_im},
        std::tuple{"z", &got.z, &want.z}, std::tuple{"a", &got.a, &want.a}}) {
    ::testing::AssertionResult same = same_array(what, *g, *w);
    if (!same) return same;
  }
  return ::testing::AssertionSuccess();
}

// Column-major block with leading dimension ldim: rows 0..n-1 of each
// column from the row-major matrix rows, the rest spare.
std::vector<double> block(int ldim, int n, const std::vector<double>& rows) {
  std::vector<double> m(static_cast<std::size_t>(ldim) *
                            static_cast<std::size_t>(n),
                        spare);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      m[static_cast<std::size_t>(i + j * ldim)] =
          rows[static_cast<std::size_t>(i * n + j)];
  return m;
}

class StepPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    paths_ = test_support::offered_paths();
    std::string names;
    for (step_path p : paths_) names += std::string(" ") + path_name(p);
    std::printf("paths offered:%s\n", names.c_str());
  }

  void TearDown() override {
    EXPECT_TRUE(
        eigen::detail::select_step_path(eigen::detail::best_step_path()));
  }

  // One matrix through every path, with and without eigenvectors; hqr
  // against hqr2 on the scalar path, every other path against the scalar
  // path (so hqr and hqr2 agree on each).
  void check(int ldim, int n, const std::vector<double>& m) {
    ASSERT_TRUE(eigen::detail::select_step_path(step_path::scalar));
    const solve_result values = solve(ldim, n, m, 0);
    const solve_result vectors = solve(ldim, n, m, 1);
    ASSERT_EQ(values.status, vectors.status) << "hqr against hqr2";
    EXPECT_TRUE(same_array("eig_re, hqr against hqr2", values.eig_re,
                           vectors.eig_re));
    EXPECT_TRUE(same_array("eig_im, hqr against hqr2", values.eig_im,
                           vectors.eig_im));
    for (step_path p : paths_) {
      if (p == step_path::scalar) continue;
      SCOPED_TRACE(path_name(p));
      ASSERT_TRUE(eigen::detail::select_step_path(p));
      EXPECT_TRUE(same_result(solve(ldim, n, m, 0), values)) << "values only";
      EXPECT_TRUE(same_result(solve(ldim, n, m, 1), vectors))
          << "with vectors";
    }
  }

  std::vector<step_path> paths_;
};

// The shared seeded corpus: nine kinds of matrix at every order 1..30,
// in the driver's 30 x 30 block.
TEST_F(StepPaths, CorpusGivesTheSameBitsOnEveryPath) {
  for (int c = 0; c < test_support::corpus_size; ++c) {
    const test_support::test_matrix m = test_support::corpus_matrix(c);
    SCOPED_TRACE("corpus case " + std::to_string(c) + ": " +
                 test_support::describe(m));
    check(30, m.n, block(30, m.n, m.rows));
    if (HasFatalFailure()) return;
  }
}

// Every length of row and column range, so every split into vectors, pairs
// and single elements: orders up to 70, leading dimensions equal to the
// order (no spare rows: a kernel reading below the matrix would read the
// next column, or past the end) and odd ones (unaligned columns).
TEST_F(StepPaths, EveryOrderAndLeadingDimension) {
  for (int n = 1; n <= 70; ++n) {
    for (const int ldim : {n, n + 1, n + 3}) {
      for (const test_support::matrix_kind kind :
           {test_support::matrix_kind::dense_normal,
            test_support::matrix_kind::complex_pairs,
            test_support::matrix_kind::sparse_isolating}) {
        const test_support::test_matrix m = test_support::make_matrix(
            kind, n, 7001u + static_cast<std::uint64_t>(n));
        SCOPED_TRACE(test_support::describe(m) + ", ldim " +
                     std::to_string(ldim));
        check(ldim, n, block(ldim, n, m.rows));
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Regression pin: the digest of everything rg writes for the matrices of
// support/rg_digest.h, as the row-by-row statements of every routine
// computed it before any vector kernel or reordered schedule existed
// (commit 4ed60ac; the same with g++ and clang++, and on aarch64, ppc64el,
// s390x, riscv64, armhf and i686). It guards the bits of every stage on
// every path and architecture against any change in the order of
// operations; the other tests here only compare the paths with one
// another.
TEST_F(StepPaths, EveryPathKeepsThePinnedBits) {
  for (step_path p : paths_) {
    SCOPED_TRACE(path_name(p));
    ASSERT_TRUE(eigen::detail::select_step_path(p));
    EXPECT_EQ(test_support::digest_of_solves(), 0xd95a170221fbc874U);
  }
}

// Values that IEEE arithmetic treats specially travel through the updates
// lane by lane exactly as through the scalar statement: not-a-number and
// infinite entries (the budget runs out, and NaNs of either sign spread
// through the columns), magnitudes that overflow in the updates, subnormal
// entries, negative zeros, and zero columns that leave nothing to reflect.
TEST_F(StepPaths, SpecialValuesGiveTheSameBitsOnEveryPath) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double tiny = std::numeric_limits<double>::denorm_min();
  constexpr test_support::special_entry cases[] = {
      {"a NaN", nan, 97},          {"a NaN of the other sign", -nan, 53},
      {"infinities", inf, 41},     {"huge entries", 0x1.fp+1022, 7},
      {"subnormal entries", tiny, 3}, {"negative zeros", -0.0, 2},
      {"zero entries", 0.0, 3},
  };
  for (const test_support::special_entry& c : cases) {
    for (const int n : {3, 7, 12, 30}) {
      SCOPED_TRACE(std::string(c.why) + ", order " + std::to_string(n));
      std::mt19937_64 gen(4242u + static_cast<unsigned>(n));
      std::uniform_real_distribution<double> dist(-1.0, 1.0);
      std::vector<double> rows(static_cast<std::size_t>(n * n));
      for (std::size_t k = 0; k < rows.size(); ++k)
        rows[k] = (k + 1) % static_cast<std::size_t>(c.every) == 0
                      ? c.value
                      : dist(gen);
      check(30, n, block(30, n, rows));
      if (HasFatalFailure()) return;
    }
  }
}

// The kernels alone, on every range length 0..11 at every start, each time
// with fresh random entries and weights: each element in the range gets the
// scalar statement's bits, and nothing outside it (the rest of the columns,
// the other rows) changes.
TEST_F(StepPaths, KernelsTouchExactlyTheirRange) {
  constexpr int ldim = 16;
  constexpr int cols = 20;
  std::mt19937_64 gen(99u);
  std::uniform_real_distribution<double> dist(-2.0, 2.0);
  std::vector<double> original(static_cast<std::size_t>(ldim * cols));
  for (step_path p : paths_) {
    SCOPED_TRACE(path_name(p));
    ASSERT_TRUE(eigen::detail::select_step_path(p));
    for (int trial = 0; trial < 20; ++trial) {
      for (const bool three_rows : {true, false}) {
        for (int first = 1; first <= 4; ++first) {
          for (int last = first - 1; last <= first + 11; ++last) {
            for (double& x : original) x = dist(gen);
            const eigen::detail::Reflector v{dist(gen), dist(gen), dist(gen),
                                             dist(gen), dist(gen)};
            // Column update of rows first..last, columns 5..7.
            const int k = 5;
            std::vector<double> want = original, got = original;
            eigen::detail::reflect_columns_scalar(ldim, first, last, k,
                                                  three_rows, v, want.data());
            eigen::detail::reflect_columns(ldim, first, last, k, three_rows, v,
                                           got.data());
            EXPECT_TRUE(same_array("column update", got, want))
                << "rows " << first << ".." << last << ", three rows "
                << three_rows;
            // Row update of rows first..first+2, columns first..last+3.
            const int n = last + 3;
            want = original;
            got = original;
            eigen::detail::reflect_rows_scalar(ldim, n, first, first,
                                               three_rows, v, want.data());
            eigen::detail::reflect_rows(ldim, n, first, first, three_rows, v,
                                        got.data());
            EXPECT_TRUE(same_array("row update", got, want))
                << "columns " << first << ".." << n << ", three rows "
                << three_rows;
          }
        }
      }
    }
  }
}

// The row pass of a chunk (run_rows) and the column pass (run_columns)
// alone: runs of 1 to 32 reflectors ending on a three-row or a two-row
// reflector, some of them inactive (they leave their rows alone but the
// run still moves on), over every column (row) count 1..37, so that each
// remainder of the vector paths' blocks (up to 32 lanes) occurs, and over
// entries with special values. Each element must get the scalar path's
// bits, and nothing outside the row pass's rows and columns may change.
TEST_F(StepPaths, PassesOfARunGiveTheSameBitsOnEveryPath) {
  using eigen::detail::deferred_update;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr int ldim = 40;
  constexpr int cols = 42;
  struct run_case {
    int count;
    bool ends_two_rows;
    int inactive_every;  // every inactive_every-th reflector makes no update; 0: none
    double special;      // on every 7th entry; 0.5: none
  };
  constexpr run_case cases[] = {
      {32, false, 0, 0.5},  {32, true, 0, 0.5},  {1, false, 0, 0.5},
      {1, true, 0, 0.5},    {2, true, 2, 0.5},   {3, false, 3, 0.5},
      {5, true, 0, 0.5},    {6, false, 1, 0.5},  {13, false, 4, 0.5},
      {30, true, 5, inf},   {31, false, 0, nan}, {29, true, 0, -0.0},
      {4, false, 0, 0x1p-1060}, {7, true, 0, 0x1.fp+1022},
  };
  std::mt19937_64 gen(2718u);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> original(static_cast<std::size_t>(ldim * cols));
  for (const run_case& c : cases) {
    const int k0 = 3;
    std::vector<deferred_update> run(static_cast<std::size_t>(c.count));
    for (int t = 0; t < c.count; ++t) {
      const bool two_rows = c.ends_two_rows && t == c.count - 1;
      const bool active = c.inactive_every == 0 || (t + 1) % c.inactive_every != 0;
      run[static_cast<std::size_t>(t)] = {
          two_rows ? deferred_update::two_rows : deferred_update::three_rows,
          k0 + t, k0 + c.count, active,
          {dist(gen), dist(gen), dist(gen), dist(gen), dist(gen)}};
    }
    for (int width = 1; width <= 37; ++width) {
      SCOPED_TRACE("run of " + std::to_string(c.count) + ", two-row end " +
                   std::to_string(c.ends_two_rows) + ", special " +
                   std::to_string(c.special) + ", columns " +
                   std::to_string(width));
      for (std::size_t k = 0; k < original.size(); ++k)
        original[k] = k % 7 == 3 ? c.special : dist(gen);
      const int j_first = 2;
      const int j_last = j_first + width - 1;
      // Each pass from the same entries, the column pass over as many rows
      // as the row pass has columns: on the scalar path, then on the others.
      using pass_function = void (*)(int, int, int,
                                     eigen::detail::reflector_run, double*);
      const struct {
        const char* name;
        pass_function pass;
      } passes[] = {{"row pass", eigen::detail::run_rows},
                    {"column pass", eigen::detail::run_columns}};
      std::vector<double> scalar_results[2];
      for (std::size_t k = 0; k < 2; ++k) {
        const auto& pass = passes[k];
        ASSERT_TRUE(eigen::detail::select_step_path(step_path::scalar));
        std::vector<double>& scalar = scalar_results[k];
        scalar = original;
        pass.pass(ldim, j_first, j_last, {run.data(), c.count}, scalar.data());
        for (step_path p : paths_) {
          if (p == step_path::scalar) continue;
          SCOPED_TRACE(path_name(p));
          ASSERT_TRUE(eigen::detail::select_step_path(p));
          std::vector<double> got = original;
          pass.pass(ldim, j_first, j_last, {run.data(), c.count}, got.data());
          EXPECT_TRUE(same_array(pass.name, got, scalar));
        }
      }
      const std::vector<double>& want = scalar_results[0];  // the row pass
      // The scalar path itself changes only the run's rows and columns.
      const int rows_end = k0 + c.count + (c.ends_two_rows ? 0 : 1);
      for (int j = 1; j <= cols; ++j) {
        for (int i = 1; i <= ldim; ++i) {
          if (j >= j_first && j <= j_last && i >= k0 && i <= rows_end) continue;
          const auto at = static_cast<std::size_t>((i - 1) + (j - 1) * ldim);
          ASSERT_TRUE(same_bits_or_nans(want[at], original[at]))
              << "row " << i << ", column " << j;
        }
      }
    }
  }
}

}  // namespace
