// dgeev_: LAPACK's driver for the eigenvalues and eigenvectors of a real
// general matrix, with LAPACK's Fortran interface (gfortran's calling
// convention: every argument by reference, 32-bit INTEGER, and the lengths
// of the two CHARACTER arguments appended as size_t), solved by eigreport.
// The eigenvalues are the bits of eigen::rg_checked; the eigenvectors come
// from the same decomposition and are normalised as dgeev documents them
// (see normalise_vectors). The only symbol libeigreport-lapack exports.
#include "../eigen/contraction_off.h"  // first: no fused multiply-add here

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

#include "../eigen/rg_stages.h"
#include "../eigen/sweep_chunks.h"
#include "../eigen/team.h"
#include "../include/eigreport/eigen.h"
#include "dgeev_parts.h"

extern "C" {

// LAPACK's error handler, or the caller's own one when it defines one. Weak,
// so that the library loads in a process without LAPACK: with no xerbla_
// anywhere an illegal argument is reported through INFO alone.
__attribute__((weak)) void xerbla_(const char* srname, const int* info, std::size_t srname_len);

__attribute__((visibility("default"))) void dgeev_(
    const char* jobvl, const char* jobvr, const int* n, double* a,
    const int* lda, double* wr, double* wi, double* vl, const int* ldvl,
    double* vr, const int* ldvr, double* work, const int* lwork, int* info,
    std::size_t jobvl_len, std::size_t jobvr_len);

}  // extern "C"

namespace eigen::lapack {

namespace {

bool is(const char* c, char upper) {
  return *c == upper || *c == upper - 'A' + 'a';
}

// The arrays of one solve, laid out in one block of doubles.
struct layout {
  std::size_t matrix, zr, zl, scale, piv, rg_work, sweep, ring, panel, total;
  std::size_t sweep_entries, ring_entries;
};

// Doubles that hold count deferred updates.
std::size_t update_doubles(std::size_t count) {
  return (count * sizeof(eigen::detail::deferred_update) + sizeof(double) -
          1) /
         sizeof(double);
}

// count deferred updates made in the room of doubles from p on, by scalar
// placement new (as the interchange record's ints, below).
eigen::detail::deferred_update* updates_at(double* p, std::size_t count) {
  void* const room = p;
  auto* const first = static_cast<eigen::detail::deferred_update*>(room);
  for (std::size_t k = 0; k < count; ++k) {
    ::new (static_cast<void*>(first + k)) eigen::detail::deferred_update();
  }
  return std::launder(first);
}

layout layout_for(int n, bool want_left, bool want_right) {
  const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  layout l{};
  l.matrix = 0;
  l.zr = l.matrix + nn;
  l.zl = l.zr + (want_right ? nn : 0);
  l.scale = l.zl + (want_left ? nn : 0);
  l.piv = l.scale + static_cast<std::size_t>(n);
  // n ints in the room of n doubles.
  l.rg_work = l.piv + static_cast<std::size_t>(n);
  // As eigen::solve lends them on one thread: room for a double step's
  // reflectors where the double steps chase in chunks (their row updates
  // then wait for their columns' block), and the queue of the iteration's
  // deferred updates with a panel where it queues them (else rg queues on
  // its stack, 1024 updates at a time). Measured against rg_checked,
  // thread CPU time, random normal matrices: with right vectors 0.84 of its
  // time at order 1000 and 0.49 at 2000 (where the stack's queue streams z
  // from memory every 1024 updates), 0.92 without vectors; with left and
  // right vectors 0.92 at order 1000, where the left vectors' own solve
  // takes most of the time.
  l.sweep_entries = n >= eigen::detail::chunked_min_order
                        ? eigen::detail::sweep_entries(n)
                        : 0;
  l.ring_entries =
      n >= eigen::detail::queued_min_order ? eigen::detail::ring_entries(n) : 0;
  l.sweep = l.rg_work + rg_left_right_work(n, n);
  l.ring = l.sweep + update_doubles(l.sweep_entries);
  l.panel = l.ring + update_doubles(l.ring_entries);
  l.total = l.panel + (l.ring_entries != 0 ? eigen::detail::panel_doubles(n)
                                           : std::size_t{0});
  return l;
}

// Copies the normalised n x n block z (leading dimension n) to v (ldv).
void copy_out(int n, const double* z, double* v, int ldv) {
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) at(v, ldv, i, j) = at(z, n, i, j);
  }
}

}  // namespace

std::size_t dgeev_work(int n, bool want_left, bool want_right) {
  return layout_for(n, want_left, want_right).total;
}

}  // namespace eigen::lapack

