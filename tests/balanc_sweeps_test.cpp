// balanc against a plain, step-by-step transcription of the balancing that
// has no cycle control: wherever the transcription's sweeps end, the two
// agree bit for bit; where they would go on forever, balanc still returns,
// and what it returns depends on the matrix alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdio>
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

enum class Outcome {
  ended,        // the sweeps settled: the result is defined
  endless,      // a sweep or a factor search did not end within the caps
  factor_nan,   // a factor or its reciprocal overflowed: rows filled with
                // infinities, zeros or NaNs, which balanc declines to do
};

struct Balanced {
  std::vector<double> a;  // column-major, leading dimension n
  std::vector<double> scale;
  int lo = 0;
  int hi = 0;
};

// The balancing written out one step at a time, with caps in place of the
// loops that need not end: 4000 sweeps, and 4000 rounds of each factor
// search (a finite factor takes at most about 140).
Outcome transcribe(int n, Balanced& b) {
  auto A = [&](int i, int j) -> double& {
    return b.a[static_cast<std::size_t>((i - 1) + (j - 1) * n)];
  };
  auto scale = [&](int k) -> double& {
    return b.scale[static_cast<std::size_t>(k - 1)];
  };
  int lo = 1;
  int hi = n;
  auto exchange = [&](int j, int t) {
    scale(t) = static_cast<double>(j);
    if (j == t) return;
    for (int i = 1; i <= hi; ++i) std::swap(A(i, j), A(i, t));
    for (int i = lo; i <= n; ++i) std::swap(A(j, i), A(t, i));
  };
  auto finish = [&](Outcome o) {
    b.lo = lo;
    b.hi = hi;
    return o;
  };

  // Row phase.
  for (;;) {
    int found = 0;
    for (int j = hi; j >= 1 && found == 0; --j) {
      bool zero = true;
      for (int i = 1; i <= hi && zero; ++i) zero = i == j || A(j, i) == 0.0;
      if (zero) found = j;
    }
    if (found == 0) break;
    exchange(found, hi);
    if (hi == 1) return finish(Outcome::ended);
    hi = hi - 1;
  }
  // Column phase.
  for (;;) {
    int found = 0;
    for (int j = lo; j <= hi && found == 0; ++j) {
      bool zero = true;
      for (int i = lo; i <= hi && zero; ++i) zero = i == j || A(i, j) == 0.0;
      if (zero) found = j;
    }
    if (found == 0) break;
    exchange(found, lo);
    lo = lo + 1;
  }
  // Scaling phase.
  for (int i = lo; i <= hi; ++i) scale(i) = 1.0;
  const double radix = 16.0;
  const double sqrdx = radix * radix;
  for (int sweep = 0; sweep < 4000; ++sweep) {
    bool changed = false;
    for (int i = lo; i <= hi; ++i) {
      double colsum = 0.0;
      double rowsum = 0.0;
      for (int j = lo; j <= hi; ++j) {
        if (j == i) continue;
        colsum = colsum + std::abs(A(j, i));
        rowsum = rowsum + std::abs(A(i, j));
      }
      if (colsum == 0.0 || rowsum == 0.0) continue;
      const double total = colsum + rowsum;
      double fac = 1.0;
      const double down = rowsum / radix;
      int rounds = 0;
      while (!(colsum >= down)) {
        if (++rounds > 4000) return finish(Outcome::endless);
        fac = fac * radix;
        colsum = colsum * sqrdx;
      }
      const double up = rowsum * radix;
      while (!(colsum < up)) {
        if (++rounds > 4000) return finish(Outcome::endless);
        fac = fac / radix;
        colsum = colsum / sqrdx;
      }
      if ((colsum + rowsum) / fac >= 0.95 * total) continue;
      const double g = 1.0 / fac;
      if (!std::isfinite(fac) || !std::isfinite(g)) {
        return finish(Outcome::factor_nan);
      }
      scale(i) = scale(i) * fac;
      changed = true;
      for (int j = lo; j <= n; ++j) A(i, j) = A(i, j) * g;
      for (int j = 1; j <= hi; ++j) A(j, i) = A(j, i) * fac;
    }
    if (!changed) return finish(Outcome::ended);
  }
  return finish(Outcome::endless);
}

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

struct Tally {
  int ended = 0;
  int endless = 0;
  int factor_nan = 0;
};

// One matrix: balanc returns (or the test times out), its result does not
// depend on what the scratch held, and equals the transcription's wherever
// that is defined.
void check(int n, const std::vector<double>& a, Tally& tally) {
  Balanced want{a, std::vector<double>(static_cast<std::size_t>(n), -5.0), 0,
                0};
  const Outcome o = transcribe(n, want);
  const Balanced got = run_balanc(n, a, 0.0);
  ASSERT_TRUE(same_result(run_balanc(n, a, std::nan("")), got)) << show(a);
  switch (o) {
    case Outcome::ended:
      ++tally.ended;
      ASSERT_TRUE(same_result(got, want)) << show(a);
      break;
    case Outcome::endless:
      ++tally.endless;
      break;
    case Outcome::factor_nan:
      ++tally.factor_nan;
      break;
  }
}

// Zeros of both signs, subnormals of several sizes, the smallest normal, 1,
// values near the largest double; both signs.
const double extremes[] = {
    0.0,  -0.0,      u,          -3 * u,       4 * u,     64 * u,
    1e-320, 0x1p-1030, -smallest_normal, 1.0, -7.0, 0x1p1000, big,
    -big / 3};

TEST(BalancSweeps, EveryTwoByTwoOfExtremeValues) {
  Tally tally;
  for (const double a11 : extremes)
    for (const double a21 : extremes)
      for (const double a12 : extremes)
        for (const double a22 : extremes) {
          check(2, {a11, a21, a12, a22}, tally);
          if (HasFatalFailure()) return;
        }
  // Both kinds occur, so the comparison and the cycle control both ran.
  EXPECT_GT(tally.ended, 25000);
  EXPECT_GT(tally.endless, 0);
  std::printf("2 x 2: %d settled, %d endless, %d factor overflow\n",
              tally.ended, tally.endless, tally.factor_nan);
}

TEST(BalancSweeps, RandomThreeByThreeOfExtremeValues) {
  constexpr int count = sizeof extremes / sizeof extremes[0];
  std::mt19937_64 rng(1234);
  Tally tally;
  for (int trial = 0; trial < 5000; ++trial) {
    std::vector<double> a(9);
    for (double& x : a) {
      // Mostly subnormal or tiny entries, where rounding can lose bits,
      // with an extreme value or a zero now and then.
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
    check(3, a, tally);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.ended, 1000);
  EXPECT_GT(tally.endless, 0);
  std::printf("3 x 3: %d settled, %d endless, %d factor overflow\n",
              tally.ended, tally.endless, tally.factor_nan);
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
