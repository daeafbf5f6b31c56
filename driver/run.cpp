#include "run.h"

#include <charconv>
#include <string_view>

#include "eigen.h"
#include "reader.h"
#include "report.h"

namespace eigreport {

namespace {

constexpr std::string_view incomplete_input = "Incomplete input file\n";
constexpr std::string_view order_not_positive = "N must be positive\n";
constexpr std::string_view order_too_large = "Maximum array size is 30\n";
constexpr std::string_view error_code = "? ERROR CODE ";
constexpr std::string_view program_name = "eigreport: ";

void put_int(out_buffer& out, long long v) {
  char text[24];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
  out.put(std::string_view(text, static_cast<std::size_t>(r.ptr - text)));
}

// The offending text between quotes: printable ASCII as it stands,
// everything else (and the quote and backslash) escaped, so that binary
// input cannot reach the terminal.
void put_quoted(out_buffer& err, std::string_view text, bool cut) {
  constexpr char hex[] = "0123456789abcdef";
  err.put('"');
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      err.put('\\');
      err.put(c);
    } else if (u >= 0x20 && u < 0x7f) {
      err.put(c);
    } else {
      const char esc[4] = {'\\', 'x', hex[u >> 4], hex[u & 0xf]};
      err.put(std::string_view(esc, 4));
    }
  }
  err.put('"');
  if (cut) err.put("...");
}

// A read that did not complete: the message for input that ended early, or
// the diagnostic of a malformed value.
int read_failure(read_result r, const reader& in, out_buffer& out,
                 out_buffer& err) {
  if (r == read_result::end_of_input) {
    out.put(incomplete_input);
    return exit_bad_input;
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

int finish(int status, out_buffer& out, out_buffer& err) {
  if (!out.flush()) {
    err.put(program_name);
    err.put("cannot write to standard output\n");
    status = exit_write_error;
  }
  err.flush();
  return status;
}

int run_sequence(reader& in, out_buffer& out, out_buffer& err,
                 run_storage& s) {
  const read_result order = in.read_order(s.n);
  if (order != read_result::ok) return read_failure(order, in, out, err);
  if (s.n < 1) {
    out.put(order_not_positive);
    return exit_bad_input;
  }
  if (s.n > max_order) {
    out.put(order_too_large);
    return exit_bad_input;
  }
  const read_result matrix = in.read_matrix(s.n, s.a, max_order);
  if (matrix != read_result::ok) return read_failure(matrix, in, out, err);

  const int ldim = max_order;
  const int want_vectors = 1;
  eigen::rg(ldim, s.n, s.a, s.eig_re, s.eig_im, want_vectors, s.z, s.piv,
            s.scale, s.status);
  if (s.status != 0) {
    out.put(error_code);
    put_int(out, s.status);
    out.put('\n');
  }
  write_report(s.n, s.eig_re, s.eig_im, s.z, ldim, out);
  return exit_ok;
}

}  // namespace

int run(reader& in, out_buffer& out, out_buffer& err, run_storage& storage) {
  return finish(run_sequence(in, out, err, storage), out, err);
}

}  // namespace eigreport
