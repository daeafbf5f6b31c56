// Number text: every conversion between a number and its text that the
// program makes, in one unit that every platform builds the same way. It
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

enum class parse_result { ok, malformed, too_large };

// Reads all of [first, last) as a decimal number: an optional minus sign,
// digits with an optional point and fraction (at least one digit), and an
// optional exponent (e or E, an optional sign, digits). On ok, v is the
// nearest double, ties to even, however many digits the text has; a value
// too small for any non-zero double is a zero of its sign. too_large: the
// nearest double would be infinite. v is left alone unless ok.
parse_result parse_double(const char* first, const char* last, double& v);

}  // namespace eigreport

#endif  // EIGREPORT_NUMBER_TEXT_H
