#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include <limits>

#include "eigen.h"

namespace eigen {

void rg(const int& ldim, const int& n, double* a, double* eig_re,
        double* eig_im, const int& want_vectors, double* z, int* piv,
        double* scale, int& status) {
  if (n < 0) {
    status = -1;
    return;
  }
  if (ldim < n) {
    constexpr int most = std::numeric_limits<int>::max();
    status = n > most / 10 ? most : 10 * n;
    return;
  }
  int lo = 0;
  int hi = 0;
  // The balancing needs room for a copy of its active block. z is free
  // until eltran fills it; without eigenvectors a block of up to 32 x 32
  // is kept on the stack, so z stays untouched, and only larger orders
  // borrow z. Where the copy lives does not change any result.
  constexpr int stack_order = 32;
  double stack_copy[stack_order * stack_order];
  double* work = z;
  int ldwork = ldim;
  if (want_vectors == 0 && n <= stack_order) {
    work = stack_copy;
    ldwork = stack_order;
  }
  balanc(ldim, n, a, lo, hi, scale, work, ldwork);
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
