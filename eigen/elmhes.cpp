#include <cmath>
#include <cstring>
#include <utility>

#include "eigen.h"

namespace eigen {
namespace {

// The elimination of step m, one row i after the other: for each i, the
// row update over columns m..n and then the column update of column m.
// This is the plain statement of the step; eliminate_by_columns below makes
// the same operations on every element in an order that runs down columns.
void eliminate_by_rows(int ldim, int n, int hi, int m, double pivot,
                       double* a) {
  auto A = [&](int i, int j) -> double& { return at(a, ldim, i, j); };
  for (int i = m + 1; i <= hi; ++i) {
    double mult = A(i, m - 1);
    // Already zero (a -0.0 included): no update, the entry keeps its bits.
    if (mult == 0.0) continue;
    mult = mult / pivot;
    A(i, m - 1) = mult;  // kept for eltran
    for (int j = m; j <= n; ++j) A(i, j) = A(i, j) - A(m, j) * mult;
    for (int j = 1; j <= hi; ++j) A(j, m) = A(j, i) * mult + A(j, m);
  }
}

// Row updates A(r, c) := A(r, c) - A(m, c)*mult(r) of column c, rows
// r_first..r_last, for the rows that take part in the step (a nonzero
// multiplier); the others keep their bits. Two rows at a time in the
// compiler's generic vectors (each lane its own IEEE product and
// difference, then a select by the multiplier), which every target
// supports, with its own vector unit or lane by lane.
typedef double lane_pair __attribute__((vector_size(16)));
typedef long long lane_mask __attribute__((vector_size(16)));

inline void update_rows_of_column(double* __restrict col,
                                  const double* __restrict mults,
                                  double pivot_row_entry, int r_first,
                                  int r_last) {
  int r = r_first;
  const lane_pair entry = {pivot_row_entry, pivot_row_entry};
  const lane_pair zero = {0.0, 0.0};
  for (; r + 1 <= r_last; r += 2) {
    lane_pair mult;
    lane_pair old;
    std::memcpy(&mult, mults + (r - 1), sizeof mult);
    std::memcpy(&old, col + (r - 1), sizeof old);
    const lane_pair updated = old - entry * mult;
    const lane_mask takes_part = mult != zero;
    const lane_pair result = reinterpret_cast<lane_pair>(
        (reinterpret_cast<lane_mask>(updated) & takes_part) |
        (reinterpret_cast<lane_mask>(old) & ~takes_part));
    std::memcpy(col + (r - 1), &result, sizeof result);
  }
  for (; r <= r_last; ++r) {
    const double mult = mults[r - 1];
    if (mult != 0.0) col[r - 1] = col[r - 1] - pivot_row_entry * mult;
  }
}

// The same elimination as eliminate_by_rows, element by element, with the
// multipliers of all rows formed first. It needs every row that takes part
// to have a nonzero multiplier, so that the multiplier itself tells which
// rows take part; the caller checks that no quotient underflows to zero.
//
// Which order of the updates gives each element its bits: the row update
// of an element A(r, c) with c > m reads A(m, c), which the step never
// changes, and A(r, c) is read by one other update only, the column update
// of row c, which must see it after the row update when r <= c and before
// it when r > c. So column c receives the row updates of rows m+1..c just
// before its column update, and those of the rows below c, like every
// column that no column update reads, after the last one. Column m itself
// changes in the order of the plain statement.
void eliminate_by_columns(int ldim, int n, int hi, int m, double pivot,
                          double* a) {
  auto A = [&](int i, int j) -> double& { return at(a, ldim, i, j); };
  auto column = [&](int j) { return &A(1, j); };
  for (int i = m + 1; i <= hi; ++i) {
    if (A(i, m - 1) != 0.0) A(i, m - 1) = A(i, m - 1) / pivot;
  }
  const double* mults = column(m - 1);
  double* col_m = column(m);
  for (int i = m + 1; i <= hi; ++i) {
    const double mult = mults[i - 1];
    if (mult == 0.0) continue;
    A(i, m) = A(i, m) - A(m, m) * mult;
    update_rows_of_column(column(i), mults, A(m, i), m + 1, i);
    const double* __restrict col_i = column(i);
    for (int j = 1; j <= hi; ++j) col_m[j - 1] = col_i[j - 1] * mult + col_m[j - 1];
  }
  for (int c = m + 1; c <= n; ++c) {
    const bool took_part = c <= hi && mults[c - 1] != 0.0;
    update_rows_of_column(column(c), mults, A(m, c), took_part ? c + 1 : m + 1,
                          hi);
  }
}

}  // namespace

void elmhes(const int& ldim, const int& n, const int& lo, const int& hi,
            double* a, int* piv) {
  auto A = [&](int i, int j) -> double& { return at(a, ldim, i, j); };

  // Step m eliminates A(m+1..hi, m-1); a block of fewer than three rows
  // has nothing below its subdiagonal.
  for (int m = lo + 1; m <= hi - 1; ++m) {
    // Largest magnitude in column m-1, rows m..hi; ties go to the smaller
    // row index, and a NaN always takes over the pivot.
    double pivot = 0.0;
    int prow = m;
    for (int j = m; j <= hi; ++j) {
      if (!(std::abs(pivot) >= std::abs(A(j, m - 1)))) {
        pivot = A(j, m - 1);
        prow = j;
      }
    }
    piv[m - 1] = prow;

    if (prow != m) {
      for (int j = m - 1; j <= n; ++j) std::swap(A(prow, j), A(m, j));
      for (int j = 1; j <= hi; ++j) std::swap(A(j, prow), A(j, m));
    }
    // A zero column needs no elimination; its entries stay as they are.
    if (pivot == 0.0) continue;

    // A nonzero entry whose quotient by the pivot underflows to zero still
    // takes part in the step; only the plain order can tell it apart.
    bool quotient_vanishes = false;
    for (int i = m + 1; i <= hi; ++i) {
      const double x = A(i, m - 1);
      if (x != 0.0 && x / pivot == 0.0) quotient_vanishes = true;
    }
    if (quotient_vanishes) {
      eliminate_by_rows(ldim, n, hi, m, pivot, a);
    } else {
      eliminate_by_columns(ldim, n, hi, m, pivot, a);
    }
  }
}

}  // namespace eigen
