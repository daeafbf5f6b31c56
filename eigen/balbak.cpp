#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include <utility>

#include "eigen.h"

namespace eigen {

void balbak(const int& ldim, const int& n, const int& lo, const int& hi,
            const double* scale, const int& ncols, double* z) {
  auto Z = [&](int i, int j) -> double& { return at(z, ldim, i, j); };
  if (ncols == 0) return;

  // Undo the diagonal scaling of the active block. With a one-element block
  // balanc never reached its scaling phase and scale(lo) holds an index.
  if (hi != lo) {
    for (int i = lo; i <= hi; ++i) {
      const double s = scale[i - 1];
      for (int j = 1; j <= ncols; ++j) Z(i, j) = Z(i, j) * s;
    }
  }

  // Undo the exchanges in reverse order of making them: column phase
  // (rows lo-1 down to 1) first, then row phase (rows hi+1 up to n).
  for (int q = 1; q <= n; ++q) {
    if (lo <= q && q <= hi) continue;
    const int i = q < lo ? lo - q : q;
    const int partner = static_cast<int>(scale[i - 1]);
    if (partner == i) continue;
    for (int j = 1; j <= ncols; ++j) std::swap(Z(i, j), Z(partner, j));
  }
}

}  // namespace eigen
