// eigen.h: the real general eigensolver, a family of routines that computes
// all eigenvalues and, on request, all eigenvectors of a real square matrix
// of any order. Most callers need only rg(), which chains the stages:
// balancing (balanc), reduction to upper Hessenberg form (elmhes), then
// either the eigenvalues-only QR iteration (hqr), or the accumulation of the
// reduction (eltran), the double-shift QR iteration with eigenvectors (hqr2)
// and the undoing of the balancing (balbak). The stages are declared too,
// for callers who run them one by one. C++ callers who prefer std::complex
// results and std::vector storage use eigen::solve() from eigensystem.h,
// which calls rg() and returns the same bits.
//
// Storage convention, shared by every routine here:
// - A matrix is a contiguous block of doubles stored column by column
//   (column-major). Its leading dimension ldim is the distance, in
//   elements, from the start of one column to the start of the next.
//   Indices count from 1: element (i, j), row i and column j, lies at offset
//   (i-1) + (j-1)*ldim; at() below computes it.
// - A routine called with order n addresses rows and columns 1..n only;
//   rows n+1..ldim of a column are never read or written, so a caller may
//   lend a larger block than the matrix needs (a matrix argument spans at
//   least ldim x n elements).
// - A vector is a contiguous block, 1-based: element k lies at offset k-1,
//   and each vector holds at least n elements.
// - Scalars are passed by reference, arrays as a pointer to their first
//   element. Integers are 32-bit signed, reals IEEE binary64 doubles.
// - Every routine but cdiv takes ldim and n first, in the sense above. The
//   caller lends every array, workspace included, and owns it.
//
// Arithmetic is plain IEEE double arithmetic, rounded to nearest, one
// operation per operator in the grouping each routine's code writes out: no
// fused multiply-add (build with -ffp-contract=off), no wider intermediates,
// no reordering. Results are therefore reproducible bit for bit. The
// library's own sources refuse to compile without IEEE semantics
// (ieee754.h); this header, like eigensystem.h, leaves the flags of the code
// that includes it alone: the compiled library's bits do not depend on them.
//
// No routine allocates memory, throws, writes output, stops the program, or
// keeps data from one call to the next; a failure is reported through a
// status argument only. Calls on separate arrays are independent, so
// separate threads may solve separate matrices.
//
// A first call, for the matrix with rows (1, 2) and (3, 4):
//
//   double a[4] = {1.0, 3.0, 2.0, 4.0};  // column by column
//   double eig_re[2], eig_im[2], z[4], scale[2];
//   int piv[2], status;
//   eigen::rg(2, 2, a, eig_re, eig_im, 1, z, piv, scale, status);
//   // status == 0; eig_re == (-0.372..., 5.372...), eig_im == (0, 0);
//   // column k of z (z[2*(k-1)], z[2*(k-1)+1]) is the vector of eig_re[k-1].
#ifndef EIGREPORT_EIGEN_H
#define EIGREPORT_EIGEN_H

#include <cstddef>

#include "balance.h"

