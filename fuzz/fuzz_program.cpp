// Fuzz target on the whole program path: the command line, then the input
// bytes through the reader, the checks on the order, the solve and the
// report or the JSON document, through the program's one entry
// (run_program), only in memory.
// An input whose first line starts with "--" carries the arguments on that
// line (split at blanks); the rest is the input text (standing for FILE when
// an operand names one). Whatever the bytes, the run must end with one of
// its defined outcomes:
//   0  nothing on standard error; n*(1+3n) report lines in their fixed
//      columns, every field a number, NaN, Infinity or asterisks;
//   4  the same, after a "? ERROR CODE <status>" line for rg's status;
//   1  exactly one of the three input messages, nothing on standard error;
//   2  nothing on standard output, one diagnostic line on standard error.
// The arguments end in help (its text), version (one line) or a usage error
// (status 2, two lines on standard error) before any input is read.
// The same input with --format=json must end with the same status, the same
// standard error, and a JSON document that holds exactly the report's
// numbers: each in the shortest form that reads back to its double, which
// the report's rules format to the report's field.
// A second run hands the input over in 3-byte pieces with every array of
// the run filled with garbage first: the outcome must not change (the
// report only where rg succeeded, since a failed solve leaves positions
// unset by design).
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "byte_stream.h"
#include "command_line.h"
#include "diagnostics.h"
#include "entry.h"
#include "memory_io.h"
#include "number_text.h"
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

// The arguments after the program's name, as run_program takes them.
struct arguments {
  std::vector<std::string> words;

  // argv for one run: the program's name, then a copy of the words (the
  // parser may permute them).
  std::vector<char*> argv(std::vector<std::string>& copy) const {
    copy = words;
    std::vector<char*> v{const_cast<char*>("eigreport")};
    for (std::string& w : copy) v.push_back(w.data());
    v.push_back(nullptr);
    return v;
  }
};

outcome run_once(std::string_view input, std::size_t piece, bool garbage,
                 const arguments& args) {
  text_source source{input, piece};
  string_sink out_text, err_text;
  auto storage = std::make_unique<eigreport::run_storage>();
  // All bits set: every double a NaN, every integer -1, so a value read
  // before it was written shows in the report or trips a bounds check.
  if (garbage) std::memset(storage.get(), 0xff, sizeof *storage);
  std::vector<std::string> copy;
  std::vector<char*> argv = args.argv(copy);
  outcome o;
  o.exit_status = eigreport::run_program(static_cast<int>(argv.size() - 1), argv.data(),
                                         source.source(), out_text.sink(),
                                         err_text.sink(), *storage);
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
  if ((o.exit_status == eigreport::exit_solve_failed) != (o.solver_status != 0)) {
    fail("exit status 4 not exactly when rg failed", o);
  }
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
    case eigreport::exit_solve_failed:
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
      fail("exit status other than 0, 1, 2 or 4", o);
  }
}

// Walks the JSON document of a run alongside the report of the same input.
class json_check {
 public:
  json_check(const outcome& json, const outcome& report)
      : json_(json), report_(report), rest_(json.out), lines_(report.out) {}

