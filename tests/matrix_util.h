// Column-major test matrices in the solver's storage, built from rows, with
// spare rows below the matrix that must come back untouched; and a bitwise
// comparison that prints hex floats on failure.
#ifndef TESTS_MATRIX_UTIL_H
#define TESTS_MATRIX_UTIL_H

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testutil {

using Rows = std::vector<std::vector<double>>;

// Fills the spare rows (and every unused element) of a Block.
inline constexpr double spare = -0x1.5555p+77;

inline bool same_bits(double x, double y) {
  return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

// n x n matrix stored with leading dimension n + 2.
struct Block {
  int n = 0;
  int ldim = 2;
  std::vector<double> v = std::vector<double>(2, spare);

  explicit Block(int order)
      : n(order), ldim(order + 2),
        v(static_cast<std::size_t>(ldim) * static_cast<std::size_t>(order + 1),
          spare) {}
  double& operator()(int i, int j) {
    return v[static_cast<std::size_t>(i - 1) +
             static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ldim)];
  }
  double operator()(int i, int j) const {
    return v[static_cast<std::size_t>(i - 1) +
             static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ldim)];
  }
  double* data() { return v.data(); }
};

inline Block from_rows(const Rows& rows) {
  Block b(static_cast<int>(rows.size()));
  for (int i = 1; i <= b.n; ++i)
    for (int j = 1; j <= b.n; ++j)
      b(i, j) = rows[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
  return b;
}

inline Block identity(int n) {
  Block b(n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) b(i, j) = i == j ? 1.0 : 0.0;
  return b;
}

// Every stored element, spare rows included, bit for bit.
inline ::testing::AssertionResult same_block(const Block& got,
                                             const Block& want) {
  if (got.n != want.n || got.v.size() != want.v.size())
    return ::testing::AssertionFailure() << "orders differ";
  for (std::size_t k = 0; k < got.v.size(); ++k) {
    if (!same_bits(got.v[k], want.v[k])) {
      const auto ld = static_cast<std::size_t>(got.ldim);
      return ::testing::AssertionFailure()
             << std::hexfloat << "element (" << k % ld + 1 << ", "
             << k / ld + 1 << "): got " << got.v[k] << ", want " << want.v[k];
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testutil

#endif  // TESTS_MATRIX_UTIL_H
