// A value-semantic entry to the eigensolver for C++ callers: one call, the
// matrix in, complex eigenvalues and unpacked eigenvectors out. It is a thin
// layer over rg() from eigen.h and returns exactly the bits rg computes.
//
// Unlike the routines of eigen.h, solve() allocates its workspace and its
// result, and so may throw std::bad_alloc; it throws std::invalid_argument
// when its arguments do not describe a square matrix. It writes no output
// and keeps nothing between calls.
#ifndef EIGEN_EIGENSYSTEM_H
#define EIGEN_EIGENSYSTEM_H

#include <complex>
#include <span>
#include <vector>

namespace eigen {

// How the n*n elements of the input are laid out.
enum class storage_order {
  row_major,     // element (i, j), from 0, at a[i*n + j]: row after row
  column_major,  // element (i, j), from 0, at a[i + j*n]: column after
                 // column, the layout rg itself uses
};

struct eigensystem {
  // The n eigenvalues in the order rg returns them (not sorted). A
  // complex-conjugate pair stands at adjacent positions k, k+1, the member
  // with the positive imaginary part first; a real eigenvalue has imaginary
  // part +0.0.
  std::vector<std::complex<double>> values;
  // vectors[k] is the eigenvector of values[k], n components, unnormalised.
  // For a pair at k, k+1 whose columns in rg's output are zr and zi,
  // vectors[k] = zr + i*zi and vectors[k+1] = zr - i*zi; a real vector has
  // imaginary parts +0.0. Empty unless status is 0.
  std::vector<std::vector<std::complex<double>>> vectors;
  // rg's status: 0 on success, or j (1..n) when the QR iteration spent its
  // budget seeking the eigenvalue at position j, counted from 1 (values[j-1]).
  // Then the values rg did not compute are 0.0 + 0.0i and no vectors are
  // returned.
  int status = 0;
};

// Eigenvalues and eigenvectors of the real n x n matrix a, stored as order
// says, computed by rg (balancing, Hessenberg reduction, QR iteration). a is
// not modified. n == 0 gives an empty result with status 0. Throws
// std::invalid_argument when n < 0 or a.size() != n*n.
eigensystem solve(int n, std::span<const double> a, storage_order order);

}  // namespace eigen

#endif  // EIGEN_EIGENSYSTEM_H