  void check() {
    if (json_.exit_status != report_.exit_status) fail("JSON run ends with another status");
    if (json_.err != report_.err) fail("JSON run writes another diagnostic");
    switch (report_.exit_status) {
      case eigreport::exit_bad_input:
        if (json_.out != "{\"error\": \"" +
                             report_.out.substr(0, report_.out.size() - 1) + "\"}\n") {
          fail("input message not as {\"error\": ...}");
        }
        return;
      case eigreport::exit_ok:
      case eigreport::exit_solve_failed:
        break;
      default:
        if (!json_.out.empty()) fail("standard output written with a diagnostic");
        return;
    }
    const int n = report_.n;
    expect("{\"order\": " + std::to_string(n) + ", \"status\": " +
           std::to_string(report_.solver_status) + ", \"eigenvalues\": [\n");
    if (report_.solver_status != 0) next_line();  // "? ERROR CODE j"
    for (int j = 1; j <= n; ++j) {
      expect(j == 1 ? "  {\"re\": " : ",\n  {\"re\": ");
      const std::string_view e_line = next_line();
      value(e_line.substr(2, 20), 10);
      expect(", \"im\": ");
      value(e_line.substr(23, 20), 10);
      expect(", \"share\": ");
      value(e_line.substr(46, 6), 2);
      for (const char* key : {"vector", "unit", "scaled"}) {
        expect(std::string(", \"") + key + "\": [");
        for (int i = 1; i <= n; ++i) {
          expect(i == 1 ? "[" : ", [");
          const std::string_view line = next_line();
          value(line.substr(2, 20), 10);
          expect(", ");
          value(line.substr(23, 20), 10);
          expect("]");
        }
        expect("]");
      }
      expect("}");
    }
    expect("\n]}\n");
    if (!rest_.empty()) fail("text after the JSON document");
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    std::fprintf(stderr, "at JSON text: %.200s\n", std::string(rest_).c_str());
    ::fail(what, json_);
  }

  void expect(std::string_view text) {
    if (rest_.substr(0, text.size()) != text) fail("JSON document out of shape");
    rest_.remove_prefix(text.size());
  }

  std::string_view next_line() {
    const std::size_t end = lines_.find('\n');
    const std::string_view line = lines_.substr(0, end);
    lines_.remove_prefix(end + 1);
    return line;
  }

  // One value: a quoted NaN or infinity, or the canonical JSON text of a
  // double, whose report formatting must be `field`.
  void value(std::string_view field, int decimals) {
    const std::size_t len = rest_.find_first_of(",]}");
    if (len == std::string_view::npos) fail("JSON value without an end");
    const std::string_view text = rest_.substr(0, len);
    double v = 0.0;
    if (text == "\"NaN\"") {
      v = __builtin_nan("");
    } else if (text == "\"Infinity\"") {
      v = __builtin_inf();
    } else if (text == "\"-Infinity\"") {
      v = -__builtin_inf();
    } else {
      if (!json_number_with_fraction(text)) fail("not a JSON number with a fraction or exponent");
      const std::from_chars_result r = std::from_chars(text.data(), text.data() + len, v);
      if (r.ec != std::errc() || r.ptr != text.data() + len) fail("number does not read back");
    }
    char canonical[eigreport::json_number_max];
    if (std::string_view(canonical, eigreport::format_json_number(v, canonical)) != text) {
      fail("number not in its shortest form, or not reading back to its double");
    }
    char formatted[20];
    const int width = static_cast<int>(field.size());
    eigreport::format_fixed(v, width, decimals, formatted);
    if (std::string_view(formatted, field.size()) != field) {
      fail("JSON number formats to another report field");
    }
    rest_.remove_prefix(len);
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? with a fraction or an
  // exponent present.
  static bool json_number_with_fraction(std::string_view t) {
    std::size_t k = 0;
    const auto digits = [&t, &k]() {
      const std::size_t from = k;
      while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
      return k - from;
    };
    if (k < t.size() && t[k] == '-') ++k;
    const std::size_t whole_start = k;
    const std::size_t whole = digits();
    if (whole == 0 || (whole > 1 && t[whole_start] == '0')) return false;
    bool fraction_or_exponent = false;
    if (k < t.size() && t[k] == '.') {
      ++k;
      if (digits() == 0) return false;
      fraction_or_exponent = true;
    }
    if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
      ++k;
      if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
      if (digits() == 0) return false;
      fraction_or_exponent = true;
    }
    return fraction_or_exponent && k == t.size();
  }

  const outcome& json_;
  const outcome& report_;
  std::string_view rest_;
  std::string_view lines_;
};

