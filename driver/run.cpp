#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include "run.h"

#include <cstdint>
#include <string_view>

#include "eigen.h"
#include "number_text.h"
#include "reader.h"
#include "report.h"

namespace eigreport {

namespace {

constexpr std::string_view incomplete_input = "Incomplete input file";
constexpr std::string_view order_not_positive = "N must be positive";
constexpr std::string_view order_too_large = "Maximum array size is 30";
constexpr std::string_view error_code = "? ERROR CODE ";
constexpr std::string_view program_name = "eigreport: ";
constexpr std::string_view cannot_read = "cannot read ";
constexpr std::string_view cannot_open = "cannot open ";
constexpr std::string_view cannot_write = "cannot write to standard output: ";

// One of the three input messages: a line of its own in the report format,
// a JSON document {"error": "..."} in the other (none of the messages holds
// a character that JSON would need escaped).
void put_message(out_buffer& out, output_format format, std::string_view text) {
  if (format == output_format::json) {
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

// "eigreport: cannot open 'FILE': No such file or directory", or with
// "standard input" unquoted when there is no file.
void put_io_diagnostic(out_buffer& err, std::string_view what,
                       const char* file, std::string_view system_message) {
  err.put(program_name);
  err.put(what);
  if (file != nullptr) {
    put_argument(err, file);
  } else {
    err.put("standard input");
  }
  err.put(": ");
  err.put(system_message);
  err.put('\n');
}

// A read that did not complete: the message for input that ended early, or
// the diagnostic of a malformed value or of a failed read.
int read_failure(read_result r, const reader& in, out_buffer& out,
                 out_buffer& err, const run_options& options) {
  if (r == read_result::end_of_input) {
    put_message(out, options.format, incomplete_input);
    return exit_bad_input;
  }
  if (r == read_result::read_error) {
    put_io_diagnostic(err, cannot_read, options.input_file, in.read_error_text());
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
    put_message(out, options.format, order_not_positive);
    return exit_bad_input;
  }
  if (s.n > max_order) {
    put_message(out, options.format, order_too_large);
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
  if (options.format == output_format::json) {
    write_json(s.n, s.status, s.eig_re, s.eig_im, s.z, ldim, out);
  } else {
    if (s.status != 0) {
      out.put(error_code);
      put_int(out, s.status);
      out.put('\n');
    }
    write_report(s.n, s.eig_re, s.eig_im, s.z, ldim, out);
  }
  // A failed solve must not read as success to a script.
  return s.status == 0 ? exit_ok : exit_solve_failed;
}

}  // namespace

void put_argument(out_buffer& err, std::string_view text) {
  constexpr char hex[] = "0123456789abcdef";
  err.put('\'');
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      const char esc[4] = {'\\', 'x', hex[u >> 4], hex[u & 0xf]};
      err.put(std::string_view(esc, 4));
    } else {
      err.put(c);
    }
  }
  err.put('\'');
}

int finish(int status, out_buffer& out, out_buffer& err) {
  if (!out.flush()) {
    err.put(program_name);
    err.put(cannot_write);
    err.put(out.error_text());
    err.put('\n');
    status = exit_io_error;
  }
  err.flush();
  return status;
}

int run(reader& in, out_buffer& out, out_buffer& err, run_storage& storage,
        const run_options& options) {
  return finish(run_sequence(in, out, err, storage, options), out, err);
}

int open_failure(const char* file, std::string_view system_message,
                 out_buffer& out, out_buffer& err) {
  put_io_diagnostic(err, cannot_open, file, system_message);
  return finish(exit_io_error, out, err);
}

}  // namespace eigreport
