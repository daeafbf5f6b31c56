// Number text: the JSON numbers, decimal input and integers on chosen
// cases, and the fixed fields, the JSON numbers and decimal input on ten
// million doubles and a million hard decimal texts, pinned as digests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "double_corpus.h"
#include "number_text.h"

namespace {

using eigreport::parse_result;
using test_support::bits_of;

std::string json_text(double v) {
  char text[eigreport::json_number_max];
  return std::string(text, eigreport::format_json_number(v, text));
}

struct json_number_case {
  const char* why;
  double value;
  const char* text;
};

TEST(JsonNumber, ShortestTextWithAFractionOrAnExponent) {
  // The texts are the shortest decimals that read back to each double, in
  // the shorter of the fixed and the scientific form, fixed on a tie.
  const json_number_case cases[] = {
      {"zero gets a fraction", 0.0, "0.0"},
      {"negative zero keeps its sign", -0.0, "-0.0"},
      {"an integer gets a fraction", 5.0, "5.0"},
      {"100 is shorter fixed", 100.0, "100.0"},
      {"100000 (6) against 1e+05 (5)", 1e5, "1e+05"},
      {"150000 (6) against 1.5e+05 (7)", 1.5e5, "150000.0"},
      {"2e9 is shorter in scientific notation", 2e9, "2e+09"},
      {"2000000001 is shorter fixed", 2000000001.0, "2000000001.0"},
      {"0.1 is not exact but reads back", 0.1, "0.1"},
      {"0.0001 (6) against 1e-04 (5)", 1e-4, "1e-04"},
      {"0.00012 ties with 1.2e-04: fixed", 1.2e-4, "0.00012"},
      {"1e-12, which the report shows as zero", 1e-12, "1e-12"},
      {"1e22", 1e22, "1e+22"},
      // 2^70 exactly: 22 digits fixed, as long as 1.1805916207174113e+21,
      // so fixed, and fixed writes the double's exact value.
      {"2^70, written exactly", 0x1p70, "1180591620717411303424.0"},
      // 0x1.ac53a7e04bcdap+66 = 123456789012345683968 exactly; its shortest
      // digits 12345678901234568 padded with zeros would be another number.
      {"an integer beyond 2^53, written exactly", 0x1.ac53a7e04bcdap+66,
       "123456789012345683968.0"},
      {"smallest subnormal", 0x1p-1074, "5e-324"},
      {"largest double", 0x1.fffffffffffffp+1023, "1.7976931348623157e+308"},
      {"negative smallest normal: the longest text", -0x1p-1022,
       "-2.2250738585072014e-308"},
      {"sqrt(5) to the nearest double", 0x1.1e3779b97f4a8p+1, "2.23606797749979"},
      {"1 / sqrt(2), each step rounded", 0x1.6a09e667f3bccp-1, "0.7071067811865475"},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), "\"NaN\""},
      {"negative NaN", -std::numeric_limits<double>::quiet_NaN(), "\"NaN\""},
      {"infinity", std::numeric_limits<double>::infinity(), "\"Infinity\""},
      {"negative infinity", -std::numeric_limits<double>::infinity(), "\"-Infinity\""},
  };
  for (const json_number_case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(json_text(c.value), c.text);
  }
}

struct parse_case {
  const char* text;
  parse_result result;
  double value;  // when ok
};

