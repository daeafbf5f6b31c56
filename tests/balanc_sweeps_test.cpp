// balanc judged by what a balancing is, not by how it goes about it: the
// result is P^T A P scaled to D^-1 (P^T A P) D with D diagonal, so its
// diagonal holds A's diagonal entries (permuted, bit for bit) and every
// other entry is A(p(i), p(j)) * d(j) / d(i), exact wherever that value is a
// normal double; the permutation p and the factors d are read back from
// the scale record that balanc reports. Where subnormal entries make the
// sweeps repeat forever, balanc still returns, and what it returns depends
// on the matrix alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bits.h"
#include "eigen.h"

namespace {

constexpr double u = std::numeric_limits<double>::denorm_min();  // 2^-1074
constexpr double big = std::numeric_limits<double>::max();
constexpr double smallest_normal = std::numeric_limits<double>::min();

using test_support::same_bits;

struct Balanced {
  std::vector<double> a;  // column-major, leading dimension n
  std::vector<double> scale;
  int lo = 0;
  int hi = 0;
};

Balanced run_balanc(int n, const std::vector<double>& a, double work_fill) {
  Balanced b{a, std::vector<double>(static_cast<std::size_t>(n), -5.0), -7,
             -7};
  std::vector<double> work(static_cast<std::size_t>(n * n), work_fill);
  eigen::balanc(n, n, b.a.data(), b.lo, b.hi, b.scale.data(), work.data(), n);
  return b;
}

::testing::AssertionResult same_result(const Balanced& got,
                                       const Balanced& want) {
  if (got.lo != want.lo || got.hi != want.hi) {
    return ::testing::AssertionFailure()
           << "lo, hi " << got.lo << ", " << got.hi << " want " << want.lo
           << ", " << want.hi;
  }
  for (std::size_t k = 0; k < got.a.size(); ++k) {
    if (!same_bits(got.a[k], want.a[k])) {
      return ::testing::AssertionFailure()
             << std::hexfloat << "a[" << k << "] " << got.a[k] << " want "
             << want.a[k];
    }
  }
  for (std::size_t k = 0; k < got.scale.size(); ++k) {
    if (!same_bits(got.scale[k], want.scale[k])) {
      return ::testing::AssertionFailure()
             << std::hexfloat << "scale[" << k << "] " << got.scale[k]
             << " want " << want.scale[k];
    }
  }
  return ::testing::AssertionSuccess();
}

std::string show(const std::vector<double>& a) {
  std::ostringstream s;
  s << std::hexfloat;
  for (const double x : a) s << x << ' ';
  return s.str();
}

bool normal(double x) {
  return std::abs(x) >= smallest_normal && std::abs(x) <= big;
}

// The similarity that b claims for a: the exchanges recorded after hi (in
// the order n, n-1, ..., hi+1) and before lo (1, 2, ..., lo-1) give p, the
// factors of lo..hi give d as exponents of 2. Checks that the record is
// well formed, that the diagonal is A's, and that every entry off it has
// the sign of A(p(i), p(j)) and, with `exact`, is ldexp(A(p(i), p(j)),
// e(j) - e(i)) wherever both that value and A(p(i), p(j)) are normal
// doubles. (Without `exact` an entry may have passed through the subnormal
// range in an earlier sweep and lost bits there.) Returns how many entries
// it compared exactly.
int check_similarity(int n, const std::vector<double>& a, const Balanced& b,
                     const std::string& what, bool exact = true) {
  const auto at = [n](const std::vector<double>& m, int i, int j) {
    return m[static_cast<std::size_t>((i - 1) + (j - 1) * n)];
  };
  EXPECT_LE(1, b.lo) << what;
  EXPECT_LE(b.lo, b.hi) << what;
  EXPECT_LE(b.hi, n) << what;
  if (::testing::Test::HasFailure()) return 0;
  std::vector<int> p(static_cast<std::size_t>(n + 1));
  for (int k = 1; k <= n; ++k) p[static_cast<std::size_t>(k)] = k;
  const auto undo = [&](int t) {
    const double j = b.scale[static_cast<std::size_t>(t - 1)];
    EXPECT_TRUE(j >= 1 && j <= n && j == std::floor(j)) << what << " scale " << j;
    if (!(j >= 1 && j <= n)) return;
    std::swap(p[static_cast<std::size_t>(t)], p[static_cast<std::size_t>(j)]);
  };
  // The row phase's exchanges came first and are replayed first.
  for (int t = n; t > b.hi; --t) undo(t);
  for (int t = 1; t < b.lo; ++t) undo(t);
  std::vector<int> e(static_cast<std::size_t>(n + 1), 0);
  // Positions lo..hi hold powers of 16 (1.0 when lo = hi = 1 after the row
  // phase isolated everything, where the index 1 is recorded).
  for (int k = b.lo; k <= b.hi; ++k) {
    const double f = b.scale[static_cast<std::size_t>(k - 1)];
    int ex = 0;
    const double m = std::frexp(f, &ex);
    // 16^k is 0.5 * 2^(4k + 1).
    EXPECT_TRUE(m == 0.5 && (ex - 1) % 4 == 0) << what << " factor " << f;
    e[static_cast<std::size_t>(k)] = ex - 1;
  }
  int compared = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      const double from = at(a, p[static_cast<std::size_t>(i)], p[static_cast<std::size_t>(j)]);
      const double got = at(b.a, i, j);
      if (i == j) {
        EXPECT_TRUE(same_bits(got, from))
            << what << std::hexfloat << " diagonal " << i << ": " << got << " want " << from;
        continue;
      }
      EXPECT_TRUE(got == 0.0 || std::signbit(got) == std::signbit(from))
          << what << std::hexfloat << " (" << i << ", " << j << "): " << got;
      EXPECT_TRUE(from != 0.0 || got == 0.0) << what << " (" << i << ", " << j << ")";
      const double want = std::ldexp(
          from, e[static_cast<std::size_t>(j)] - e[static_cast<std::size_t>(i)]);
      if (!exact || !normal(from) || !normal(want)) continue;
      ++compared;
      EXPECT_TRUE(same_bits(got, want)) << what << std::hexfloat << " (" << i
                                        << ", " << j << "): " << got << " want " << want;
    }
  }
  return compared;
}

