// The eigen report: for every eigenvalue an E line (real part, imaginary
// part, percentage share of the summed moduli), then its eigenvector as
// returned (V lines), scaled to unit length (N lines) and scaled to the
// square root of the eigenvalue's modulus (W lines), all in the fixed
// columns "(A1,1x,F20.10,1x,F20.10,3x,F6.2)". The JSON document carries the
// same doubles, from the same computation, in full.
#ifndef EIGREPORT_REPORT_H
#define EIGREPORT_REPORT_H

#include <cstddef>

#include "byte_stream.h"

namespace eigreport {

// The whole report for n eigenvalues packed as rg returns them, after the
// line "? ERROR CODE <status>" when rg's status is not 0; z is column-major
// with leading dimension ldim. Reads no column of z outside 1..n: a pair
// member whose partner column would fall outside takes zeros for it.
void write_report(int n, int status, const double* eig_re,
                  const double* eig_im, const double* z, int ldim,
                  out_buffer& out);

// The same run as one JSON document, ending with a line break:
//   {"order": n, "status": s, "eigenvalues": [
//     {"re": R, "im": I, "share": S, "vector": [[re, im], ...],
//      "unit": [[re, im], ...], "scaled": [[re, im], ...]},
//     ...
//   ]}
// one eigenvalue to a line; vector, unit and scaled hold the values of the
// V, N and W lines, share the E line's percentage.
void write_json(int n, int status, const double* eig_re, const double* eig_im,
                const double* z, int ldim, out_buffer& out);

}  // namespace eigreport

#endif  // EIGREPORT_REPORT_H
