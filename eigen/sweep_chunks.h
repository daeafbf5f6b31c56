// The double step of large orders, chunk by chunk: the same reflectors as
// double_step (qr_step.h), applied to the same elements in the same order
// element by element, but visiting each part of h and z once per chunk of
// consecutive reflectors, or once per many double steps, instead of once
// per reflector.
//
// For a chunk of the reflectors at k0..k1, the square block D of rows and
// columns k0..min(k1+3, last) holds every element that receives both row
// and column updates from the chunk, and everything the next reflector
// reads. The chunk is chased inside D exactly as double_step would, with
// its row updates stopped at D's last column and its column updates
// starting at D's first row. What is left of the chunk's work touches
// elements that receive only one kind of update:
//   - right of D, rows k0..k1+2 of the columns up to row_last: row updates
//     alone (run_rows);
//   - above D, rows 1..k0-1 of columns k0..k1+2: column updates alone
//     (run_columns);
//   - z, rows lo..hi of columns k0..k1+2, and, where the caller stops the
//     row updates at last, the columns of h right of last: updates that
//     the iteration never reads, which the caller queues (deferred_update)
//     and makes later with apply_updates, many double steps at once.
// Each of these applies a run of reflectors one after the other, in order,
// to a few rows or columns at a time held in registers, so that an element
// is loaded and stored once per run. Every element receives the operations
// of double_step, in its order: a chunk's passes run before the next
// chunk's block, which is the first to read what they write, and the
// queued updates keep their order. The row updates right of D may also
// wait until their columns enter a block (double_step_by_blocks), where
// they meet the column updates in cache.
//
// Library-internal: neither installed nor part of the routines' contract.
#ifndef EIGREPORT_SWEEP_CHUNKS_H
#define EIGREPORT_SWEEP_CHUNKS_H

#include <algorithm>
#include <cstddef>

#include "eigen.h"
#include "qr_step.h"
#include "team.h"

