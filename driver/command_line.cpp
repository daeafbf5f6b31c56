/*
 * Turns an argument vector into a command by looping over getopt_long, and prints the help and
 * version texts. A case of the loop either fills in the result, returns early for help or version,
 * or leaves through usage_error, which puts a two-line message in err. Operands before "--" arrive
 * in the loop as code 1, those after it are taken from argv afterwards; both go through one
 * counter, so a second operand is refused wherever it stands. Flushing err after a usage error is
 * left to the caller.
 */
#include "command_line.h"

#include <getopt.h>

#include <cstring>

#include "diagnostics.h"
#include "version.h"

namespace eigreport {

const std::string_view help_text =
    "Usage: eigreport [--format=report|json] [--balance=HOW] [FILE]\n"
    "Compute all eigenvalues and eigenvectors of a real square matrix of order\n"
    "1 to 30, read from FILE or, without FILE or when FILE is -, from standard\n"
    "input, and write them to standard output.\n"
    "\n"
    "Options:\n"
    "  --format=report  the fixed-column text report (the default)\n"
    "  --format=json    one JSON document that keeps every digit\n"
    "  --balance=HOW    how the matrix is balanced before it is solved: both\n"
    "                   (permute and scale), permute, scale or none; without\n"
    "                   the option, both, and a matrix whose eigenvectors then\n"
    "                   fail a residual check is solved again without scaling\n"
    "  --help           print this summary and exit\n"
    "  --version        print the version and exit\n"
    "  --               end the options: what follows is FILE\n"
    "\n"
    "Exit status:\n"
    "  0  the report was written\n"
    "  1  incomplete input, or an order outside 1 to 30\n"
    "  2  a malformed value, or a command line that cannot be used\n"
    "  3  the input or output could not be read or written\n"
    "  4  the solver did not find every eigenvalue; the report is written\n"
    "     all the same\n"
    "\n"
    "Example:\n"
    "  printf '2\\n1 2\\n3 4\\n' | eigreport --format=json\n";

namespace {

constexpr std::string_view try_help = "Try 'eigreport --help'.\n";
constexpr std::string_view version_text = "eigreport " EIGREPORT_VERSION "\n";

// Usage errors: what is wrong, the argument, what follows it.
constexpr std::string_view extra_operand = "extra operand ";
constexpr std::string_view unknown_option = "unknown option ";
constexpr std::string_view unknown_format = "unknown format ";
constexpr std::string_view format_choices = " for '--format': report or json";
constexpr std::string_view unknown_balance = "unknown balancing ";
constexpr std::string_view balance_choices =
    " for '--balance': both, permute, scale or none";
constexpr std::string_view option_word = "option ";
constexpr std::string_view needs_value = " needs a value: report or json";
constexpr std::string_view needs_balance =
    " needs a value: both, permute, scale or none";
constexpr std::string_view takes_no_value = " takes no value";

// Values beyond any character, so that a long option's code never reads
// as a short option's.
constexpr int opt_format = 256;
constexpr int opt_help = 257;
constexpr int opt_version = 258;
constexpr int opt_balance = 259;

// The null third column makes getopt_long return the code in the fourth instead of storing it; the
// all-zero row ends the table, as getopt_long requires.
const option long_options[] = {
    {"format", required_argument, nullptr, opt_format},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {"balance", required_argument, nullptr, opt_balance},
    {nullptr, 0, nullptr, 0},
};

// '-': every operand comes back in its place as code 1, so neither
// POSIXLY_CORRECT nor the order of the arguments changes the outcome.
// ':': a missing value comes back as ':' and getopt_long prints nothing.
constexpr char short_options[] = "-:";

// Gives the full spelling for a message, since getopt_long leaves only the option's code in
// optopt. The default case stands for opt_version, so a new long option needs its own case here.
std::string_view long_name(int code) {
  switch (code) {
    case opt_format:
      return "--format";
    case opt_help:
      return "--help";
    case opt_balance:
      return "--balance";
    default:
      return "--version";
  }
}

// Returns a fresh command, so nothing parsed before the error survives in it. For --format=xml the
// first line reads: eigreport: unknown format 'xml' for '--format': report or json.
command usage_error(out_buffer& err, std::string_view what,
                    std::string_view argument, std::string_view after = {}) {
  err.put(program_name);
  err.put(what);
  put_argument(err, argument);
  err.put(after);
  err.put('\n');
  err.put(try_help);
  command c;
  c.action = command_action::usage_error;
  return c;
}

}  // namespace

command parse_command_line(int argc, char** argv, out_buffer& err) {
  command result;
  int operands = 0;
  // The count is kept apart from result.file because "-" is an operand that leaves file null: "-
  // a.txt" must still fail as two operands.
  const auto take_operand = [&](const char* arg) {
    ++operands;
    result.file = std::strcmp(arg, "-") == 0 ? nullptr : arg;
  };

  opterr = 0;
  optind = 0;  // glibc: start afresh, also on a second call
  for (;;) {
    // An unambiguous prefix such as --form=json is accepted as well; messages name the option in
    // full all the same.
    const int code = getopt_long(argc, argv, short_options, long_options, nullptr);
    if (code == -1) break;
    switch (code) {
      case 1:
        if (operands == 1) return usage_error(err, extra_operand, optarg);
        take_operand(optarg);
        break;
      case opt_format:
        if (std::strcmp(optarg, "report") == 0) {
          result.format = output_format::report;
        } else if (std::strcmp(optarg, "json") == 0) {
          result.format = output_format::json;
        } else {
          return usage_error(err, unknown_format, optarg, format_choices);
        }
        break;
      case opt_balance: {
        // The last --balance wins. Without the reset, "--balance=none --balance=bad" would keep
        // the earlier value and pass the check below.
        result.balance.reset();
        for (const eigen::balance_name& c : eigen::balance_names) {
          if (std::strcmp(optarg, c.name) == 0) result.balance = c.how;
        }
        if (!result.balance) {
          return usage_error(err, unknown_balance, optarg, balance_choices);
        }
        break;
      }
      case opt_help:
        // Returns without looking at the remaining arguments: "--help --bogus" prints the help,
        // while "--bogus --help" is a usage error.
        result.action = command_action::help;
        return result;
      case opt_version:
        result.action = command_action::version;
        return result;
      case ':':
        // glibc answers '?' for a value given to an option that takes
        // none (below); mingw-w64's getopt_long answers ':' as for a
        // missing value.
        if (optopt == opt_help || optopt == opt_version) {
          return usage_error(err, option_word, long_name(optopt), takes_no_value);
        }
        return usage_error(err, option_word, long_name(optopt),
                           optopt == opt_balance ? needs_balance : needs_value);
      default:  // '?'
        // optopt tells three cases apart: a long option's code, 256 or more, when it was given a
        // value it does not take; the character of an unknown short option; 0 for a long name that
        // was not recognised. For "-xy" the message names only '-x'.
        if (optopt >= opt_format) {
          return usage_error(err, option_word, long_name(optopt), takes_no_value);
        }
        if (optopt != 0) {
          const char short_form[2] = {'-', static_cast<char>(optopt)};
          return usage_error(err, unknown_option, std::string_view(short_form, 2));
        }
        // An unknown long option: getopt_long has stepped past it.
        return usage_error(err, unknown_option, argv[optind - 1]);
    }
  }
  // Operands after "--".
  for (int k = optind; k < argc; ++k) {
    // Without "--" the loop has consumed every argument, optind equals argc and this body does not
    // run.
    if (operands == 1) return usage_error(err, extra_operand, argv[k]);
    // A "-" after "--" still means standard input.
    take_operand(argv[k]);
  }
  return result;
}

int write_help(out_buffer& out, out_buffer& err) {
  out.put(help_text);
  // finish flushes the text, so help that cannot be written ends in exit_io_error, not exit_ok.
  return finish(exit_ok, out, err);
}

int write_version(out_buffer& out, out_buffer& err) {
  out.put(version_text);
  return finish(exit_ok, out, err);
}

}  // namespace eigreport
