#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include "reader.h"

#include <cstring>
#include <string_view>

#include "ieee754.h"  // refuses builds without IEEE double arithmetic
#include "number_text.h"

namespace eigreport {

namespace {

// Significant digits kept of one value. Correct rounding to double needs at
// most 767 of them; every digit beyond the kept ones only matters as
// "something non-zero follows", kept as one sticky digit.
constexpr std::size_t kept_digits = 780;

// Exponents beyond these bounds cannot give a finite non-zero double:
// 0.d... x 10^e is at least 1e309 above the first and below 1e-330 under
// the second.
constexpr std::int64_t overflow_exponent = 310;
constexpr std::int64_t underflow_exponent = -330;

constexpr std::int64_t int32_span = std::int64_t{1} << 31;

constexpr std::string_view too_long = "longer than 4096 bytes";
static_assert(reader::value_max == 4096, "the reason names the bound");

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_exponent_letter(char c) {
  return c == 'e' || c == 'E' || c == 'd' || c == 'D';
}

// Checks one value against its form a character at a time and keeps what
// the conversion needs in bounded space: the value is
// 0.<digits> x 10^(point_shift + exponent).
class number_scan {
 public:
  explicit number_scan(bool integer_only) : integer_only_(integer_only) {}

  void feed(char c) {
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

  // No further byte can make the value a number.
  bool failed() const { return state_ == state::bad; }

  bool complete() const {
    if (integer_only_) return state_ == state::int_digits;
    return state_ == state::int_digits || state_ == state::frac_digits ||
           state_ == state::exp_digits;
  }

  // The order; false when it lies outside the 32-bit range.
  bool to_int(int& n) const {
    const std::int64_t v = negative_ ? -magnitude_ : magnitude_;
    if (v < -int32_span || v >= int32_span) return false;
    n = static_cast<int>(v);
    return true;
  }

  // The nearest double; false when that would be infinite. A value too
  // small for any non-zero double becomes a zero of its sign.
  bool to_double(double& v) const {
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
    // A value too small for any non-zero double comes back as a zero of
    // its sign.
    return parse_double(text, p, v) == parse_result::ok;
  }

 private:
  enum class state {
    start, sign, int_digits, point_only, frac_digits,
    exp_start, exp_sign, exp_digits, bad
  };

  void after_sign(char c) {
    if (is_digit(c)) {
      int_digit(c);
      state_ = state::int_digits;
    } else if (!integer_only_ && c == '.') {
      state_ = state::point_only;
    } else {
      state_ = state::bad;
    }
  }

  void int_digit(char c) {
    if (magnitude_ <= int32_span) magnitude_ = magnitude_ * 10 + (c - '0');
    if (ndigits_ == 0 && c == '0') return;  // leading zero
    keep(c);
    ++point_shift_;
  }

  void frac_digit(char c) {
    if (ndigits_ == 0 && c == '0') {
      --point_shift_;  // zero between the point and the first digit
      return;
    }
    keep(c);
  }

  void exp_digit(char c) {
    state_ = state::exp_digits;
    if (exponent_ < 1'000'000'000'000) exponent_ = exponent_ * 10 + (c - '0');
  }

  void keep(char c) {
    if (ndigits_ < kept_digits) {
      digits_[ndigits_++] = c;
    } else if (c != '0') {
      sticky_ = true;
    }
  }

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

}  // namespace

int reader::peek(std::size_t ahead) {
  while (pos_ + ahead >= len_ && !ended_) {
    if (pos_ > 0) {
      std::memmove(buf_, buf_ + pos_, len_ - pos_);
      len_ -= pos_;
      pos_ = 0;
    }
    const std::size_t got = source_(ctx_, buf_ + len_, capacity - len_);
    if (got == source_error) {
      source_failed_ = true;
      ended_ = true;
    } else {
      if (got == 0) ended_ = true;
      len_ += got;
    }
  }
  if (pos_ + ahead >= len_) return -1;
  return static_cast<unsigned char>(buf_[pos_ + ahead]);
}

bool reader::at_separator() {
  const int c = peek();
  if (c == ' ' || c == '\t' || c == ',' || c == '\n') return true;
  if (c == '\r') {
    const int next = peek(1);
    return next == '\n' || next < 0;
  }
  return false;
}

// EF BB BF, which some editors write before the first line.
void reader::skip_byte_order_mark() {
  at_start_ = false;
  if (peek(0) == 0xef && peek(1) == 0xbb && peek(2) == 0xbf) pos_ += 3;
}

const char* reader::read_error_text() const {
  return describe_ != nullptr ? describe_(ctx_) : "input error";
}

read_result reader::fail(std::int64_t line, std::string_view reason) {
  error_line_ = line;
  reason_ = reason;
  return read_result::malformed;
}

read_result reader::scan_value(kind k, int& order, double& element) {
  const std::int64_t start_line = line_;
  number_scan scan(k == kind::order);
  quote_len_ = 0;
  quote_cut_ = false;
  std::size_t length = 0;
  bool decided = false;  // malformed whatever follows
  while (peek() >= 0 && !at_separator()) {
    const char c = buf_[pos_];
    scan.feed(c);
    ++length;
    if (quote_len_ < quote_max) {
      quote_[quote_len_++] = c;
    } else {
      quote_cut_ = true;
    }
    advance();
    // The rest of a value that is already malformed cannot change the
    // outcome: it is read only as far as the diagnostic needs, its first
    // quote_max bytes and whether more follow. /dev/zero, or an endless
    // run of digits, ends at once.
    if (quote_cut_ && (scan.failed() || length > value_max)) {
      decided = true;
      break;
    }
  }
  // A value cut by a failed read may have had more characters.
  if (source_failed_ && !decided) return read_result::read_error;
  if (!scan.failed() && length > value_max) return fail(start_line, too_long);
  if (k == kind::order) {
    if (!scan.complete()) return fail(start_line, "the order must be an integer");
    if (!scan.to_int(order)) {
      return fail(start_line, "the order is out of the 32-bit integer range");
    }
    return read_result::ok;
  }
  if (!scan.complete()) return fail(start_line, "not a decimal number");
  if (!scan.to_double(element)) {
    return fail(start_line, "too large for a double");
  }
  return read_result::ok;
}

template <class Store>
read_result reader::read_values(std::int64_t count, kind k, bool skip_rest,
                                Store store) {
  std::int64_t got = 0;
  bool comma_pending = false;  // a comma since the last value
  if (at_start_) skip_byte_order_mark();
  for (;;) {
    const int c = peek();
    if (c < 0) return input_ended();
    if (c == '\n') {
      ++line_;
      advance();
      continue;
    }
    if (at_separator() && c != ',') {  // a blank, or a CR before a line end
      advance();
      continue;
    }
    if (c == ',') {
      if (got == 0 || comma_pending) {
        quote_[0] = ',';
        quote_len_ = 1;
        quote_cut_ = false;
        return fail(line_, got == 0 ? "a comma before the first value"
                                    : "an empty value between two commas");
      }
      comma_pending = true;
      advance();
      continue;
    }
    int order = 0;
    double element = 0.0;
    const read_result r = scan_value(k, order, element);
    if (r != read_result::ok) return r;
    store(got, order, element);
    ++got;
    comma_pending = false;
    if (got == count) break;
  }
  if (skip_rest) {
    for (int c = peek(); c >= 0; c = peek()) {
      advance();
      if (c == '\n') {
        ++line_;
        break;
      }
    }
  }
  return read_result::ok;
}

read_result reader::read_order(int& n) {
  return read_values(1, kind::order, true,
                     [&n](std::int64_t, int order, double) { n = order; });
}

read_result reader::read_matrix(int n, double* a, int ldim) {
  const std::int64_t count = std::int64_t{n} * n;
  return read_values(count, kind::element, false,
                     [n, a, ldim](std::int64_t k, int, double element) {
                       const std::int64_t i = k / n;
                       const std::int64_t j = k % n;
                       a[i + j * ldim] = element;
                     });
}

}  // namespace eigreport
