#include "eigen.h"

namespace eigen {

// Placeholder until the QR iteration lands: the diagonal as eigenvalues.
void hqr2(const int& ldim, const int& n, const int& /*lo*/, const int& /*hi*/,
          double* h, double* eig_re, double* eig_im, double* /*z*/,
          int& status) {
  status = 0;
  for (int i = 1; i <= n; ++i) {
    eig_re[i - 1] = at(h, ldim, i, i);
    eig_im[i - 1] = 0.0;
  }
}

}  // namespace eigen
