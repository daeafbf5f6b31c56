// The parts of libeigreport-lapack's dgeev_ that the tests reach on their
// own. Not installed.
#ifndef EIGREPORT_LAPACK_DGEEV_PARTS_H
#define EIGREPORT_LAPACK_DGEEV_PARTS_H

#include <cstddef>

namespace eigen::lapack {

// Normalises the n eigenvector columns of the ldim x n block v in place, as
// dgeev returns them: each vector to unit Euclidean length with its
// component of largest modulus real. eig_im tells the packing (rg's): a
// real eigenvalue's vector is column k; a pair at k, k+1 (eig_im(k) > 0)
// holds the real parts in column k and the imaginary parts in column k+1.
// A real vector w: with m = max |w(i)| = f * 2^e (0.5 <= f < 1), every
// component is first multiplied by 2^-e (exact for normal results), then
// s = s + w(i)*w(i) over i in order, length = sqrt(s), w(i) = w(i) / length.
// A pair x + i y: scaled by the largest |x(i)|, |y(i)| in the same way; then
// multiplied by (c - i s), c = x(k) / r, s = y(k) / r, r = sqrt(x(k)*x(k) +
// y(k)*y(k)), where k is the first row whose x(k)*x(k) + y(k)*y(k) is
// largest: x(i) becomes c*x(i) + s*y(i) and y(i) becomes c*y(i) - s*x(i),
// and y(k) is set to +0.0; then s = s + (x(i)*x(i) + y(i)*y(i)) over i in
// order, length = sqrt(s), and both columns are divided by it. A vector that
// is zero or holds a NaN or an infinity is left as it is.
void normalise_vectors(int ldim, int n, const double* eig_im, double* v);

// Doubles of workspace that dgeev_ uses for order n (n >= 1), with left
// and right vectors or not: n*n for a copy of the matrix, n*n for each kind
// of vector asked for, 2*n for the balancing and interchange records,
// rg_left_right_work(n, n), and the room that rg's stages take for large
// orders: 7*n for a double step's reflectors from order 150 on, and from
// order 300 on 112*n + 112 for the queue of deferred updates and 48*n for
// a panel. The optimal LWORK, once at least LAPACK's minimum, that the
// workspace query returns.
std::size_t dgeev_work(int n, bool want_left, bool want_right);

}  // namespace eigen::lapack

#endif  // EIGREPORT_LAPACK_DGEEV_PARTS_H
