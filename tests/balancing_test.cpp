// balanc and balbak: isolation, exchanges, scaling by powers of 16, the
// scale record, the way back, and termination on every matrix.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "block.h"
#include "eigen.h"

namespace {

using test_support::Block;
using test_support::Rows;
using test_support::from_rows;
using test_support::identity;
using test_support::same_bits;
using test_support::same_block;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double big = std::numeric_limits<double>::max();
constexpr double tiny = std::numeric_limits<double>::denorm_min();  // 2^-1074

struct BalancCase {
  const char* why;
  Rows in;
  Rows out;
  int lo;
  int hi;
  std::vector<double> scale;
  Rows back;  // what balbak makes of the identity
};

// Each expected result derived by hand, following the routine step by step;
// the longer derivations are written out next to their cases.
const BalancCase balanc_cases[] = {
    // Rows 3, 2 and 1 in turn have only zeros left of the diagonal inside
    // 1..hi: each is isolated in place (scale(p) = p, no exchange), lo = hi
    // = 1, no scaling; balbak finds nothing to swap.
    {"upper triangular: every row isolated in place",
     {{1, 2, 3}, {0, 4, 5}, {0, 0, 6}}, {{1, 2, 3}, {0, 4, 5}, {0, 0, 6}},
     1, 1, {1, 2, 3}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"zero matrix", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 1, 1, {1, 2, 3},
     {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"diagonal, -0.0 off the diagonal is zero",
     {{2, -0.0, 0}, {0, -3, 0}, {-0.0, 0, 5}},
     {{2, -0.0, 0}, {0, -3, 0}, {-0.0, 0, 5}}, 1, 1, {1, 2, 3},
     {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    // Row 2 holds 5 off the diagonal; row 1 qualifies and is exchanged with
    // position 2 (scale(2) = 1): columns, then rows 1 and 2 swapped give
    // (2, 5), (0, 1); then row 1 is isolated in place. balbak swaps rows 2
    // and scale(2) = 1 back.
    {"row phase exchange", {{1, 0}, {5, 2}}, {{2, 5}, {0, 1}}, 1, 1, {1, 1},
     {{0, 1}, {1, 0}}},
    {"a NaN counts as non-zero (same exchange as with 5)",
     {{1, 0}, {nan, 2}}, {{2, nan}, {0, 1}}, 1, 1, {1, 1}, {{0, 1}, {1, 0}}},
    // No row qualifies (A(3,1) = 5, A(2,1) = 3, A(1,2) = 2), nor do
    // columns 1 and 2; column 3 does and is exchanged with position 1
    // (scale(1) = 3): (7, 6, 5), (0, 4, 3), (0, 2, 1). In the block 2..3 neither column qualifies; the sums 2 and
    // 3 are within a factor 16 of each other, so fac = 1 and (2 + 3) / 1 >=
    // 0.95 * 5 leaves both unscaled. balbak swaps rows 1 and 3.
    {"column phase exchange", {{1, 2, 0}, {3, 4, 0}, {5, 6, 7}},
     {{7, 6, 5}, {0, 4, 3}, {0, 2, 1}}, 2, 3, {3, 1, 1},
     {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}},
    // Sweep 1, i = 1: colsum = 1, rowsum = 1024; 1 < 1024/16, so fac = 16
    // and colsum = 256; (256 + 1024) / 16 = 80 < 0.95 * 1025: row 1 times
    // 1/16, column 1 times 16, giving (1, 64), (16, 1). i = 2: colsum = 64,
    // rowsum = 16, fac = 1, 80 >= 0.95 * 80: unchanged. Sweep 2 changes
    // nothing. balbak multiplies row 1 by scale(1) = 16.
    {"scaling by 16, then a quiet sweep", {{1, 1024}, {1, 1}},
     {{1, 64}, {16, 1}}, 1, 2, {16, 1}, {{16, 0}, {0, 1}}},
    {"nothing to do", {{1, 2}, {3, 4}}, {{1, 2}, {3, 4}}, 1, 2, {1, 1},
     {{1, 0}, {0, 1}}},
    {"order 1", {{7}}, {{7}}, 1, 1, {1}, {{1}}},
    {"order 1, NaN", {{nan}}, {{nan}}, 1, 1, {1}, {{1}}},
    {"infinity off the diagonal: left unscaled", {{1, inf}, {1, 1}},
     {{1, inf}, {1, 1}}, 1, 2, {1, 1}, {{1, 0}, {0, 1}}},
    {"-infinity and a tiny partner", {{1, -inf}, {1e-300, 1}},
     {{1, -inf}, {1e-300, 1}}, 1, 2, {1, 1}, {{1, 0}, {0, 1}}},
    {"NaN off the diagonal: left unscaled", {{1, nan}, {1024, 1}},
     {{1, nan}, {1024, 1}}, 1, 2, {1, 1}, {{1, 0}, {0, 1}}},
    {"sums of 1e308 overflow: left unscaled",
     {{0, 1e308, -1e308}, {1e308, 0, 1e308}, {1e308, 1e308, 0}},
     {{0, 1e308, -1e308}, {1e308, 0, 1e308}, {1e308, 1e308, 0}}, 1, 3,
     {1, 1, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"colsum*256 overflows in row 1; row 2 still scales by 1/16",
     {{0, 0x1.8p1023}, {0x1p1019, 0}}, {{0, 0x1.8p1019}, {0x1p1023, 0}}, 1,
     2, {1, 0x1p-4}, {{1, 0}, {0, 0x1p-4}}},
    {"factor 2^1048 and its reciprocal overflow: left unscaled",
     {{0, tiny}, {big, 0}}, {{0, tiny}, {big, 0}}, 1, 2, {1, 1},
     {{1, 0}, {0, 1}}},
    // u = 2^-1074. i = 1: colsum 64u, rowsum 4u; 64u < 4u*16 fails once, so
    // fac = 1/16 and colsum = 64u/256 rounds to 0; (0 + 4u)*16 = 64u is
    // below 0.95*68u, so row 1 is multiplied by 16 (4u -> 64u) and column 1
    // by 1/16 (64u -> 4u). i = 2 mirrors it: the sweep ends on the block it
    // began with, and every further sweep would do the same. The repeat
    // stops the scaling after one sweep, with scale (1/16, 1/16).
    {"subnormal entries that swap in every sweep: stopped at the repeat",
     {{0, 4 * tiny}, {64 * tiny, 0}}, {{0, 4 * tiny}, {64 * tiny, 0}}, 1, 2,
     {0x1p-4, 0x1p-4}, {{0x1p-4, 0}, {0, 0x1p-4}}},
    // u = 2^-1074, 1e-320 = 2024u. i = 1: colsum 2024u, rowsum u; fac =
    // 1/16 and colsum = 2024u/256 rounds to 8u; (8u + u)*16 = 144u is below
    // 0.95*2025u, so A(1,2) = 16u and A(2,1) = 2024u/16 = 126.5u, a tie
    // that rounds to the even 126u. i = 2: colsum 16u, rowsum 126u, fac 1:
    // no change; the second sweep is quiet.
    {"subnormal sums that settle are scaled like any others",
     {{0, tiny}, {1e-320, 1}}, {{0, 16 * tiny}, {126 * tiny, 1}}, 1, 2,
     {0x1p-4, 1}, {{0x1p-4, 0}, {0, 1}}},
    {"1e-308 is normal and scales like any number",
     {{1, 1e-308 * 1024}, {1e-308, 1}}, {{1, 1e-308 * 64}, {1e-308 * 16, 1}},
     1, 2, {16, 1}, {{16, 0}, {0, 1}}},
};

TEST(Balanc, SmallMatricesByHand) {
  for (const BalancCase& c : balanc_cases) {
    SCOPED_TRACE(c.why);
    Block a = from_rows(c.in);
    const int n = a.n;
    std::vector<double> scale(static_cast<std::size_t>(n) + 1,
                              test_support::spare);
    std::vector<double> work(static_cast<std::size_t>(n * n));
    int lo = -7;
    int hi = -7;
    eigen::balanc(a.ldim, n, a.data(), lo, hi, scale.data(), work.data(), n);
    EXPECT_TRUE(same_block(a, from_rows(c.out)));
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
    for (int k = 1; k <= n; ++k) {
      const double got = scale[static_cast<std::size_t>(k - 1)];
      EXPECT_TRUE(same_bits(got, c.scale[static_cast<std::size_t>(k - 1)]))
          << "scale(" << k << ") = " << std::hexfloat << got;
    }
    EXPECT_TRUE(same_bits(scale.back(), test_support::spare)) << "past n";

    Block z = identity(n);
    eigen::balbak(z.ldim, n, lo, hi, scale.data(), n, z.data());
    EXPECT_TRUE(same_block(z, from_rows(c.back)));
  }
}

TEST(Balanc, OrderZeroWritesOnlyTheBounds) {
  double a = 3.0;
  double scale = 4.0;
  int lo = -7;
  int hi = -7;
  eigen::balanc(1, 0, &a, lo, hi, &scale, nullptr, 1);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(a, 3.0);
  EXPECT_EQ(scale, 4.0);
}

// A balanced matrix balances to itself: the second sweep of the first call
// was quiet, so a new call finds nothing to scale.
TEST(Balanc, BalancedMatrixIsAFixedPoint) {
  Block a = from_rows({{1, 1024, 3}, {1, 1, 0.001}, {5000, 2, 7}});
  std::vector<double> scale(3);
  std::vector<double> work(9);
  int lo = 0;
  int hi = 0;
  eigen::balanc(a.ldim, a.n, a.data(), lo, hi, scale.data(), work.data(), 3);
  const Block once = a;
  eigen::balanc(a.ldim, a.n, a.data(), lo, hi, scale.data(), work.data(), 3);
  EXPECT_TRUE(same_block(a, once));
  EXPECT_EQ(scale, (std::vector<double>{1, 1, 1}));
}

TEST(Balbak, NoColumnsChangesNothing) {
  Block z = from_rows({{1, 2}, {3, 4}});
  const Block before = z;
  const double scale[] = {2.0, 16.0};  // an exchange at 1 and a factor at 2
  eigen::balbak(z.ldim, 2, 2, 2, scale, 0, z.data());
  EXPECT_TRUE(same_block(z, before));
}

TEST(Balbak, OneElementBlockIsNotScaled) {
  // lo == hi: scale(lo) is an index, not a factor.
  Block z = from_rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  const double scale[] = {1.0, 2.0, 3.0};
  eigen::balbak(z.ldim, 3, 2, 2, scale, 3, z.data());
  EXPECT_TRUE(same_block(z, from_rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})));
}

// Random matrices with isolated rows and columns and entries spread over
// 2^-200..2^200, so every scaling is exact: with X what balbak makes of the
// identity (a permutation times the diagonal of factors) and B the balanced
// matrix, A X == X B holds exactly.
TEST(Balanc, BalbakUndoesTheSimilarityExactly) {
  std::mt19937_64 rng(20240611);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 12);
    Block a(n);
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) {
        const bool zero = rng() % 3 == 0;
        const int e = static_cast<int>(rng() % 401) - 200;
        a(i, j) = zero ? 0.0 : std::ldexp(static_cast<double>(rng() % 63) - 31.0, e);
      }
    }
    const Block orig = a;
    std::vector<double> scale(static_cast<std::size_t>(n));
    std::vector<double> work(static_cast<std::size_t>(n * n));
    int lo = 0;
    int hi = 0;
    eigen::balanc(a.ldim, n, a.data(), lo, hi, scale.data(), work.data(), n);
    ASSERT_GE(lo, 1);
    ASSERT_LE(lo, hi);
    ASSERT_LE(hi, n);
    Block x = identity(n);
    eigen::balbak(x.ldim, n, lo, hi, scale.data(), n, x.data());
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) {
        double ax = 0.0;
        double xb = 0.0;
        for (int k = 1; k <= n; ++k) {
          ax += orig(i, k) * x(k, j);
          xb += x(i, k) * a(k, j);
        }
        ASSERT_EQ(ax, xb) << "trial " << trial << " at (" << i << ", " << j << ")";
      }
    }
  }
}

