#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

// fmt's shortest-decimal routine (Dragonbox), compiled in from the header:
// the program links no fmt library.
#ifndef FMT_HEADER_ONLY
#define FMT_HEADER_ONLY
#endif
#include <fast_float/fast_float.h>
#include <fmt/format.h>

// format_json_number calls fmt::detail::dragonbox::to_decimal, which is
// internal to fmt and may change or go in any release. The versions below
// are those whose Dragonbox these sources were checked with (fmt 9, Debian
// 12's libfmt-dev): the digests of tests/number_text_test.cpp pin its
// digits for millions of doubles.
#if !defined(FMT_VERSION) || FMT_VERSION < 90000 || FMT_VERSION >= 100000
#error "eigreport's number text uses fmt's internal Dragonbox (fmt::detail::dragonbox::to_decimal), checked with fmt 9 only: with another fmt, check that it still has that function with the same result type, build the dev preset and run ctest -R NumberText (its digests must hold), then widen the FMT_VERSION range in driver/number_text.cpp"
#endif

namespace eigreport {

namespace {

constexpr std::uint64_t pow10[20] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u,
    1000000000u, 10000000000u, 100000000000u, 1000000000000u,
    10000000000000u, 100000000000000u, 1000000000000000u,
    10000000000000000u, 100000000000000000u, 1000000000000000000u,
    10000000000000000000u};

// Exponents beyond these bounds cannot give a finite non-zero double:
// 0.d... x 10^e is at least 1e309 above the first and below 1e-330 under
// the second.
constexpr std::int64_t overflow_exponent = 310;
constexpr std::int64_t underflow_exponent = -330;

constexpr std::int64_t int32_span = std::int64_t{1} << 31;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_exponent_letter(char c) {
  return c == 'e' || c == 'E' || c == 'd' || c == 'D';
}

// The decimal digits of 0..99 in pairs, for writing two digits at a time.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the `count` lowest decimal digits of x, leading zeros included,
// to the `count` characters that end at end.
void put_digits(std::uint64_t x, int count, char* end) {
  while (count >= 2) {
    const std::uint64_t pair = x % 100;
    x /= 100;
    end -= 2;
    std::memcpy(end, digit_pairs + 2 * pair, 2);
    count -= 2;
  }
  if (count == 1) *--end = static_cast<char>('0' + x % 10);
}

// The number of decimal digits of x, at least 1.
int digit_count(std::uint64_t x) {
  int n = 1;
  while (n < 20 && x >= pow10[n]) ++n;
  return n;
}

// A finite non-negative double as m * 2^e, m and e integers.
struct binary_parts {
  std::uint64_t m;
  int e;
};

binary_parts parts_of(double a) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &a, sizeof bits);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0) return {fraction, -1074};  // subnormal
  return {fraction | (std::uint64_t{1} << 52), biased - 1075};
}

// A 128-bit unsigned integer in two halves: the 32-bit targets have no
// wider integer type.
struct u128 {
  std::uint64_t hi;
  std::uint64_t lo;
};

u128 multiply(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t mask = 0xffffffffu;
  const std::uint64_t a0 = a & mask, a1 = a >> 32;
  const std::uint64_t b0 = b & mask, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t mid = (p00 >> 32) + (p01 & mask) + (p10 & mask);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & mask)};
}

// x / 2^s rounded to the nearest integer, ties to even; the quotient must
// fit in 64 bits.
std::uint64_t shift_right_rounded(u128 x, int s) {
  if (s == 0) return x.lo;
  if (s >= 128) {
    // Only when x < 2^127, the half: the quotient rounds to zero.
    return 0;
  }
  std::uint64_t q = 0;
  int above_half = 0;  // the dropped bits against the half: -1, 0 or 1
  if (s < 64) {
    q = (x.lo >> s) | (x.hi << (64 - s));
    const std::uint64_t rest = x.lo & ((std::uint64_t{1} << s) - 1);
    const std::uint64_t half = std::uint64_t{1} << (s - 1);
    above_half = rest > half ? 1 : (rest == half ? 0 : -1);
  } else if (s == 64) {
    q = x.hi;
    const std::uint64_t half = std::uint64_t{1} << 63;
    above_half = x.lo > half ? 1 : (x.lo == half ? 0 : -1);
  } else {
    q = x.hi >> (s - 64);
    const std::uint64_t rest = x.hi & ((std::uint64_t{1} << (s - 64)) - 1);
    const std::uint64_t half = std::uint64_t{1} << (s - 65);
    if (rest != half) {
      above_half = rest > half ? 1 : -1;
    } else {
      above_half = x.lo != 0 ? 1 : 0;
    }
  }
  if (above_half > 0 || (above_half == 0 && (q & 1) != 0)) ++q;
  return q;
}

