/*
 * Makes one rg_checked solve for eigenvalues and right vectors, then fills the left block
 * separately.
 */
#include "rg_left_right_stand_in.h"

#include <cstddef>
#include <limits>

#include "../eigen/eigen.h"

namespace eigen {

std::size_t rg_left_right_work(int ldim, int n) {
  // Widened before multiplying: 50000 * 50000 would overflow a 32-bit int.
  return static_cast<std::size_t>(ldim) * static_cast<std::size_t>(n);
}

void rg_left_right(const int& ldim, const int& n, double* a, double* eig_re,
                   double* eig_im, const int& want_left, double* zl,
                   const int& want_right, double* zr, int* piv, double* scale,
                   int& status, double* work) {
  rg_checked(ldim, n, a, eig_re, eig_im, want_right, zr, piv, scale, status,
             work);
  // dgeev_ passes a null zl when no left vectors are wanted.
  if (want_left == 0) return;
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      // normalise_vectors leaves non-finite columns unchanged, so with status 0 dgeev_ copies
      // these NaNs to VL.
      at(zl, ldim, i, j) = std::numeric_limits<double>::quiet_NaN();
    }
  }
}

}  // namespace eigen
