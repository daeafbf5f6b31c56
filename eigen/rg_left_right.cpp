#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "eigen.h"
#include "hqr2_phases.h"
#include "rg_stages.h"

// Left eigenvectors from the decomposition that gives the eigenvalues.
//
// The stages leave B Z = Z T up to rounding: B the balanced matrix, T the
// real Schur form, Z = M Q the accumulated transformation (M that of the
// elimination, Q that of the QR iteration), the same Z whose product with
// the eigenvectors of T gives the right eigenvectors. A left eigenvector s
// of T (s^H T = lambda s^H) gives the left eigenvector w = Z^-T s of B,
// since w^H B = s^H Z^-1 B = s^H T Z^-1 = lambda w^H. w is found by solving
// Z^T w = s with Z's own factors (elimination with partial pivoting), not
// by forming an inverse, and not as M^-T Q s with Q = M^-1 Z: that assumes
// Q orthogonal, which M^-1 Z is only up to the conditioning of M: on
// random dense matrices of orders 30 to 240 it gave normwise left
// residuals 6 to 20 times those of the right vectors, where solving with Z
// gives residuals like theirs. The iteration runs exactly as for the right
// vectors, so their bits and the eigenvalues' do not change. The left
// vectors of A then follow from A = P D B D^-1 P^T: w_A = P D^-1 w_B, rows
// lo..hi divided by their scale factors, then balanc's exchanges undone as
// balbak undoes them.
//
// The left eigenvectors of T are the right eigenvectors of T^T; reversing
// the order of rows and columns (J T^T J, J the exchange matrix) makes that
// upper quasi-triangular again, with the same 2 x 2 blocks in reverse order,
// so hqr2's own back-substitution, its zero-pivot replacement and overflow
// control included, solves them: s = J x for each eigenvector x of J T^T J.
// A pair's block [[a, b], [c, d]] becomes [[d, b], [c, a]], still with its
// off-diagonal entries in place; the member with positive imaginary part
// moves to the second position, so the signs of the imaginary parts are
// exchanged, and the vector found there belongs to the conjugate, whose
// conjugate is the left vector asked for.

namespace eigen {

namespace {

// The eigenvalues of J T^T J: position j holds eigenvalue n+1-j, a pair's
// imaginary parts exchanged so that the positive one comes first again.
void reversed_eigenvalues(int n, const double* eig_re, const double* eig_im,
                          double* rev_re, double* rev_im) {
  for (int j = 1; j <= n; ++j) {
    const double im = eig_im[n - j];
    rev_re[j - 1] = eig_re[n - j];
    rev_im[j - 1] = im == 0.0 ? 0.0 : -im;
  }
}

// J T^T J into r (leading dimension n): the upper triangle, and below the
// diagonal the entry of each pair's block; zeros elsewhere.
void reversed_transpose(int ldim, int n, const double* t, const double* rev_im,
                        double* r) {
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      double v = 0.0;
      if (i <= j || (i == j + 1 && rev_im[j - 1] > 0.0)) {
        v = at(t, ldim, n + 1 - j, n + 1 - i);
      }
      at(r, n, i, j) = v;
    }
  }
}

// The left eigenvectors of T, packed as z packs right ones, from the
// solved J T^T J in r: component j of the vector of eigenvalue k is
// component n+1-j of r's column n+1-k (zero for j < k). For a pair at
// k, k+1, r's columns n-k and n+1-k hold the vector of the conjugate
// member: the real parts are taken as they are and the imaginary parts
// with their sign changed.
void unreversed(int n, const double* eig_im, const double* r, int ldim,
                double* s) {
  for (int k = 1; k <= n; ++k) {
    for (int j = 1; j <= n; ++j) at(s, ldim, j, k) = 0.0;
  }
  for (int k = 1; k <= n; ++k) {
    const double im = eig_im[k - 1];
    if (im == 0.0) {
      for (int j = k; j <= n; ++j) {
        at(s, ldim, j, k) = at(r, n, n + 1 - j, n + 1 - k);
      }
    } else if (im > 0.0 && k < n) {
      for (int j = k; j <= n; ++j) {
        at(s, ldim, j, k) = at(r, n, n + 1 - j, n - k);
        at(s, ldim, j, k + 1) = -at(r, n, n + 1 - j, n + 1 - k);
      }
      k = k + 1;
    }
  }
}

