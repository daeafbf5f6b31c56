// One run of the program, from the first byte of input to the exit status,
// on callbacks instead of file descriptors; and the other outcomes of a
// command line (help, version, a file that cannot be opened).
#ifndef EIGREPORT_RUN_H
#define EIGREPORT_RUN_H

#include <optional>
#include <string_view>

#include "balance.h"
#include "byte_stream.h"
#include "reader.h"

namespace eigreport {

// The fixed capacity: the largest order accepted, and the leading dimension
// of both matrices.
constexpr int max_order = 30;

// Exit statuses.
constexpr int exit_ok = 0;            // the report was written
constexpr int exit_bad_input = 1;     // one of the three input messages
constexpr int exit_malformed = 2;     // a value that is not a number
constexpr int exit_usage = 2;         // a command line that cannot be used
constexpr int exit_io_error = 3;      // the input or output could not be
                                      // read or written
constexpr int exit_solve_failed = 4;  // rg did not find every eigenvalue;
                                      // the report was written all the same

enum class output_format { report, json };

struct run_options {
  output_format format = output_format::report;
  // --balance: unset, the default balancing with its residual safeguard
  // (eigen::rg_checked); set, exactly that balancing (eigen::rg).
  std::optional<eigen::balance> balance;
  // The FILE operand, which diagnostics name; nullptr for standard input.
  const char* input_file = nullptr;
};

// Every array of a run, at the fixed capacity. A value-initialised instance
// is all zeros, so positions that a failed solve leaves unset print as zero.
struct run_storage {
  int n;
  double a[max_order * max_order];
  double eig_re[max_order];
  double eig_im[max_order];
  double z[max_order * max_order];
  int piv[max_order];
  double scale[max_order];
  double keep[max_order * max_order];  // rg_checked's copy of the input
  int status;
};

// Reads the order and the matrix from `in`, solves, and writes the messages
// and the report (or the JSON document) to `out`, flushed before returning,
// and a diagnostic for a malformed value, a failed read or a failed write to
// `err`. Returns the exit status.
int run(reader& in, out_buffer& out, out_buffer& err, run_storage& storage,
        const run_options& options = {});

// The input FILE could not be opened: the diagnostic with the system's
// message on `err`, nothing on `out`. Returns exit_io_error.
int open_failure(const char* file, std::string_view system_message,
                 out_buffer& out, out_buffer& err);

// Flushes `out` and then `err`; a failed write of `out` turns `status` into
// exit_io_error with its diagnostic and the sink's reason. Returns the exit
// status.
int finish(int status, out_buffer& out, out_buffer& err);

// A command-line argument or file name as given, between single quotes, with
// control characters escaped so that they cannot reach the terminal.
void put_argument(out_buffer& err, std::string_view text);

}  // namespace eigreport

#endif  // EIGREPORT_RUN_H
