#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include "eigen.h"

namespace eigen {

void eltran(const int& ldim, const int& n, const int& lo, const int& hi,
            const double* a, const int* piv, double* z) {
  auto A = [&](int i, int j) -> const double& { return at(a, ldim, i, j); };
  auto Z = [&](int i, int j) -> double& { return at(z, ldim, i, j); };

  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) Z(i, j) = 0.0;
    Z(j, j) = 1.0;
  }
  if (hi - lo - 1 <= 0) return;

  // Apply the steps of elmhes in reverse, last step first.
  for (int m = hi - 1; m >= lo + 1; --m) {
    for (int i = m + 1; i <= hi; ++i) Z(i, m) = A(i, m - 1);
    const int prow = piv[m - 1];
    if (prow == m) continue;
    // Row m still holds 1.0 at column m and zeros right of it, so this
    // exchanges rows m and prow over columns m..hi.
    for (int j = m; j <= hi; ++j) {
      Z(m, j) = Z(prow, j);
      Z(prow, j) = 0.0;
    }
    Z(prow, m) = 1.0;
  }
}

}  // namespace eigen
