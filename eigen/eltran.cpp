#include "eigen.h"

namespace eigen {

void eltran(const int& ldim, const int& n, const int& /*lo*/,
            const int& /*hi*/, const double* /*a*/, const int* /*piv*/,
            double* z) {
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) at(z, ldim, i, j) = 0.0;
    at(z, ldim, j, j) = 1.0;
  }
}

}  // namespace eigen
