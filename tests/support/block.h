// Test matrices in the solver's storage, built from rows: column by column
// with leading dimension n + 2 and one column more than the order, every
// element outside the leading n x n (two spare rows below each column, the
// spare column to the right) filled with `spare`, so a write outside the
// matrix shows. same_block compares every stored element, spare ones
// included, and prints hex floats on failure.
#ifndef EIGREPORT_TESTS_SUPPORT_BLOCK_H
#define EIGREPORT_TESTS_SUPPORT_BLOCK_H

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "bits.h"

namespace test_support {

using Rows = std::vector<std::vector<double>>;

// Fills every element of a Block outside its leading n x n.
inline constexpr double spare = -0x1.5555p+77;

// n x n matrix stored with leading dimension n + 2 and n + 1 columns.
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
  const double* data() const { return v.data(); }

  // Every element outside the leading n x n still holds `spare`.
  bool spare_intact() const {
    for (std::size_t k = 0; k < v.size(); ++k) {
      const auto ld = static_cast<std::size_t>(ldim);
      const bool inside = k % ld < static_cast<std::size_t>(n) &&
                          k / ld < static_cast<std::size_t>(n);
      if (!inside && !same_bits(v[k], spare)) return false;
    }
    return true;
  }
};

inline Block from_rows(const Rows& rows) {
  Block b(static_cast<int>(rows.size()));
  for (int i = 1; i <= b.n; ++i)
    for (int j = 1; j <= b.n; ++j)
      b(i, j) = rows[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
  return b;
}

// The n x n matrix whose element (i, j) is row_major[(i-1)*n + (j-1)].
inline Block from_rows(int n, const std::vector<double>& row_major) {
  Block b(n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      b(i, j) = row_major[static_cast<std::size_t>((i - 1) * n + (j - 1))];
  return b;
}

inline Block identity(int n) {
  Block b(n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) b(i, j) = i == j ? 1.0 : 0.0;
  return b;
}

// Every stored element, spare ones included, bit for bit.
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

}  // namespace test_support

#endif  // EIGREPORT_TESTS_SUPPORT_BLOCK_H
