// eigen::balance: what the balancing does to a matrix before it is
// reduced and iterated. Shared by eigen.h and eigensystem.h.
#ifndef EIGREPORT_BALANCE_H
#define EIGREPORT_BALANCE_H

namespace eigen {

// both: the permutation that isolates eigenvalues, then the scaling of the
// remaining block by powers of 16 (the default). permute or scale: only
// one of them. none: the matrix is solved as it is.
enum class balance : int { both, permute, scale, none };

// The name of each choice, as every interface spells it: the program's
// --balance=NAME, Python's balance=NAME and the JavaScript module's
// {balance: NAME}, in this order.
struct balance_name {
  const char* name;
  balance how;
};
inline constexpr balance_name balance_names[] = {
    {"both", balance::both},
    {"permute", balance::permute},
    {"scale", balance::scale},
    {"none", balance::none},
};

}  // namespace eigen

#endif  // EIGREPORT_BALANCE_H