// Writes the decimal digits of the integer m * 2^e (0 <= e, m * 2^e below
// 2^128) to the characters that end at end; returns how many.
int put_integer(std::uint64_t m, int e, char* end) {
  // Four 32-bit limbs, most significant first.
  std::uint32_t limb[4] = {};
  const u128 x = e >= 64 ? u128{m << (e - 64), 0}
                 : e == 0 ? u128{0, m}
                          : u128{m >> (64 - e), m << e};
  limb[0] = static_cast<std::uint32_t>(x.hi >> 32);
  limb[1] = static_cast<std::uint32_t>(x.hi);
  limb[2] = static_cast<std::uint32_t>(x.lo >> 32);
  limb[3] = static_cast<std::uint32_t>(x.lo);
  // Nine decimal digits at a time: x mod 10^9, then x /= 10^9.
  char* p = end;
  for (;;) {
    std::uint64_t rest = 0;
    bool more = false;
    for (std::uint32_t& l : limb) {
      const std::uint64_t cur = (rest << 32) | l;
      l = static_cast<std::uint32_t>(cur / 1000000000u);
      rest = cur % 1000000000u;
      more = more || l != 0;
    }
    if (!more) {
      const int n = digit_count(rest);
      put_digits(rest, n, p);
      p -= n;
      break;
    }
    put_digits(rest, 9, p);
    p -= 9;
  }
  return static_cast<int>(end - p);
}

}  // namespace

void format_fixed(double v, int width, int decimals, char* field) {
  const std::size_t w = static_cast<std::size_t>(width);
  const auto put_text = [field, w](const char* text, std::size_t len) {
    if (len > w) {
      std::memset(field, '*', w);
      return;
    }
    std::memset(field, ' ', w - len);
    std::memcpy(field + (w - len), text, len);
  };
  if (std::isnan(v)) return put_text("NaN", 3);
  const bool negative = std::signbit(v);
  if (std::isinf(v)) return negative ? put_text("-Infinity", 9) : put_text("Infinity", 8);

  // The digits before the point that fit beside the sign, the point and
  // the decimals.
  const int int_room = width - (negative ? 1 : 0) - 1 - decimals;
  const double a = std::abs(v);
  // a * 10^decimals, rounded, must stay below 10^(int_room + decimals); a
  // at or above 10^int_room (exact as a double for int_room <= 18) cannot.
  if (int_room < 1 || !(a < static_cast<double>(pow10[int_room]))) {
    std::memset(field, '*', w);
    return;
  }
  // q = a * 10^decimals rounded to an integer, ties to even, computed
  // exactly: a = m * 2^e, so the product is m * 10^decimals * 2^e.
  const binary_parts p = parts_of(a);
  const std::uint64_t scale = pow10[decimals];
  std::uint64_t q = 0;
  if (p.e >= 0) {
    q = (p.m << p.e) * scale;  // a is an integer, and q < 10^19
  } else {
    q = shift_right_rounded(multiply(p.m, scale), -p.e);
  }
  if (q >= pow10[int_room + decimals]) {  // rounded up to 10^int_room
    std::memset(field, '*', w);
    return;
  }
  const std::uint64_t whole = q / scale;
  const int whole_digits = digit_count(whole);
  char* end = field + w;
  put_digits(q - whole * scale, decimals, end);
  end -= decimals;
  *--end = '.';
  put_digits(whole, whole_digits, end);
  end -= whole_digits;
  if (negative) *--end = '-';
  std::memset(field, ' ', static_cast<std::size_t>(end - field));
}

