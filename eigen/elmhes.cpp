#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "eigen.h"
#include "elmhes_passes.h"
#include "qr_step_simd.h"
#include "team.h"
#include "vector_lanes.h"

namespace eigen {

namespace {

// The elimination of step m, row by row, as stated, the multipliers formed
// on the way and kept below the subdiagonal for eltran.
void eliminate_by_rows(int ldim, int n, int m, int hi, double* a,
                       double pivot) {
  auto A = [&](int i, int j) -> double& { return at(a, ldim, i, j); };
  for (int i = m + 1; i <= hi; ++i) {
    double mult = A(i, m - 1);
    // Already zero (a -0.0 included): no update, the entry keeps its bits.
    if (mult == 0.0) continue;
    mult = mult / pivot;
    A(i, m - 1) = mult;
    for (int j = m; j <= n; ++j) A(i, j) = A(i, j) - A(m, j) * mult;
    for (int j = 1; j <= hi; ++j) A(j, m) = A(j, i) * mult + A(j, m);
  }
}

// Whether a multiplier of step m would underflow to zero: its row is still
// updated (by zero), which the column pass, telling the rows to update by
// their multiplier, cannot see.
bool multiplier_underflows(int ldim, int m, int hi, const double* a,
                           double pivot) {
  for (int i = m + 1; i <= hi; ++i) {
    const double entry = at(a, ldim, i, m - 1);
    if (entry != 0.0 && entry / pivot == 0.0) return true;
  }
  return false;
}

// Two doubles in the compiler's generic vectors (each lane its own IEEE
// operations), loaded and stored at any double's alignment.
typedef double double_pair __attribute__((vector_size(16), aligned(8)));
typedef std::int64_t mask_pair __attribute__((vector_size(16), aligned(8)));

// Lane by lane: updated where mult is not zero, else old, bit for bit.
inline double_pair where_nonzero(double_pair mult, double_pair updated,
                                 double_pair old) {
  const mask_pair keep = mult != double_pair{};
  return reinterpret_cast<double_pair>(
      (reinterpret_cast<mask_pair>(updated) & keep) |
      (reinterpret_cast<mask_pair>(old) & ~keep));
}

// Row m's entries of step m, which no update changes in the step: entry(k)
// is A(m, m+k), read from the matrix (step ldim) or from a copy (step 1).
struct pivot_row {
  const double* at;
  std::ptrdiff_t step;
  double entry(int k) const { return at[k * step]; }
};

// What the column pass does to rows first..last of one column c.
enum class row_work {
  update,             // the row update alone: col -= pivot_entry * mult
  update_then_add,    // the row update, then col * mc added into column m
  add_then_update,    // col * mc added into column m, then the row update
};

// Rows first..last of column col (row j at col[j - 1]) and of column m
// (col_m), with the multipliers mults. A row whose multiplier is zero
// keeps its bits in col: its update is computed with the others, so that
// the loop has no branch and runs in vectors, but not stored (subtracting
// zero would turn -0.0 into +0.0, and an infinity times zero into a NaN).
template <row_work work>
void column_rows(int first, int last, double* col, double* col_m,
                 const double* mults, double pivot_entry, double mc) {
  int j = first;
  for (; j + 1 <= last; j += 2) {
    const double_pair mj = *reinterpret_cast<const double_pair*>(mults + j - 1);
    double_pair v = *reinterpret_cast<double_pair*>(col + j - 1);
    double_pair* const to_m = reinterpret_cast<double_pair*>(col_m + j - 1);
    if constexpr (work == row_work::add_then_update) *to_m = v * mc + *to_m;
    v = where_nonzero(mj, v - pivot_entry * mj, v);
    *reinterpret_cast<double_pair*>(col + j - 1) = v;
    if constexpr (work == row_work::update_then_add) *to_m = v * mc + *to_m;
  }
  for (; j <= last; ++j) {
    const double mj = mults[j - 1];
    double v = col[j - 1];
    if constexpr (work == row_work::add_then_update)
      col_m[j - 1] = v * mc + col_m[j - 1];
    const double updated = v - pivot_entry * mj;
    if (mj != 0.0) v = updated;
    col[j - 1] = v;
    if constexpr (work == row_work::update_then_add)
      col_m[j - 1] = v * mc + col_m[j - 1];
  }
}

// The same elimination column by column (see elmhes_passes.h), with the
// multipliers already in A(m+1..hi, m-1), none of them an underflow to
// zero, on the rows light_first..light_last (within 1..m: column m's
// additions alone) and heavy_first..heavy_last (within m+1..hi: the row
// updates and the additions). Every row's elements depend on that row and
// on row m alone, and row m has no row update in this step: its entry in
// column m, which row c's update reads, is followed here in amm with the
// very operations that update it, so disjoint row ranges may go to
// separate threads. amm: A(m, m) before the step.
void eliminate_by_columns(int ldim, int n, int m, int hi, double* a,
                          pivot_row row_m, double amm, int light_first,
                          int light_last, int heavy_first, int heavy_last) {
  auto A = [&](int i, int j) -> double& { return at(a, ldim, i, j); };
  const double* const mults = &A(1, m - 1);  // mults[j - 1] multiplies row j
  double* const col_m = &A(1, m);
  // amm: A(m, m) as the columns so far have left it, from its value at the
  // start of the step (read before any thread began).
  for (int c = m + 1; c <= n; ++c) {
    double* const col = &A(1, c);
    // Row m has no update in this step.
    const double pivot_entry = row_m.entry(c - m);
    const double mc = c <= hi ? mults[c - 1] : 0.0;
    if (mc == 0.0) {
      // Row updates alone (columns right of hi, or row c not eliminated).
      column_rows<row_work::update>(heavy_first, heavy_last, col, col_m,
                                    mults, pivot_entry, mc);
      continue;
    }
    // Row c's update of column m, with A(m, m) as columns m+1..c-1 left it.
    if (heavy_first <= c && c <= heavy_last) {
      col_m[c - 1] = col_m[c - 1] - amm * mc;
    }
    // Column c into column m: rows 1..m have no row update.
    for (int j = light_first; j <= light_last; ++j) {
      col_m[j - 1] = col[j - 1] * mc + col_m[j - 1];
    }
    amm = pivot_entry * mc + amm;
    // Rows m+1..c: their row update of column c comes first; rows below c
    // are read before theirs.
    column_rows<row_work::update_then_add>(heavy_first, std::min(c, heavy_last),
                                           col, col_m, mults, pivot_entry, mc);
    column_rows<row_work::add_then_update>(std::max(c + 1, heavy_first),
                                           heavy_last, col, col_m, mults,
                                           pivot_entry, mc);
  }
}

// The AVX2 path's column pass: four rows a vector, and a group of K
// columns c..c+K-1 (up to eight) in one pass down the rows, which loads
// and stores column m once for the group rather than once a column, and
// tests each row's multiplier once. Each element still receives the
// operations of the column pass above, in its order: a row's additions
// into column m go in column order, and each column's row update comes
// before or after its addition as in that pass (after it in the rows above
// the group's columns, before it in the rows below them). In the rows
// c..c+K-1 the group's columns differ, and row c+k has its update of
// column m by A(m, m) as the columns before c+k have left it: there each
// lane selects the results of its own operations.
#if EIGREPORT_QR_STEP_X86
// The helpers below return AVX vectors from functions without the AVX
// target; they are always inlined into the AVX2 kernel, so no call with
// that ABI is ever made.
#pragma GCC diagnostic ignored "-Wpsabi"

// Four and eight doubles, in the compiler's generic vectors as above.
using double_quad = detail::four_doubles;
using double_oct = detail::eight_doubles;

template <class V>
[[gnu::always_inline]] inline V load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
[[gnu::always_inline]] inline void store(double* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// What a group of columns does to its rows: column_rows's three kinds,
// and the additions alone (rows 1..m).
enum class group_work { add, update, update_then_add, add_then_update };

// Row j, or rows j..j+3 (V a double or four), of the K columns cols, all
// added into col_m unless work is update. The multiplier's test is made
// once for the K columns; its lanes select (so a row whose multiplier is
// zero keeps its bits, as in column_rows).
template <group_work work, class V, int K>
[[gnu::always_inline]] inline void group_rows(int j, double* const* cols,
                                              double* col_m,
                                              const double* mults,
                                              const double* pivot_entry,
                                              const double* mc) {
  if constexpr (work == group_work::add) {
    V sum = load<V>(col_m + j - 1);
    for (int k = 0; k < K; ++k) sum = load<V>(cols[k] + j - 1) * mc[k] + sum;
    store<V>(col_m + j - 1, sum);
  } else if constexpr (work == group_work::update) {
    const V mj = load<V>(mults + j - 1);
    const auto keep = mj != V{};
    for (int k = 0; k < K; ++k) {
      const V v = load<V>(cols[k] + j - 1);
      store<V>(cols[k] + j - 1, keep ? v - pivot_entry[k] * mj : v);
    }
  } else {
    const V mj = load<V>(mults + j - 1);
    const auto keep = mj != V{};
    V sum = load<V>(col_m + j - 1);
    for (int k = 0; k < K; ++k) {
      V v = load<V>(cols[k] + j - 1);
      if constexpr (work == group_work::add_then_update) sum = v * mc[k] + sum;
      v = keep ? v - pivot_entry[k] * mj : v;
      store<V>(cols[k] + j - 1, v);
      if constexpr (work == group_work::update_then_add) sum = v * mc[k] + sum;
    }
    store<V>(col_m + j - 1, sum);
  }
}

// Row numbers, lane by lane, to compare with a column's: j in every lane
// (all lanes), or j, j+1, j+2, ... in turn.
typedef std::int64_t index_quad __attribute__((vector_size(32)));
typedef std::int64_t index_oct __attribute__((vector_size(64)));

template <class V, bool all_lanes>
[[gnu::always_inline]] inline auto row_numbers(int j) {
  if constexpr (std::is_same_v<V, double>) {
    return std::int64_t{j};
  } else if constexpr (std::is_same_v<V, double_quad>) {
    if constexpr (all_lanes) {
      return index_quad{j, j, j, j};
    } else {
      return index_quad{j, j + 1, j + 2, j + 3};
    }
  } else {
    if constexpr (all_lanes) {
      return index_oct{j, j, j, j, j, j, j, j};
    } else {
      return index_oct{j, j + 1, j + 2, j + 3, j + 4, j + 5, j + 6, j + 7};
    }
  }
}

// Row j, or rows j..j+3, within the rows c..c+K-1 of the group's own
// columns, where the order differs from lane to lane: row c+k's update of
// column m (by A(m, m) as the columns before c+k have left it) comes just
// before column c+k's addition, and a column's addition comes before its
// row update in the columns left of the lane's row, after it from the
// row's own column on. Every lane computes each variant and keeps the
// results of its own operations alone (a select moves bits, it computes
// nothing).
template <class V, int K>
[[gnu::always_inline]] inline void rows_across(
    int j, int c, double* const* cols, double* col_m, const double* mults,
    const double* pivot_entry, const double* mc, const double* amm_before) {
  const auto rows = row_numbers<V, false>(j);
  const V mj = load<V>(mults + j - 1);
  const auto keep = mj != V{};
  V sum = load<V>(col_m + j - 1);
  for (int k = 0; k < K; ++k) {
    const auto column = row_numbers<V, true>(c + k);
    const auto own = rows == column;
    const auto left = rows > column;
    V v = load<V>(cols[k] + j - 1);
    sum = own ? sum - amm_before[k] * mc[k] : sum;
    sum = left ? v * mc[k] + sum : sum;
    v = keep ? v - pivot_entry[k] * mj : v;
    store<V>(cols[k] + j - 1, v);
    sum = left ? sum : v * mc[k] + sum;
  }
  store<V>(col_m + j - 1, sum);
}

// Rows first..last of the group, a vector V at a time (four or eight
// rows), then from eight-row vectors four, then one at a time.
template <group_work work, int K, class V>
[[gnu::always_inline]] inline void group_range(int first, int last,
                                               double* const* cols,
                                               double* col_m,
                                               const double* mults,
                                               const double* pivot_entry,
                                               const double* mc) {
  constexpr int lanes = sizeof(V) / sizeof(double);
  int j = first;
  for (; j + lanes - 1 <= last; j += lanes) {
    group_rows<work, V, K>(j, cols, col_m, mults, pivot_entry, mc);
  }
  if constexpr (lanes == 8) {
    if (j + 3 <= last) {
      group_rows<work, double_quad, K>(j, cols, col_m, mults, pivot_entry,
                                       mc);
      j += 4;
    }
  }
  for (; j <= last; ++j) {
    group_rows<work, double, K>(j, cols, col_m, mults, pivot_entry, mc);
  }
}

// Columns c..c+K-1 of step m, on eliminate_by_columns's row ranges: each
// column added into column m (adds: c+K-1 <= hi and no multiplier zero)
// or none (row updates alone). amm as in eliminate_by_columns, carried to
// the next group.
template <int K, class V>
[[gnu::always_inline]] inline void column_group(
    int ldim, int m, int c, bool adds, double* a, pivot_row row_m, double& amm,
    int light_first, int light_last, int heavy_first, int heavy_last) {
  auto A = [&](int i, int j) -> double& { return at(a, ldim, i, j); };
  const double* const mults = &A(1, m - 1);
  double* const col_m = &A(1, m);
  constexpr auto count = static_cast<std::size_t>(K);
  double* cols[count];
  double pivot_entry[count];
  double mc[count];
  for (int k = 0; k < K; ++k) {
    cols[k] = &A(1, c + k);
    pivot_entry[k] = row_m.entry(c + k - m);  // row m: no update in this step
    mc[k] = adds ? mults[c + k - 1] : 0.0;
  }
  if (!adds) {
    group_range<group_work::update, K, V>(heavy_first, heavy_last, cols, col_m,
                                       mults, pivot_entry, mc);
    return;
  }
  // A(m, m) before each column's addition (row c+k's update reads it): row
  // m's entry of each column added in turn.
  double amm_before[count];
  for (int k = 0; k < K; ++k) {
    amm_before[k] = amm;
    amm = pivot_entry[k] * mc[k] + amm;
  }
  group_range<group_work::add, K, V>(light_first, light_last, cols, col_m, mults,
                                  pivot_entry, mc);
  group_range<group_work::update_then_add, K, V>(
      heavy_first, std::min(c - 1, heavy_last), cols, col_m, mults,
      pivot_entry, mc);
  int j = std::max(c, heavy_first);
  const int across_last = std::min(c + K - 1, heavy_last);
  constexpr int lanes = sizeof(V) / sizeof(double);
  for (; j + lanes - 1 <= across_last; j += lanes) {
    rows_across<V, K>(j, c, cols, col_m, mults, pivot_entry, mc, amm_before);
  }
  if constexpr (lanes == 8) {
    if (j + 3 <= across_last) {
      rows_across<double_quad, K>(j, c, cols, col_m, mults, pivot_entry, mc,
                                  amm_before);
      j += 4;
    }
  }
  for (; j <= across_last; ++j) {
    rows_across<double, K>(j, c, cols, col_m, mults, pivot_entry, mc,
                           amm_before);
  }
  group_range<group_work::add_then_update, K, V>(
      std::max(c + K, heavy_first), heavy_last, cols, col_m, mults,
      pivot_entry, mc);
}

// eliminate_by_columns on the vector paths, four rows (AVX2) or eight
// (AVX-512) a vector V: the columns m+1..n in groups
// alike (all added into column m, or none), of eight where eight in a row
// are alike, else of four, two or one. Measured against four at most,
// eight made order 2000 7% faster (the columns stream from memory there)
// and was as fast at orders 200 to 1000.
template <class V>
[[gnu::always_inline]] inline void eliminate_in_groups(
    int ldim, int n, int m, int hi, double* a, pivot_row row_m, double amm,
    int light_first, int light_last, int heavy_first, int heavy_last) {
  const double* const mults = &at(a, ldim, 1, m - 1);
  auto adds = [&](int c) { return c <= hi && mults[c - 1] != 0.0; };
  for (int c = m + 1; c <= n;) {
    int alike = 1;
    while (alike < 8 && c + alike <= n && adds(c + alike) == adds(c)) ++alike;
    if (alike == 8) {
      column_group<8, V>(ldim, m, c, adds(c), a, row_m, amm, light_first,
                         light_last, heavy_first, heavy_last);
    } else if (alike >= 4) {
      alike = 4;
      column_group<4, V>(ldim, m, c, adds(c), a, row_m, amm, light_first,
                         light_last, heavy_first, heavy_last);
    } else if (alike >= 2) {
      alike = 2;
      column_group<2, V>(ldim, m, c, adds(c), a, row_m, amm, light_first,
                         light_last, heavy_first, heavy_last);
    } else {
      column_group<1, V>(ldim, m, c, adds(c), a, row_m, amm, light_first,
                         light_last, heavy_first, heavy_last);
    }
    c += alike;
  }
}

__attribute__((target("avx2"))) void eliminate_by_columns_avx2(
    int ldim, int n, int m, int hi, double* a, pivot_row row_m, double amm,
    int light_first, int light_last, int heavy_first, int heavy_last) {
  eliminate_in_groups<double_quad>(ldim, n, m, hi, a, row_m, amm, light_first,
                                   light_last, heavy_first, heavy_last);
}

// Eight rows a vector where the processor has AVX-512. The pass streams
// the trailing matrix from the last level of cache or from memory, so it
// gains little: 0.91 of the AVX2 kernel's time at order 1000 (Zen 5).
__attribute__((target("avx512f,avx512vl"))) void eliminate_by_columns_avx512(
    int ldim, int n, int m, int hi, double* a, pivot_row row_m, double amm,
    int light_first, int light_last, int heavy_first, int heavy_last) {
  eliminate_in_groups<double_oct>(ldim, n, m, hi, a, row_m, amm, light_first,
                                  light_last, heavy_first, heavy_last);
}
#endif

// eliminate_by_columns on the path in use: the AVX2 and AVX-512 kernels
// on their paths, the two-lane pass on the others (and off x86-64).
void eliminate_by_columns_on_path(int ldim, int n, int m, int hi, double* a,
                                  pivot_row row_m, double amm, int light_first,
                                  int light_last, int heavy_first,
                                  int heavy_last) {
#if EIGREPORT_QR_STEP_X86
  switch (detail::active_step_path()) {
    case detail::step_path::avx512:
      eliminate_by_columns_avx512(ldim, n, m, hi, a, row_m, amm, light_first,
                                  light_last, heavy_first, heavy_last);
      return;
    case detail::step_path::avx2:
      eliminate_by_columns_avx2(ldim, n, m, hi, a, row_m, amm, light_first,
                                light_last, heavy_first, heavy_last);
      return;
    default:
      break;
  }
#endif
  eliminate_by_columns(ldim, n, m, hi, a, row_m, amm, light_first, light_last,
                       heavy_first, heavy_last);
}

#if EIGREPORT_THREADS
// Step m's row and column exchange and its column pass shared by a team:
// the calling thread takes part 0, worker w part w + 1. Each part owns a
// range of whole rows for the step, from a row after a multiple of eight
// (on a cache line of each column, when the columns start on lines), and
// makes every update of its rows: its share of the column exchange, its
// row's share of the row exchange, and the column pass. Row m reaches the
// other parts as a contiguous copy, made once its exchanges are done;
// rows m and prow owned by different parts trade their entries through
// two copies. So within a step no cache line is written by two threads,
// and only the copies and the multipliers cross between them. The ranges
// follow the work of the step (a row below m makes both the row update
// and the addition into column m, one above it the addition alone), and
// move in steps of eight rows. Column m-1, the pivot search and the
// multipliers are the calling thread's, before the parts start. Measured
// at order 1000 on two threads that share a cache, the reduction took
// 0.68 to 0.70 of one thread's time, against 0.80 to 0.81 with equal
// shares of the rows whose boundaries moved at every step, so that both
// threads wrote their lines.
struct owned_elimination {
  int ldim, n, m, hi, prow;
  double* a;
  double* pivot_copy;  // row m after the exchanges, columns m..n
  double* m_copy;      // row m before them, when prow is another part's
  int parts;
  alignas(64) std::atomic<int> arrived{0};

  // The first row of part p (p = parts: one beyond the last row, hi + 1).
  int first_row(int p) const {
    if (p == 0) return 1;
    if (p == parts) return hi + 1;
    // Rows 1..m weigh one, rows m+1..hi two (the additions alone against
    // the row update and the addition). At order 1000 on two threads,
    // weights of 2 to 3 for rows m+1..hi took 36.7 to 38.3 ms, and 1.25
    // or 1.5 up to 40.9 ms.
    const long total = static_cast<long>(m) + 2L * (hi - m);
    const long share = total * p / parts;
    const long row = share <= m ? share : m + (share - m + 1) / 2;
    const long line = (row + 4) / 8 * 8;  // rows 1..line before part p
    return static_cast<int>(std::clamp(line, 0L, static_cast<long>(hi))) + 1;
  }

  void swap_rows_part(int first, int last) const {
    auto A = [&](int i, int j) -> double& { return at(a, ldim, i, j); };
    const auto owns = [&](int row) { return first <= row && row <= last; };
    if (prow != m) {
      for (int j = first; j <= std::min(last, hi); ++j)
        std::swap(A(j, prow), A(j, m));
    }
    if (owns(prow)) {
      for (int j = m; j <= n; ++j) pivot_copy[j - m] = A(prow, j);
    }
    if (prow != m && owns(m)) {
      if (owns(prow)) {
        for (int j = m; j <= n; ++j) std::swap(A(prow, j), A(m, j));
      } else {
        for (int j = m; j <= n; ++j) m_copy[j - m] = A(m, j);
      }
    }
  }

  void trade_rows_part(int first, int last) const {
    auto A = [&](int i, int j) -> double& { return at(a, ldim, i, j); };
    const auto owns = [&](int row) { return first <= row && row <= last; };
    if (prow == m || owns(m) == owns(prow)) return;
    if (owns(m)) {
      for (int j = m; j <= n; ++j) A(m, j) = pivot_copy[j - m];
    } else if (owns(prow)) {
      for (int j = m; j <= n; ++j) A(prow, j) = m_copy[j - m];
    }
  }

  void rows(int part) {
    const int first = first_row(part);
    const int last = first_row(part + 1) - 1;
    swap_rows_part(first, last);
    // Every part waits for the copies.
    int seen = arrived.fetch_add(1, std::memory_order_acq_rel) + 1;
    arrived.notify_all();
    while (seen < parts) seen = detail::await_change(arrived, seen);
    trade_rows_part(first, last);
    if (first > last) return;
    eliminate_by_columns_on_path(ldim, n, m, hi, a, pivot_row{pivot_copy, 1},
                                 pivot_copy[0], first, std::min(last, m),
                                 std::max(first, m + 1), last);
  }

  static void work(void* self, int w) {
    static_cast<owned_elimination*>(self)->rows(w + 1);
  }
};
#endif

}  // namespace

namespace detail {

bool elimination_by_columns(int n) {
#if EIGREPORT_QR_STEP_X86
  if (takes_avx2(active_step_path())) {
    return n >= elimination_by_columns_avx2_min_order;
  }
#endif
  return n >= elimination_by_columns_min_order;
}

bool elmhes_with(int ldim, int n, int lo, int hi, double* a, int* piv,
                 bool by_columns, const solve_context* ctx) {
  // The column pass's steps are shared where the threads share a cache
  // (solve_context::share_steps) and the panels give room for the copies
  // of row m: across caches, each thread's lines still cross to the other
  // at every step, and two threads measured 0.5 times as fast as one.
  // (Columns of their own, with the rows handed from thread to thread a
  // block of 128 at a time for column m's sums, measured as fast as one
  // thread there at order 1000, and slower at 500 and 700.)
  // Builds without threads have no team, and no hand-over to wait on.
  [[maybe_unused]] team* const crew =
      EIGREPORT_THREADS && by_columns && ctx != nullptr && ctx->share_steps &&
              ctx->crew != nullptr && ctx->crew->workers() > 0 &&
              ctx->panels != nullptr
          ? ctx->crew
          : nullptr;
  auto A = [&](int i, int j) -> double& { return at(a, ldim, i, j); };

  // Step m eliminates A(m+1..hi, m-1); a block of fewer than three rows
  // has nothing below its subdiagonal.
  for (int m = lo + 1; m <= hi - 1; ++m) {
    if (ctx != nullptr && ctx->stopped()) return false;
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

    // The exchange of rows m and prow in column m-1 first: the multipliers
    // and their test read it. (Rows and columns exchanged in either order
    // give the same matrix.)
    if (prow != m) std::swap(A(prow, m - 1), A(m, m - 1));
    const bool columns = pivot != 0.0 && by_columns &&
                         !multiplier_underflows(ldim, m, hi, a, pivot);
    if (columns) {
      // The multipliers first, kept below the subdiagonal for eltran.
      for (int i = m + 1; i <= hi; ++i) {
        if (A(i, m - 1) != 0.0) A(i, m - 1) = A(i, m - 1) / pivot;
      }
#if EIGREPORT_THREADS
      if (crew != nullptr) {
        owned_elimination shared{ldim, n, m, hi, prow, a, ctx->panels,
                                 ctx->panels + n, crew->workers() + 1};
        crew->start(&owned_elimination::work, &shared);
        shared.rows(0);
        crew->wait();
        continue;
      }
#endif
    }
    if (prow != m) {
      for (int j = m; j <= n; ++j) std::swap(A(prow, j), A(m, j));
      for (int j = 1; j <= hi; ++j) std::swap(A(j, prow), A(j, m));
    }
    // A zero column needs no elimination; its entries stay as they are.
    if (pivot == 0.0) continue;
    if (columns) {
      eliminate_by_columns_on_path(ldim, n, m, hi, a,
                                   pivot_row{&A(m, m), ldim}, A(m, m), 1, m,
                                   m + 1, hi);
    } else {
      eliminate_by_rows(ldim, n, m, hi, a, pivot);
    }
  }
  return true;
}

}  // namespace detail

void elmhes(const int& ldim, const int& n, const int& lo, const int& hi,
            double* a, int* piv) {
  detail::elmhes_with(ldim, n, lo, hi, a, piv,
                      detail::elimination_by_columns(n));
}

}  // namespace eigen