// The active block of z, rows and columns lo..hi, factored in place in lu
// (leading dimension n, from its row and column 1) as P Z = L U by
// elimination with partial pivoting: the largest modulus in the column
// below the diagonal is the pivot, ties to the smaller row index; row k
// was exchanged with row piv(k) at step k (kept as integral doubles).
void factor_block(int ldim, int lo, int hi, const double* z, int n, double* lu,
                  double* piv) {
  const int p = hi - lo + 1;
  auto LU = [&](int i, int j) -> double& { return at(lu, n, i, j); };
  for (int j = 1; j <= p; ++j) {
    for (int i = 1; i <= p; ++i) LU(i, j) = at(z, ldim, lo + i - 1, lo + j - 1);
  }
  for (int k = 1; k <= p; ++k) {
    int prow = k;
    for (int i = k + 1; i <= p; ++i) {
      if (!(std::abs(LU(prow, k)) >= std::abs(LU(i, k)))) prow = i;
    }
    piv[k - 1] = prow;
    if (prow != k) {
      for (int j = 1; j <= p; ++j) std::swap(LU(k, j), LU(prow, j));
    }
    const double pivot = LU(k, k);
    if (pivot == 0.0) continue;  // Z is singular only if the data are not finite
    for (int i = k + 1; i <= p; ++i) LU(i, k) = LU(i, k) / pivot;
    for (int j = k + 1; j <= p; ++j) {
      const double u = LU(k, j);
      for (int i = k + 1; i <= p; ++i) LU(i, j) = LU(i, j) - LU(i, k) * u;
    }
  }
}

// Column c of s (ldim): rows lo..hi become the solution w of Z^T w = s
// over the active block, from the factors of factor_block: U^T y = s by
// forward substitution, L^T v = y by back substitution, then the
// exchanges undone, last first. Rows outside lo..hi, where Z is the
// identity, keep their components.
void solve_transposed(int ldim, int lo, int hi, int n, const double* lu,
                      const double* piv, int c, double* s) {
  const int p = hi - lo + 1;
  auto LU = [&](int i, int j) { return at(lu, n, i, j); };
  auto W = [&](int i) -> double& { return at(s, ldim, lo + i - 1, c); };
  for (int k = 1; k <= p; ++k) {
    double acc = W(k);
    for (int i = 1; i <= k - 1; ++i) acc = acc - LU(i, k) * W(i);
    W(k) = acc / LU(k, k);
  }
  for (int k = p - 1; k >= 1; --k) {
    double acc = W(k);
    for (int i = k + 1; i <= p; ++i) acc = acc - LU(i, k) * W(i);
    W(k) = acc;
  }
  for (int k = p; k >= 1; --k) {
    const int prow = static_cast<int>(piv[k - 1]);
    if (prow != k) std::swap(W(k), W(prow));
  }
}