std::size_t format_json_number(double v, char* text) {
  if (std::isnan(v)) {
    std::memcpy(text, "\"NaN\"", 5);
    return 5;
  }
  if (std::isinf(v)) {
    if (v < 0.0) {
      std::memcpy(text, "\"-Infinity\"", 11);
      return 11;
    }
    std::memcpy(text, "\"Infinity\"", 10);
    return 10;
  }
  char* p = text;
  if (std::signbit(v)) *p++ = '-';
  const double a = std::abs(v);
  if (a == 0.0) {
    std::memcpy(p, "0.0", 3);
    return static_cast<std::size_t>(p + 3 - text);
  }

  // The shortest digits that read back to a (the closest of them to a,
  // ties to even): a reads back from digits * 10^exponent.
  const fmt::detail::dragonbox::decimal_fp<double> shortest =
      fmt::detail::dragonbox::to_decimal(a);
  std::uint64_t digits = shortest.significand;
  int exponent = shortest.exponent;
  while (digits % 10 == 0) {
    digits /= 10;
    ++exponent;
  }
  const int n = digit_count(digits);
  // a = d.ddd * 10^sci, with n digits d.
  const int sci = exponent + n - 1;
  const int sci_exponent = sci < 0 ? -sci : sci;
  const int sci_length = n + (n > 1 ? 1 : 0) + 2 + (sci_exponent >= 100 ? 3 : 2);
  const int fixed_length = sci < 0 ? n + 1 - sci : (n <= sci + 1 ? sci + 1 : n + 1);

  if (sci_length < fixed_length) {
    // d.ddde+XX
    put_digits(digits, n, p + n + (n > 1 ? 1 : 0));
    if (n > 1) {
      p[0] = p[1];
      p[1] = '.';
      p += n + 1;
    } else {
      p += 1;
    }
    *p++ = 'e';
    *p++ = sci < 0 ? '-' : '+';
    const int exp_digits = sci_exponent >= 100 ? 3 : 2;
    put_digits(static_cast<std::uint64_t>(sci_exponent), exp_digits, p + exp_digits);
    p += exp_digits;
    return static_cast<std::size_t>(p - text);
  }

  if (sci < 0) {
    // 0.000ddd
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', static_cast<std::size_t>(-sci - 1));
    p += -sci - 1;
    put_digits(digits, n, p + n);
    p += n;
  } else if (n > sci + 1) {
    // ddd.ddd
    put_digits(digits, n, p + n + 1);
    std::memmove(p, p + 1, static_cast<std::size_t>(sci + 1));
    p[sci + 1] = '.';
    p += n + 1;
  } else {
    // An integer, written in full with ".0". Beyond 2^53 the shortest
    // digits padded with zeros may differ from the double's exact value,
    // which is the text of that length closest to it.
    const binary_parts b = parts_of(a);
    if (b.e > 0) {
      char buf[48];
      const int len = put_integer(b.m, b.e, buf + sizeof buf);
      std::memcpy(p, buf + sizeof buf - len, static_cast<std::size_t>(len));
      p += len;
    } else {
      put_digits(digits, n, p + n);
      std::memset(p + n, '0', static_cast<std::size_t>(sci + 1 - n));
      p += sci + 1;
    }
    *p++ = '.';
    *p++ = '0';
  }
  return static_cast<std::size_t>(p - text);
}

std::size_t format_integer(std::int64_t v, char* text) {
  return static_cast<std::size_t>(std::to_chars(text, text + integer_text_max, v).ptr - text);
}

