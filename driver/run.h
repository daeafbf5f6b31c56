// One run of the program, from the first byte of input to the exit status:
// the order and the matrix read, checked and solved, and the report or the
// JSON document written, or the message or diagnostic that ends the run.
#ifndef EIGREPORT_RUN_H
#define EIGREPORT_RUN_H

#include <optional>

#include "balance.h"
#include "byte_stream.h"
#include "reader.h"

namespace eigreport {

// The fixed capacity: the largest order accepted, and the leading dimension
// of both matrices.
constexpr int max_order = 30;

struct run_options {
  // The JSON document (and each input message as {"error": ...}) instead
  // of the fixed-column report.
  bool json = false;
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
// `err`. Returns the exit status (diagnostics.h).
int run(reader& in, out_buffer& out, out_buffer& err, run_storage& storage,
        const run_options& options = {});

}  // namespace eigreport

#endif  // EIGREPORT_RUN_H