// One step of refinement of each left eigenvector u against the matrix B
// that was decomposed. Z^-T carries the error the iteration leaves in T
// into u magnified by the conditioning of Z, which the elimination makes
// grow with the order; the residual measured on B itself and a correction
// solved through the same factors bring u back to a residual near the
// iteration's own. For u with B^T u = c u (c the conjugate of its
// eigenvalue): r = B^T u - c u; (B^T - c I) d = r is solved as
// (T^T - c I) y = Z^T r, d = Z^-T y, leaving out the eigenvalue's own
// position (or its pair's block), where T^T - c I is singular; u - d is
// kept when its residual is smaller. Divisions by complex numbers go
// through cdiv. scratch: 8 * ldim + 2 * n doubles.
void refine_left(int ldim, int n, int lo, int hi, const double* b,
                 const double* t, const double* z, const double* eig_re,
                 const double* eig_im, const double* lu, const double* lu_piv,
                 double* scratch, double* zl) {
  const auto l = static_cast<std::size_t>(ldim);
  // Columns 1 to 4 of scratch (leading dimension ldim): r, then y and d in
  // place, real and imaginary parts; then the candidate u and its r.
  double* const rr = scratch;
  double* const ri = scratch + l;
  double* const yr = scratch + 2 * l;
  double* const yi = scratch + 3 * l;
  double* const nur = scratch + 4 * l;
  double* const nui = scratch + 5 * l;
  double* const nrr = scratch + 6 * l;
  double* const nri = scratch + 7 * l;
  double* const g = scratch + 8 * l;  // Z^T r, 2n: real and imaginary parts
  // ||B^T u - c u|| / ||u|| into res_re, res_im; NaN when u is zero.
  auto residual = [&](const double* ur, const double* ui, double cr, double ci,
                      double* res_re, double* res_im) {
    double rn = 0.0;
    double un = 0.0;
    for (int j = 1; j <= n; ++j) {
      double sr = 0.0;
      double si = 0.0;
      for (int i = 1; i <= n; ++i) {
        sr = sr + at(b, ldim, i, j) * ur[i - 1];
        si = si + at(b, ldim, i, j) * ui[i - 1];
      }
      sr = sr - (cr * ur[j - 1] - ci * ui[j - 1]);
      si = si - (cr * ui[j - 1] + ci * ur[j - 1]);
      res_re[j - 1] = sr;
      res_im[j - 1] = si;
      rn = rn + (sr * sr + si * si);
      un = un + (ur[j - 1] * ur[j - 1] + ui[j - 1] * ui[j - 1]);
    }
    return std::sqrt(rn) / std::sqrt(un);
  };
  for (int k = 1; k <= n; ++k) {
    const double im = eig_im[k - 1];
    if (!(im >= 0.0)) continue;  // a pair's second member, or a NaN
    const bool pair = im > 0.0 && k < n;
    double* const ur = &at(zl, ldim, 1, k);
    // A real vector's imaginary part: zero, held in the candidate's column.
    double* const ui = pair ? &at(zl, ldim, 1, k + 1) : nui;
    if (!pair) std::fill(nui, nui + n, 0.0);
    const double cr = eig_re[k - 1];
    const double ci = -im;
    const double before = residual(ur, ui, cr, ci, rr, ri);
    if (!(before > 0.0 && before <= std::numeric_limits<double>::max())) {
      if (pair) ++k;
      continue;
    }
    for (int j = 1; j <= n; ++j) {
      double sr = 0.0;
      double si = 0.0;
      for (int i = 1; i <= n; ++i) {
        sr = sr + at(z, ldim, i, j) * rr[i - 1];
        si = si + at(z, ldim, i, j) * ri[i - 1];
      }
      g[2 * (j - 1)] = sr;
      g[2 * (j - 1) + 1] = si;
    }
    // (T^T - c I) y = g, first row first: row q of T^T is column q of T,
    // with T(q+1, q) in a pair's block.
    for (int j = 1; j <= n; ++j) {
      const bool block = eig_im[j - 1] > 0.0 && j < n;
      const int last = block ? j + 1 : j;
      double br[2] = {0.0, 0.0};
      double bi[2] = {0.0, 0.0};
      for (int q = j; q <= last; ++q) {
        double sr = g[2 * (q - 1)];
        double si = g[2 * (q - 1) + 1];
        for (int i = 1; i < j; ++i) {
          sr = sr - at(t, ldim, i, q) * yr[i - 1];
          si = si - at(t, ldim, i, q) * yi[i - 1];
        }
        br[q - j] = sr;
        bi[q - j] = si;
      }
      if (j == k) {  // the eigenvalue's own position, or its pair's block
        for (int q = j; q <= last; ++q) {
          yr[q - 1] = 0.0;
          yi[q - 1] = 0.0;
        }
      } else if (!block) {
        cdiv(br[0], bi[0], at(t, ldim, j, j) - cr, -ci, yr[j - 1], yi[j - 1]);
      } else {
        // [[T(j,j) - c, T(j+1,j)], [T(j,j+1), T(j+1,j+1) - c]] y = b, by
        // Cramer's rule.
        const double ar = at(t, ldim, j, j) - cr;
        const double dr = at(t, ldim, j + 1, j + 1) - cr;
        const double ai = -ci;
        const double p = at(t, ldim, j + 1, j);
        const double q = at(t, ldim, j, j + 1);
        const double det_re = (ar * dr - ai * ai) - p * q;
        const double det_im = ar * ai + ai * dr;
        const double n1r = (br[0] * dr - bi[0] * ai) - p * br[1];
        const double n1i = (br[0] * ai + bi[0] * dr) - p * bi[1];
        const double n2r = (ar * br[1] - ai * bi[1]) - q * br[0];
        const double n2i = (ar * bi[1] + ai * br[1]) - q * bi[0];
        cdiv(n1r, n1i, det_re, det_im, yr[j - 1], yi[j - 1]);
        cdiv(n2r, n2i, det_re, det_im, yr[j], yi[j]);
      }
      j = last;
    }
    // d = Z^-T y, in place (columns 3 and 4 of scratch).
    solve_transposed(ldim, lo, hi, n, lu, lu_piv, 3, scratch);
    solve_transposed(ldim, lo, hi, n, lu, lu_piv, 4, scratch);
    for (int i = 1; i <= n; ++i) {
      nur[i - 1] = ur[i - 1] - yr[i - 1];
      nui[i - 1] = ui[i - 1] - yi[i - 1];
    }
    const double after = residual(nur, nui, cr, ci, nrr, nri);
    if (after < before) {
      std::copy(nur, nur + n, ur);
      if (pair) std::copy(nui, nui + n, ui);
    }
    if (pair) ++k;
  }
}

}  // namespace

