// One run of the program, from the first byte of input to the exit status,
// on callbacks instead of file descriptors.
#ifndef EIGREPORT_RUN_H
#define EIGREPORT_RUN_H

#include "io.h"
#include "reader.h"

namespace eigreport {

// The fixed capacity: the largest order accepted, and the leading dimension
// of both matrices.
constexpr int max_order = 30;

// Exit statuses.
constexpr int exit_ok = 0;           // the report was written
constexpr int exit_bad_input = 1;    // one of the three input messages
constexpr int exit_malformed = 2;    // a value that is not a number
constexpr int exit_write_error = 3;  // standard output could not be written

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
  int status;
};

// Reads the order and the matrix from `in`, solves, and writes the messages
// and the report to `out` (flushed before returning) and a diagnostic for a
// malformed value or a failed write to `err`. Returns the exit status.
int run(reader& in, out_buffer& out, out_buffer& err, run_storage& storage);

}  // namespace eigreport

#endif  // EIGREPORT_RUN_H
