// Stand-in for eigen::rg_left_right until the library has it: the
// eigenvalues and right vectors of rg_checked, and left vectors of NaN.
// Removed when eigen.h declares rg_left_right.
#ifndef EIGREPORT_LAPACK_RG_LEFT_RIGHT_STAND_IN_H
#define EIGREPORT_LAPACK_RG_LEFT_RIGHT_STAND_IN_H

#include <cstddef>

namespace eigen {

std::size_t rg_left_right_work(int ldim, int n);
void rg_left_right(const int& ldim, const int& n, double* a, double* eig_re,
                   double* eig_im, const int& want_left, double* zl,
                   const int& want_right, double* zr, int* piv, double* scale,
                   int& status, double* work);

}  // namespace eigen

#endif  // EIGREPORT_LAPACK_RG_LEFT_RIGHT_STAND_IN_H