// One matrix: balanc returns (or the test times out), its result does not
// depend on what the scratch held, and it is the similarity it reports.
void check(int n, const std::vector<double>& a) {
  const Balanced got = run_balanc(n, a, 0.0);
  EXPECT_TRUE(same_result(run_balanc(n, a, std::nan("")), got)) << show(a);
  check_similarity(n, a, got, show(a), false);
}

// Zeros of both signs, subnormals of several sizes, the smallest normal, 1,
// values near the largest double; both signs.
const double extremes[] = {
    0.0,  -0.0,      u,          -3 * u,       4 * u,     64 * u,
    1e-320, 0x1p-1030, -smallest_normal, 1.0, -7.0, 0x1p1000, big,
    -big / 3};

TEST(BalancSweeps, EveryTwoByTwoOfExtremeValues) {
  for (const double a11 : extremes)
    for (const double a21 : extremes)
      for (const double a12 : extremes)
        for (const double a22 : extremes) {
          check(2, {a11, a21, a12, a22});
          if (HasFailure()) return;
        }
}

TEST(BalancSweeps, RandomThreeByThreeOfExtremeValues) {
  constexpr int count = sizeof extremes / sizeof extremes[0];
  std::mt19937_64 rng(1234);
  for (int trial = 0; trial < 5000; ++trial) {
    std::vector<double> a(9);
    for (double& x : a) {
      // Mostly subnormal or tiny entries, where rounding can lose bits and
      // the sweeps can repeat forever, with an extreme value or a zero now
      // and then.
      const unsigned pick = static_cast<unsigned>(rng() % 8);
      if (pick < 3) {
        x = extremes[rng() % count];
      } else if (pick < 7) {
        x = static_cast<double>(rng() % 4096) * u;
        if (rng() % 2 == 0) x = -x;
      } else {
        x = std::ldexp(static_cast<double>(rng() % 64), -1022 +
                       static_cast<int>(rng() % 20));
      }
    }
    check(3, a);
    if (HasFailure()) return;
  }
}

