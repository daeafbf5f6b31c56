// Fuzz target on the whole program path: the input bytes go through the
// reader, the checks on the order, the solve and the report exactly as
// main() runs them, only in memory. Whatever the bytes, the run must end
// with one of its defined outcomes:
//   0  nothing on standard error; an optional "? ERROR CODE <status>" line,
//      present exactly when rg failed, then n*(1+3n) report lines in their
//      fixed columns, every field a number, NaN, Infinity or asterisks;
//   1  exactly one of the three input messages, nothing on standard error;
//   2  nothing on standard output, one diagnostic line on standard error.
// A second run hands the input over in 3-byte pieces with every array of
// the run filled with garbage first: the outcome must not change (the
// report only where rg succeeded, since a failed solve leaves positions
// unset by design).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "io.h"
#include "memory_io.h"
#include "reader.h"
#include "run.h"

namespace {

using eigreport::string_sink;
using eigreport::text_source;

struct outcome {
  int exit_status = -1;
  int n = 0;
  int solver_status = 0;
  std::string out;
  std::string err;
};

outcome run_once(const std::uint8_t* data, std::size_t size,
                 std::size_t piece, bool garbage) {
  text_source source{
      std::string_view(reinterpret_cast<const char*>(data), size), piece};
  string_sink out_text, err_text;
  auto in = std::make_unique<eigreport::reader>(text_source::read, &source);
  auto out = std::make_unique<eigreport::out_buffer>(string_sink::write, &out_text);
  auto err = std::make_unique<eigreport::out_buffer>(string_sink::write, &err_text);
  auto storage = std::make_unique<eigreport::run_storage>();
  // All bits set: every double a NaN, every integer -1, so a value read
  // before it was written shows in the report or trips a bounds check.
  if (garbage) std::memset(storage.get(), 0xff, sizeof *storage);
  outcome o;
  o.exit_status = eigreport::run(*in, *out, *err, *storage);
  o.n = storage->n;
  o.solver_status = storage->status;
  o.out = std::move(out_text.text);
  o.err = std::move(err_text.text);
  return o;
}

[[noreturn]] void fail(const char* what, const outcome& o) {
  std::fprintf(stderr,
               "broken run invariant: %s\nexit status %d, n = %d, solver status %d\n"
               "standard output (%zu bytes): %.400s\nstandard error: %.400s\n",
               what, o.exit_status, o.n, o.solver_status, o.out.size(),
               o.out.c_str(), o.err.c_str());
  std::abort();
}

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A fixed-point field: blanks, then a number with exactly `decimals`
// decimals, "NaN", "Infinity" or "-Infinity"; or asterisks throughout.
bool valid_field(std::string_view field, std::size_t decimals) {
  if (field.find_first_not_of('*') == std::string_view::npos) return true;
  const std::size_t start = field.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  std::string_view text = field.substr(start);
  if (text == "NaN" || text == "Infinity" || text == "-Infinity") return true;
  if (text.front() == '-') text.remove_prefix(1);
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return false;
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = text.substr(point + 1);
  if (!is_digits(whole) || (whole.size() > 1 && whole.front() == '0')) return false;
  return fraction.size() == decimals && is_digits(fraction);
}

bool valid_line(std::string_view line, char label) {
  const bool e_line = label == 'E';
  if (line.size() != (e_line ? 52u : 43u)) return false;
  if (line[0] != label || line[1] != ' ' || line[22] != ' ') return false;
  if (!valid_field(line.substr(2, 20), 10) || !valid_field(line.substr(23, 20), 10)) {
    return false;
  }
  if (!e_line) return true;
  return line.substr(43, 3) == "   " && valid_field(line.substr(46, 6), 2);
}

void check_report(const outcome& o) {
  if (!o.err.empty()) fail("standard error written with status 0", o);
  if (o.n < 1 || o.n > eigreport::max_order) fail("report for an order out of range", o);
  if (o.out.empty() || o.out.back() != '\n') fail("report not ending a line", o);
  std::string_view rest = o.out;
  auto next_line = [&rest]() {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return line;
  };
  if (o.solver_status != 0) {
    const std::string status_line = "? ERROR CODE " + std::to_string(o.solver_status);
    if (next_line() != status_line) fail("failed solve without its status line", o);
  }
  for (int j = 1; j <= o.n; ++j) {
    if (!valid_line(next_line(), 'E')) fail("malformed E line", o);
    for (const char label : {'V', 'N', 'W'}) {
      for (int i = 1; i <= o.n; ++i) {
        if (rest.empty() || !valid_line(next_line(), label)) {
          fail("malformed or missing vector line", o);
        }
      }
    }
  }
  if (!rest.empty()) fail("lines after the report", o);
}

void check_outcome(const outcome& o) {
  switch (o.exit_status) {
    case eigreport::exit_ok:
      check_report(o);
      return;
    case eigreport::exit_bad_input:
      if (o.out != "Incomplete input file\n" && o.out != "N must be positive\n" &&
          o.out != "Maximum array size is 30\n") {
        fail("status 1 without one of the input messages", o);
      }
      if (!o.err.empty()) fail("standard error written with status 1", o);
      return;
    case eigreport::exit_malformed:
      if (!o.out.empty()) fail("standard output written with status 2", o);
      if (o.err.rfind("eigreport: line ", 0) != 0 || o.err.back() != '\n' ||
          o.err.find('\n') != o.err.size() - 1) {
        fail("status 2 without a one-line diagnostic", o);
      }
      return;
    default:
      fail("exit status other than 0, 1 or 2", o);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const outcome whole = run_once(data, size, static_cast<std::size_t>(-1), false);
  check_outcome(whole);
  const outcome pieces = run_once(data, size, 3, true);
  if (pieces.exit_status != whole.exit_status) fail("exit status depends on the refills", pieces);
  if (pieces.exit_status != eigreport::exit_ok || whole.solver_status == 0) {
    if (pieces.out != whole.out || pieces.err != whole.err) {
      fail("output depends on refills or on the arrays' previous contents", pieces);
    }
  } else if (pieces.solver_status != whole.solver_status) {
    fail("solver status depends on the arrays' previous contents", pieces);
  }
  return 0;
}
