// The free-form reader on in-memory input: conversions to the nearest
// double, bit for bit, and the line semantics across buffer refills.
#include "reader.h"

#include "bits.h"
#include "memory_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using eigreport::read_result;

using eigreport::text_source;
using test_support::same_bits;

// Reads "1\n<element>\n" and returns the element, or NaN when it was not
// accepted.
double read_one(const std::string& element, std::size_t chunk = 1 << 20) {
  const std::string text = "1\n" + element + "\n";
  text_source source{text, chunk};
  eigreport::reader in(text_source::read, &source);
  int n = 0;
  if (in.read_order(n) != read_result::ok || n != 1) return -1.0;
  double a = 0.0;
  if (in.read_matrix(1, &a, 1) != read_result::ok) return __builtin_nan("");
  return a;
}

struct conversion_case {
  const char* why;
  std::string text;
  double expected;
};

TEST(Reader, ConvertsEachElementToTheNearestDouble) {
  // 1 + 2^-53, written out exactly: a tie between 1 and 1 + 2^-52.
  const std::string tie = "1.00000000000000011102230246251565404236316680908203125";
  const conversion_case cases[] = {
      {"plain integer", "7", 7.0},
      {"negative zero", "-0", -0.0},
      {"negative zero with exponent", "-0.000e5", -0.0},
      {"trailing point", "5.", 5.0},
      {"leading point", ".5", 0.5},
      {"signed leading point", "-.5", -0.5},
      {"D exponent", "1.5D2", 150.0},
      {"lower-case d exponent", "1.5d-2", 0.015},
      {"explicit plus signs", "+2.5E+1", 25.0},
      {"not exactly representable", "0.1", 0.1},
      {"largest double", "1.7976931348623157e308", 0x1.fffffffffffffp+1023},
      {"smallest normal", "2.2250738585072014e-308", 0x1p-1022},
      {"smallest subnormal", "4.9406564584124654e-324", 0x1p-1074},
      {"rounds up to the smallest subnormal", "2.5e-324", 0x1p-1074},
      {"rounds down to zero", "2e-324", 0.0},
      {"far below the subnormals", "1e-400", 0.0},
      {"negative, far below the subnormals", "-1e-400", -0.0},
      {"exact tie goes to even", tie, 1.0},
      {"just above the tie", tie + std::string(900, '0') + "1", 0x1.0000000000001p+0},
      {"leading zeros", std::string(2000, '0') + "3.25", 3.25},
      {"zeros after the point", "0." + std::string(1000, '0') + "1e1001", 1.0},
      {"many integer digits", "1" + std::string(300, '0'), 1e300},
      {"huge exponent on zero", "0e99999999999999999999", 0.0},
      {"huge negative exponent", "5e-99999999999999999999", 0.0},
  };
  for (const conversion_case& c : cases) {
    SCOPED_TRACE(c.why);
    const double got = read_one(c.text);
    EXPECT_TRUE(same_bits(got, c.expected)) << std::hexfloat << got;
  }
}

TEST(Reader, RefusesValuesBeyondTheLargestDouble) {
  const char* const too_large[] = {"1e400", "-1e309", "1.7976931348623159e308",
                                   "1e99999999999999999999"};
  for (const char* text : too_large) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(__builtin_isnan(read_one(text)));
  }
}

TEST(Reader, SemanticsHoldWhateverTheRefillBoundaries) {
  const std::string text =
      "\r\n  3 ignored, ignored\r\n1, 2\t3\r\n\r\n4 ,\n5 6\n7 8 9e0 surplus";
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 1000u}) {
    SCOPED_TRACE(chunk);
    text_source source{text, chunk};
    eigreport::reader in(text_source::read, &source);
    int n = 0;
    ASSERT_EQ(in.read_order(n), read_result::ok);
    ASSERT_EQ(n, 3);
    double a[9] = {};
    ASSERT_EQ(in.read_matrix(3, a, 3), read_result::ok);
    // Rows as written, stored column by column.
    const double expected[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(a[k], expected[k]) << k;
    // Nothing is taken from the source past the refill that holds the
    // blank ending the last value.
    const std::size_t last_value_end = text.find(" surplus");
    EXPECT_LE(source.pos, last_value_end + chunk);
  }
}

