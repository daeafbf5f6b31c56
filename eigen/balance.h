// eigen::balance: what the balancing does to a matrix before it is
// reduced and iterated. Shared by eigen.h and eigensystem.h.
#ifndef EIGREPORT_BALANCE_H
#define EIGREPORT_BALANCE_H

namespace eigen {

// both: the permutation that isolates eigenvalues, then the scaling of the
// remaining block by powers of 16 (the default). permute or scale: only
// one of them. none: the matrix is solved as it is.
enum class balance : int { both, permute, scale, none };

}  // namespace eigen

#endif  // EIGREPORT_BALANCE_H
