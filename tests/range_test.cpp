// The whole double range. A matrix times 2^k has exactly 2^k times the
// eigenvalues and the same eigenvectors, and the solver, the program's
// JSON document and eigen::solve must show exactly that, bit for bit, for
// every k that keeps the matrix's entries exact: far beyond the range where
// the squares and products of the computation stay inside the doubles.
// Then the reported matrices, whose results are known in closed
// form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bits.h"
#include "eigensystem.h"
#include "program_json.h"
#include "range_fixtures.h"

namespace {

using eigen::eigensystem;
using eigen::eigenvectors;
using eigen::storage_order;
using test_support::range_fixture;
using test_support::input_text;
using test_support::json_numbers;
using test_support::same_bits;

// Every 11th exponent from -1000 to 1000, the edges of the normalisation's range
// and of the squares' range, and every exponent from 1000 to 1023 and from
// -1000 to -1074 (those that keep a matrix exact), where the largest and
// the subnormal entries live.
std::vector<int> scale_exponents() {
  std::vector<int> k;
  for (int e = -1000; e <= 1000; e += 11) k.push_back(e);
  for (const int e : {255, 256, 257, 258, 511, 512, 513, 999}) {
    k.push_back(e);
    k.push_back(-e);
  }
  for (int e = 1000; e <= 1023; ++e) k.push_back(e);
  for (int e = -1000; e >= -1074; --e) k.push_back(e);
  return k;
}

// 2^k a, or nothing when an entry would lose bits or overflow.
bool scaled(const std::vector<double>& a, int k, std::vector<double>& out) {
  out.clear();
  for (const double x : a) {
    const double y = std::ldexp(x, k);
    if (!std::isfinite(y) || std::ldexp(y, -k) != x) return false;
    out.push_back(y);
  }
  return true;
}

// Whether 2^k times every non-zero eigenvalue part is a normal double: a
// subnormal one holds fewer bits than its base's, and an infinite one none.
bool results_normal(const std::vector<std::complex<double>>& values, int k) {
  return std::all_of(values.begin(), values.end(), [k](std::complex<double> v) {
    for (const double x : {v.real(), v.imag()}) {
      const double y = std::abs(std::ldexp(x, k));
      if (x != 0.0 && !(y >= std::numeric_limits<double>::min() &&
                        y <= std::numeric_limits<double>::max()))
        return false;
    }
    return true;
  });
}

bool same_values(std::complex<double> x, std::complex<double> y) {
  return same_bits(x.real(), y.real()) && same_bits(x.imag(), y.imag());
}

// Whether es, solved for 2^k times a base matrix, has exactly 2^k times
// the base's eigenvalues and the very same vectors, bit for bit.
testing::AssertionResult scaled_exactly(const std::vector<std::complex<double>>& values,
                                        const std::vector<std::complex<double>>& vectors,
                                        const eigensystem& es, int k) {
  if (es.values.size() != values.size() || es.vectors.size() != vectors.size())
    return testing::AssertionFailure() << "sizes differ";
  for (std::size_t j = 0; j < values.size(); ++j) {
    const std::complex<double> want(std::ldexp(values[j].real(), k),
                                    std::ldexp(values[j].imag(), k));
    if (!same_values(es.values[j], want)) return testing::AssertionFailure() << "eigenvalue " << j;
  }
  for (std::size_t c = 0; c < vectors.size(); ++c) {
    if (!same_values(es.vectors[c], vectors[c]))
      return testing::AssertionFailure() << "vector component " << c;
  }
  return testing::AssertionSuccess();
}

TEST(Range, ScalingByAPowerOfTwoScalesEveryResultExactly) {
  const std::vector<int> exponents = scale_exponents();
  for (const range_fixture& f : test_support::range_fixtures()) {
    SCOPED_TRACE(f.name);
    const int n = f.n;
    const eigensystem unit0 = eigen::solve(n, f.rows, storage_order::row_major,
                                           eigenvectors::unit_length);
    const eigensystem plain0 = eigen::solve(n, f.rows, storage_order::row_major,
                                            eigenvectors::as_computed);
    const std::vector<double> doc0 = json_numbers(input_text(n, f.rows));
    ASSERT_EQ(unit0.status, 0);
    ASSERT_EQ(doc0.size(), 2 + static_cast<std::size_t>(n) * (3 + 6 * static_cast<std::size_t>(n)));
    int tried = 0;
    std::vector<double> a;
    for (const int k : exponents) {
      if (!scaled(f.rows, k, a)) continue;
      if (!results_normal(unit0.values, k)) continue;
      ++tried;
      SCOPED_TRACE("k = " + std::to_string(k));
      const eigensystem unit = eigen::solve(n, a, storage_order::row_major,
                                            eigenvectors::unit_length);
      const eigensystem plain = eigen::solve(n, a, storage_order::row_major,
                                             eigenvectors::as_computed);
      ASSERT_EQ(unit.status, 0);
      ASSERT_TRUE(scaled_exactly(unit0.values, unit0.vectors, unit, k)) << "unit vectors";
      ASSERT_TRUE(scaled_exactly(unit0.values, plain0.vectors, plain, k)) << "vectors";

      const std::vector<double> doc = json_numbers(input_text(n, a));
      ASSERT_EQ(doc.size(), doc0.size());
      std::size_t p = 2;
      for (int j = 0; j < n; ++j) {
        SCOPED_TRACE("JSON eigenvalue " + std::to_string(j));
        ASSERT_TRUE(same_bits(doc[p], std::ldexp(doc0[p], k)));
        ASSERT_TRUE(same_bits(doc[p + 1], std::ldexp(doc0[p + 1], k)));
        ASSERT_TRUE(same_bits(doc[p + 2], doc0[p + 2])) << "share";
        p += 3;
        for (int c = 0; c < 4 * n; ++c, ++p) {  // vector and unit
          ASSERT_TRUE(same_bits(doc[p], doc0[p])) << "component " << c;
        }
        for (int c = 0; c < 2 * n; ++c, ++p) {  // scaled, by sqrt(2^k)
          if (k % 2 == 0) {
            ASSERT_TRUE(same_bits(doc[p], std::ldexp(doc0[p], k / 2)))
                << std::hexfloat << "scaled " << c << ": " << doc[p] << " from " << doc0[p];
          }
        }
      }
    }
    EXPECT_GT(tried, 150);
  }
}

// Matrices whose entries span hundreds of decades at once: 2^k A for every
// k from -1074 to 1023 that keeps the entries exact and the eigenvalues
// normal must give 2^k times A's eigenvalues and A's unit vectors, bit for
// bit, by default (where the normalisation, the balancing's guards and the
// default's checks all take their decisions from A's own bits).
TEST(Range, MixedScalesScaleExactlyToo) {
  const std::vector<range_fixture> bases = {
      {"rows (0, 1e-150, 1e160), (1e150, 0, 0), (0, 0, 1)", 3,
       {0, 1e-150, 1e160, 1e150, 0, 0, 0, 0, 1}},
      {"rows (1e300, 1e300, 1e308), (1e303, 1e300, 0), (0, 0, 1e300)", 3,
       {1e300, 1e300, 1e308, 1e303, 1e300, 0, 0, 0, 1e300}},
      {"rows (0, 0), (1e160, 1e-150)", 2, {0, 0, 1e160, 1e-150}},
  };
  for (const range_fixture& f : bases) {
    SCOPED_TRACE(f.name);
    const eigensystem base = eigen::solve(f.n, f.rows, storage_order::row_major,
                                          eigenvectors::unit_length);
    ASSERT_EQ(base.status, 0);
    int tried = 0;
    std::vector<double> a;
    for (int k = -1074; k <= 1023; ++k) {
      if (!scaled(f.rows, k, a)) continue;
      if (!results_normal(base.values, k)) continue;
      ++tried;
      SCOPED_TRACE("k = " + std::to_string(k));
      const eigensystem es = eigen::solve(f.n, a, storage_order::row_major,
                                          eigenvectors::unit_length);
      ASSERT_EQ(es.status, 0);
      ASSERT_TRUE(scaled_exactly(base.values, base.vectors, es, k)) << "unit vectors";
    }
    EXPECT_GT(tried, 1000);
  }
}

// The reported cases, each with its closed form.
TEST(Range, ReportedMatricesGiveTheirClosedForms) {
  // Rows (0, s), (s, 0): the eigenvalues s and -s, vectors along (1, 1) and
  // (1, -1).
  {
    const double s = 2e154;
    const eigensystem es = eigen::solve(2, std::vector<double>{0, s, s, 0},
                                        storage_order::row_major, eigenvectors::unit_length);
    ASSERT_EQ(es.status, 0);
    EXPECT_TRUE(same_bits(std::max(es.values[0].real(), es.values[1].real()), s));
    EXPECT_TRUE(same_bits(std::min(es.values[0].real(), es.values[1].real()), -s));
  }
  // (1, 2), (-3, 4) times 1e-165: (2.5 -+ i sqrt(3.75)) 1e-165; every
  // quantity up to a few roundings of the scaling by 1e-165.
  {
    const double s = 1e-165;
    const eigensystem es = eigen::solve(2, std::vector<double>{s, 2 * s, -3 * s, 4 * s},
                                        storage_order::row_major, eigenvectors::unit_length);
    ASSERT_EQ(es.status, 0);
    for (const auto& v : es.values) {
      EXPECT_NEAR(v.real() / s, 2.5, 1e-14);
      EXPECT_NEAR(std::abs(v.imag()) / s, std::sqrt(3.75), 1e-14);
    }
  }
  // (1, 1e200), (1e-200, 1): eigenvalues 2 and 0, unit vectors along
  // (1, 1e-200) and (-1, 1e-200), whose squares leave the range.
  {
    const eigensystem es = eigen::solve(2, std::vector<double>{1, 1e200, 1e-200, 1},
                                        storage_order::row_major, eigenvectors::unit_length);
    ASSERT_EQ(es.status, 0);
    for (int k = 0; k < 2; ++k) {
      const auto v = es.vector(k);
      EXPECT_NEAR(std::abs(v[0]), 1.0, 4e-16) << k;
      EXPECT_NEAR(std::abs(v[1]) / 1e-200, 1.0, 4e-16) << k;
    }
  }
}

// The companion matrix of x^3 - 200 x^2 + 10000 x + 1, whose roots are
// about 100 -+ 0.1 i and -1e-4, times the smallest subnormal u = 2^-1074:
// the pair's imaginary parts, about 0.1 u, round to zero on the way back
// from the normalised scale. They keep the smallest subnormal of their
// sign, so the pair still reads as a pair, with the companion matrix's own
// eigenvectors bit for bit (a matrix and 2^k times it have the same ones).
TEST(Range, APairWhoseImaginaryPartUnderflowsStaysAPair) {
  const std::vector<double> companion{200, -10000, -1, 1, 0, 0, 0, 1, 0};
  std::vector<double> tiny;
  ASSERT_TRUE(scaled(companion, -1074, tiny));
  const eigensystem whole = eigen::solve(3, companion, storage_order::row_major, eigenvectors::unit_length);
  const eigensystem small = eigen::solve(3, tiny, storage_order::row_major, eigenvectors::unit_length);
  ASSERT_EQ(whole.status, 0);
  ASSERT_EQ(small.status, 0);
  int pair_members = 0;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const std::complex<double> v = whole.values[static_cast<std::size_t>(k)];
    const std::complex<double> s = small.values[static_cast<std::size_t>(k)];
    EXPECT_TRUE(same_bits(s.real(), std::ldexp(v.real(), -1074)));
    if (v.imag() != 0.0) {
      ++pair_members;
      EXPECT_TRUE(same_bits(s.imag(), std::copysign(std::numeric_limits<double>::denorm_min(), v.imag())));
    } else {
      EXPECT_TRUE(same_bits(s.imag(), 0.0));
    }
    const auto want = whole.vector(k);
    const auto got = small.vector(k);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(same_values(got[i], want[i])) << i;
  }
  EXPECT_EQ(pair_members, 2);
}

