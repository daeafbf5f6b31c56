#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include <cmath>
#include <utility>

#include "eigen.h"

namespace eigen {

void elmhes(const int& ldim, const int& n, const int& lo, const int& hi,
            double* a, int* piv) {
  auto A = [&](int i, int j) -> double& { return at(a, ldim, i, j); };

  // Step m eliminates A(m+1..hi, m-1); a block of fewer than three rows
  // has nothing below its subdiagonal.
  for (int m = lo + 1; m <= hi - 1; ++m) {
    // Largest magnitude in column m-1, rows m..hi; ties go to the smaller
    // row index, and a NaN always takes over the pivot.
    double pivot = 0.0;
    int prow = m;
    for (int j = m; j <= hi; ++j) {
      if (!(std::abs(pivot) >= std::abs(A(j, m - 1)))) {
        pivot = A(j, m - 1);
        prow = j;
      }
    }
    piv[m - 1] = prow;

    if (prow != m) {
      for (int j = m - 1; j <= n; ++j) std::swap(A(prow, j), A(m, j));
      for (int j = 1; j <= hi; ++j) std::swap(A(j, prow), A(j, m));
    }
    // A zero column needs no elimination; its entries stay as they are.
    if (pivot == 0.0) continue;

    for (int i = m + 1; i <= hi; ++i) {
      double mult = A(i, m - 1);
      // Already zero (a -0.0 included): no update, the entry keeps its bits.
      if (mult == 0.0) continue;
      mult = mult / pivot;
      A(i, m - 1) = mult;  // kept for eltran
      for (int j = m; j <= n; ++j) A(i, j) = A(i, j) - A(m, j) * mult;
      for (int j = 1; j <= hi; ++j) A(j, m) = A(j, i) * mult + A(j, m);
    }
  }
}

}  // namespace eigen
