// What the program tells its user besides the report: its name before every
// diagnostic, the exit statuses, the quoting of arguments, file names and
// input text, and the messages of a failed read, open or write. The command
// line and the run both stand on this unit, and neither on the other.
#ifndef EIGREPORT_DIAGNOSTICS_H
#define EIGREPORT_DIAGNOSTICS_H

#include <string_view>

#include "byte_stream.h"

namespace eigreport {

// Exit statuses.
constexpr int exit_ok = 0;            // the report was written
constexpr int exit_bad_input = 1;     // one of the three input messages
constexpr int exit_malformed = 2;     // a value that is not a number
constexpr int exit_usage = 2;         // a command line that cannot be used
constexpr int exit_io_error = 3;      // the input or output could not be
                                      // read or written
constexpr int exit_solve_failed = 4;  // rg did not find every eigenvalue;
                                      // the report was written all the same

// "eigreport: ", the start of every diagnostic line.
constexpr std::string_view program_name = "eigreport: ";

// A command-line argument or file name as given, between single quotes, with
// control characters escaped (\xNN) so that they cannot reach the terminal.
void put_argument(out_buffer& err, std::string_view text);

// Input text between double quotes: printable ASCII as it stands, everything
// else (and the quote and the backslash) escaped, so that binary input
// cannot reach the terminal; "..." after the closing quote when cut.
void put_quoted(out_buffer& err, std::string_view text, bool cut);

// "eigreport: cannot read 'FILE': <system message>", or with
// "standard input" unquoted when file is nullptr.
void put_read_failure(out_buffer& err, const char* file,
                      std::string_view system_message);

// The input FILE could not be opened: the diagnostic with the system's
// message on `err`, nothing on `out`. Returns exit_io_error.
int open_failure(const char* file, std::string_view system_message,
                 out_buffer& out, out_buffer& err);

// Flushes `out` and then `err`; a failed write of `out` turns `status` into
// exit_io_error with its diagnostic and the sink's reason. Returns the exit
// status.
int finish(int status, out_buffer& out, out_buffer& err);

}  // namespace eigreport

#endif  // EIGREPORT_DIAGNOSTICS_H
