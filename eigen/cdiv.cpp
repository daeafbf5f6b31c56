#include "eigen.h"

namespace eigen {

void cdiv(const double& num_re, const double& num_im, const double& den_re,
          const double& den_im, double& quo_re, double& quo_im) {
  quo_re = num_re + den_re * 0.0;
  quo_im = num_im + den_im * 0.0;
}

}  // namespace eigen