namespace eigen::detail {

// Reflectors in one chunk: D's block of at most 35 x 35 stays in the first
// level of cache while the chain runs through it.
inline constexpr int chunk_length = 32;

// The orders from which hqr chases in chunks, and from which hqr2 chases in
// chunks and queues its updates. The bits do not depend on them; below
// them, the per-reflector updates of double_step measured as fast or
// faster (random matrices, x86-64 with AVX2: the crossings were near 150
// without vectors and 300 with them).
inline constexpr int chunked_min_order = 150;
inline constexpr int queued_min_order = 300;

// The widest block of columns of h that apply_updates copies to its panel,
// and the doubles of a panel for order n.
inline constexpr int panel_columns = 48;
inline std::size_t panel_doubles(int n) {
  return static_cast<std::size_t>(panel_columns) * static_cast<std::size_t>(n);
}

// Reflectors of one double step at consecutive positions u[0].k,
// u[0].k + 1, ..., in the order made; only the last may be a two-row one.
struct reflector_run {
  const deferred_update* u;
  int count;
};

// Applies the run from the right to rows i_first..i_last of m, as
// reflect_columns does one reflector at a time.
void run_columns(int ldim, int i_first, int i_last, reflector_run run,
                 double* m);

// Applies the run from the left to columns j_first..j_last of h, as
// reflect_rows does one reflector at a time.
void run_rows(int ldim, int j_first, int j_last, reflector_run run, double* h);

// Makes updates[0..count) in order, as hqr2 makes them in place: each
// reflector and rotation on rows z_first..z_last of z, and on the columns
// h_first..h_last of h right of its last. Blocks of rows of z and of
// columns of h, small enough for the second level of cache, take every
// update in turn. panel, unless null, holds panel_doubles(n) for an order
// n of at least the rows the updates touch: each block of columns of h is
// copied there transposed, so that its row updates run on whole vectors.
void apply_updates(const deferred_update* updates, long count, int ldim,
                   int z_first, int z_last, double* z, int h_first, int h_last,
                   double* h, double* panel);

// The rotation of a real pair at last-1, last: from the left on rows last-1
// and last of h, columns j_first..j_last; from the right on columns last-1
// and last of m (h or z), rows i_first..i_last.
inline void rotate_rows(int ldim, int last, double cs, double sn, int j_first,
                        int j_last, double* h) {
  auto H = [&](int i, int j) -> double& { return at(h, ldim, i, j); };
  for (int j = j_first; j <= j_last; ++j) {
    const double old = H(last - 1, j);
    H(last - 1, j) = cs * old + sn * H(last, j);
    H(last, j) = cs * H(last, j) - sn * old;
  }
}

inline void rotate_columns(int ldim, int last, double cs, double sn,
                           int i_first, int i_last, double* m) {
  auto M = [&](int i, int j) -> double& { return at(m, ldim, i, j); };
  for (int i = i_first; i <= i_last; ++i) {
    const double old = M(i, last - 1);
    M(i, last - 1) = cs * old + sn * M(i, last);
    M(i, last) = cs * M(i, last) - sn * old;
  }
}

// The chunk's reflectors at k0..k1, made one after the other into chunk
// and chased through its block D (rows and columns k0..d_last) exactly as
// double_step would: row updates to D's last column, column updates from
// its first row.
inline void chase_block(int ldim, int first, int start, int k0, int k1,
                        int last, double* h, double p, double q, double r,
                        deferred_update* chunk) {
  const int d_last = std::min(k1 + 3, last);
  for (int k = k0; k <= k1; ++k) {
    const bool three_rows = k != last - 1;
    Reflector v{};
    const bool active = make_reflector(ldim, first, start, k, last, h, p, q, r, v);
    chunk[k - k0] = {three_rows ? deferred_update::three_rows
                                : deferred_update::two_rows,
                     k, last, active, {v.a1, v.a2, v.a3, v.b2, v.b3}};
    if (!active) continue;
    reflect_rows(ldim, d_last, k, k, three_rows, v, h);
    reflect_columns(ldim, k0, std::min(last, k + 3), k, three_rows, v, h);
  }
}

// The double step of double_step_on, chunk by chunk (see above): row
// updates to column row_last, column updates from row 1. after_chunk(run)
// is called with each chunk's reflectors, inactive ones included, once
// its updates of h are made; the rest of the double step reads and writes
// only rows from the chunk's first reflector on.
template <class AfterChunk>
inline void double_step_in_chunks(int ldim, int row_last, int first,
                                  int start, int last, double* h, double p,
                                  double q, double r,
                                  AfterChunk&& after_chunk) {
  deferred_update chunk[chunk_length];
  for (int k0 = start; k0 <= last - 1; k0 += chunk_length) {
    const int k1 = std::min(k0 + chunk_length - 1, last - 1);
    const int d_last = std::min(k1 + 3, last);
    chase_block(ldim, first, start, k0, k1, last, h, p, q, r, chunk);
    const reflector_run run{chunk, k1 - k0 + 1};
    if (d_last < row_last) run_rows(ldim, d_last + 1, row_last, run, h);
    if (k0 > 1) run_columns(ldim, 1, k0 - 1, run, h);
    after_chunk(run);
  }
}

// The columns that double_step_by_blocks brings up to date at a time, as
// many as a block needs, a multiple of every path's row pass (24, 12 and
// 4 columns): a block's 32 alone left AVX-512's last eight columns to a
// single vector, one chain of dependent operations (order 1000, values
// only: 1.04 times the chunk by chunk schedule's time, against 0.94 now).
inline constexpr int ahead_columns = 48;
static_assert(ahead_columns >= chunk_length);

// What double_step_by_blocks leaves to its caller, for the chunk at k0
// whose block ends at d_last:
//   - columns_above: false when the caller makes the column updates of
//     rows 1..k0-1 itself (run_columns);
//   - claim(ahead_last, next_last, k0): before the block of the chunk at
//     k0 > start, columns ahead_last+1..next_last (one run of
//     ahead_columns, or fewer at last) become the double step's own: the
//     first reflector that they still need, every one before it made (a
//     caller whose other thread makes the first reflectors' row updates
//     of far columns waits here until it has);
//   - after_chunk(run, ahead_last): called with each chunk's reflectors,
//     inactive ones included, once the double step's updates of h are
//     made; the columns from ahead_last + 1 on are not yet its own.
template <class AfterChunk>
struct every_row_update {
  static constexpr bool columns_above = true;
  AfterChunk after;
  int start;
  int claim(int, int, int) const { return start; }
  void after_chunk(reflector_run run, int) { after(run); }
};

// The double step in chunks with its row updates right of each block D
// left until their columns enter a block. Before the block of the chunk
// at k0, the columns that no earlier run reached receive every reflector
// of the double step so far that they still need (blocks.claim) in one
// run, ahead_columns at a time, and those that the last such run reached
// beyond the last block take the last chunk's reflectors. Each column
// then takes its row updates and, right after the chase, its column
// updates above D while it is in cache, where chunk by chunk the row
// passes and the column passes each streamed the window once a double
// step. The row updates of column j come from the reflectors above j's
// block, all of them before any column update of j, which come from the
// reflectors of j's own block on; so each element still receives
// double_step's operations in its order. The row updates stop at column
// last: the columns right of it are the caller's. made holds the double
// step's reflectors, room for last - start of them.
template <class Blocks>
inline void double_step_by_blocks(int ldim, int first, int start, int last,
                                  double* h, double p, double q, double r,
                                  deferred_update* made, Blocks& blocks) {
  // Columns up to the last block's d_last have every row update so far;
  // columns from there to ahead_last, those of start..ahead_from-1. Every
  // ahead_last is the first block's d_last plus a multiple of
  // ahead_columns, or last: a block reaches at most chunk_length columns
  // past the one before, so each claim is of one run of ahead_columns.
  int block_last = start - 1;
  int ahead_last = start - 1;
  int ahead_from = start;
  for (int k0 = start; k0 <= last - 1; k0 += chunk_length) {
    const int k1 = std::min(k0 + chunk_length - 1, last - 1);
    const int d_last = std::min(k1 + 3, last);
    if (k0 > start) {
      if (block_last < ahead_last) {
        run_rows(ldim, block_last + 1, ahead_last,
                 {made + (ahead_from - start), k0 - ahead_from}, h);
      }
      if (ahead_last < d_last) {
        const int next_last = std::min(last, ahead_last + ahead_columns);
        const int from = blocks.claim(ahead_last, next_last, k0);
        if (from < k0) {
          run_rows(ldim, ahead_last + 1, next_last,
                   {made + (from - start), k0 - from}, h);
        }
        ahead_last = next_last;
      }
      ahead_from = k0;
    }
    block_last = d_last;
    ahead_last = std::max(ahead_last, d_last);
    deferred_update* const chunk = made + (k0 - start);
    chase_block(ldim, first, start, k0, k1, last, h, p, q, r, chunk);
    const reflector_run run{chunk, k1 - k0 + 1};
    if (Blocks::columns_above && k0 > 1) run_columns(ldim, 1, k0 - 1, run, h);
    blocks.after_chunk(run, ahead_last);
  }
}

// The same, with every update made here, and after_chunk(run) called with
// each chunk's reflectors once its updates of h are made: by blocks where
// the row updates stop at last and sweep gives room for the double step's
// reflectors (solve_context::sweep), chunk by chunk otherwise.
template <class AfterChunk>
inline void double_step_chunked(int ldim, int row_last, int first, int start,
                                int last, double* h, double p, double q,
                                double r, deferred_update* sweep,
                                AfterChunk&& after_chunk) {
  if (sweep != nullptr && row_last == last) {
    every_row_update<AfterChunk&> blocks{after_chunk, start};
    double_step_by_blocks(ldim, first, start, last, h, p, q, r, sweep, blocks);
    return;
  }
  double_step_in_chunks(ldim, row_last, first, start, last, h, p, q, r,
                        after_chunk);
}

}  // namespace eigen::detail

#endif  // EIGREPORT_SWEEP_CHUNKS_H