namespace detail {

void left_of_schur(int ldim, int n, int lo, int hi, double norm,
                   const double* eig_re, const double* eig_im,
                   const double* t, const double* z,
                   const left_request& left) {
  double* const zl = left.zl;
  double* const r = left.schur;
  double* const rev_re = left.eig;
  double* const rev_im = left.eig + n;
  if (norm == 0.0) {
    // T is zero: every vector is an eigenvector; the unit vectors pair
    // with the right ones, which are the columns of Z then.
    for (int k = 1; k <= n; ++k) {
      for (int j = 1; j <= n; ++j) at(zl, ldim, j, k) = j == k ? 1.0 : 0.0;
    }
  } else {
    reversed_eigenvalues(n, eig_re, eig_im, rev_re, rev_im);
    reversed_transpose(ldim, n, t, rev_im, r);
    quasi_triangular_vectors(n, n, norm, rev_re, rev_im, r);
    unreversed(n, eig_im, r, ldim, zl);
  }
  // r is free again: it takes the factors of Z, and rev_re their
  // exchanges.
  if (lo > hi) return;
  factor_block(ldim, lo, hi, z, n, r, rev_re);
  for (int c = 1; c <= n; ++c) solve_transposed(ldim, lo, hi, n, r, rev_re, c, zl);
  if (norm != 0.0) {
    refine_left(ldim, n, lo, hi, left.balanced, t, z, eig_re, eig_im, r,
                rev_re, left.scratch, zl);
  }
}

void left_back_balance(int ldim, int n, int lo, int hi, const double* scale,
                       const double* eig_im, double* zl) {
  auto W = [&](int i, int j) -> double& { return at(zl, ldim, i, j); };
  if (lo != hi) {
    // A vector whose components, divided by their factors, would reach
    // 2^1022 is first multiplied by a power of two (both columns of a pair
    // alike): still a left eigenvector, and one that fits is not touched.
    double smallest_scale = std::numeric_limits<double>::infinity();
    for (int i = lo; i <= hi; ++i) {
      smallest_scale = std::min(smallest_scale, scale[i - 1]);
    }
    for (int j = 1; j <= n; ++j) {
      const int last = eig_im[j - 1] > 0.0 && j < n ? j + 1 : j;
      double largest = 0.0;
      for (int c = j; c <= last; ++c) {
        for (int i = lo; i <= hi; ++i) {
          largest = std::max(largest, std::abs(W(i, c)));
        }
      }
      if (largest / smallest_scale >= 0x1p1021) {
        int most = std::numeric_limits<int>::min();
        for (int c = j; c <= last; ++c) {
          for (int i = lo; i <= hi; ++i) {
            const double v = W(i, c);
            if (v == 0.0 || !std::isfinite(v)) continue;
            int ev = 0;
            int es = 0;
            std::frexp(v, &ev);
            std::frexp(scale[i - 1], &es);
            most = std::max(most, ev - es + 1);
          }
        }
        if (most >= 1022) {
          for (int c = j; c <= last; ++c) {
            for (int i = 1; i <= n; ++i) W(i, c) = std::ldexp(W(i, c), 1021 - most);
          }
        }
      }
      j = last;
    }
    // The inverse of the scaling: the factors are powers of two, so each
    // quotient is exact unless it leaves the range of normal doubles.
    for (int i = lo; i <= hi; ++i) {
      const double f = scale[i - 1];
      for (int j = 1; j <= n; ++j) W(i, j) = W(i, j) / f;
    }
  }
  // The exchanges, undone as balbak undoes them for the right vectors.
  for (int q = 1; q <= n; ++q) {
    if (lo <= q && q <= hi) continue;
    const int i = q < lo ? lo - q : q;
    const int partner = static_cast<int>(scale[i - 1]);
    if (partner == i) continue;
    for (int j = 1; j <= n; ++j) std::swap(W(i, j), W(partner, j));
  }
}

}  // namespace detail

