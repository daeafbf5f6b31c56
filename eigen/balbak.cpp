#include "eigen.h"

namespace eigen {

void balbak(const int& /*ldim*/, const int& /*n*/, const int& /*lo*/,
            const int& /*hi*/, const double* /*scale*/, const int& /*ncols*/,
            double* /*z*/) {}

}  // namespace eigen