// The outcomes of a command line that ends before any input is read.
void check_command(const eigreport::command& cmd, const outcome& o) {
  const std::string& out_text = o.out;
  const std::string& err_text = o.err;
  const int status = o.exit_status;
  switch (cmd.action) {
    case eigreport::command_action::help:
      if (status != 0 || out_text != eigreport::help_text || !err_text.empty()) {
        fail("--help without its text", o);
      }
      return;
    case eigreport::command_action::version:
      if (status != 0 || out_text.rfind("eigreport ", 0) != 0 ||
          out_text.find('\n') != out_text.size() - 1 || !err_text.empty()) {
        fail("--version without its one line", o);
      }
      return;
    case eigreport::command_action::usage_error: {
      constexpr std::string_view try_help = "\nTry 'eigreport --help'.\n";
      if (status != eigreport::exit_usage || !out_text.empty() ||
          err_text.rfind("eigreport: ", 0) != 0 || err_text.size() <= try_help.size() ||
          err_text.compare(err_text.size() - try_help.size(), try_help.size(),
                           try_help) != 0 ||
          err_text.find('\n') != err_text.size() - try_help.size()) {
        fail("usage error without its two lines", o);
      }
      return;
    }
    case eigreport::command_action::run:
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  arguments args;
  if (input.substr(0, 2) == "--") {
    // The arguments: blank-separated words of the first line.
    const std::size_t end = input.find('\n');
    const std::string line(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    std::size_t k = 0;
    while (k < line.size()) {
      const std::size_t word = line.find_first_not_of(std::string_view(" \0", 2), k);
      if (word == std::string::npos) break;
      const std::size_t word_end = line.find_first_of(std::string_view(" \0", 2), word);
      args.words.push_back(line.substr(word, word_end - word));
      k = word_end == std::string::npos ? line.size() : word_end;
    }
  }
  // What the arguments ask for, parsed once more here only to know which
  // outcome to expect; the runs below parse them themselves.
  std::vector<std::string> copy;
  std::vector<char*> argv = args.argv(copy);
  string_sink ignored;
  eigreport::out_buffer ignored_err(ignored.sink());
  const eigreport::command cmd =
      eigreport::parse_command_line(static_cast<int>(argv.size() - 1), argv.data(), ignored_err);
  if (cmd.action != eigreport::command_action::run) {
    check_command(cmd, run_once(input, static_cast<std::size_t>(-1), false, args));
    return 0;
  }

  // The report, then the JSON document of the same input against it, each
  // with the command line's balancing and FILE operand.
  const auto in_format = [&cmd](const char* format) {
    arguments a;
    a.words.emplace_back(format);
    if (cmd.balance) {
      for (const eigen::balance_name& c : eigen::balance_names) {
        if (c.how == *cmd.balance) a.words.push_back(std::string("--balance=") + c.name);
      }
    }
    if (cmd.file != nullptr) {
      a.words.emplace_back("--");
      a.words.emplace_back(cmd.file);
    }
    return a;
  };
  const outcome report =
      run_once(input, static_cast<std::size_t>(-1), false, in_format("--format=report"));
  check_outcome(report);
  const outcome json =
      run_once(input, static_cast<std::size_t>(-1), false, in_format("--format=json"));
  json_check(json, report).check();

  // The command line as given, the input in 3-byte pieces.
  const outcome& whole = cmd.format == eigreport::output_format::json ? json : report;
  const outcome pieces = run_once(input, 3, true, args);
  if (pieces.exit_status != whole.exit_status) fail("exit status depends on the refills", pieces);
  if (pieces.exit_status != eigreport::exit_solve_failed) {
    if (pieces.out != whole.out || pieces.err != whole.err) {
      fail("output depends on refills or on the arrays' previous contents", pieces);
    }
  } else if (pieces.solver_status != whole.solver_status) {
    fail("solver status depends on the arrays' previous contents", pieces);
  }
  return 0;
}