void number_scan::feed(char c) {
  switch (state_) {
    case state::start:
      if (c == '+' || c == '-') {
        negative_ = c == '-';
        state_ = state::sign;
      } else {
        after_sign(c);
      }
      break;
    case state::sign:
      after_sign(c);
      break;
    case state::int_digits:
      if (is_digit(c)) {
        int_digit(c);
      } else if (!integer_only_ && c == '.') {
        state_ = state::frac_digits;
      } else if (!integer_only_ && is_exponent_letter(c)) {
        state_ = state::exp_start;
      } else {
        state_ = state::bad;
      }
      break;
    case state::point_only:
      if (is_digit(c)) {
        frac_digit(c);
        state_ = state::frac_digits;
      } else {
        state_ = state::bad;
      }
      break;
    case state::frac_digits:
      if (is_digit(c)) {
        frac_digit(c);
      } else if (is_exponent_letter(c)) {
        state_ = state::exp_start;
      } else {
        state_ = state::bad;
      }
      break;
    case state::exp_start:
      if (c == '+' || c == '-') {
        exp_negative_ = c == '-';
        state_ = state::exp_sign;
      } else if (is_digit(c)) {
        exp_digit(c);
      } else {
        state_ = state::bad;
      }
      break;
    case state::exp_sign:
    case state::exp_digits:
      if (is_digit(c)) {
        exp_digit(c);
      } else {
        state_ = state::bad;
      }
      break;
    case state::bad:
      break;
  }
}

bool number_scan::complete() const {
  if (integer_only_) return state_ == state::int_digits;
  return state_ == state::int_digits || state_ == state::frac_digits ||
         state_ == state::exp_digits;
}

bool number_scan::to_int(int& n) const {
  const std::int64_t v = negative_ ? -magnitude_ : magnitude_;
  if (v < -int32_span || v >= int32_span) return false;
  n = static_cast<int>(v);
  return true;
}

bool number_scan::to_double(double& v) const {
  const double zero = negative_ ? -0.0 : 0.0;
  if (ndigits_ == 0) {
    v = zero;
    return true;
  }
  const std::int64_t e = point_shift_ + (exp_negative_ ? -exponent_ : exponent_);
  if (e > overflow_exponent) return false;
  if (e < underflow_exponent) {
    v = zero;
    return true;
  }
  // The kept digits as -0.ddd...e<e>, which fast_float rounds to the nearest
  // double, ties to even, however many digits there are; a value too small
  // for any non-zero double comes back as a zero of its sign.
  char text[kept_digits + 8 + integer_text_max];
  char* p = text;
  if (negative_) *p++ = '-';
  *p++ = '0';
  *p++ = '.';
  std::memcpy(p, digits_, ndigits_);
  p += ndigits_;
  if (sticky_) *p++ = '1';
  *p++ = 'e';
  p += format_integer(e, p);
  double parsed = 0.0;
  const fast_float::from_chars_result r = fast_float::from_chars(text, p, parsed);
  if (r.ec != std::errc() || r.ptr != p || std::isinf(parsed)) return false;
  v = parsed;
  return true;
}

void number_scan::after_sign(char c) {
  if (is_digit(c)) {
    int_digit(c);
    state_ = state::int_digits;
  } else if (!integer_only_ && c == '.') {
    state_ = state::point_only;
  } else {
    state_ = state::bad;
  }
}

void number_scan::int_digit(char c) {
  if (magnitude_ <= int32_span) magnitude_ = magnitude_ * 10 + (c - '0');
  if (ndigits_ == 0 && c == '0') return;  // leading zero
  keep(c);
  ++point_shift_;
}

void number_scan::frac_digit(char c) {
  if (ndigits_ == 0 && c == '0') {
    --point_shift_;  // zero between the point and the first digit
    return;
  }
  keep(c);
}

void number_scan::exp_digit(char c) {
  state_ = state::exp_digits;
  if (exponent_ < 1'000'000'000'000) exponent_ = exponent_ * 10 + (c - '0');
}

void number_scan::keep(char c) {
  if (ndigits_ < kept_digits) {
    digits_[ndigits_++] = c;
  } else if (c != '0') {
    sticky_ = true;
  }
}

parse_result parse_double(const char* first, const char* last, double& v) {
  // fast_float also reads "inf", "nan" and their kin: only a digit or a
  // point may follow the sign here.
  const char* body = first != last && *first == '-' ? first + 1 : first;
  if (body == last || !((*body >= '0' && *body <= '9') || *body == '.')) {
    return parse_result::malformed;
  }
  double parsed = 0.0;
  const fast_float::from_chars_result r = fast_float::from_chars(first, last, parsed);
  if (r.ec != std::errc() || r.ptr != last) return parse_result::malformed;
  if (std::isinf(parsed)) return parse_result::too_large;
  v = parsed;
  return parse_result::ok;
}

}  // namespace eigreport