std::size_t rg_left_right_work(int ldim, int n) {
  if (n <= 0 || ldim < n) return 0;
  const auto l = static_cast<std::size_t>(ldim);
  const auto m = static_cast<std::size_t>(n);
  return 3 * l * m + m * m + 8 * l + 4 * m;
}

namespace detail {

void rg_left_right_with(int ldim, int n, double* a, double* eig_re,
                        double* eig_im, int want_left, double* zl,
                        int want_right, double* zr, int* piv, double* scale,
                        int& status, double* work, const solve_context* ctx) {
  if (n < 0 || ldim < n) {  // rg's refusals: status alone is written
    rg(ldim, n, a, eig_re, eig_im, 0, zr, piv, scale, status);
    return;
  }
  const auto l = static_cast<std::size_t>(ldim);
  const auto m = static_cast<std::size_t>(n);
  double* const keep = work;
  // Without right vectors, z is scratch: the safeguard's check needs them,
  // and the left vectors need the accumulated transformation.
  double* const z = want_right != 0 ? zr : work + l * m;
  if (want_left == 0) {
    rg_checked_with(ldim, n, a, eig_re, eig_im, want_right != 0 ? 1 : 0, z,
                    piv, scale, status, keep, ctx);
    return;
  }
  const left_request left = left_request_at(zl, work + 2 * l * m, l, m);
  rg_checked_with(ldim, n, a, eig_re, eig_im, 1, z, piv, scale, status, keep,
                  ctx, &left);
}

}  // namespace detail

void rg_left_right(const int& ldim, const int& n, double* a, double* eig_re,
                   double* eig_im, const int& want_left, double* zl,
                   const int& want_right, double* zr, int* piv, double* scale,
                   int& status, double* work) {
  detail::rg_left_right_with(ldim, n, a, eig_re, eig_im, want_left, zl,
                             want_right, zr, piv, scale, status, work,
                             nullptr);
}

}  // namespace eigen
