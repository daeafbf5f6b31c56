// rg returns on every matrix and keeps its output contract (statuses, what
// it may write, pair packing, the same eigenvalues with and without
// eigenvectors, results independent of the arrays' previous contents):
// infinities, NaNs, entries at the edge of overflow and of underflow,
// subnormals and matrices of one repeated value, at every order from 1 to
// 30. The test timeout is what shows that each call returns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "eigen.h"
#include "rg_contract.h"

namespace {

using rg_contract::capacity;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct edge_value {
  const char* name;
  double v;
};

constexpr edge_value edge_values[] = {
    {"PlusInfinity", inf},
    {"MinusInfinity", -inf},
    {"NaN", nan},
    {"Plus1e308", 1e308},
    {"Minus1e308", -1e308},
    {"LargestDouble", 0x1.fffffffffffffp+1023},
    {"Plus1em308", 1e-308},
    {"SmallestSubnormal", 0x1p-1074},
    {"Subnormal", -0x1.8p-1060},
    {"Zero", 0.0},
    {"Seven", 7.0},
};

// An ordinary matrix with no structure that balancing could isolate.
double ordinary(int i, int j) {
  return static_cast<double>((i * 37 + j * 11) % 23 - 11) / 4.0;
}

// Where the edge value goes; the rest of the matrix is ordinary.
enum class placement {
  everywhere,         // a matrix of one repeated value
  alternating_signs,  // v and -v in a checkerboard
  checkerboard,       // v where i + j is even
  diagonal,
  first_column,
  one_subdiagonal,    // A(n, 1) only: the corner the reduction reaches last
  one_in_the_middle,  // A(n/2 + 1, n/2 + 1) and A(n/2 + 1, n/2)
};

struct placement_case {
  const char* why;
  placement where;
};

constexpr placement_case placements[] = {
    {"one repeated value", placement::everywhere},
    {"repeated value with alternating signs", placement::alternating_signs},
    {"checkerboard with ordinary entries", placement::checkerboard},
    {"on the diagonal", placement::diagonal},
    {"in the first column", placement::first_column},
    {"in the bottom-left corner only", placement::one_subdiagonal},
    {"two entries in the middle", placement::one_in_the_middle},
};

double entry(placement where, double v, int n, int i, int j) {
  const int mid = n / 2 + 1;
  switch (where) {
    case placement::everywhere:
      return v;
    case placement::alternating_signs:
      return (i + j) % 2 == 0 ? v : -v;
    case placement::checkerboard:
      return (i + j) % 2 == 0 ? v : ordinary(i, j);
    case placement::diagonal:
      return i == j ? v : ordinary(i, j);
    case placement::first_column:
      return j == 1 ? v : ordinary(i, j);
    case placement::one_subdiagonal:
      return i == n && j == 1 ? v : ordinary(i, j);
    case placement::one_in_the_middle:
      return i == mid && (j == mid || j == mid - 1) ? v : ordinary(i, j);
  }
  return 0.0;
}

struct workspace {
  rg_contract::arrays first, second, values_only;
  double entries[capacity * capacity];
};

class RgReturns : public ::testing::TestWithParam<edge_value> {};

TEST_P(RgReturns, AtEveryOrderWithEveryPlacement) {
  const edge_value value = GetParam();
  auto w = std::make_unique<workspace>();
  for (const placement_case& p : placements) {
    for (int n = 1; n <= capacity; ++n) {
      SCOPED_TRACE(std::string(p.why) + ", order " + std::to_string(n));
      for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
          w->entries[(i - 1) * n + (j - 1)] = entry(p.where, value.v, n, i, j);
        }
      }
      // The driver's layout (leading dimension 30) at even orders, the
      // tight one at odd orders.
      const int ldim = n % 2 == 0 ? capacity : n;
      const rg_contract::violation v = rg_contract::check(
          ldim, n, w->entries, w->first, w->second, w->values_only);
      EXPECT_FALSE(v) << v.what << " at " << v.position << ", ldim " << ldim;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EdgeValues, RgReturns, ::testing::ValuesIn(edge_values),
                         [](const ::testing::TestParamInfo<edge_value>& param) {
                           return std::string(param.param.name);
                         });

TEST(RgContract, ShortLeadingDimensionWritesOnlyTheStatus) {
  auto s = std::make_unique<rg_contract::arrays>();
  for (int n = 1; n <= capacity; ++n) {
    SCOPED_TRACE(n);
    const rg_contract::violation v = rg_contract::check_short_ldim(n - 1, n, *s);
    EXPECT_FALSE(v) << v.what << " at " << v.position;
  }
}

// A NaN in an active block larger than 2 x 2 (which is solved without a
// step) stops every deflation: the whole budget of 30*n double steps is
// spent on the last position, so the solve fails with status n, and it
// still returns.
TEST(RgContract, NaNInTheActiveBlockSpendsTheBudgetAndFails) {
  auto s = std::make_unique<rg_contract::arrays>();
  for (const int n : {3, 10, 30}) {
    SCOPED_TRACE(n);
    rg_contract::fill(*s, 0.0, 0);
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= n; ++j) eigen::at(s->a, capacity, i, j) = ordinary(i, j);
    }
    eigen::at(s->a, capacity, 2, 2) = nan;
    rg_contract::call_rg(*s, capacity, n, 1);
    EXPECT_EQ(s->status, n);
  }
}

}  // namespace