TEST(ParseDouble, FormsEdgesAndRange) {
  const parse_case cases[] = {
      {"1", parse_result::ok, 1.0},
      {"-0", parse_result::ok, -0.0},
      {".5", parse_result::ok, 0.5},
      {"5.", parse_result::ok, 5.0},
      {"1.5e2", parse_result::ok, 150.0},
      {"1.5E-2", parse_result::ok, 0.015},
      {"25e+1", parse_result::ok, 250.0},
      // 2^53 + 1 lies halfway between 2^53 and 2^53 + 2: to the even one.
      {"9007199254740993", parse_result::ok, 0x1p53},
      {"9007199254740993.000000000000000000001", parse_result::ok, 0x1.0000000000001p53},
      {"4.9406564584124654e-324", parse_result::ok, 0x1p-1074},
      // Half the smallest subnormal is 2.47032822920623272088...e-324:
      // just below it goes to zero, just above to the subnormal.
      {"2.4703282292062327e-324", parse_result::ok, 0.0},
      {"2.4703282292062328e-324", parse_result::ok, 0x1p-1074},
      {"-1e-400", parse_result::ok, -0.0},
      {"1.7976931348623157e308", parse_result::ok, 0x1.fffffffffffffp+1023},
      // Halfway between the largest double and 2^1024 is
      // 1.79769313486231580793...e308: below it the largest double, above
      // it infinity.
      {"1.797693134862315807e308", parse_result::ok, 0x1.fffffffffffffp+1023},
      {"1.797693134862315808e308", parse_result::too_large, 0.0},
      {"1e400", parse_result::too_large, 0.0},
      {"-1e400", parse_result::too_large, 0.0},
      {"", parse_result::malformed, 0.0},
      {"-", parse_result::malformed, 0.0},
      {".", parse_result::malformed, 0.0},
      {"+1", parse_result::malformed, 0.0},
      {"1e", parse_result::malformed, 0.0},
      {"1d5", parse_result::malformed, 0.0},
      {"1 ", parse_result::malformed, 0.0},
      {"0x10", parse_result::malformed, 0.0},
      {"inf", parse_result::malformed, 0.0},
      {"-infinity", parse_result::malformed, 0.0},
      {"nan", parse_result::malformed, 0.0},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string_view text = c.text;
    double v = 42.0;
    const parse_result r = eigreport::parse_double(text.data(), text.data() + text.size(), v);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(bits_of(v), bits_of(r == parse_result::ok ? c.value : 42.0))
        << std::hexfloat << v;
  }
}

TEST(FormatInteger, SignAndRange) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {-30, "-30"}, {2147483647, "2147483647"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& [value, text] : cases) {
    char buf[eigreport::integer_text_max];
    EXPECT_EQ(std::string(buf, eigreport::format_integer(value, buf)), text);
  }
}

// Regression pins: the digests below are of the bytes that the program's
// formatting made before this unit existed (libstdc++'s std::to_chars, on
// x86-64), so every platform must now make the same bytes: the 20-column
// field with 10 decimals, the 6-column share field and the JSON number of
// each of the corpus's 10,252,282 doubles. Each JSON number must also read
// back to its double.
TEST(NumberText, FormatsTheCorpusAsBefore) {
  test_support::digest d;
  std::uint64_t count = 0;
  std::uint64_t not_read_back = 0;
  std::string first_bad;
  test_support::for_each_test_double([&](double v) {
    char text[eigreport::json_number_max];
    eigreport::format_fixed(v, 20, 10, text);
    d.add(std::string_view(text, 20));
    eigreport::format_fixed(v, 6, 2, text);
    d.add(std::string_view(text, 6));
    const std::size_t len = eigreport::format_json_number(v, text);
    d.add(std::string_view(text, len));
    d.add("\n");
    ++count;
    if (std::isfinite(v)) {
      double back = 0.0;
      if (eigreport::parse_double(text, text + len, back) != parse_result::ok ||
          bits_of(back) != bits_of(v)) {
        if (not_read_back++ == 0) first_bad = std::string(text, len);
      }
    }
  });
  EXPECT_EQ(count, 10252282u);
  EXPECT_EQ(not_read_back, 0u) << "first: " << first_bad;
  EXPECT_EQ(d.value(), 0x907e7fb7bc2a5ad1u);
}

// Regression pin: the digest of what the program's reading made of the
// corpus's 1,202,000 decimal texts before this unit existed (libstdc++'s
// std::from_chars, on x86-64): for each, 0 and the double's bits, 1 for
// malformed, 2 for too large.
TEST(NumberText, ReadsTheHardDecimalsAsBefore) {
  test_support::digest d;
  test_support::for_each_test_decimal([&](const std::string& text) {
    double v = 0.0;
    const parse_result r = eigreport::parse_double(text.data(), text.data() + text.size(), v);
    d.add(static_cast<std::uint64_t>(r == parse_result::ok          ? 0
                                     : r == parse_result::malformed ? 1
                                                                    : 2));
    if (r == parse_result::ok) d.add(bits_of(v));
  });
  EXPECT_EQ(d.value(), 0xac4e00312cf8eb45u);
}

}  // namespace
