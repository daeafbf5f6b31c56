#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include <algorithm>
#include <cmath>
#include <limits>

#include "eigen.h"
#include "elmhes_passes.h"
#include "hqr2_phases.h"
#include "rg_stages.h"

namespace eigen {

namespace {

// Entries between 2^-256 and 2^256 keep every square and product that the
// stages form inside the double range.
constexpr int safe_exponent = 256;

// The largest |A(i, j)| over rows and columns first..last; NaN when an
// entry is a NaN or an infinity.
double largest_entry(int ldim, int first, int last, const double* a) {
  // No branch in the loop: a NaN never compares greater than m, and
  // `finite` catches it and an infinity.
  double m = 0.0;
  bool finite = true;
  for (int j = first; j <= last; ++j) {
    for (int i = first; i <= last; ++i) {
      const double v = std::abs(at(a, ldim, i, j));
      finite = finite & (v <= std::numeric_limits<double>::max());
      m = v > m ? v : m;
    }
  }
  return finite ? m : std::numeric_limits<double>::quiet_NaN();
}

// Whether m, finite and not zero, lies outside [2^-256, 2^256]; then its
// exponent e (m = f * 2^e, 0.5 <= f < 1) through e, which is otherwise
// left as it was.
bool outside_safe_range(double m, int& e) {
  if (!(m > 0.0 && m <= std::numeric_limits<double>::max())) return false;
  if (m >= 0x1p-256 && m <= 0x1p256) return false;
  std::frexp(m, &e);
  return true;
}

// The largest d >= 0 by which every entry of rows and columns 1..n can be
// divided as 2^-d without harm: exactly (the lowest set bit of each entry
// stays at or above 2^-1074), and with no entry brought below 2^-256 (nor
// one already there any lower), where products of two entries would
// underflow.
int harmless_down_shift(int ldim, int n, const double* a) {
  int most = std::numeric_limits<int>::max();
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      const double v = std::abs(at(a, ldim, i, j));
      if (v == 0.0) continue;
      int e = 0;
      // v = f * 2^e; the 53-bit integer f * 2^53 has trailing zero bits
      // below the lowest set bit q of v.
      double f = std::ldexp(std::frexp(v, &e), 53);
      int q = e - 53;
      while (std::fmod(f, 2.0) == 0.0) {
        f = f / 2.0;
        q = q + 1;
      }
      most = std::min(most, q + 1074);
      most = std::min(most, e > -safe_exponent ? e + safe_exponent : 0);
    }
  }
  return std::max(most, 0);
}

// Multiplies every entry of rows and columns 1..n by 2^-e, one correctly
// rounded ldexp each.
void scale_entries(int ldim, int n, double* a, int e) {
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) at(a, ldim, i, j) = std::ldexp(at(a, ldim, i, j), -e);
  }
}

// Whether multiplying every entry of rows and columns 1..n by 2^-e would
// round one of them.
bool loses_bits(int ldim, int n, const double* a, int e) {
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      const double x = at(a, ldim, i, j);
      if (std::ldexp(std::ldexp(x, -e), e) != x) return true;
    }
  }
  return false;
}

// Before balbak multiplies rows lo..hi of z by their scale factors: an
// eigenvector whose scaled components would overflow is first multiplied
// by a power of two (both columns of a pair alike), so that its largest
// scaled component lies below 2^1022. It is still an eigenvector, and no
// vector that fits is touched.
void keep_within_range(int ldim, int n, int lo, int hi, const double* scale,
                       const double* eig_im, double* z) {
  if (lo == hi) return;  // balbak scales nothing
  double largest_scale = 0.0;
  for (int i = lo; i <= hi; ++i) largest_scale = std::max(largest_scale, scale[i - 1]);
  for (int j = 1; j <= n; ++j) {
    const int last = eig_im[j - 1] > 0.0 && j < n ? j + 1 : j;
    // A bound first, cheap: the largest component times the largest
    // factor. Only a vector that might overflow is looked at closely.
    double largest = 0.0;
    for (int c = j; c <= last; ++c) {
      for (int i = lo; i <= hi; ++i) largest = std::max(largest, std::abs(at(z, ldim, i, c)));
    }
    if (!(largest * largest_scale >= 0x1p1021)) {
      j = last;
      continue;
    }
    int most = std::numeric_limits<int>::min();
    for (int c = j; c <= last; ++c) {
      for (int i = lo; i <= hi; ++i) {
        const double v = at(z, ldim, i, c);
        if (v == 0.0 || !std::isfinite(v)) continue;
        int ev = 0;
        int es = 0;
        std::frexp(v, &ev);
        std::frexp(scale[i - 1], &es);
        most = std::max(most, ev + es - 1);
      }
    }
    if (most >= 1022) {
      for (int c = j; c <= last; ++c) {
        for (int i = 1; i <= n; ++i) {
          at(z, ldim, i, c) = std::ldexp(at(z, ldim, i, c), 1021 - most);
        }
      }
    }
    j = last;
  }
}

}  // namespace

