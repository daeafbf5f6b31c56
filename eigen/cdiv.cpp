#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include <cmath>

#include "eigen.h"

namespace eigen {

void cdiv(const double& num_re, const double& num_im, const double& den_re,
          const double& den_im, double& quo_re, double& quo_im) {
  // Every input is read into a local before either output is written, so
  // an output may alias an input.
  const double size = std::abs(den_re) + std::abs(den_im);
  const double nr = num_re / size;
  const double ni = num_im / size;
  const double dr = den_re / size;
  const double di = den_im / size;
  const double mag2 = (dr * dr) + (di * di);
  quo_re = ((nr * dr) + (ni * di)) / mag2;
  quo_im = ((ni * dr) - (nr * di)) / mag2;
}

}  // namespace eigen
