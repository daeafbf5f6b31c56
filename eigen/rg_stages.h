// The stages of rg after its argument checks, for the routines of the
// family that run them more than once. Not part of the public interface.
#ifndef EIGREPORT_EIGEN_RG_STAGES_H
#define EIGREPORT_EIGEN_RG_STAGES_H

#include <cstddef>

#include "eigen.h"
#include "team.h"

namespace eigen::detail {

// hqr and hqr2 with ctx (null: as hqr and hqr2 themselves): ctx's stop test
// is polled between double steps, and hqr2 shares its updates with ctx's
// workers, if it has any (eigen::solve lends them from order
// threads_min_order on). Same bits as without.
void hqr_with(int ldim, int n, int lo, int hi, double* h, double* eig_re,
              double* eig_im, int& status, const solve_context* ctx);
void hqr2_with(int ldim, int n, int lo, int hi, double* h, double* eig_re,
               double* eig_im, double* z, int& status,
               const solve_context* ctx);

// rg_checked with ctx, as above; status stopped_status when stopped.
// left: when not null (then want_vectors must not be 0), each solve makes
// the left eigenvectors too (see rg_stages): those of the solve that is
// returned are left in left->zl.
struct left_request;
void rg_checked_with(int ldim, int n, double* a, double* eig_re,
                     double* eig_im, int want_vectors, double* z, int* piv,
                     double* scale, int& status, double* keep,
                     const solve_context* ctx,
                     const left_request* left = nullptr);

// rg_left_right with ctx, as above (the left vectors, when asked for, on
// the calling thread alone).
void rg_left_right_with(int ldim, int n, double* a, double* eig_re,
                        double* eig_im, int want_left, double* zl,
                        int want_right, double* zr, int* piv, double* scale,
                        int& status, double* work, const solve_context* ctx);

// rg's work for 0 <= n <= ldim, balanced as how says; also returns the
// active block lo..hi that balanc found, so that a caller can read the
// scale factors in scale(lo..hi). unscaled: false on entry, rg's own
// normalisation; true on entry, the normalisation after balancing is
// skipped where it would round an entry (a matrix whose entries span more
// than one scale of doubles holds), and on return it tells whether it was,
// so that the caller checks the results and solves again without it. ctx
// as for hqr2_with; a stopped solve returns status stopped_status at once.
//
// left: when not null (and want_vectors != 0), the left eigenvectors too,
// from the same decomposition, into left->zl: see rg_left_right.cpp. That
// solve runs on the calling thread alone.
void rg_stages(int ldim, int n, double* a, double* eig_re, double* eig_im,
               int want_vectors, double* z, int* piv, double* scale,
               int& status, balance how, int& lo, int& hi, bool& unscaled,
               const solve_context* ctx = nullptr,
               const left_request* left = nullptr);

// Where the left eigenvectors go, and the scratch they need.
struct left_request {
  double* zl;     // ldim x n: the left eigenvectors, packed as z
  double* schur;  // n x n, leading dimension n: the reversed Schur form,
                  // then the factors of the transformation
  double* eig;    // 2n: its eigenvalues, then the exchanges of the factors
  double* balanced;  // ldim x n: the matrix decomposed, for the refinement
  double* scratch;   // 8 ldim + 2n: the refinement's vectors
};

// The request for left vectors into zl whose scratch is laid out from
// block on, as rg_left_right lays out its work after its first two ldim x n
// blocks: n*n + 2n + ldim*n + 8 ldim + 2n doubles.
inline left_request left_request_at(double* zl, double* block,
                                    std::size_t ldim, std::size_t n) {
  left_request left;
  left.zl = zl;
  left.schur = block;
  left.eig = left.schur + n * n;
  left.balanced = left.eig + 2 * n;
  left.scratch = left.balanced + ldim * n;
  return left;
}

// After hqr2_schur with status 0 (the Schur form in t, the accumulated
// transformation in z, norm as it returned): the left eigenvectors of the
// balanced matrix into left.zl.
void left_of_schur(int ldim, int n, int lo, int hi, double norm,
                   const double* eig_re, const double* eig_im,
                   const double* t, const double* z,
                   const left_request& left);

// Left eigenvectors of the balanced matrix in zl back to the matrix that
// balanc received: rows lo..hi divided by their factors (only when lo !=
// hi), then the exchanges undone.
void left_back_balance(int ldim, int n, int lo, int hi, const double* scale,
                       const double* eig_im, double* zl);

}  // namespace eigen::detail

#endif  // EIGREPORT_EIGEN_RG_STAGES_H
