// How rg's packed eigenvector columns are read back, shared by the
// program's report and eigen::solve so that both give the same bits: the
// kind of a position, the partner column of a pair member, and the
// Euclidean length of the vector.
#ifndef EIGREPORT_EIGENVECTOR_COLUMNS_H
#define EIGREPORT_EIGENVECTOR_COLUMNS_H

#include <cmath>

#include "eigen.h"

namespace eigen {

enum class position_kind { first_of_pair, second_of_pair, real };

// From the imaginary part alone; a NaN counts as a first member.
inline position_kind kind_of(double im) {
  if (!(im <= 0.0)) return position_kind::first_of_pair;
  if (im < 0.0) return position_kind::second_of_pair;
  return position_kind::real;
}

// The other column of a pair member at position j, or 0 for a real
// eigenvalue and for a partner that would lie outside 1..n (only after a
// failed solve or with non-finite data), which then reads as zeros.
inline int partner_of(position_kind kind, int j, int n) {
  if (kind == position_kind::first_of_pair && j < n) return j + 1;
  if (kind == position_kind::second_of_pair && j > 1) return j - 1;
  return 0;
}

// The length of the eigenvector at position j of z (leading dimension
// ldim): over the components in order, the square of the partner column
// first and that of column j last, s = z*z + (p*p + s), then sqrt(s) with
// no scaling. The two members of a pair add the same squares in another
// order, so their lengths may differ in the last bit.
inline double vector_length(int n, const double* z, int ldim, int j,
                            position_kind kind, int partner) {
  double s = +0.0;
  for (int i = 1; i <= n; ++i) {
    const double own = at(z, ldim, i, j);
    if (kind == position_kind::real) {
      s = own * own + s;
    } else {
      const double other = partner != 0 ? at(z, ldim, i, partner) : +0.0;
      s = own * own + (other * other + s);
    }
  }
  return std::sqrt(s);
}

}  // namespace eigen

#endif  // EIGREPORT_EIGENVECTOR_COLUMNS_H
