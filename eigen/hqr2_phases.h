// The two phases of hqr2 as separate calls, for rg_left_right, which reads
// the quasi-triangular form and the accumulated transformation between
// them, before the eigenvectors overwrite both. hqr2 is hqr2_schur
// followed, on status 0, by hqr2_vectors, and gives the same bits. Not part
// of the public interface.
#ifndef EIGREPORT_EIGEN_HQR2_PHASES_H
#define EIGREPORT_EIGEN_HQR2_PHASES_H

namespace eigen::detail {

struct solve_context;

// Phase 1: sets status, the eigenvalues and, on status 0, the real Schur
// form T in h (upper triangle, and H(i+1, i) of every 2 x 2 block of a
// complex pair; the other entries below the diagonal mean nothing) with
// the transformation accumulated into rows lo..hi of z. Returns norm, the
// sum of the moduli of the Hessenberg part of h on entry. ctx (null: none)
// lends its queue, panel and room for the reflectors, and its stop test,
// which ends the phase with status stopped_status; its workers take no
// part. Same bits with or without.
double hqr2_schur(int ldim, int n, int lo, int hi, double* h, double* eig_re,
                  double* eig_im, double* z, int& status,
                  const solve_context* ctx = nullptr);

// Phase 2, after hqr2_schur returned status 0 and norm: the eigenvectors
// of T into h, then multiplied into z.
void hqr2_vectors(int ldim, int n, int lo, int hi, double norm,
                  const double* eig_re, const double* eig_im, double* h,
                  double* z);

// The back-substitution of phase 2 alone, on any quasi-triangular h whose
// eigenvalues eig_re and eig_im hold as hqr2_schur leaves them (a pair's
// member with positive imaginary part first, its 2 x 2 block's entry below
// the diagonal in h): column k of h receives the eigenvector of
// eigenvalue k (a pair at k, k+1: real parts in column k, imaginary parts
// in column k+1, for the member with positive imaginary part), in rows
// 1..k (1..k+1 for a pair); the entries below them are not written.
// norm: the reference of the zero-pivot replacement; not 0.0.
void quasi_triangular_vectors(int ldim, int n, double norm,
                              const double* eig_re, const double* eig_im,
                              double* h);

}  // namespace eigen::detail

#endif  // EIGREPORT_EIGEN_HQR2_PHASES_H
