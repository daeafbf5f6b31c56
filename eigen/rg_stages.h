// The stages of rg after its argument checks, for the routines of the
// family that run them more than once. Not part of the public interface.
#ifndef EIGREPORT_EIGEN_RG_STAGES_H
#define EIGREPORT_EIGEN_RG_STAGES_H

#include "eigen.h"

namespace eigen::detail {

// rg's work for 0 <= n <= ldim, balanced as how says; also returns the
// active block lo..hi that balanc found, so that a caller can read the
// scale factors in scale(lo..hi). unscaled: false on entry, rg's own
// normalisation; true on entry, the normalisation after balancing is
// skipped where it would round an entry (a matrix whose entries span more
// than one scale of doubles holds), and on return it tells whether it was,
// so that the caller checks the results and solves again without it.
void rg_stages(int ldim, int n, double* a, double* eig_re, double* eig_im,
               int want_vectors, double* z, int* piv, double* scale,
               int& status, balance how, int& lo, int& hi, bool& unscaled);

}  // namespace eigen::detail

#endif  // EIGREPORT_EIGEN_RG_STAGES_H
