// The fixed-point field of the report: rounding on the exact binary value,
// signs, overflow to asterisks and the non-finite texts.
#include "number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Runs a table of values through format_fixed and compares each resulting field with its full
// expected text, padding included. The helper supplies a buffer of exactly the field's width and
// returns it whole, so each row checks rounding, sign, fill and overflow in one comparison. The
// width must not be negative, because it is cast to an unsigned size.
std::string field(double v, int width, int decimals) {
  // No expected text contains '?', so a position that format_fixed leaves unwritten makes the
  // comparison fail.
  std::string text(static_cast<std::size_t>(width), '?');
  eigreport::format_fixed(v, width, decimals, text.data());
  return text;
}

// The text must be exactly width characters long, leading blanks included, since field() returns a
// string of that length.
struct field_case {
  const char* why;
  double value;
  int width;
  int decimals;
  const char* text;
};

TEST(FormatFixed, RoundsSignsAndFills) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The point and the decimals use up part of the width: 20 with 10 decimals leaves 9 integer
  // digits, or 8 after a minus sign, and 6 with 2 leaves 3. So 999.995, rounded to 1000.00, needs
  // 7 characters and becomes asterisks.
  const field_case cases[] = {
      {"exact tie to even, down", 0.125, 6, 2, "  0.12"},
      {"exact tie to even, up", 0.375, 6, 2, "  0.38"},
      {"0.145 lies below the tie", 0.145, 6, 2, "  0.14"},
      {"0.165 lies above the tie", 0.165, 6, 2, "  0.17"},
      {"0.155 lies below the tie", 0.155, 6, 2, "  0.15"},
      {"2.675 lies below the tie", 2.675, 6, 2, "  2.67"},
      {"carry into a new digit", 99.995, 6, 2, "100.00"},
      {"carry past the field", 999.995, 6, 2, "******"},
      {"largest share that fits", 999.99, 6, 2, "999.99"},
      {"a full share", 100.0, 6, 2, "100.00"},
      {"NaN share", nan, 6, 2, "   NaN"},
      {"NaN with the sign bit", -nan, 20, 10, "                 NaN"},
      {"infinity", inf, 20, 10, "            Infinity"},
      {"negative infinity", -inf, 20, 10, "           -Infinity"},
      {"infinity wider than the share field", inf, 6, 2, "******"},
      {"zero", 0.0, 20, 10, "        0.0000000000"},
      {"negative zero keeps its sign", -0.0, 20, 10, "       -0.0000000000"},
      {"tiny negative rounds to a signed zero", -1e-300, 20, 10, "       -0.0000000000"},
      {"5e-11 lies above the tie", 0.00000000005, 20, 10, "        0.0000000001"},
      {"2^-11 is an exact tie, to even", 0x1p-11, 20, 10, "        0.0004882812"},
      {"3 * 2^-11 is an exact tie, to even", 0x3p-11, 20, 10, "        0.0014648438"},
      {"largest positive that fits", 999999999.99999994, 20, 10,
       "999999999.9999998808"},
      {"rounds up to 1e9 and no longer fits", 999999999.99999999, 20, 10,
       "********************"},
      {"2000000000 needs 21 characters", 2000000000.0, 20, 10,
       "********************"},
      {"most negative that fits", -99999999.99999999, 20, 10,
       "-99999999.9999999851"},
      {"-100000000 needs 21 characters", -100000000.0, 20, 10,
       "********************"},
      {"square root of two", std::sqrt(2.0) / 2.0, 20, 10, "        0.7071067812"},
      {"large finite", 1.0e308, 20, 10, "********************"},
  };
  for (const field_case& c : cases) {
    // All rows share one expectation, so the trace is what names the failing row.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(field(c.value, c.width, c.decimals), c.text);
  }
}

}  // namespace
