#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "eigen.h"
#include "rg_stages.h"

namespace eigen {

namespace {

// Balancing whose factors span more than 2^spread_bits is checked.
constexpr int spread_bits = 40;

// Whether the factors that balanc left in scale(lo..hi) span more than
// 2^spread_bits.
bool wide_spread(int lo, int hi, const double* scale) {
  if (lo >= hi) return false;
  int least = std::numeric_limits<int>::max();
  int most = std::numeric_limits<int>::min();
  for (int i = lo; i <= hi; ++i) {
    int e = 0;
    std::frexp(scale[i - 1], &e);
    least = std::min(least, e);
    most = std::max(most, e);
  }
  return most - least > spread_bits;
}

int exponent_of(double m) {
  int e = 0;
  std::frexp(m, &e);
  return e;
}

// Whether every eigenvector in z passes ||A v - lambda v|| <=
// residual_bound * ||A||_F * ||v||, with A the input matrix kept in keep.
// Everything is formed from A / 2^ea, v / 2^ev and lambda / 2^ea, so that
// nothing overflows whatever the scales: a component that underflows is
// far below the bound. A non-finite value fails.
bool residuals_pass(int ldim, int n, const double* keep, const double* eig_re,
                    const double* eig_im, const double* z) {
  const double bound = 1000.0 * n * std::numeric_limits<double>::epsilon();
  double largest = 0.0;
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) largest = std::max(largest, std::abs(at(keep, ldim, i, j)));
  }
  if (largest == 0.0) return true;
  const int ea = exponent_of(largest);
  double frob = 0.0;
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      const double x = std::ldexp(at(keep, ldim, i, j), -ea);
      frob = frob + x * x;
    }
  }
  frob = std::sqrt(frob);
  for (int k = 1; k <= n; ++k) {
    const double im = eig_im[k - 1];
    if (im < 0.0) continue;  // the pair was checked at its first member
    const int partner = im > 0.0 ? k + 1 : 0;
    if (partner > n) return false;
    double vmax = 0.0;
    for (int i = 1; i <= n; ++i) {
      vmax = std::max(vmax, std::abs(at(z, ldim, i, k)));
      if (partner != 0) vmax = std::max(vmax, std::abs(at(z, ldim, i, partner)));
    }
    if (!(vmax > 0.0 && vmax <= std::numeric_limits<double>::max())) return false;
    const int ev = exponent_of(vmax);
    auto vr = [&](int i) { return std::ldexp(at(z, ldim, i, k), -ev); };
    auto vi = [&](int i) {
      return partner != 0 ? std::ldexp(at(z, ldim, i, partner), -ev) : 0.0;
    };
    const double lr = std::ldexp(eig_re[k - 1], -ea);
    const double li = std::ldexp(im, -ea);
    if (!(std::isfinite(lr) && std::isfinite(li))) return false;
    double rr = 0.0;
    double vv = 0.0;
    for (int i = 1; i <= n; ++i) {
      double sr = 0.0;
      double si = 0.0;
      for (int j = 1; j <= n; ++j) {
        const double x = std::ldexp(at(keep, ldim, i, j), -ea);
        sr = sr + x * vr(j);
        si = si + x * vi(j);
      }
      sr = sr - (lr * vr(i) - li * vi(i));
      si = si - (lr * vi(i) + li * vr(i));
      rr = rr + (sr * sr + si * si);
      vv = vv + (vr(i) * vr(i) + vi(i) * vi(i));
    }
    if (!(std::sqrt(rr) <= bound * frob * std::sqrt(vv))) return false;
  }
  return true;
}

void copy_matrix(int ldim, int n, const double* from, double* to) {
  for (int j = 1; j <= n; ++j) {
    std::memcpy(&at(to, ldim, 1, j), &at(from, ldim, 1, j),
                sizeof(double) * static_cast<std::size_t>(n));
  }
}

}  // namespace

namespace detail {

void rg_checked_stages(int ldim, int n, double* a, double* eig_re,
                       double* eig_im, int want_vectors, double* z, int* piv,
                       double* scale, int& status, double* keep,
                       const left_request* left) {
  copy_matrix(ldim, n, a, keep);
  int lo = 0;
  int hi = 0;
  // A matrix whose normalisation after balancing would round entries (they
  // span more than one scale of doubles holds) is first solved without it,
  // and kept only when every eigenvector passes the check; otherwise it is
  // solved as rg solves it.
  bool unscaled = true;
  detail::rg_stages(ldim, n, a, eig_re, eig_im, want_vectors, z, piv, scale,
                    status, balance::both, lo, hi, unscaled, left);
  if (unscaled) {
    bool kept = status == 0;
    if (kept && want_vectors == 0) {  // the vectors decide
      copy_matrix(ldim, n, keep, a);
      detail::rg_stages(ldim, n, a, eig_re, eig_im, 1, z, piv, scale, status,
                        balance::both, lo, hi, unscaled, left);
      kept = status == 0;
    }
    if (kept && residuals_pass(ldim, n, keep, eig_re, eig_im, z)) return;
    copy_matrix(ldim, n, keep, a);
    unscaled = false;
    detail::rg_stages(ldim, n, a, eig_re, eig_im, want_vectors, z, piv, scale,
                      status, balance::both, lo, hi, unscaled, left);
  }
  if (status != 0 || !wide_spread(lo, hi, scale)) return;
  // The vectors decide; without them asked for, they are computed in z,
  // so that the eigenvalues come out as they would with vectors.
  if (want_vectors == 0) {
    copy_matrix(ldim, n, keep, a);
    detail::rg_stages(ldim, n, a, eig_re, eig_im, 1, z, piv, scale, status,
                      balance::both, lo, hi, unscaled, left);
    if (status != 0) return;
  }
  if (residuals_pass(ldim, n, keep, eig_re, eig_im, z)) return;
  copy_matrix(ldim, n, keep, a);
  detail::rg_stages(ldim, n, a, eig_re, eig_im, want_vectors, z, piv, scale,
                    status, balance::permute, lo, hi, unscaled, left);
}

}  // namespace detail

void rg_checked(const int& ldim, const int& n, double* a, double* eig_re,
                double* eig_im, const int& want_vectors, double* z, int* piv,
                double* scale, int& status, double* keep) {
  if (n < 0 || ldim < n) {
    rg(ldim, n, a, eig_re, eig_im, want_vectors, z, piv, scale, status);
    return;
  }
  detail::rg_checked_stages(ldim, n, a, eig_re, eig_im, want_vectors, z, piv,
                            scale, status, keep, nullptr);
}

}  // namespace eigen