// Eigenvalues beyond the double range come back infinite. Their moduli are
// infinite, so the shares are the limits as those moduli grow alike: the
// infinite ones split 100 and the finite ones get 0. Rows (s, s, 0),
// (s, s, 0), (0, 0, 1) with s = 1e308 have the eigenvalues 2s (beyond the
// range), 0 and 1; rows (s, s, 0), (s, s, 0), (0, 0, s) with s = 1.5e308
// have 2s, 0 and s.
TEST(Range, SharesWhenAnEigenvalueIsInfinite) {
  struct Case {
    const char* input;
    std::vector<double> shares;  // in the order of the eigenvalues
  };
  const Case cases[] = {
      {"3\n1e308 1e308 0\n1e308 1e308 0\n0 0 1\n", {100.0, 0.0, 0.0}},
      {"3\n1.5e308 1.5e308 0\n1.5e308 1.5e308 0\n0 0 1.5e308\n", {100.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::vector<double> doc = json_numbers(c.input);
    const int n = static_cast<int>(doc[0]);
    ASSERT_EQ(doc[1], 0.0);
    std::vector<double> shares;
    int infinite = 0;
    for (int j = 0; j < n; ++j) {
      const std::size_t p = 2 + static_cast<std::size_t>(j) * (3 + 6 * static_cast<std::size_t>(n));
      if (std::isinf(doc[p])) ++infinite;
      shares.push_back(doc[p + 2]);
    }
    EXPECT_EQ(infinite, 1);
    EXPECT_EQ(shares, c.shares);
  }
}

// The program's report and JSON for inputs whose moduli and lengths leave
// the double range.
TEST(Range, SharesAndLengthsOutsideTheRangeOfSquares) {
  struct Case {
    const char* input;
    std::vector<double> shares;  // of each eigenvalue, in order
  };
  const Case cases[] = {
      // One eigenvalue: the share is 100, and W is sqrt(1e200) = 1e100 times
      // the unit vector 1.
      {"1\n1e200\n", {100.0}},
      // Two real eigenvalues 1e-170 and 2e-170: shares 1/3 and 2/3.
      {"2\n1e-170 0\n0 2e-170\n", {100.0 / 3.0, 200.0 / 3.0}},
      // Moduli near 1.4e308 whose sum overflows: the shares still add up,
      // to half of the total each for +-sqrt(2) 1e308 (the rows (1, 1e308,
      // 1), (1e308, 1, 1e308), (1, 1e308, 1) have eigenvalues 0 and
      // 1 -+ sqrt(2) 1e308 up to the 1s).
      {"3\n1 1e308 1\n1e308 1 1e308\n1 1e308 1\n", {50.0, 0.0, 50.0}},
      // The pair 1.2e308 -+ 1.5e308 i, whose modulus 1.92e308 is beyond the
      // largest double: half of the total each, and W values of about
      // sqrt(1.92e308) = 1.39e154.
      {"2\n1.2e308 1.5e308\n-1.5e308 1.2e308\n", {50.0, 50.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::vector<double> doc = json_numbers(c.input);
    const int n = static_cast<int>(doc[0]);
    ASSERT_EQ(doc[1], 0.0);
    std::vector<double> shares;
    for (int j = 0; j < n; ++j) {
      const std::size_t p = 2 + static_cast<std::size_t>(j) * (3 + 6 * static_cast<std::size_t>(n));
      for (std::size_t q = p; q < p + 3 + 6 * static_cast<std::size_t>(n); ++q) {
        EXPECT_TRUE(std::isfinite(doc[q])) << "number " << q - p;
      }
      shares.push_back(doc[p + 2]);
      // The unit vector has length 1 to a few eps.
      double length = 0.0;
      for (int i = 0; i < 2 * n; ++i) {
        const double x = doc[p + 3 + 2 * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)];
        length += x * x;
      }
      EXPECT_NEAR(std::sqrt(length), 1.0, 1e-15);
      // The W values: the unit vector times the root of the modulus, so
      // their squares add up to |lambda|; taken at 2^-h, h half the
      // eigenvalue's exponent, so that neither side leaves the range.
      const double re = doc[p];
      const double im = doc[p + 1];
      int t = 0;
      std::frexp(std::max(std::abs(re), std::abs(im)), &t);
      const int h = t / 2;
      double w_squares = 0.0;
      for (int i = 0; i < 2 * n; ++i) {
        const double w = std::ldexp(doc[p + 3 + 4 * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)], -h);
        w_squares += w * w;
      }
      EXPECT_NEAR(w_squares / std::abs(std::complex<double>(std::ldexp(re, -2 * h), std::ldexp(im, -2 * h))),
                  1.0, 1e-14);
    }
    ASSERT_EQ(shares.size(), c.shares.size());
    std::sort(shares.begin(), shares.end());
    std::vector<double> want = c.shares;
    std::sort(want.begin(), want.end());
    for (std::size_t j = 0; j < want.size(); ++j) EXPECT_NEAR(shares[j], want[j], 1e-12);
  }
}

}  // namespace