TEST(Reader, StoresRowByRowWithTheLeadingDimension) {
  const std::string text = "2\n1 2\n3 4\n";
  text_source source{text, 64};
  eigreport::reader in(text_source::read, &source);
  int n = 0;
  ASSERT_EQ(in.read_order(n), read_result::ok);
  double a[30 * 2];
  for (double& v : a) v = -1.0;
  ASSERT_EQ(in.read_matrix(2, a, 30), read_result::ok);
  EXPECT_EQ(a[0], 1.0);   // A(1,1)
  EXPECT_EQ(a[1], 3.0);   // A(2,1)
  EXPECT_EQ(a[30], 2.0);  // A(1,2)
  EXPECT_EQ(a[31], 4.0);  // A(2,2)
  EXPECT_EQ(a[2], -1.0);  // rows beyond n untouched
}

TEST(Reader, HoldsNoMoreThanItsBufferOfAHugeLine) {
  // A line of several megabytes with the order at its start, then the
  // matrix: the rest of the order's line is skipped a buffer at a time.
  std::string text = "1 " + std::string(5 << 20, 'x') + "\n42\n";
  text_source source{text, 1 << 16};
  eigreport::reader in(text_source::read, &source);
  int n = 0;
  ASSERT_EQ(in.read_order(n), read_result::ok);
  double a = 0.0;
  ASSERT_EQ(in.read_matrix(1, &a, 1), read_result::ok);
  EXPECT_EQ(a, 42.0);
  EXPECT_EQ(in.error_line(), 0);
}

// `prefix`, then `byte` without end, handed out at most 512 bytes a read;
// counts what it handed out.
struct endless_source {
  std::string_view prefix;
  char byte;
  std::size_t given = 0;

  static std::size_t read(void* ctx, char* buf, std::size_t cap) {
    auto& self = *static_cast<endless_source*>(ctx);
    const std::size_t take = cap < 512 ? cap : 512;
    for (std::size_t k = 0; k < take; ++k, ++self.given) {
      buf[k] = self.given < self.prefix.size() ? self.prefix[self.given] : self.byte;
    }
    return take;
  }
};

TEST(Reader, GivesUpAsSoonAsAValueCannotBeANumber) {
  // Endless input: the reader must stop on its own, having taken no more
  // than the value's bound of 4096 bytes and one read beyond it, and quote
  // the value's first bytes as it would quote a finite one.
  using eigreport::reader;
  struct endless_case {
    const char* why;
    std::string_view prefix;
    char byte;
    std::string_view reason;
  };
  const endless_case cases[] = {
      {"NUL bytes as the order", "", '\0', "the order must be an integer"},
      {"NUL bytes after an element's digits", "1\n12", '\0', "not a decimal number"},
      {"letters after an order's digits", "3", 'x', "the order must be an integer"},
      {"digits without end as the order", "", '9', "longer than 4096 bytes"},
      {"digits without end as an element", "1\n", '7', "longer than 4096 bytes"},
      {"zeros without end after a point", "1\n0.", '0', "longer than 4096 bytes"},
  };
  for (const endless_case& c : cases) {
    SCOPED_TRACE(c.why);
    endless_source source{c.prefix, c.byte};
    reader in(endless_source::read, &source);
    int n = 0;
    read_result r = in.read_order(n);
    if (r == read_result::ok) {
      double a = 0.0;
      r = in.read_matrix(n, &a, 1);
    }
    ASSERT_EQ(r, read_result::malformed);
    EXPECT_LE(source.given, c.prefix.size() + 4096 + 1 + 512);
    // The value starts after the prefix's last line break.
    const std::string expected_quote =
        (std::string(c.prefix.substr(c.prefix.find('\n') + 1)) +
         std::string(reader::quote_max, c.byte))
            .substr(0, reader::quote_max);
    EXPECT_EQ(in.error_quote(), expected_quote);
    EXPECT_TRUE(in.error_quote_cut());
    EXPECT_EQ(in.error_reason(), c.reason);
  }
}

TEST(Reader, AcceptsAValueUpToItsBound) {
  // Leading zeros make a value of any length that is still 3; the bound is
  // the documented 4096 bytes.
  using eigreport::reader;
  const std::string at_bound = std::string(4095, '0') + "3";
  EXPECT_TRUE(same_bits(read_one(at_bound), 3.0));
  EXPECT_TRUE(__builtin_isnan(read_one("0" + at_bound)));
  const std::string text = "1\n0" + at_bound + "\n";
  text_source source{text, 1 << 16};
  reader in(text_source::read, &source);
  int n = 0;
  ASSERT_EQ(in.read_order(n), read_result::ok);
  double a = 0.0;
  ASSERT_EQ(in.read_matrix(1, &a, 1), read_result::malformed);
  EXPECT_EQ(in.error_line(), 2);
  EXPECT_EQ(in.error_quote(), std::string(reader::quote_max, '0'));
  EXPECT_TRUE(in.error_quote_cut());
  EXPECT_EQ(in.error_reason(), "longer than 4096 bytes");
}

}  // namespace
