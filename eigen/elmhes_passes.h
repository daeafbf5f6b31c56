// The two schedules of elmhes's elimination step, library-internal. The
// statement updates row by row: for each row i below the pivot row m (in
// order), its row update over columns m..n, then the column update of
// column m by column i over rows 1..hi. The column pass gives every element
// the same operations in the same order, but visits the matrix column by
// column, contiguous in memory: column i's column update reads rows at or
// above i after their row update and rows below i before it, and the row
// update of A(i, m) is made just before column i's, from A(m, m) as the
// updates of the earlier columns have left it. So its bits are the
// statement's.
#ifndef EIGREPORT_EIGEN_ELMHES_PASSES_H
#define EIGREPORT_EIGEN_ELMHES_PASSES_H

namespace eigen::detail {

// The orders from which elmhes takes the column pass; below them the
// statement, where the matrix stays in the cache and the column pass's
// extra bookkeeping costs as much as it saves. Both give the same bits,
// so the choice is one of speed alone. Measured on the x86-64 AVX2
// machine, the column pass's time over the statement's: with the
// two-lane pass, 0.9 to 1.16 at order 100 (noise), 0.88 at 150, 0.67 at
// 200, 0.41 at 1000, 0.14 at 2000; with AVX2's, 1.02 at 30, 0.73 at 60,
// 0.62 at 100, 0.52 at 150.
inline constexpr int elimination_by_columns_min_order = 150;
inline constexpr int elimination_by_columns_avx2_min_order = 48;

// Whether elmhes takes the column pass at order n on the path in use.
bool elimination_by_columns(int n);

class team;
struct solve_context;

// elmhes, by the column pass when by_columns is true and by the statement
// otherwise (same arguments and results as elmhes); the column pass's rows
// shared with ctx's workers, if it has any (the same bits), and ctx's stop
// test polled between steps. Returns false when it stopped (a is then
// partly reduced).
bool elmhes_with(int ldim, int n, int lo, int hi, double* a, int* piv,
                 bool by_columns, const solve_context* ctx = nullptr);

}  // namespace eigen::detail

#endif  // EIGREPORT_EIGEN_ELMHES_PASSES_H
