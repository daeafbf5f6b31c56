// Number text: every conversion between a number and its text that the
// program makes, the whole decimal grammar of the input among them, in one
// unit that every platform builds the same way. It
// needs no floating-point support from the C++ library (std::to_chars and
// std::from_chars for doubles, which not every library has): the fixed
// fields are exact integer arithmetic, the shortest decimals come from
// fmt's Dragonbox and decimal input from fast_float, both header-only, so
// each text is the same bytes on every platform, and fast on all of them.
#ifndef EIGREPORT_NUMBER_TEXT_H
#define EIGREPORT_NUMBER_TEXT_H

#include <cstddef>
#include <cstdint>

namespace eigreport {

// Writes exactly `width` characters to field: v rounded to `decimals`
// places (ties to even on the exact binary value), right-justified, a minus
// sign whenever the sign bit is set, "NaN", "Infinity" or "-Infinity" for
// non-finite values, and `width` asterisks when the text does not fit.
// Needs 1 <= decimals and width <= 20.
void format_fixed(double v, int width, int decimals, char* field);

// Room for the longest text format_json_number writes.
inline constexpr std::size_t json_number_max = 32;

// Writes v as a JSON value to text (at least json_number_max characters) and
// returns its length: the shortest decimal that reads back to v, always with
// a fraction or an exponent ("5.0", "-0.0", "1e+22"), so that it reads as a
// double and keeps the sign of zero; "NaN", "Infinity" and "-Infinity" as
// JSON strings. Of the fixed and the scientific form (d.ddde+XX, at least
// two exponent digits) it takes the shorter, the fixed one on a tie; a fixed
// integer beyond the shortest digits is written exactly (2^70 is
// 1180591620717411303424.0).
std::size_t format_json_number(double v, char* text);

// Room for the longest text format_integer writes.
inline constexpr std::size_t integer_text_max = 20;

// Writes v in decimal, with a minus sign when negative, to text (at least
// integer_text_max characters) and returns its length.
std::size_t format_integer(std::int64_t v, char* text);

// The decimal grammar of the input, checked a character at a time as the
// reader meets them, in bounded space whatever the length of the value: an
// optional sign (+ or -), digits with an optional point and fraction (at
// least one digit), and an optional exponent (e, E, d or D, an optional
// sign, digits); an order is an optional sign and digits alone. The value
// is kept as 0.<digits> x 10^(point_shift + exponent), with at most
// kept_digits significant digits and one sticky digit for the rest.
class number_scan {
 public:
  explicit number_scan(bool integer_only) : integer_only_(integer_only) {}

  void feed(char c);

  // No further byte can make the value a number.
  bool failed() const { return state_ == state::bad; }

  // The bytes fed so far form a whole number of the grammar.
  bool complete() const;

  // The order; false when it lies outside the 32-bit range.
  bool to_int(int& n) const;

  // The nearest double, ties to even; false when that would be infinite.
  // A value too small for any non-zero double becomes a zero of its sign.
  bool to_double(double& v) const;

  // Significant digits kept of one value. Correct rounding to double needs
  // at most 767 of them; every digit beyond the kept ones only matters as
  // "something non-zero follows", kept as one sticky digit.
  static constexpr std::size_t kept_digits = 780;

 private:
  enum class state {
    start, sign, int_digits, point_only, frac_digits,
    exp_start, exp_sign, exp_digits, bad
  };

  void after_sign(char c);
  void int_digit(char c);
  void frac_digit(char c);
  void exp_digit(char c);
  void keep(char c);

  bool integer_only_;
  state state_ = state::start;
  bool negative_ = false;
  bool exp_negative_ = false;
  bool sticky_ = false;
  std::int64_t magnitude_ = 0;
  std::int64_t point_shift_ = 0;
  std::int64_t exponent_ = 0;
  std::size_t ndigits_ = 0;
  char digits_[kept_digits];
};

enum class parse_result { ok, malformed, too_large };

// Reads all of [first, last) as a decimal number in the syntax of the JSON
// document's numbers, for the tools and tests that read them back: an
// optional minus sign, digits with an optional point and fraction (at least
// one digit), and an optional exponent (e or E, an optional sign, digits).
// (The input's wider grammar is number_scan's.) On ok, v is the
// nearest double, ties to even, however many digits the text has; a value
// too small for any non-zero double is a zero of its sign. too_large: the
// nearest double would be infinite. v is left alone unless ok.
parse_result parse_double(const char* first, const char* last, double& v);

}  // namespace eigreport

#endif  // EIGREPORT_NUMBER_TEXT_H