// Never hangs, whatever the entries: infinities, NaNs, entries at the edge
// of overflow, tiny normals and subnormals, at every order from 2 to 30.
// The results must still be a valid block and scale record.
TEST(Balanc, ReturnsOnEveryMatrix) {
  const double kinds[] = {inf,        -inf,       nan,    1e308, -1e308,
                          big,        1e-308,     -1e-308, tiny, 4 * tiny,
                          64 * tiny,  0x1p-1060,  0.0,    -0.0,  1.0,
                          -3.5,       1e300,      1e-300};
  constexpr int kind_count = sizeof kinds / sizeof kinds[0];
  std::mt19937_64 rng(77);
  for (int n = 2; n <= 30; ++n) {
    for (int trial = 0; trial < 40; ++trial) {
      Block a(n);
      const int zero_odds = 1 + trial % 4;
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
          a(i, j) = rng() % static_cast<unsigned>(zero_odds + 1) == 0
                        ? kinds[rng() % kind_count]
                        : (trial % 2 == 0 ? 0.0 : kinds[rng() % 10]);
      std::vector<double> scale(static_cast<std::size_t>(n));
      std::vector<double> work(static_cast<std::size_t>(n * n));
      int lo = 0;
      int hi = 0;
      eigen::balanc(a.ldim, n, a.data(), lo, hi, scale.data(), work.data(), n);
      ASSERT_TRUE(1 <= lo && lo <= hi && hi <= n) << lo << " " << hi;
      for (int k = 1; k <= n; ++k) {
        const double s = scale[static_cast<std::size_t>(k - 1)];
        if (lo <= k && k <= hi && lo != hi) {
          // A factor accumulated over many sweeps saturates to 0 or inf
          // on matrices whose own entries span the whole double range;
          // anything else is a power of 16.
          if (s == 0.0 || s == inf) continue;
          int e = 0;
          EXPECT_EQ(std::frexp(s, &e), 0.5) << "factor " << s;
          EXPECT_EQ((e - 1) % 4, 0) << "factor " << s;
        } else {
          EXPECT_TRUE(s == std::trunc(s) && s >= 1 && s <= n) << "index " << s;
        }
      }
    }
  }
}

}  // namespace
