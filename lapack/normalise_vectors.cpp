#include "../eigen/contraction_off.h"  // first: no fused multiply-add here

#include <cmath>

#include "../include/eigreport/eigen.h"
#include "dgeev_parts.h"

namespace eigen::lapack {

namespace {

// The exponent e of m = f * 2^e, 0.5 <= f < 1; 0 for a zero, an infinity or
// a NaN, which the callers have ruled out.
int exponent_of(double m) {
  int e = 0;
  std::frexp(m, &e);
  return e;
}

void normalise_real(int ldim, int n, double* v, int k) {
  auto V = [&](int i) -> double& { return at(v, ldim, i, k); };
  double m = 0.0;
  for (int i = 1; i <= n; ++i) m = std::fmax(m, std::abs(V(i)));
  for (int i = 1; i <= n; ++i) {
    if (!std::isfinite(V(i))) return;
  }
  if (m == 0.0) return;
  const int e = exponent_of(m);
  double s = 0.0;
  for (int i = 1; i <= n; ++i) {
    V(i) = std::ldexp(V(i), -e);
    s = s + V(i) * V(i);
  }
  const double length = std::sqrt(s);
  for (int i = 1; i <= n; ++i) V(i) = V(i) / length;
}

void normalise_pair(int ldim, int n, double* v, int k) {
  auto X = [&](int i) -> double& { return at(v, ldim, i, k); };
  auto Y = [&](int i) -> double& { return at(v, ldim, i, k + 1); };
  double m = 0.0;
  for (int i = 1; i <= n; ++i) {
    if (!std::isfinite(X(i)) || !std::isfinite(Y(i))) return;
    m = std::fmax(m, std::fmax(std::abs(X(i)), std::abs(Y(i))));
  }
  if (m == 0.0) return;
  const int e = exponent_of(m);
  int largest = 1;
  double largest_sq = -1.0;
  for (int i = 1; i <= n; ++i) {
    X(i) = std::ldexp(X(i), -e);
    Y(i) = std::ldexp(Y(i), -e);
    const double sq = X(i) * X(i) + Y(i) * Y(i);
    if (sq > largest_sq) {  // ties go to the smaller row index
      largest_sq = sq;
      largest = i;
    }
  }
  // After the scaling some component has a modulus of at least 0.5, so r
  // is neither zero nor subnormal.
  const double r = std::sqrt(largest_sq);
  const double c = X(largest) / r;
  const double s = Y(largest) / r;
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double x = c * X(i) + s * Y(i);
    const double y = i == largest ? 0.0 : c * Y(i) - s * X(i);
    X(i) = x;
    Y(i) = y;
    sum = sum + (x * x + y * y);
  }
  const double length = std::sqrt(sum);
  for (int i = 1; i <= n; ++i) {
    X(i) = X(i) / length;
    Y(i) = Y(i) / length;
  }
}

}  // namespace

void normalise_vectors(int ldim, int n, const double* eig_im, double* v) {
  for (int k = 1; k <= n; ++k) {
    if (eig_im[k - 1] > 0.0 && k < n) {
      normalise_pair(ldim, n, v, k);
      ++k;
    } else {
      normalise_real(ldim, n, v, k);
    }
  }
}

}  // namespace eigen::lapack
