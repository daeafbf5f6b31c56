// rg's answers to orders it cannot solve: a negative order, an order above
// the leading dimension (also where 10*n would overflow an int), and the
// step budget of orders whose 30*n would overflow. Run under the sanitizers
// too, so any signed overflow on these paths fails the suite.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "eigen.h"
#include "qr_step.h"

namespace {

struct ArgumentCase {
  const char* why;
  int ldim;
  int n;
  int status;
};

TEST(RgArguments, RefusedOrdersWriteOnlyTheStatus) {
  constexpr ArgumentCase cases[] = {
      {"negative order", 4, -1, -1},
      {"most negative order", 4, INT_MIN, -1},
      {"ldim below n: 10*n", 1, 2, 20},
      // INT_MAX = 2147483647 = 10 * 214748364 + 7.
      {"largest n whose 10*n fits", 3, 214748364, 2147483640},
      {"10*n would overflow: saturated", 3, 214748365, INT_MAX},
      {"n = INT_MAX / 5", 3, 429496729, INT_MAX},
      {"n = INT_MAX", 3, INT_MAX, INT_MAX},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.why);
    // Arrays of 16 elements stand in for any size: nothing may be touched.
    std::vector<double> a(16, 2.5), wr(16, 2.5), wi(16, 2.5), z(16, 2.5),
        scale(16, 2.5);
    std::vector<int> piv(16, 7);
    int status = 12345;
    for (const int want_vectors : {0, 1}) {
      eigen::rg(c.ldim, c.n, a.data(), wr.data(), wi.data(), want_vectors,
                z.data(), piv.data(), scale.data(), status);
      EXPECT_EQ(status, c.status);
      for (const auto* v : {&a, &wr, &wi, &z, &scale}) {
        for (const double x : *v) ASSERT_EQ(x, 2.5);
      }
      for (const int p : piv) ASSERT_EQ(p, 7);
    }
  }
}

TEST(RgArguments, StepBudgetSaturates) {
  // INT_MAX = 2147483647 = 30 * 71582788 + 7.
  EXPECT_EQ(eigen::detail::step_budget(0), 0);
  EXPECT_EQ(eigen::detail::step_budget(30), 900);
  EXPECT_EQ(eigen::detail::step_budget(71582788), 2147483640);
  EXPECT_EQ(eigen::detail::step_budget(71582789), INT_MAX);
  EXPECT_EQ(eigen::detail::step_budget(INT_MAX), INT_MAX);
}

}  // namespace
