/*
 * Builds the messages for failed reads, opens and writes piece by piece in the err buffer, and
 * escapes control bytes in the names and input text they quote. finish ends a run: it flushes out
 * before err, because a failed write of out still has to add its own line to err and change the
 * status.
 */
#include "diagnostics.h"

namespace eigreport {

namespace {

constexpr std::string_view cannot_read = "cannot read ";
constexpr std::string_view cannot_open = "cannot open ";
constexpr std::string_view cannot_write = "cannot write to standard output: ";

// \xNN, two lower-case hex digits: how both quotings show a byte that must
// not reach the terminal.
void put_hex_escape(out_buffer& err, unsigned char u) {
  constexpr char hex[] = "0123456789abcdef";
  // The high four bits choose the first digit, the low four the second: byte 0x1b becomes \x1b.
  const char esc[4] = {'\\', 'x', hex[u >> 4], hex[u & 0xf]};
  err.put(std::string_view(esc, 4));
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

}  // namespace

void put_argument(out_buffer& err, std::string_view text) {
  err.put('\'');
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so a UTF-8 file name stays readable; put_quoted escapes
    // them.
    if (u < 0x20 || u == 0x7f) {
      put_hex_escape(err, u);
    } else {
      err.put(c);
    }
  }
  err.put('\'');
}

void put_quoted(out_buffer& err, std::string_view text, bool cut) {
  err.put('"');
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Escaping the backslash keeps a literal \x1b in the input distinct from an escaped byte.
    if (c == '"' || c == '\\') {
      err.put('\\');
      err.put(c);
    } else if (u >= 0x20 && u < 0x7f) {
      err.put(c);
    } else {
      put_hex_escape(err, u);
    }
  }
  err.put('"');
  if (cut) err.put("...");
}

void put_read_failure(out_buffer& err, const char* file,
                      std::string_view system_message) {
  put_io_diagnostic(err, cannot_read, file, system_message);
}

int open_failure(const char* file, std::string_view system_message,
                 out_buffer& out, out_buffer& err) {
  put_io_diagnostic(err, cannot_open, file, system_message);
  return finish(exit_io_error, out, err);
}

int finish(int status, out_buffer& out, out_buffer& err) {
  if (!out.flush()) {
    err.put(program_name);
    err.put(cannot_write);
    err.put(out.error_text());
    err.put('\n');
    // Replaces whatever status came in, exit_solve_failed included.
    status = exit_io_error;
  }
  // The result is ignored: a failed err leaves nowhere to report it.
  err.flush();
  return status;
}

}  // namespace eigreport
