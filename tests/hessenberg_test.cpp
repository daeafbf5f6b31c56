// elmhes and eltran: pivot choice and ties, interchanges, the multipliers
// and the piv record, and the accumulated transformation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "eigen.h"
#include "block.h"
#include "elmhes_passes.h"
#include "qr_step_simd.h"
#include "step_paths.h"
#include "team.h"

namespace {

using test_support::Block;
using test_support::Rows;
using test_support::from_rows;
using test_support::identity;
using test_support::same_block;

constexpr int piv_unset = -99;

struct HessenbergCase {
  const char* why;
  int lo;
  int hi;
  Rows in;
  Rows out;                // a after elmhes, multipliers included
  std::vector<int> piv;    // the whole record; piv_unset where not written
  Rows z;                  // eltran's result
};

// Each expected result derived by hand, following the routines step by
// step; the longer derivations are written out next to their cases.
const HessenbergCase hessenberg_cases[] = {
    // Pivot 4 in row 3 (|2| < |4|): rows 2 and 3, then columns 2 and 3
    // exchanged, (1, 3, 2), (4, 2, 2), (2, 1, 1); mult = 2/4 = 0.5; row 3:
    // 1 - 2*0.5 = 0, 1 - 2*0.5 = 0; column 2: 2*0.5 + 3 = 4, 2*0.5 + 2 = 3,
    // 0*0.5 + 0 = 0. eltran: Z(3,2) = 0.5, then rows 2 and 3 of z exchanged
    // over columns 2..3.
    {"largest pivot in row 3: rows and columns 2 and 3 exchanged", 1, 3,
     {{1, 2, 3}, {2, 1, 1}, {4, 2, 2}}, {{1, 4, 2}, {4, 3, 2}, {0.5, 0, 0}},
     {piv_unset, 3, piv_unset}, {{1, 0, 0}, {0, 0.5, 1}, {0, 1, 0}}},
    // |2| >= |-2|: the pivot stays in row 2; mult = -2/2 = -1; row 3:
    // 2 - 1*-1 = 3, 2 - 1*-1 = 3; column 2: 3*-1 + 2 = -1, 1*-1 + 1 = 0,
    // 3*-1 + 3 = 0. eltran: Z(3,2) = -1, no exchange.
    {"equal magnitudes: the smaller row index keeps the pivot", 1, 3,
     {{1, 2, 3}, {2, 1, 1}, {-2, 2, 2}}, {{1, -1, 3}, {2, 0, 1}, {-1, 0, 3}},
     {piv_unset, 2, piv_unset}, {{1, 0, 0}, {0, 1, 0}, {0, -1, 1}}},
    // The pivot stays 0.0, piv(2) = 2 and the step ends; eltran copies the
    // zero A(3,1) into Z(3,2).
    {"all candidates zero: nothing changes", 1, 3,
     {{1, 2, 3}, {0, 1, 1}, {0, 2, 2}}, {{1, 2, 3}, {0, 1, 1}, {0, 2, 2}},
     {piv_unset, 2, piv_unset}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"a -0.0 below the pivot is skipped and kept, and copied into z", 1, 3,
     {{1, 2, 3}, {2, 1, 1}, {-0.0, 2, 2}}, {{1, 2, 3}, {2, 1, 1}, {-0.0, 2, 2}},
     {piv_unset, 2, piv_unset}, {{1, 0, 0}, {0, 1, 0}, {0, -0.0, 1}}},
    {"order 2: nothing to eliminate", 1, 2, {{1, 2}, {3, 4}}, {{1, 2}, {3, 4}},
     {piv_unset, piv_unset}, {{1, 0}, {0, 1}}},
    {"order 1", 1, 1, {{5}}, {{5}}, {piv_unset}, {{1}}},
    {"block 2..3 of 4: too small, untouched", 2, 3,
     {{1, 2, 3, 4}, {0, 1, 1, 1}, {0, 2, 2, 2}, {0, 0, 0, 9}},
     {{1, 2, 3, 4}, {0, 1, 1, 1}, {0, 2, 2, 2}, {0, 0, 0, 9}},
     {piv_unset, piv_unset, piv_unset, piv_unset},
     {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
    // Block 2..4 of 5 with the pivot example embedded: row 1 takes the
    // column exchange and update, column 5 the row exchange and update.
    {"block 2..4 of 5: rows above and columns right transformed", 2, 4,
     {{9, 1, 2, 3, 10},
      {0, 1, 2, 3, 20},
      {0, 2, 1, 1, 30},
      {0, 4, 2, 2, 40},
      {0, 0, 0, 0, 8}},
     {{9, 1, 4, 2, 10},
      {0, 1, 4, 2, 20},
      {0, 4, 3, 2, 40},
      {0, 0.5, 0, 0, 10},
      {0, 0, 0, 0, 8}},
     {piv_unset, piv_unset, 4, piv_unset, piv_unset},
     {{1, 0, 0, 0, 0},
      {0, 1, 0, 0, 0},
      {0, 0, 0.5, 1, 0},
      {0, 0, 1, 0, 0},
      {0, 0, 0, 0, 1}}},
};

TEST(Elmhes, SmallMatricesByHandAndEltran) {
  for (const HessenbergCase& c : hessenberg_cases) {
    SCOPED_TRACE(c.why);
    Block a = from_rows(c.in);
    const int n = a.n;
    std::vector<int> piv(static_cast<std::size_t>(n), piv_unset);
    eigen::elmhes(a.ldim, n, c.lo, c.hi, a.data(), piv.data());
    EXPECT_TRUE(same_block(a, from_rows(c.out)));
    EXPECT_EQ(piv, c.piv);

    const Block a_before = a;
    const std::vector<int> piv_before = piv;
    Block z(n);
    eigen::eltran(z.ldim, n, c.lo, c.hi, a.data(), piv.data(), z.data());
    EXPECT_TRUE(same_block(z, from_rows(c.z)));
    EXPECT_TRUE(same_block(a, a_before)) << "eltran wrote a";
    EXPECT_EQ(piv, piv_before) << "eltran wrote piv";
  }
}

TEST(Elmhes, OrderZeroTouchesNothing) {
  double a = 3.0;
  int piv = piv_unset;
  double z = 4.0;
  eigen::elmhes(1, 0, 1, 0, &a, &piv);
  eigen::eltran(1, 0, 1, 0, &a, &piv, &z);
  EXPECT_EQ(a, 3.0);
  EXPECT_EQ(piv, piv_unset);
  EXPECT_EQ(z, 4.0);
}

// Independent truth for random blocks lo..hi (zero below the diagonal
// outside the block, as balancing leaves it): with H the reduced matrix,
// multipliers read as zero, B Z = Z H up to rounding, Z is the identity
// outside rows and columns lo+1..hi, and lo+1 <= m <= piv(m) <= hi.
TEST(Elmhes, SimilarityWithEltran) {
  std::mt19937_64 rng(4242);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 30);
    const int lo = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
    const int hi = lo + static_cast<int>(rng() % static_cast<unsigned>(n - lo + 1));
    Block b(n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        b(i, j) = (i > j && (i > hi || j < lo)) || rng() % 7 == 0 ? 0.0 : unit(rng);
    Block h = b;
    std::vector<int> piv(static_cast<std::size_t>(n), piv_unset);
    eigen::elmhes(h.ldim, n, lo, hi, h.data(), piv.data());
    Block z(n);
    eigen::eltran(z.ldim, n, lo, hi, h.data(), piv.data(), z.data());

    for (int m = 1; m <= n; ++m) {
      const int p = piv[static_cast<std::size_t>(m - 1)];
      if (lo + 1 <= m && m <= hi - 1) {
        EXPECT_TRUE(m <= p && p <= hi) << "piv(" << m << ") = " << p;
      } else {
        EXPECT_EQ(p, piv_unset) << "piv(" << m << ") written";
      }
    }
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        if (i > j + 1) h(i, j) = 0.0;  // multipliers are not part of H
        const bool inside = lo + 1 <= i && i <= hi && lo + 1 <= j && j <= hi;
        if (!inside) {
          EXPECT_EQ(z(i, j), i == j ? 1.0 : 0.0) << i << "," << j;
        }
      }
    double bnorm = 0.0, znorm = 0.0, res = 0.0;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        double bz = 0.0, zh = 0.0;
        for (int k = 1; k <= n; ++k) {
          bz += b(i, k) * z(k, j);
          zh += z(i, k) * h(k, j);
        }
        res = std::fmax(res, std::abs(bz - zh));
        bnorm = std::fmax(bnorm, std::abs(b(i, j)));
        znorm = std::fmax(znorm, std::abs(z(i, j)));
      }
    EXPECT_LE(res, 1e-13 * n * (bnorm + 1.0) * znorm) << "trial " << trial;
  }
}

