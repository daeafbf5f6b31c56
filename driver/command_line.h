// The command line: eigreport [--format=report|json] [--balance=HOW] [FILE], parsed with
// getopt_long. Works on the argument vector it is handed and writes only to
// the buffers it is given, so tests and fuzzers drive it in memory.
#ifndef EIGREPORT_COMMAND_LINE_H
#define EIGREPORT_COMMAND_LINE_H

#include <optional>
#include <string_view>

#include "balance.h"
#include "byte_stream.h"

namespace eigreport {

enum class command_action { run, help, version, usage_error };

// --format=report|json.
enum class output_format { report, json };

struct command {
  command_action action = command_action::run;
  output_format format = output_format::report;
  // --balance=both|permute|scale|none; unset without the option.
  std::optional<eigen::balance> balance;
  // The FILE operand; nullptr for standard input (no operand, or "-").
  const char* file = nullptr;
};

// Parses argv[1..argc-1] (argv[0] is not read). Options and the operand may
// come in any order; "--" ends the options. The first --help or --version
// decides the action, unless a usage error comes before it: an unknown
// option, a missing or unknown --format or --balance value, a value given to --help or
// --version, or a second operand. A usage error writes
// "eigreport: <what is wrong>" and "Try 'eigreport --help'." to err.
// getopt_long's own messages are off, and its order of arguments is fixed
// here, whatever the environment says. May permute argv.
command parse_command_line(int argc, char** argv, out_buffer& err);

// The usage summary that --help prints.
extern const std::string_view help_text;

// --help and --version: their text on out, flushed. Return the exit status.
int write_help(out_buffer& out, out_buffer& err);
int write_version(out_buffer& out, out_buffer& err);

}  // namespace eigreport

#endif  // EIGREPORT_COMMAND_LINE_H
