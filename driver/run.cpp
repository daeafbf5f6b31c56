#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include "run.h"

#include <cstdint>
#include <string_view>

#include "diagnostics.h"
#include "eigen.h"
#include "number_text.h"
#include "reader.h"
#include "report.h"

namespace eigreport {

namespace {

constexpr std::string_view incomplete_input = "Incomplete input file";
constexpr std::string_view order_not_positive = "N must be positive";
constexpr std::string_view order_too_large = "Maximum array size is 30";

// One of the three input messages: a line of its own in the report format,
// a JSON document {"error": "..."} in the other (none of the messages holds
// a character that JSON would need escaped).
void put_message(out_buffer& out, bool json, std::string_view text) {
  if (json) {
    out.put("{\"error\": \"");
    out.put(text);
    out.put("\"}\n");
  } else {
    out.put(text);
    out.put('\n');
  }
}

void put_int(out_buffer& out, std::int64_t v) {
  char text[integer_text_max];
  out.put(std::string_view(text, format_integer(v, text)));
}

// A read that did not complete: the message for input that ended early, or
// the diagnostic of a malformed value or of a failed read.
int read_failure(read_result r, const reader& in, out_buffer& out,
                 out_buffer& err, const run_options& options) {
  if (r == read_result::end_of_input) {
    put_message(out, options.json, incomplete_input);
    return exit_bad_input;
  }
  if (r == read_result::read_error) {
    put_read_failure(err, options.input_file, in.read_error_text());
    return exit_io_error;
  }
  err.put(program_name);
  err.put("line ");
  put_int(err, in.error_line());
  err.put(": malformed value ");
  put_quoted(err, in.error_quote(), in.error_quote_cut());
  err.put(": ");
  err.put(in.error_reason());
  err.put('\n');
  return exit_malformed;
}

int run_sequence(reader& in, out_buffer& out, out_buffer& err,
                 run_storage& s, const run_options& options) {
  const read_result order = in.read_order(s.n);
  if (order != read_result::ok) {
    return read_failure(order, in, out, err, options);
  }
  if (s.n < 1) {
    put_message(out, options.json, order_not_positive);
    return exit_bad_input;
  }
  if (s.n > max_order) {
    put_message(out, options.json, order_too_large);
    return exit_bad_input;
  }
  const read_result matrix = in.read_matrix(s.n, s.a, max_order);
  if (matrix != read_result::ok) {
    return read_failure(matrix, in, out, err, options);
  }

  const int ldim = max_order;
  const int want_vectors = 1;
  if (options.balance) {
    eigen::rg(ldim, s.n, s.a, s.eig_re, s.eig_im, want_vectors, s.z, s.piv,
              s.scale, s.status, *options.balance);
  } else {
    eigen::rg_checked(ldim, s.n, s.a, s.eig_re, s.eig_im, want_vectors, s.z,
                      s.piv, s.scale, s.status, s.keep);
  }
  if (options.json) {
    write_json(s.n, s.status, s.eig_re, s.eig_im, s.z, ldim, out);
  } else {
    write_report(s.n, s.status, s.eig_re, s.eig_im, s.z, ldim, out);
  }
  // A failed solve must not read as success to a script.
  return s.status == 0 ? exit_ok : exit_solve_failed;
}

}  // namespace

int run(reader& in, out_buffer& out, out_buffer& err, run_storage& storage,
        const run_options& options) {
  return finish(run_sequence(in, out, err, storage, options), out, err);
}

}  // namespace eigreport
