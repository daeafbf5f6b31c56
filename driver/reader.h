// The free-form reader: the order, then the matrix, each read starting at a
// new line. Values are separated by blanks (space or tab), one comma or line
// ends; a carriage return before a line end is ignored. When a read has all
// its values the rest of that line is skipped. A UTF-8 byte-order mark at
// the very start of the input is passed over. Memory stays bounded: a long
// line or value is scanned a byte at a time, never held whole. Time stays
// bounded too: a value is given up as malformed as soon as no further byte
// could make it a number, or as soon as it is longer than value_max bytes.
#ifndef EIGREPORT_READER_H
#define EIGREPORT_READER_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_stream.h"

namespace eigreport {

// read_error: the source failed before the read had all its values (or
// while a value could still go on); what was read so far is not used.
enum class read_result { ok, end_of_input, malformed, read_error };

class reader {
 public:
  // describe, when given, yields the system's message after the source
  // returned source_error.
  reader(read_fn source, void* ctx, error_text_fn describe = nullptr)
      : source_(source), ctx_(ctx), describe_(describe) {}
  reader(const reader&) = delete;
  reader& operator=(const reader&) = delete;

  // One read of a single integer, an optional sign and decimal digits in
  // the 32-bit range; the rest of its line is skipped.
  read_result read_order(int& n);

  // One read of n*n reals, row by row: the k-th value (from 0) goes to
  // element (k / n + 1, k % n + 1) of the column-major block a with leading
  // dimension ldim. Nothing after the last value is read.
  read_result read_matrix(int n, double* a, int ldim);

  // After malformed: the line (from 1) where the offending value starts,
  // the value as written (at most quote_max bytes of it, quote_cut telling
  // whether it was longer) and why it was refused.
  std::int64_t error_line() const { return error_line_; }
  std::string_view error_quote() const { return {quote_, quote_len_}; }
  bool error_quote_cut() const { return quote_cut_; }
  std::string_view error_reason() const { return reason_; }

  // After read_error: the source's message for the failed read.
  const char* read_error_text() const;

  static constexpr std::size_t quote_max = 40;

  // The longest value accepted, in bytes: nearly four times the longest
  // exact decimal expansion of a double (1077 bytes: -2^-1074 written out),
  // so far beyond any number written by hand or by a program.
  static constexpr std::size_t value_max = 4096;

 private:
  enum class kind { order, element };

  // Reads `count` values of kind k, handing each to store(); skips the rest
  // of the last value's line when skip_rest is set.
  template <class Store>
  read_result read_values(std::int64_t count, kind k, bool skip_rest,
                          Store store);
  read_result scan_value(kind k, int& order, double& element);
  int peek(std::size_t ahead = 0);
  void advance() { ++pos_; }
  bool at_separator();
  void skip_byte_order_mark();
  read_result input_ended() const {
    return source_failed_ ? read_result::read_error : read_result::end_of_input;
  }
  read_result fail(std::int64_t line, std::string_view reason);

  static constexpr std::size_t capacity = 1 << 16;
  read_fn source_;
  void* ctx_;
  error_text_fn describe_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;
  bool source_failed_ = false;
  bool at_start_ = true;
  std::int64_t line_ = 1;
  std::int64_t error_line_ = 0;
  std::string_view reason_;
  char quote_[quote_max] = {};
  std::size_t quote_len_ = 0;
  bool quote_cut_ = false;
  char buf_[capacity] = {};
};

}  // namespace eigreport

#endif  // EIGREPORT_READER_H
