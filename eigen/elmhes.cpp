#include "eigen.h"

namespace eigen {

void elmhes(const int& /*ldim*/, const int& /*n*/, const int& /*lo*/,
            const int& /*hi*/, double* /*a*/, int* /*piv*/) {}

}  // namespace eigen
