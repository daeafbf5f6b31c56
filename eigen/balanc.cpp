#include "eigen.h"

namespace eigen {

// Placeholder until the balancing lands: everything is the active block.
void balanc(const int& /*ldim*/, const int& n, double* /*a*/, int& lo,
            int& hi, double* scale) {
  for (int i = 1; i <= n; ++i) scale[i - 1] = 1.0;
  lo = 1;
  hi = n;
}

}  // namespace eigen
