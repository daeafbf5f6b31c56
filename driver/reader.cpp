#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include "reader.h"

#include <cstring>
#include <string_view>

#include "number_text.h"

namespace eigreport {

namespace {

constexpr std::string_view too_long = "longer than 4096 bytes";
static_assert(reader::value_max == 4096, "the reason names the bound");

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
