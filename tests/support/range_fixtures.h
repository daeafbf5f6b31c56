// Small matrices whose entries are integers or integers times powers of
// two, made from a fixed integer sequence by exact operations only, so that
// they are the same on every architecture: real and complex spectra, a defective eigenvalue, orders 2
// to 30, and a badly scaled matrix that balancing brings back. Each one,
// multiplied by 2^k for any k that keeps its entries exact, has exactly
// 2^k times its eigenvalues, so the tests of the range of doubles scale
// them far towards both ends.
#ifndef EIGREPORT_TESTS_SUPPORT_RANGE_FIXTURES_H
#define EIGREPORT_TESTS_SUPPORT_RANGE_FIXTURES_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct range_fixture {
  std::string name;
  int n;
  std::vector<double> rows;  // row by row
};

// Integers in [-limit, limit] from a 64-bit linear congruential sequence
// (Knuth's MMIX constants), the high bits taken.
inline std::vector<double> lcg_integers(int count, std::uint64_t seed, int limit) {
  std::vector<double> v;
  std::uint64_t x = seed;
  const auto span = static_cast<std::uint64_t>(2 * limit + 1);
  for (int k = 0; k < count; ++k) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    v.push_back(static_cast<double>(static_cast<int>((x >> 33) % span) - limit));
  }
  return v;
}

inline std::vector<range_fixture> range_fixtures() {
  std::vector<range_fixture> f = {
      // (5 -+ sqrt(33)) / 2: a real pair.
      {"rows (1, 2), (3, 4)", 2, {1, 2, 3, 4}},
      // (5 -+ i sqrt(15)) / 2: a complex pair.
      {"rows (1, 2), (-3, 4)", 2, {1, 2, -3, 4}},
      // Trace 4, determinant 4: the eigenvalue 2 twice, with one
      // eigenvector (A - 2I is not zero).
      {"defective rows (3, 1), (-1, 1)", 2, {3, 1, -1, 1}},
      {"integers, order 6", 6, lcg_integers(36, 6, 9)},
      {"integers, order 13", 13, lcg_integers(169, 13, 9)},
      {"integers, order 30", 30, lcg_integers(900, 30, 9)},
  };
  // D^-1 M D with D = diag(2^0, 2^20, ..., 2^80) and M of integers 1..9:
  // entries from 2^-80 to 9 * 2^80, which balancing scales back to M's.
  range_fixture scaled{"badly scaled, order 5", 5, lcg_integers(25, 5, 4)};
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      double& x = scaled.rows[static_cast<std::size_t>(i * 5 + j)];
      x = std::ldexp(x + 5.0, 20 * (j - i));
    }
  }
  f.push_back(scaled);
  // Regression pin: rows (-3/1024, -16.5, -0), (0, 0, 9/1024), (-5, -0, 0)
  // times 2^1019 once gave eigenvalues that were not 2^1019 times these,
  // because the balancing ran on the huge matrix, where its sums overflow.
  f.push_back({"rows (-3/1024, -16.5, -0), (0, 0, 9/1024), (-5, -0, 0)", 3,
               {-0.0029296875, -16.5, -0.0, 0, 0, 0.0087890625, -5, -0.0, 0}});
  return f;
}

}  // namespace test_support

#endif  // EIGREPORT_TESTS_SUPPORT_RANGE_FIXTURES_H