void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a,
            const int* lda, double* wr, double* wi, double* vl,
            const int* ldvl, double* vr, const int* ldvr, double* work,
            const int* lwork, int* info, std::size_t, std::size_t) {
  using eigen::at;
  using namespace eigen::lapack;
  const bool want_left = is(jobvl, 'V');
  const bool want_right = is(jobvr, 'V');
  const int order = *n;
  // LAPACK's minimum LWORK; the optimum is the space that eigreport uses,
  // taken from the heap when the caller lends less.
  const long long min_work =
      order == 0 ? 1 : (want_left || want_right ? 4LL : 3LL) * order;
  int illegal = 0;
  if (!want_left && !is(jobvl, 'N')) {
    illegal = 1;
  } else if (!want_right && !is(jobvr, 'N')) {
    illegal = 2;
  } else if (order < 0) {
    illegal = 3;
  } else if (*lda < std::max(1, order)) {
    illegal = 5;
  } else if (*ldvl < 1 || (want_left && *ldvl < order)) {
    illegal = 9;
  } else if (*ldvr < 1 || (want_right && *ldvr < order)) {
    illegal = 11;
  }
  std::size_t optimum = 1;
  if (illegal == 0) {
    if (order > 0) {
      optimum = std::max(static_cast<std::size_t>(min_work),
                         dgeev_work(order, want_left, want_right));
    }
    work[0] = static_cast<double>(optimum);
    if (*lwork < min_work && *lwork != -1) illegal = 13;
  }
  if (illegal != 0) {
    *info = -illegal;
    if (xerbla_ != nullptr) xerbla_("DGEEV ", &illegal, 6);
    return;
  }
  *info = 0;
  if (*lwork == -1 || order == 0) return;

  // A NaN or an infinity: no eigenvalue is computed (each is NaN), and
  // INFO = N says that none of them converged, so no vector is written.
  for (int j = 1; j <= order; ++j) {
    for (int i = 1; i <= order; ++i) {
      if (!std::isfinite(at(a, *lda, i, j))) {
        for (int k = 0; k < order; ++k) {
          wr[k] = std::numeric_limits<double>::quiet_NaN();
          wi[k] = std::numeric_limits<double>::quiet_NaN();
        }
        *info = order;
        return;
      }
    }
  }

  const layout l = layout_for(order, want_left, want_right);
  double* block = work;
  double* allocated = nullptr;
  if (*lwork < 0 || static_cast<std::size_t>(*lwork) < l.total) {
    allocated = l.total > std::numeric_limits<std::size_t>::max() / sizeof(double)
                    ? nullptr
                    : static_cast<double*>(std::malloc(l.total * sizeof(double)));
    if (allocated == nullptr) {
      // Less workspace than eigreport needs, and no memory for the rest.
      illegal = 13;
      *info = -illegal;
      if (xerbla_ != nullptr) xerbla_("DGEEV ", &illegal, 6);
      return;
    }
    block = allocated;
  }
  double* matrix = block + l.matrix;
  double* zr = want_right ? block + l.zr : nullptr;
  double* zl = want_left ? block + l.zl : nullptr;
  double* scale = block + l.scale;
  // The interchange record's ints live in the room of n doubles; each is
  // made there by a scalar placement new (an array new could throw, and
  // would pull the C++ runtime into a C or Fortran program's link).
  void* const piv_room = block + l.piv;
  for (int k = 0; k < order; ++k) ::new (static_cast<int*>(piv_room) + k) int(0);
  int* const piv = std::launder(static_cast<int*>(piv_room));
  for (int j = 1; j <= order; ++j) {
    for (int i = 1; i <= order; ++i) at(matrix, order, i, j) = at(a, *lda, i, j);
  }
  int status = 0;
  const int want_l = want_left ? 1 : 0;
  const int want_r = want_right ? 1 : 0;
  eigen::detail::solve_context ctx;
  if (l.sweep_entries != 0) {
    ctx.sweep = updates_at(block + l.sweep, l.sweep_entries);
  }
  if (l.ring_entries != 0) {
    ctx.ring = updates_at(block + l.ring, l.ring_entries);
    ctx.ring_capacity = static_cast<long>(l.ring_entries);
    ctx.panels = block + l.panel;
  }
  eigen::detail::rg_left_right_with(order, order, matrix, wr, wi, want_l, zl,
                                    want_r, zr, piv, scale, status,
                                    block + l.rg_work, &ctx);
  // status j (1..N): the iteration failed while seeking eigenvalue j, and
  // WR(j+1..N), WI(j+1..N) hold eigenvalues; LAPACK's INFO has that meaning.
  *info = status;
  if (status == 0) {
    if (want_right) {
      normalise_vectors(order, order, wi, zr);
      copy_out(order, zr, vr, *ldvr);
    }
    if (want_left) {
      normalise_vectors(order, order, wi, zl);
      copy_out(order, zl, vl, *ldvl);
    }
  }
  std::free(allocated);
  work[0] = static_cast<double>(optimum);
}