// The column pass of the elimination (elmhes's from the orders that
// elimination_by_columns names) against the row-by-row statement:
// the same bits in every element of the block, spare ones included, and
// the same piv, at every order across the switch, with an active block
// inside the matrix or the whole of it, on every path (the AVX2 path takes
// the columns in groups of up to eight, so the orders cross its group and
// vector boundaries), on the calling thread alone and with its rows shared
// by two and three threads (row ranges that start and end anywhere, within
// a group's rows too). The special entries reach the paths a dense matrix
// misses: zero multipliers (a row left alone; often, so that groups of
// every size form, or now and then, inside larger ones) and zero pivot
// columns, negative zeros, NaNs and infinities in the updates, and
// subnormal entries under pivots above 2, whose multipliers underflow to
// zero (the statement still updates their rows). A NaN matches any NaN:
// which one an operation on two passes on is the compiler's choice.
TEST(Elmhes, ColumnPassGivesTheStatementsBits) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double tiny = std::numeric_limits<double>::denorm_min();
  constexpr test_support::special_entry cases[] = {
      {"dense", 0.0, 0},           {"zero entries", 0.0, 3},
      {"a zero now and then", 0.0, 29},
      {"negative zeros", -0.0, 4}, {"a NaN", nan, 53},
      {"infinities", inf, 37},     {"underflowing multipliers", tiny, 5},
  };
  const std::vector<eigen::detail::step_path> paths =
      test_support::offered_paths();
  // Teams of one and two workers; none where the build has no threads.
  std::vector<std::unique_ptr<eigen::detail::team>> crews;
  if (EIGREPORT_THREADS) {
    for (const int workers : {1, 2})
      crews.push_back(std::make_unique<eigen::detail::team>(workers));
  }
  std::mt19937_64 rng(2417);
  std::uniform_real_distribution<double> entry(-4.0, 4.0);
  for (const test_support::special_entry& c : cases) {
    for (int n = 1; n <= 70; n += n < 30 ? 1 : 7) {
      for (const bool inside : {false, true}) {
        const int lo = inside && n > 4 ? 2 : 1;
        const int hi = inside && n > 4 ? n - 1 : n;
        SCOPED_TRACE(std::string(c.why) + ", order " + std::to_string(n) +
                     ", block " + std::to_string(lo) + ".." +
                     std::to_string(hi));
        Block b(n);
        int k = 0;
        for (int j = 1; j <= n; ++j)
          for (int i = 1; i <= n; ++i, ++k)
            b(i, j) = (i > j && (i > hi || j < lo))          ? 0.0
                      : c.every != 0 && (k + 1) % c.every == 0 ? c.value
                                                               : entry(rng);
        Block rows = b;
        std::vector<int> piv_rows(static_cast<std::size_t>(n), piv_unset);
        eigen::detail::elmhes_with(rows.ldim, n, lo, hi, rows.data(),
                                   piv_rows.data(), false);
        for (const eigen::detail::step_path path : paths) {
          ASSERT_TRUE(eigen::detail::select_step_path(path));
          for (std::size_t t = 0; t <= crews.size(); ++t) {
            SCOPED_TRACE(std::string(test_support::path_name(path)) + ", " +
                         std::to_string(t + 1) + " threads");
            eigen::detail::solve_context ctx;
            ctx.crew = t == 0 ? nullptr : crews[t - 1].get();
            Block columns = b;
            std::vector<int> piv_columns(static_cast<std::size_t>(n),
                                         piv_unset);
            eigen::detail::elmhes_with(columns.ldim, n, lo, hi,
                                       columns.data(), piv_columns.data(),
                                       true, &ctx);
            EXPECT_EQ(piv_columns, piv_rows);
            for (std::size_t e = 0; e < rows.v.size(); ++e) {
              if (!test_support::same_bits_or_nans(columns.v[e], rows.v[e])) {
                ADD_FAILURE() << std::hexfloat << "element " << e << ": got "
                              << columns.v[e] << ", want " << rows.v[e];
                break;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_TRUE(
      eigen::detail::select_step_path(eigen::detail::best_step_path()));
}

}  // namespace