namespace detail {

void rg_stages(int ldim, int n, double* a, double* eig_re, double* eig_im,
               int want_vectors, double* z, int* piv, double* scale,
               int& status, balance how, int& lo, int& hi, bool& unscaled,
               const solve_context* ctx, const left_request* left) {
  // Range normalisation: a matrix whose entries would make the stages'
  // squares and products leave the double range is first brought near 1 by
  // a power of two; the eigenvalues are multiplied back at the end, and the
  // eigenvectors, unchanged by a scalar factor, need nothing. The exponents
  // applied add up in `shift`. A matrix of entries between 2^-256 and 2^256
  // before and after balancing is solved exactly as without this.
  int shift = 0;
  int e = 0;
  // Before balancing, as far as it is exact: tiny entries are scaled up
  // (always exact), huge ones down as far as no entry loses a bit or
  // drops below 2^-256. Balancing then sees every bit, and its sums stay
  // finite; 2^k A becomes the very matrix that A does.
  if (outside_safe_range(largest_entry(ldim, 1, n, a), e)) {
    const int d = e > 0 ? std::min(e, harmless_down_shift(ldim, n, a)) : e;
    if (d != 0) {
      scale_entries(ldim, n, a, d);
      shift = d;
    }
  }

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
  balanc(ldim, n, a, lo, hi, scale, work, ldwork, how);

  // After balancing, when the active block, whose entries the iteration
  // multiplies together, holds huge or tiny entries: the largest entry of
  // the matrix is brought into [0.5, 1); entries far below it may round.
  // With unscaled set on entry, a normalisation that would round an entry
  // is skipped instead, and unscaled tells on return whether it was: the
  // caller then checks the results and solves again without it if need be.
  int block_e = 0;
  const bool wanted = outside_safe_range(largest_entry(ldim, lo, hi, a), block_e) &&
                      outside_safe_range(largest_entry(ldim, 1, n, a), e);
  const bool skipped = wanted && unscaled && loses_bits(ldim, n, a, e);
  if (wanted && !skipped) {
    scale_entries(ldim, n, a, e);
    shift = shift + e;
  }
  unscaled = skipped;

  if (left != nullptr) {  // the matrix decomposed, to refine the left vectors
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) at(left->balanced, ldim, i, j) = at(a, ldim, i, j);
    }
  }
  if (ctx == nullptr) {
    elmhes(ldim, n, lo, hi, a, piv);
  } else if (!elmhes_with(ldim, n, lo, hi, a, piv,
                          elimination_by_columns(n), ctx)) {
    status = stopped_status;
    return;
  }
  if (want_vectors == 0) {
    hqr_with(ldim, n, lo, hi, a, eig_re, eig_im, status, ctx);
  } else if (left == nullptr) {
    eltran(ldim, n, lo, hi, a, piv, z);
    hqr2_with(ldim, n, lo, hi, a, eig_re, eig_im, z, status, ctx);
    if (status == 0) {
      keep_within_range(ldim, n, lo, hi, scale, eig_im, z);
      balbak(ldim, n, lo, hi, scale, n, z);
    }
  } else {
    // hqr2's two phases, with the left eigenvectors formed between them
    // from the Schur form and the transformation that phase 2 overwrites.
    eltran(ldim, n, lo, hi, a, piv, z);
    const double norm =
        hqr2_schur(ldim, n, lo, hi, a, eig_re, eig_im, z, status, ctx);
    if (status == 0) {
      left_of_schur(ldim, n, lo, hi, norm, eig_re, eig_im, a, z, *left);
      hqr2_vectors(ldim, n, lo, hi, norm, eig_re, eig_im, a, z);
      keep_within_range(ldim, n, lo, hi, scale, eig_im, z);
      balbak(ldim, n, lo, hi, scale, n, z);
      left_back_balance(ldim, n, lo, hi, scale, eig_im, left->zl);
    }
  }

  // The eigenvalues set (all on success; after a spent budget those before
  // lo and after the position sought) back to the matrix's own scale. A
  // part beyond the double range becomes an infinity of its sign. The
  // imaginary part of a pair member that rounds to zero keeps the smallest
  // subnormal of its sign instead: the sign is what marks a position as a
  // pair member whose vector is a column pair, and a zero would make both
  // members read as real eigenvalues with the wrong vectors.
  if (shift == 0 || status == stopped_status) return;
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

}  // namespace detail

void rg(const int& ldim, const int& n, double* a, double* eig_re,
        double* eig_im, const int& want_vectors, double* z, int* piv,
        double* scale, int& status, const balance& how) {
  if (n < 0) {
    status = -1;
    return;
  }
  if (ldim < n) {
    constexpr int most = std::numeric_limits<int>::max();
    status = n > most / 10 ? most : 10 * n;
    return;
  }
  int lo = 0;
  int hi = 0;
  bool unscaled = false;
  detail::rg_stages(ldim, n, a, eig_re, eig_im, want_vectors, z, piv, scale,
                    status, how, lo, hi, unscaled);
}

}  // namespace eigen
