#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include <cmath>
#include <limits>

#include "eigen.h"

namespace eigen {

namespace {

// Entries between 2^-256 and 2^256 keep every square and product that the
// stages form inside the double range. m < 2^-256 is e <= -256.
constexpr int tiny_exponent = -256;

// The exponent e of the largest |A(i, j)| over rows and columns 1..n, with
// that largest modulus m = f * 2^e, 0.5 <= f < 1; false when an entry is a
// NaN or an infinity, or when every entry is zero (nothing to normalise).
// Through `outside` it tells whether m lies outside [2^-256, 2^256].
bool largest_exponent(int ldim, int n, const double* a, int& e,
                      bool& outside) {
  double m = 0.0;
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      const double v = std::abs(at(a, ldim, i, j));
      if (!(v <= std::numeric_limits<double>::max())) return false;
      if (v > m) m = v;
    }
  }
  if (m == 0.0) return false;
  std::frexp(m, &e);
  outside = m < 0x1p-256 || m > 0x1p256;
  return true;
}

// Multiplies every entry of rows and columns 1..n by 2^-e, one correctly
// rounded ldexp each.
void scale_entries(int ldim, int n, double* a, int e) {
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) at(a, ldim, i, j) = std::ldexp(at(a, ldim, i, j), -e);
  }
}

}  // namespace

void rg(const int& ldim, const int& n, double* a, double* eig_re,
        double* eig_im, const int& want_vectors, double* z, int* piv,
        double* scale, int& status) {
  if (n < 0) {
    status = -1;
    return;
  }
  if (ldim < n) {
    constexpr int most = std::numeric_limits<int>::max();
    status = n > most / 10 ? most : 10 * n;
    return;
  }

  // Range normalisation: a matrix whose entries would make the stages'
  // squares and products leave the double range is first brought near 1 by
  // a power of two; the eigenvalues are multiplied back at the end, and the
  // eigenvectors, unchanged by a scalar factor, need nothing. The exponents
  // applied add up in `shift`. A matrix of entries between 2^-256 and 2^256
  // before and after balancing is solved exactly as without this.
  int shift = 0;
  int e = 0;
  bool outside = false;
  // Tiny entries first: scaling them up is exact, and balancing then sees
  // every bit of them.
  if (largest_exponent(ldim, n, a, e, outside) && e <= tiny_exponent) {
    scale_entries(ldim, n, a, e);
    shift = e;
  }

  int lo = 0;
  int hi = 0;
  // The balancing needs room for a copy of its active block. z is free
  // until eltran fills it; without eigenvectors a block of up to 32 x 32
  // is kept on the stack, so z stays untouched, and only larger orders
  // borrow z. Where the copy lives does not change any result.
  constexpr int stack_order = 32;
  double stack_copy[stack_order * stack_order];
  double* work = z;
  int ldwork = ldim;
  if (want_vectors == 0 && n <= stack_order) {
    work = stack_copy;
    ldwork = stack_order;
  }
  balanc(ldim, n, a, lo, hi, scale, work, ldwork);

  // After balancing, huge or tiny entries either way: the largest entry is
  // brought into [0.5, 1); entries far below it may round.
  if (largest_exponent(ldim, n, a, e, outside) && outside) {
    scale_entries(ldim, n, a, e);
    shift = shift + e;
  }

  elmhes(ldim, n, lo, hi, a, piv);
  if (want_vectors == 0) {
    hqr(ldim, n, lo, hi, a, eig_re, eig_im, status);
  } else {
    eltran(ldim, n, lo, hi, a, piv, z);
    hqr2(ldim, n, lo, hi, a, eig_re, eig_im, z, status);
    if (status == 0) balbak(ldim, n, lo, hi, scale, n, z);
  }

  // The eigenvalues set (all on success; after a spent budget those before
  // lo and after the position sought) back to the matrix's own scale. A
  // part beyond the double range becomes an infinity of its sign. The
  // imaginary part of a pair member that rounds to zero keeps the smallest
  // subnormal of its sign instead: the sign is what marks a position as a
  // pair member whose vector is a column pair, and a zero would make both
  // members read as real eigenvalues with the wrong vectors.
  if (shift == 0) return;
  for (int k = 1; k <= n; ++k) {
    if (status != 0 && k >= lo && k <= status) continue;
    eig_re[k - 1] = std::ldexp(eig_re[k - 1], shift);
    const double im = eig_im[k - 1];
    eig_im[k - 1] = std::ldexp(im, shift);
    if (im != 0.0 && eig_im[k - 1] == 0.0) {
      eig_im[k - 1] = std::copysign(std::numeric_limits<double>::denorm_min(), im);
    }
  }
}

}  // namespace eigen
