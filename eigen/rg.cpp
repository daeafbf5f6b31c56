#include "eigen.h"

namespace eigen {

void rg(const int& ldim, const int& n, double* a, double* eig_re,
        double* eig_im, const int& want_vectors, double* z, int* piv,
        double* scale, int& status) {
  if (ldim < n) {
    status = 10 * n;
    return;
  }
  int lo = 0;
  int hi = 0;
  balanc(ldim, n, a, lo, hi, scale);
  elmhes(ldim, n, lo, hi, a, piv);
  if (want_vectors == 0) {
    hqr(ldim, n, lo, hi, a, eig_re, eig_im, status);
    return;
  }
  eltran(ldim, n, lo, hi, a, piv, z);
  hqr2(ldim, n, lo, hi, a, eig_re, eig_im, z, status);
  if (status != 0) return;
  balbak(ldim, n, lo, hi, scale, n, z);
}

}  // namespace eigen