// Orders 2 to 12, entries of random sign and exponent over 2^-200..2^200,
// some of them zero: the sweeps scale by up to 16^50 and back without
// leaving the normal range, so every entry must be exact.
TEST(BalancSweeps, BadlyScaledMatricesAreExactSimilarities) {
  std::mt19937_64 rng(97);
  long compared = 0;
  long scaled = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int n = 2 + static_cast<int>(rng() % 11);
    std::vector<double> a(static_cast<std::size_t>(n * n));
    for (double& x : a) {
      x = rng() % 5 == 0 ? 0.0
                         : std::ldexp(static_cast<double>(rng() % 1000) + 1.0,
                                      static_cast<int>(rng() % 401) - 200);
      if (rng() % 2 == 0) x = -x;
    }
    const Balanced got = run_balanc(n, a, 0.0);
    for (int k = got.lo; k <= got.hi; ++k) scaled += got.scale[static_cast<std::size_t>(k - 1)] != 1.0;
    compared += check_similarity(n, a, got, show(a));
    if (HasFailure()) return;
  }
  EXPECT_GT(scaled, 1000);  // the scaling phase really ran
  EXPECT_GT(compared, 10000);
}

// The diagonal is never scaled: 1e200 next to a row and column that need a
// factor of 16^-104 stays 1e200 (scaled down and up again it would pass
// through 1e325, beyond the double range), and the off-diagonal pair meets
// near the geometric mean of 1 and 1e250.
TEST(BalancSweeps, HugeDiagonalNextToAHugeScaleFactor) {
  const std::vector<double> a = {1e200, 1e250, 1.0, 0.0};  // rows (1e200, 1), (1e250, 0)
  const Balanced got = run_balanc(2, a, 0.0);
  EXPECT_TRUE(same_bits(got.a[0], 1e200));
  EXPECT_TRUE(same_bits(got.a[3], 0.0));
  EXPECT_NE(got.scale[0], 1.0);
  EXPECT_GT(check_similarity(2, a, got, "rows (1e200, 1), (1e250, 0)"), 0);
  EXPECT_LT(std::abs(std::log10(std::abs(got.a[2])) - 125.0), 2.0);
}

// Where the copy of the block lives (rg's stack up to order 32 without
// eigenvectors, z otherwise) changes nothing: the eigenvalues of a matrix
// whose subnormal block swaps forever agree with and without eigenvectors,
// on both sides of order 32.
TEST(BalancSweeps, CopyOnTheStackOrInZGivesTheSameEigenvalues) {
  for (const int n : {2, 32, 33, 40}) {
    SCOPED_TRACE(n);
    std::vector<double> a(static_cast<std::size_t>(n * n), 0.0);
    // Diagonal blocks with rows (1, 4u), (64u, 2): each pair of rows and
    // columns swaps its entries in every sweep, like rows (0, 4u), (64u, 0).
    for (int i = 1; i + 1 <= n; i += 2) {
      a[static_cast<std::size_t>((i - 1) + (i - 1) * n)] = 1.0;
      a[static_cast<std::size_t>(i + i * n)] = 2.0;
      a[static_cast<std::size_t>((i - 1) + i * n)] = 4 * u;
      a[static_cast<std::size_t>(i + (i - 1) * n)] = 64 * u;
    }
    std::vector<double> wr1(static_cast<std::size_t>(n)), wi1(wr1), wr0(wr1),
        wi0(wr1), scale(wr1);
    std::vector<int> piv(static_cast<std::size_t>(n));
    std::vector<double> z(static_cast<std::size_t>(n * n), 3.0);
    std::vector<double> a1 = a;
    int status1 = -9;
    eigen::rg(n, n, a1.data(), wr1.data(), wi1.data(), 1, z.data(),
              piv.data(), scale.data(), status1);
    std::vector<double> z0(static_cast<std::size_t>(n * n), 3.0);
    int status0 = -9;
    eigen::rg(n, n, a.data(), wr0.data(), wi0.data(), 0, z0.data(),
              piv.data(), scale.data(), status0);
    EXPECT_EQ(status0, status1);
    for (int k = 0; k < n; ++k) {
      EXPECT_TRUE(same_bits(wr0[static_cast<std::size_t>(k)],
                            wr1[static_cast<std::size_t>(k)]) &&
                  same_bits(wi0[static_cast<std::size_t>(k)],
                            wi1[static_cast<std::size_t>(k)]))
          << k;
    }
    if (n <= 32) {
      for (const double x : z0) ASSERT_EQ(x, 3.0) << "z touched";
    }
  }
}

}  // namespace