namespace eigen {

// Element (i, j), 1-based, of the column-major block m with leading
// dimension ldim.
inline double& at(double* m, int ldim, int i, int j) {
  return m[static_cast<std::ptrdiff_t>(i - 1) +
           static_cast<std::ptrdiff_t>(j - 1) * ldim];
}
inline const double& at(const double* m, int ldim, int i, int j) {
  return m[static_cast<std::ptrdiff_t>(i - 1) +
           static_cast<std::ptrdiff_t>(j - 1) * ldim];
}

// All eigenvalues, and when want_vectors != 0 all eigenvectors, of the real
// n x n matrix a. Arguments, in order:
//   ldim          in   leading dimension of a and z
//   n             in   order of the matrix
//   a             in   ldim x n matrix; destroyed (it holds the working
//                      matrix the stages leave behind)
//   eig_re        out  n real parts of the eigenvalues
//   eig_im        out  n imaginary parts of the eigenvalues
//   want_vectors  in   0: eigenvalues only, z may serve as scratch (see
//                      below); any other value: eigenvalues and eigenvectors
//   z             out  ldim x n eigenvectors (when want_vectors != 0)
//   piv, scale    workspace of n elements each
//   status        out  always written; see below
// Runs balanc, elmhes, then either hqr (want_vectors == 0) or eltran, hqr2
// and, only when hqr2 succeeded, balbak. A caller that needs the input
// matrix again keeps its own copy.
//
// Range normalisation, so that every finite matrix is solved: with m the
// largest |a(i, j)| and e its exponent (m = f * 2^e, 0.5 <= f < 1, as frexp
// gives it),
// - before balanc, when every entry is finite and m is outside
//   [2^-256, 2^256], every entry is multiplied by 2^-d, exactly: d = e when
//   m < 2^-256; when m > 2^256, d is the largest number up to e by which
//   every entry divides exactly (its lowest set bit stays at or above
//   2^-1074) without an entry of 2^-256 or more falling below 2^-256;
// - after balanc, when the largest entry of the active block lo..hi and m
//   are both outside [2^-256, 2^256], every entry is multiplied by 2^-e
//   with ldexp (one correct rounding each);
// - on return, every eigenvalue part that rg set is multiplied by 2 to the
//   sum of the exponents used, with ldexp; a part beyond the double range
//   becomes an infinity of its sign, and a non-zero imaginary part that
//   rounds to zero becomes the smallest subnormal double of its sign (so
//   that a pair still reads as a pair). Eigenvectors are homogeneous of degree
//   0 in the matrix and need nothing; a, on return, holds the scaled
//   working matrix.
// A matrix that needs neither step is solved exactly as without them, and
// one with a NaN or an infinity is never normalised. So 2^k A gives exactly
// 2^k times the eigenvalues of A and the same z, whenever 2^k A is exact
// and its eigenvalues are normal doubles.
// Overflow in the eigenvectors: hqr2's back-substitution rescales the part
// of a vector solved so far by 2^-128 when its next component would
// overflow, and before balbak a vector whose scaled rows would reach 2^1022
// is multiplied by a power of two (both columns of a pair alike).
//
// On status 0:
// - Eigenvalue k stands at diagonal position k of the final quasi-triangular
//   form of the balanced matrix; the eigenvalues are not sorted.
// - A real eigenvalue has eig_im(k) == +0.0 exactly, never -0.0.
// - A complex-conjugate pair fills adjacent positions k, k+1 with equal
//   eig_re (same bits), eig_im(k) > 0 and eig_im(k+1) == -eig_im(k). So the
//   sign of eig_im(k) alone tells the kind of position: positive, first
//   member of a pair; negative, second member; zero, real.
// - Column k of z is the eigenvector of a real eigenvalue k. For a pair at
//   k, k+1, column k holds the real parts and column k+1 the imaginary parts
//   of the eigenvector of eig_re(k) + i eig_im(k); the eigenvector of the
//   conjugate is column k minus i times column k+1 and is not stored.
// - Vectors are not normalised (neither to unit length nor to a largest
//   component of 1); those of a repeated eigenvalue may be nearly parallel.
// status == -1: n < 0; nothing but status was written.
// status == 10*n: ldim < n; nothing but status was written (INT_MAX when
// 10*n would not fit in an int).
// status == j (1..n): the QR iteration spent its budget of 30*n double steps,
// shared by the whole call, seeking eigenvalue j. Positions j+1..n and the
// positions before lo that balancing isolated hold eigenvalues; positions
// lo..j are not written (lo being the first row of balanc's active block).
// No eigenvector is computed: z holds partly accumulated transformations and
// balbak is not applied.
// n == 0 returns status 0 and writes nothing else.
// The step budget of 30*n saturates at INT_MAX for orders above
// INT_MAX / 30, so no order makes it overflow.
// The balancing needs scratch for a copy of its active block (see balanc):
// rg lends it z, which eltran overwrites afterwards. With want_vectors == 0
// and n <= 32 the copy stays on rg's stack and z is not touched; with
// want_vectors == 0 and n > 32, z is scratch (rows and columns 1..n only)
// and its content on return is unspecified, so it must be an ldim x n block
// in every call.
// The arrays a, eig_re, eig_im, z, piv and scale must not overlap one
// another.
// NaN and infinity: rg accepts them at every order, always returns, and
// never reads or writes outside its arrays, but its results then mean
// little. A row or column of the balancing block whose off-diagonal sums
// are not finite is left unscaled. A NaN or an infinity that balancing
// isolates on the diagonal (any entry when n == 1) comes back as that
// eigenvalue with status 0. One inside the block usually keeps every
// negligibility test from succeeding, so the iteration spends its budget
// and returns status j; but overflow or cancellation can also give NaN or
// infinite eigenvalues and vectors with status 0. A caller that needs
// meaningful results refuses non-finite input first, as eigen::solve does.
// how (last, optional) chooses what balanc does; balance::both by default.
void rg(const int& ldim, const int& n, double* a, double* eig_re,
        double* eig_im, const int& want_vectors, double* z, int* piv,
        double* scale, int& status, const balance& how = balance::both);

// rg with the default balancing and its safeguards. First, a matrix whose
// normalisation after balancing would round entries (its entries span more
// than one scale of doubles holds) is solved without that normalisation,
// and kept when every eigenvector passes the check below; otherwise it is
// solved as rg solves it. Then, balancing by factors
// that span a wide range can leave eigenvectors that are exact only for the
// balanced matrix: the input's backward error grows by that range. So when
// the factors balanc chose for scale(lo..hi) span more than 2^40, every
// eigenvector is checked against the input matrix, in arithmetic scaled so
// that the check cannot overflow: ||A v - lambda v||_2 must be at most
// 1000 * n * eps * ||A||_F * ||v||_2 (eps = 2^-52), and a non-finite value
// fails. If one fails, the matrix is solved again with balance::permute
// (the permutation without the scaling), and that solve is returned. Any
// other matrix whose factors span 2^40 or less, or that passes, gets rg's
// bits with balance::both; the eigenvalues never depend on want_vectors (with
// want_vectors == 0 and a wide span, the vectors are computed in z to
// decide, so z is scratch then). keep: an ldim x n block for a copy of the
// input, not overlapping the other arrays. Arguments otherwise as rg's.
void rg_checked(const int& ldim, const int& n, double* a, double* eig_re,
                double* eig_im, const int& want_vectors, double* z, int* piv,
                double* scale, int& status, double* keep);

// Doubles of scratch that rg_left_right needs for order n and leading
// dimension ldim: 3*ldim*n + n*n + 8*ldim + 4*n (0 when n <= 0 or ldim < n).
std::size_t rg_left_right_work(int ldim, int n);

// Eigenvalues, and left and/or right eigenvectors, from one decomposition.
// eig_re, eig_im and status have exactly the bits and meaning that
// rg_checked gives for the same matrix; with want_right != 0, zr has
// exactly the bits of rg_checked's z with want_vectors = 1 (zr is not
// touched when want_right == 0). With want_left != 0, zl (ldim x n) holds
// the left eigenvectors, packed as z: column k for a real eigenvalue k; for
// a pair at k, k+1 (eig_im(k) > 0), u = zl(:, k) + i zl(:, k+1) satisfies
// u^H A = lambda u^H with lambda = eig_re(k) + i eig_im(k) (so A^T u =
// conj(lambda) u), and the other member's left vector is zl(:, k) -
// i zl(:, k+1). They come from the same quasi-triangular form and the same
// transformations as the eigenvalues (those of the solve rg_checked
// returns, after its safeguard too), never from a solve of A^T, so that
// each pairs with its eigenvalue, and are not normalised. Each then gets one
// step of refinement against the balanced matrix through the same factors,
// kept when it lowers the vector's residual. On status != 0
// neither zl nor zr holds vectors. a is destroyed. work:
// rg_left_right_work(ldim, n) doubles, not overlapping the other arrays,
// which must not overlap one another either. n < 0 and ldim < n give
// rg's statuses and write nothing else. Allocates nothing, throws nothing.
void rg_left_right(const int& ldim, const int& n, double* a, double* eig_re,
                   double* eig_im, const int& want_left, double* zl,
                   const int& want_right, double* zr, int* piv, double* scale,
                   int& status, double* work);

// Balances a in place: permutes rows and columns that isolate eigenvalues
// to the bottom (row phase) and top (column phase), leaving the active block
// lo..hi, then scales the block's rows and columns by powers of 16 until
// their off-diagonal sums are comparable. scale(hi+1..n) and scale(1..lo-1)
// hold the exchanged indices as integral doubles, scale(lo..hi) the factors.
// Row i is scaled over the columns j != i and column i over the rows
// j != i, so the diagonal keeps its bits.
// n == 0 gives lo = 1, hi = 0 and writes nothing else. A row and column
// whose sums or scaling products are not finite, or whose factor, its
// reciprocal or its accumulated scale(i) would leave the double range, stay
// unscaled. When subnormal entries lose bits
// to the scaling, the sweeps can come back to an earlier block and would
// repeat forever; such a repeat is detected exactly and the scaling stops at
// the block that repeats. Every matrix whose sweeps settle by themselves is
// balanced exactly as if this control were not there.
// work: scratch, an ldwork x n block (ldwork >= n) of which rows and
// columns 1..hi-lo+1 hold the copy of the active block that this detection
// compares with; it must not overlap a or scale. n == 0 does not touch it.
// how: balance::permute skips the scaling phase (scale(lo..hi) is 1.0),
// balance::scale skips the permutation (lo = 1, hi = n), balance::none does
// both, leaving a untouched, lo = 1, hi = n and scale(1..n) = 1.0.
// Before row and column i are scaled by fac, every finite non-zero entry
// that the step multiplies (column i, rows 1..hi) or divides (row i,
// columns lo..n), inside the block or not, must stay finite, and a normal
// one normal; otherwise i stays unscaled in that sweep.
void balanc(const int& ldim, const int& n, double* a, int& lo, int& hi,
            double* scale, double* work, const int& ldwork,
            const balance& how = balance::both);

// Carries the first ncols columns of z, eigenvectors of the matrix balanced
// by balanc, back to the original matrix: rows lo..hi multiplied by their
// scale factors (only when lo != hi), then the exchanges undone, column phase
// first. lo, hi and scale must be those balanc produced. ncols == 0 is a
// no-op.
void balbak(const int& ldim, const int& n, const int& lo, const int& hi,
            const double* scale, const int& ncols, double* z);

// Reduces a to upper Hessenberg form in its active block lo..hi by
// stabilised elementary similarity transformations (largest-magnitude pivot,
// ties to the smaller row index). The multipliers of step m stay below the
// subdiagonal in column m-1; piv(m) records the row exchanged with row m,
// for m = lo+1..hi-1 only. hi - lo < 2 leaves a and piv untouched.
void elmhes(const int& ldim, const int& n, const int& lo, const int& hi,
            double* a, int* piv);

// Writes into z (all of rows and columns 1..n) the accumulated
// transformation of elmhes, built from the multipliers left in a and from
// piv. Reads a and piv only.
void eltran(const int& ldim, const int& n, const int& lo, const int& hi,
            const double* a, const int* piv, double* z);

// Eigenvalues only of the upper Hessenberg block lo..hi of h (as elmhes left
// it), by the shifted double-step QR iteration; positions outside lo..hi
// take the diagonal of h. h is overwritten. status: 0, or the position whose
// eigenvalue was being sought when the budget of 30*n double steps ran out
// (positions lo..status are then not written). Same eig_re, eig_im and
// status, bit for bit, as hqr2 on the same input.
void hqr(const int& ldim, const int& n, const int& lo, const int& hi,
         double* h, double* eig_re, double* eig_im, int& status);

// Eigenvalues and eigenvectors of the Hessenberg matrix h, with z holding
// the transformation built by eltran on entry. Phase 1 reduces h to real
// Schur form, accumulating into z; phase 2 back-substitutes the eigenvectors
// of the Schur form into h and multiplies them into z. On status 0, z holds
// the eigenvectors of the matrix elmhes received, packed as rg describes.
// On a spent budget (status == position sought) phase 2 is skipped and h
// and z are left partly reduced.
void hqr2(const int& ldim, const int& n, const int& lo, const int& hi,
          double* h, double* eig_re, double* eig_im, double* z, int& status);

// Complex quotient (num_re + i num_im) / (den_re + i den_im), both operands
// first scaled by |den_re| + |den_im|. Reads all inputs before writing
// either output, so an output may alias an input. A zero denominator gives
// NaN in both outputs; nothing is reported.
void cdiv(const double& num_re, const double& num_im, const double& den_re,
          const double& den_im, double& quo_re, double& quo_im);

}  // namespace eigen

#endif  // EIGREPORT_EIGEN_H
