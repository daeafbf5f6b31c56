#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "eigen.h"
#include "hqr2_phases.h"
#include "qr_step.h"
#include "sweep_chunks.h"
#include "team.h"
#include "vector_lanes.h"

namespace eigen {
namespace {

#if EIGREPORT_THREADS
// Phase 1 with workers: the iteration reads neither z nor the columns of h
// right of last (last only decreases, and the updates of later windows
// there are row operations alone), so the updates of those elements are
// queued, in the order the iteration makes them, and applied beside the
// iteration. Part p (the calling thread is part 0, worker w part w + 1)
// owns rows of z and columns of h; each applies every queued update, in
// queue order, to what it owns, so every element receives the serial
// code's operations in the serial code's order. The calling thread, which
// chases the bulge through the window, takes a share of calling_share (at
// present none), applied a batch at a time between double steps. It
// publishes the queue after each double step and deflation; a worker marks
// in its finished count how far it has come, which frees ring entries for
// reuse.
class deferral {
 public:
  deferral(const detail::solve_context& ctx, int ldim, int n, int lo, int hi,
           double* h, double* z)
      : crew_(*ctx.crew), ring_(ctx.ring), capacity_(ctx.ring_capacity),
        panels_(ctx.panels), ldim_(ldim), n_(n), lo_(lo), hi_(hi), h_(h),
        z_(z) {
    crew_.published.value.store(0, std::memory_order_relaxed);
    for (int w = 0; w < crew_.workers(); ++w) {
      crew_.finished(w).value.store(0, std::memory_order_relaxed);
    }
    crew_.start(&deferral::work, this);
  }

  void chunk(detail::reflector_run run) {
    for (int t = 0; t < run.count; ++t) push(run.u[t]);
  }

  void rotation(int last, double cs, double sn) {
    push({detail::deferred_update::rotation, last - 1, last, true,
          {cs, sn, 0.0, 0.0, 0.0}});
  }

  void publish() {
    crew_.published.value.store(pushed_, std::memory_order_release);
    crew_.published.value.notify_all();
  }

  // Every update applied: the workers have returned.
  void finish() {
    push({detail::deferred_update::end, 0, 0, false, {}});
    publish();
    apply_own();
    crew_.wait();
  }

 private:
  void push(const detail::deferred_update& u) {
    if (pushed_ - applied_ >= batch()) apply_own();
    if (pushed_ - freed_ >= capacity_) wait_for_room();
    ring_[pushed_ % capacity_] = u;
    ++pushed_;
  }

  // The calling thread's share of the queue, against a worker's 1. It
  // chases the bulge through the window, which on two threads takes as
  // long as the worker's whole share (a profile of order 1000: with a
  // quarter the calling thread was busy 54% of the time and the worker
  // 46%; with none, 50% each), so it takes none; part 0 stays in the
  // scheme, with nothing in it.
  static constexpr double calling_share = 0.0;

  // A quarter of the ring at a time (or what is left at the end), so that
  // each block of z and h takes several double steps' updates.
  long batch() const { return capacity_ / 4; }

  // The updates from..to of the ring, on part's rows of z and columns of h.
  void apply_range(long from, long to, int part) const {
    // Rows of z and columns of h in shares of the parts' weights: the
    // calling thread counts for calling_share of a worker. Column j
    // receives updates from every window that ends before it, so the
    // columns' shares are of equal work.
    const double total = calling_share + crew_.workers();
    auto share = [&](int p) {
      return p == 0 ? 0.0 : (calling_share + (p - 1)) / total;
    };
    auto row_edge = [&](int p) {
      return lo_ + static_cast<int>(std::lround((hi_ - lo_ + 1) * share(p)));
    };
    auto column_edge = [&](int p) {
      return static_cast<int>(std::lround(n_ * std::sqrt(share(p))));
    };
    const int last_part = crew_.workers();
    const int z_first = row_edge(part);
    const int z_last = part == last_part ? hi_ : row_edge(part + 1) - 1;
    const int h_first = column_edge(part) + 1;
    const int h_last = part == last_part ? n_ : column_edge(part + 1);
    // A part with nothing (the calling thread, at a share of none) need
    // not even cut the queue into runs.
    if (z_first > z_last && h_first > h_last) return;
    double* panel = panels_ == nullptr
                        ? nullptr
                        : panels_ + static_cast<std::size_t>(part) *
                                        detail::panel_doubles(n_);
    // In at most two pieces where the range wraps around the ring.
    while (from < to) {
      const long at = from % capacity_;
      const long count = std::min(to - from, capacity_ - at);
      detail::apply_updates(ring_ + at, count, ldim_, z_first, z_last, z_,
                            h_first, h_last, h_, panel);
      from += count;
    }
  }

  // The calling thread's share of what it has queued.
  void apply_own() {
    apply_range(applied_, pushed_, 0);
    applied_ = pushed_;
  }

  void wait_for_room() {
    publish();
    for (;;) {
      int slowest = 0;
      long least = crew_.finished(0).value.load(std::memory_order_acquire);
      for (int w = 1; w < crew_.workers(); ++w) {
        const long done = crew_.finished(w).value.load(std::memory_order_acquire);
        if (done < least) {
          least = done;
          slowest = w;
        }
      }
      freed_ = std::min(least, applied_);
      if (pushed_ - freed_ < capacity_) return;
      crew_.finished(slowest).value.wait(least, std::memory_order_acquire);
    }
  }

  static void work(void* self, int w) {
    static_cast<deferral*>(self)->apply_all(w);
  }

  void apply_all(int w) {
    std::atomic<long>& finished = crew_.finished(w).value;
    long mine = 0;
    for (;;) {
      long available = crew_.published.value.load(std::memory_order_acquire);
      while (available - mine < batch() &&
             (available == mine ||
              ring_[(available - 1) % capacity_].kind !=
                  detail::deferred_update::end)) {
        crew_.published.value.wait(available, std::memory_order_acquire);
        available = crew_.published.value.load(std::memory_order_acquire);
      }
      // The last one published may be the end.
      const bool ends = ring_[(available - 1) % capacity_].kind ==
                        detail::deferred_update::end;
      apply_range(mine, available, w + 1);
      mine = available;
      if (ends) {
        finished.store(mine, std::memory_order_release);
        finished.notify_one();
        return;
      }
      finished.store(mine, std::memory_order_release);
      finished.notify_one();
    }
  }

  detail::team& crew_;
  detail::deferred_update* ring_;
  long capacity_;
  double* panels_;
  long pushed_ = 0;
  long freed_ = 0;
  long applied_ = 0;  // the calling thread's share made up to here
  int ldim_, n_, lo_, hi_;
  double* h_;
  double* z_;
};
#endif

// Phase 1 on the calling thread alone, from queued_min_order on: the
// updates of z and of the columns of h right of last, which the iteration
// never reads, are queued in the order made, and made a queue at a time
// (apply_updates), so that each block of z and h takes many double steps'
// updates while it is in cache. Every element receives the in-place code's
// operations in its order.
class queued_updates {
 public:
  queued_updates(detail::deferred_update* queue, long capacity, double* panel,
                 int ldim, int n, int lo, int hi, double* h, double* z)
      : queue_(queue), capacity_(capacity), panel_(panel), ldim_(ldim),
        n_(n), lo_(lo), hi_(hi), h_(h), z_(z) {}

  void chunk(detail::reflector_run run) {
    for (int t = 0; t < run.count; ++t) push(run.u[t]);
  }

  void rotation(int last, double cs, double sn) {
    push({detail::deferred_update::rotation, last - 1, last, true,
          {cs, sn, 0.0, 0.0, 0.0}});
  }

  void publish() {}

  // Every update made.
  void finish() {
    detail::apply_updates(queue_, count_, ldim_, lo_, hi_, z_, 1, n_, h_,
                          panel_);
    count_ = 0;
  }

 private:
  void push(const detail::deferred_update& u) {
    if (count_ == capacity_) finish();
    queue_[count_++] = u;
  }

  detail::deferred_update* queue_;
  long capacity_;
  double* panel_;
  long count_ = 0;
  int ldim_, n_, lo_, hi_;
  double* h_;
  double* z_;
};

// The queue on the stack when the solve has no ring: 1024 updates (56 KiB,
// about two double steps of order 1000). A ring of ring_entries(n) makes
// order 1000 about 10% faster.
constexpr long stack_queue_entries = 1024;

// Updates made in place: what phase 1 below order queued_min_order takes.
struct in_place {
  void chunk(detail::reflector_run) {}
  void rotation(int, double, double) {}
  void publish() {}
};

// Phase 1: reduces h to real Schur form, accumulating every reflection and
// rotation into rows lo..hi of z, and stores the eigenvalues. Returns 0, or
// the position sought when the budget of 30*n double steps ran out, or
// stopped_status when ctx's stop test said so between double steps. With
// later a queue (queued_updates, deferral), the iteration chases in chunks
// and queues the updates of z and of the columns of h right of last; they
// are all made once later's finish() returns.
template <class Later>
int schur_form(int ldim, int n, int lo, int hi, double norm, double* h,
               double* eig_re, double* eig_im, double* z,
               const detail::solve_context* ctx, Later* later) {
  constexpr bool deferred = !std::is_same_v<Later, in_place>;
  auto H = [&](int i, int j) -> double& { return at(h, ldim, i, j); };
  int last = hi;
  double shift_total = 0.0;
  int budget = detail::step_budget(n);  // for the whole call, never reset

  // Each pass of the outer loop deflates one root at last or a pair at
  // last-1, last, and takes the exceptional shift back off its diagonal.
  while (last >= lo) {
    int iter_count = 0;  // double steps spent on this last
    for (;;) {
      const int first = detail::find_first(ldim, lo, last, h, norm);
      double x = H(last, last);
      if (first == last) {
        H(last, last) = x + shift_total;
        eig_re[last - 1] = H(last, last);
        eig_im[last - 1] = 0.0;
        last = last - 1;
        break;
      }
      double y = H(last - 1, last - 1);
      double w = H(last, last - 1) * H(last - 1, last);
      if (first == last - 1) {
        double p = (y - x) / 2.0;
        double q = (p * p) + w;
        double root = std::sqrt(std::abs(q));
        H(last, last) = x + shift_total;
        x = H(last, last);
        H(last - 1, last - 1) = y + shift_total;
        if (q < 0.0) {
          // Complex pair: the block stays as it is for the eigenvectors.
          eig_re[last - 2] = x + p;
          eig_re[last - 1] = x + p;
          eig_im[last - 2] = root;
          eig_im[last - 1] = -root;
        } else {
          // Real pair (a NaN discriminant lands here too): store both roots,
          // then rotate the block to upper triangular form.
          root = p + std::copysign(root, p);
          eig_re[last - 2] = x + root;
          eig_re[last - 1] = eig_re[last - 2];
          if (root != 0.0) eig_re[last - 1] = x - (w / root);
          eig_im[last - 2] = 0.0;
          eig_im[last - 1] = 0.0;

          x = H(last, last - 1);
          const double s = std::abs(x) + std::abs(root);
          p = x / s;
          q = root / s;
          const double r = std::sqrt((p * p) + (q * q));
          const double sn = p / r;
          const double cs = q / r;
          detail::rotate_rows(ldim, last, cs, sn, last - 1, deferred ? last : n, h);
          detail::rotate_columns(ldim, last, cs, sn, 1, last, h);
          if constexpr (deferred) {
            later->rotation(last, cs, sn);
            later->publish();
          } else {
            detail::rotate_columns(ldim, last, cs, sn, lo, hi, z);
          }
        }
        last = last - 2;
        break;
      }
      // The budget is tested only here: a deflation already possible still
      // happens after the last allowed step.
      if (budget == 0) return last;
      if (ctx != nullptr && ctx->stopped()) return detail::stopped_status;
      if (iter_count == 10 || iter_count == 20) {
        detail::exceptional_shift(ldim, lo, last, h, shift_total, x, y, w);
      }
      iter_count = iter_count + 1;
      budget = budget - 1;
      double p = 0.0;
      double q = 0.0;
      double r = 0.0;
      const int start =
          detail::find_start(ldim, n, first, last, h, x, y, w, p, q, r);
      detail::clear_below_subdiagonal(ldim, start, last, h);
      if constexpr (deferred) {
        detail::double_step_chunked(
            ldim, last, first, start, last, h, p, q, r,
            ctx != nullptr ? ctx->sweep : nullptr,
            [&](detail::reflector_run run) { later->chunk(run); });
      } else {
        detail::double_step(
            ldim, n, n, first, start, last, h, p, q, r,
            [&](int k, bool three_rows, const detail::Reflector& v) {
              detail::reflect_columns(ldim, lo, hi, k, three_rows, v, z);
            });
      }
      if constexpr (deferred) later->publish();
    }
  }
  return 0;
}

// Phase 1 on the calling thread with its updates queued in queue.
int schur_form_queued(int ldim, int n, int lo, int hi, double norm, double* h,
                      double* eig_re, double* eig_im, double* z,
                      const detail::solve_context* ctx,
                      detail::deferred_update* queue, long capacity) {
  double* panel = ctx != nullptr ? ctx->panels : nullptr;
  queued_updates later(queue, capacity, panel, ldim, n, lo, hi, h, z);
  const int status =
      schur_form(ldim, n, lo, hi, norm, h, eig_re, eig_im, z, ctx, &later);
  later.finish();
  return status;
}

// Phase 1 on the calling thread: updates queued from queued_min_order on,
// made in place below it.
int schur_form_alone(int ldim, int n, int lo, int hi, double norm, double* h,
                     double* eig_re, double* eig_im, double* z,
                     const detail::solve_context* ctx) {
  if (n >= detail::queued_min_order) {
    if (ctx != nullptr && ctx->ring != nullptr) {
      return schur_form_queued(ldim, n, lo, hi, norm, h, eig_re, eig_im, z,
                               ctx, ctx->ring, ctx->ring_capacity);
    }
    detail::deferred_update stack_queue[stack_queue_entries];
    return schur_form_queued(ldim, n, lo, hi, norm, h, eig_re, eig_im, z, ctx,
                             stack_queue, stack_queue_entries);
  }
  in_place none;
  return schur_form(ldim, n, lo, hi, norm, h, eig_re, eig_im, z, ctx, &none);
}

// Replacement for a zero pivot: the first fraction 0.01^k (k >= 1) of ref
// that no longer changes ref when added to it.
double tiny_pivot(double ref) {
  double tiny = ref;
  do {
    tiny = 0.01 * tiny;
  } while (ref + tiny > ref);
  return tiny;
}

// The columns that a back-substitution solves (column e, or e-1 and e for
// a pair), from row 1: in place in h, or in a copy of them while other
// threads still read h's. Column j (j >= first) is at (i, j).
struct own_columns {
  double* base;
  std::ptrdiff_t stride;
  int first;
  double& operator()(int i, int j) const {
    return base[(i - 1) + static_cast<std::ptrdiff_t>(j - first) * stride];
  }
};

// Overflow control: when the component just solved has modulus t at or
// above 2^27 (where 1/t no longer shows in t + 1/t), divides rows i..e of
// columns col_first..col_last by t. A NaN or infinite t divides as well.
void overflow_control(own_columns v, double t, int i, int e,
                      int col_first, int col_last) {
  if (t != 0.0 && !((1.0 / t) + t > t)) {
    for (int c = col_first; c <= col_last; ++c) {
      for (int r = i; r <= e; ++r) v(r, c) = v(r, c) / t;
    }
  }
}

// Overflow in the back-substitution: when the components just solved at
// row i (and i+1 for a 2 x 2 block) are not finite though every entry they
// were formed from is, the true component is beyond the double range
// relative to those solved before. rows_scaled multiplies the part solved
// so far, rows first..e of columns col_first..col_last, by 2^-128 (a
// vector as computed, only smaller), and the caller solves row i again;
// 2^-128 at a time, at most 20 times, covers the ratio of any two doubles.
constexpr int overflow_retries = 20;

template <class Matrix>
bool all_finite(const Matrix& m, int row_first, int row_last, int col_first,
                int col_last) {
  for (int c = col_first; c <= col_last; ++c) {
    for (int r = row_first; r <= row_last; ++r) {
      if (!std::isfinite(m(r, c))) return false;
    }
  }
  return true;
}

void rows_scaled(own_columns v, int first, int e, int col_first,
                 int col_last) {
  for (int c = col_first; c <= col_last; ++c) {
    for (int r = first; r <= e; ++r) v(r, c) = std::ldexp(v(r, c), -128);
  }
}

// Whether row i's solve may be repeated on a smaller column: the solved
// part (rows top..e of columns col_first..col_last) and rows i..row_last of
// h over columns i..col_first-1 are finite, so a non-finite result is an
// overflow.
bool overflowed(int ldim, int i, int row_last, int top, int e, int col_first,
                int col_last, const double* h, own_columns v) {
  auto H = [&](int r, int c) { return at(h, ldim, r, c); };
  return !all_finite(v, i, row_last, col_first, col_last) &&
         all_finite(v, top, e, col_first, col_last) &&
         all_finite(H, i, row_last, i, col_first - 1);
}

// Eigenvector of the real eigenvalue at e, solved upwards from V(e) = 1
// into v's column e, which holds column e of the Schur form in h; the
// other columns are read from h. in_place: v's column is h's own, which
// the sums then read as a column of h, in one loop.
template <bool in_place>
void real_vector(int ldim, int e, double norm, const double* eig_re,
                 const double* eig_im, const double* h, own_columns v) {
  auto H = [&](int i, int j) { return at(h, ldim, i, j); };
  auto V = [&](int i) -> double& { return v(i, e); };
  auto re = [&](int i) { return eig_re[i - 1]; };
  auto im = [&](int i) { return eig_im[i - 1]; };
  const double lam_re = re(e);
  int top = e;  // first row of the part solved so far
  double w_low = 0.0;
  double acc_low = 0.0;
  // The sum over columns j = top..e of the Schur form's row i times the
  // vector: column e itself is v's, read from h in place.
  constexpr int past_h = in_place ? 1 : 0;  // columns read from h: < e + past_h
  auto row_sum = [&](int i) {
    double acc = 0.0;
    for (int j = top; j < e + past_h; ++j) acc = acc + H(i, j) * V(j);
    if constexpr (!in_place) acc = acc + V(i) * V(e);
    return acc;
  };
  V(e) = 1.0;
  // The sum of row i-1 made beside that of row i, as in complex_vector.
  int next_row = 0;
  double next_acc = 0.0;
  for (int i = e - 1; i >= 1; --i) {
    const double w = H(i, i) - lam_re;
    double acc = 0.0;
    if (next_row == i) {
      acc = next_acc;
      next_row = 0;
    } else if (!(im(i) >= 0.0) && i > 1) {
      next_acc = 0.0;
      for (int j = top; j < e + past_h; ++j) {
        acc = acc + H(i, j) * V(j);
        next_acc = next_acc + H(i - 1, j) * V(j);
      }
      if constexpr (!in_place) {
        acc = acc + V(i) * V(e);
        next_acc = next_acc + V(i - 1) * V(e);
      }
      next_row = i - 1;
    } else {
      acc = row_sum(i);
    }
    // Lower row of a 2 x 2 block: solved with the row above it. A NaN
    // imaginary part takes this branch.
    if (!(im(i) >= 0.0)) {
      w_low = w;
      acc_low = acc;
      continue;
    }
    const bool block = im(i) != 0.0;
    auto solve_row = [&] {
      if (!block) {
        double t = w;
        if (t == 0.0) t = tiny_pivot(norm);
        V(i) = -(acc / t);
      } else {
        const double x = H(i, i + 1);
        const double y = H(i + 1, i);
        const double den =
            ((re(i) - lam_re) * (re(i) - lam_re)) + im(i) * im(i);
        const double t = ((x * acc_low) - (w_low * acc)) / den;
        V(i) = t;
        if (std::abs(w_low) >= std::abs(x)) {
          V(i + 1) = (-acc_low - (y * t)) / w_low;
        } else {
          V(i + 1) = (-acc - (w * t)) / x;
        }
      }
    };
    // Row i's entries in column e are read by the sums and overwritten by
    // the solve: kept for a second solve.
    const double kept[2] = {V(i), block ? V(i + 1) : 0.0};
    const int row_last = block ? i + 1 : i;
    // One call of solve_row in the loop: clang 14's WebAssembly back end
    // crashes on this function with two.
    for (int k = 0;; ++k) {
      solve_row();
      if (k == overflow_retries ||
          !overflowed(ldim, i, row_last, top, e, e, e, h, v)) {
        break;
      }
      V(i) = kept[0];
      if (block) V(i + 1) = kept[1];
      rows_scaled(v, top, e, e, e);
      acc = row_sum(i);
      if (block) acc_low = row_sum(i + 1);
    }
    top = i;
    overflow_control(v, std::abs(V(i)), i, e, e, e);
  }
}

// Eigenvector of the pair at e-1, e, for the member eig_re(e) - i eig_im(e)
// with positive imaginary part: real parts into v's column e-1, imaginary
// parts into its column e (which hold columns e-1 and e of the Schur form
// in h; the other columns are read from h), solved upwards from the
// component 0 + 1i at row e. in_place as for real_vector.
template <bool in_place>
void complex_vector(int ldim, int e, double norm, const double* eig_re,
                    const double* eig_im, const double* h,
                    own_columns v) {
  auto H = [&](int i, int j) { return at(h, ldim, i, j); };
  auto re = [&](int i) { return eig_re[i - 1]; };
  auto im = [&](int i) { return eig_im[i - 1]; };
  const double lam_re = re(e);
  const double lam_im = im(e);
  int top = e - 1;  // first row of the part solved so far
  double w_low = 0.0;
  double acc_re_low = 0.0;
  double acc_im_low = 0.0;
  if (std::abs(v(e - 1, e)) >= std::abs(v(e, e - 1))) {
    cdiv(0.0, -v(e - 1, e), v(e - 1, e - 1) - lam_re, lam_im, v(e - 1, e - 1),
         v(e - 1, e));
  } else {
    v(e - 1, e - 1) = lam_im / v(e, e - 1);
    v(e - 1, e) = -((v(e, e) - lam_re) / v(e, e - 1));
  }
  v(e, e - 1) = 0.0;
  v(e, e) = 1.0;
  // The sums over columns j = top..e of the Schur form's row i times the
  // vector's real and imaginary parts: columns e-1 and e themselves are
  // v's, read from h in place.
  constexpr int past_h = in_place ? 2 : 0;  // columns read from h: < e-1+past_h
  auto row_sums = [&](int i, double& acc_re, double& acc_im) {
    acc_re = 0.0;
    acc_im = 0.0;
    for (int j = top; j < e - 1 + past_h; ++j) {
      acc_re = acc_re + H(i, j) * v(j, e - 1);
      acc_im = acc_im + H(i, j) * v(j, e);
    }
    if constexpr (!in_place) {
      for (int j = e - 1; j <= e; ++j) {
        acc_re = acc_re + v(i, j) * v(j, e - 1);
        acc_im = acc_im + v(i, j) * v(j, e);
      }
    }
  };
  // The sums of row i-1 made beside those of row i (see below).
  int next_row = 0;
  double next_re = 0.0;
  double next_im = 0.0;
  for (int i = e - 2; i >= 1; --i) {
    const double w = H(i, i) - lam_re;
    double acc_re = 0.0;
    double acc_im = 0.0;
    if (next_row == i) {
      acc_re = next_re;
      acc_im = next_im;
      next_row = 0;
    } else if (!(im(i) >= 0.0) && i > 1) {
      // A lower row solves nothing and moves no top, so the next row's
      // sums read what they would read next: made in the same pass, as
      // four independent chains, each in its own order.
      next_re = 0.0;
      next_im = 0.0;
      for (int j = top; j < e - 1 + past_h; ++j) {
        acc_re = acc_re + H(i, j) * v(j, e - 1);
        acc_im = acc_im + H(i, j) * v(j, e);
        next_re = next_re + H(i - 1, j) * v(j, e - 1);
        next_im = next_im + H(i - 1, j) * v(j, e);
      }
      if constexpr (!in_place) {
        for (int j = e - 1; j <= e; ++j) {
          acc_re = acc_re + v(i, j) * v(j, e - 1);
          acc_im = acc_im + v(i, j) * v(j, e);
          next_re = next_re + v(i - 1, j) * v(j, e - 1);
          next_im = next_im + v(i - 1, j) * v(j, e);
        }
      }
      next_row = i - 1;
    } else {
      row_sums(i, acc_re, acc_im);
    }
    // Lower row of a 2 x 2 block: solved with the row above it. A NaN
    // imaginary part takes this branch.
    if (!(im(i) >= 0.0)) {
      w_low = w;
      acc_re_low = acc_re;
      acc_im_low = acc_im;
      continue;
    }
    const bool block = im(i) != 0.0;
    auto solve_row = [&] {
      if (!block) {
        cdiv(-acc_re, -acc_im, w, lam_im, v(i, e - 1), v(i, e));
        return;
      }
      const double x = H(i, i + 1);
      const double y = H(i + 1, i);
      double gr = (((re(i) - lam_re) * (re(i) - lam_re)) + im(i) * im(i)) -
                  lam_im * lam_im;
      const double gi = ((re(i) - lam_re) + (re(i) - lam_re)) * lam_im;
      if (gr == 0.0 && gi == 0.0) {
        gr = tiny_pivot(norm * ((((std::abs(w) + std::abs(lam_im)) +
                                  std::abs(x)) +
                                 std::abs(y)) +
                                std::abs(w_low)));
      }
      cdiv(((x * acc_re_low) - (w_low * acc_re)) + lam_im * acc_im,
           ((x * acc_im_low) - (w_low * acc_im)) - lam_im * acc_re, gr, gi,
           v(i, e - 1), v(i, e));
      // A NaN takes the division by x.
      if (!((std::abs(lam_im) + std::abs(w_low)) >= std::abs(x))) {
        v(i + 1, e - 1) =
            ((-acc_re - (w * v(i, e - 1))) + lam_im * v(i, e)) / x;
        v(i + 1, e) = ((-acc_im - (w * v(i, e))) - lam_im * v(i, e - 1)) / x;
      } else {
        cdiv(-acc_re_low - (y * v(i, e - 1)), -acc_im_low - (y * v(i, e)),
             w_low, lam_im, v(i + 1, e - 1), v(i + 1, e));
      }
    };
    // Row i's entries in columns e-1 and e are read by the sums and
    // overwritten by the solve: kept for a second solve.
    const int row_last = block ? i + 1 : i;
    const double kept_re = v(i, e - 1);
    const double kept_im = v(i, e);
    const double kept_re_low = v(row_last, e - 1);
    const double kept_im_low = v(row_last, e);
    for (int k = 0;; ++k) {  // one call of solve_row, as in real_vector
      solve_row();
      if (k == overflow_retries ||
          !overflowed(ldim, i, row_last, top, e, e - 1, e, h, v)) {
        break;
      }
      v(row_last, e - 1) = kept_re_low;
      v(row_last, e) = kept_im_low;
      v(i, e - 1) = kept_re;
      v(i, e) = kept_im;
      rows_scaled(v, top, e, e - 1, e);
      row_sums(i, acc_re, acc_im);
      if (block) row_sums(i + 1, acc_re_low, acc_im_low);
    }
    top = i;
    const double t = std::abs(v(i, e)) > std::abs(v(i, e - 1))
                         ? std::abs(v(i, e))
                         : std::abs(v(i, e - 1));
    overflow_control(v, t, i, e, e - 1, e);
  }
}

// Rows first..first+count-1 of column j of the product: each
// Z(i, j) := sum over k = lo..m of Z(i, k)*H(k, j), added in that order from
// 0.0. This is the statement of the product; rows_of_columns makes the same
// sums for a block of rows at once.
inline void rows_of_product_scalar(int ldim, int lo, int m, int j, int first,
                                   int count, const double* h, double* z) {
  for (int i = first; i < first + count; ++i) {
    double acc = 0.0;
    for (int k = lo; k <= m; ++k) {
      acc = acc + at(z, ldim, i, k) * at(h, ldim, k, j);
    }
    at(z, ldim, i, j) = acc;
  }
}

// The sums of rows_of_product_scalar for rows consecutive rows at once, in
// the compiler's generic vectors of type V (two, four or eight doubles),
// and for the columns j, j-1, ..., j-cols+1 at once (all of them at least
// lo): each z(i, k) loaded is used by every column, so that z is read
// once per cols columns. The rows' sums are independent, and each lane
// adds its products in the order of the statement, one by one in
// ascending k from 0.0 to k = min(column, hi): first the range all the
// columns share, then the further terms of the columns that have them.
// So every element gets the bits of rows_of_product_scalar. A column's sum
// reads only columns k <= it, none of the ones stored here before it.
template <class V, int rows, int cols>
[[gnu::always_inline]] inline void rows_of_columns(int ldim, int lo, int hi,
                                                   int j, int first,
                                                   const double* h,
                                                   double* z) {
  constexpr std::size_t lanes = sizeof(V) / sizeof(double);
  constexpr std::size_t count = rows / lanes;
  constexpr auto columns = static_cast<std::size_t>(cols);
  V acc[columns][count];
  for (auto& column : acc) {
    for (V& a : column) a = V{};  // +0.0 in every lane
  }
  const int shared_last = std::min(j - cols + 1, hi);
  for (int k = lo; k <= shared_last; ++k) {
    const double* zk = &at(z, ldim, first, k);
    V hkj[columns];
    for (std::size_t q = 0; q < columns; ++q) {
      hkj[q] = detail::splat_at<V>(&at(h, ldim, k, j - static_cast<int>(q)));
    }
    for (std::size_t c = 0; c < count; ++c) {
      V zik;
      std::memcpy(&zik, zk + c * lanes, sizeof zik);
      for (std::size_t q = 0; q < columns; ++q) {
        acc[q][c] = acc[q][c] + zik * hkj[q];
      }
    }
  }
  const int last = std::min(j, hi);
  for (int k = std::max(lo, shared_last + 1); k <= last; ++k) {
    const double* zk = &at(z, ldim, first, k);
    for (std::size_t q = 0; q < columns && j - static_cast<int>(q) >= k; ++q) {
      const V hkj =
          detail::splat_at<V>(&at(h, ldim, k, j - static_cast<int>(q)));
      for (std::size_t c = 0; c < count; ++c) {
        V zik;
        std::memcpy(&zik, zk + c * lanes, sizeof zik);
        acc[q][c] = acc[q][c] + zik * hkj;
      }
    }
  }
  for (std::size_t q = 0; q < columns; ++q) {
    double* zj = &at(z, ldim, first, j - static_cast<int>(q));
    for (std::size_t c = 0; c < count; ++c) {
      std::memcpy(zj + c * lanes, &acc[q][c], sizeof acc[q][c]);
    }
  }
}

using detail::eight_doubles;
using detail::four_doubles;
using detail::two_doubles;

// The order from which the back-transformation takes a block of rows
// through every column before the next block: a block's rows of z then
// stay in cache, where column by column all of z went through memory for
// each column once z outgrew the cache (order 2000: 4.8 s of 26). The
// sums are the same.
constexpr int rows_first_min_order = 128;

// Multiplies the eigenvectors of the Schur form (columns lo..n of h, upper
// triangular apart from the 2 x 2 blocks) into z: Z(i, j) for rows
// row_first..row_last (within lo..hi) becomes the sum over
// k = lo..min(j, hi) of Z(i, k)*H(k, j). Columns go from n down, so that the
// sums for column j read columns k <= j that still hold the transformation.
// Below rows_first_min_order, within a column, blocks of eight rows, then
// the rest row by row; from it, blocks of block rows, each through every
// column, cols columns at a time (rows_of_columns), then one of eight,
// then the rest. A row's sums read that row of z alone, so disjoint row
// ranges may go to separate threads.
template <class V, int block, int cols>
[[gnu::always_inline]] inline void back_transform_inline(
    int ldim, int n, int lo, int hi, int row_first, int row_last,
    const double* h, double* z) {
  if (n >= rows_first_min_order) {
    int i = row_first;
    for (; i + block - 1 <= row_last; i += block) {
      int j = n;
      for (; j - cols + 1 >= lo; j -= cols) {
        rows_of_columns<V, block, cols>(ldim, lo, hi, j, i, h, z);
      }
      for (; j >= lo; --j) {
        rows_of_columns<V, block, 1>(ldim, lo, hi, j, i, h, z);
      }
    }
    for (; i + 7 <= row_last; i += 8) {
      for (int j = n; j >= lo; --j) {
        rows_of_columns<V, 8, 1>(ldim, lo, hi, j, i, h, z);
      }
    }
    if (i <= row_last) {
      for (int j = n; j >= lo; --j) {
        rows_of_product_scalar(ldim, lo, std::min(j, hi), j, i,
                               row_last - i + 1, h, z);
      }
    }
    return;
  }
  for (int j = n; j >= lo; --j) {
    const int m = std::min(j, hi);
    int i = row_first;
    for (; i + 7 <= row_last; i += 8) {
      rows_of_columns<V, 8, 1>(ldim, lo, m, j, i, h, z);
    }
    rows_of_product_scalar(ldim, lo, m, j, i, row_last - i + 1, h, z);
  }
}

// Compiled for the baseline, and on x86-64 also for AVX2 and AVX-512,
// where the processor has them and the double step uses them
// (qr_step_simd.h). The baseline takes one column at a time; AVX2 blocks
// of eight rows through four columns, which reads z a quarter as often.
void back_transform_baseline(int ldim, int n, int lo, int hi, int row_first,
                             int row_last, const double* h, double* z) {
  back_transform_inline<two_doubles, 16, 1>(ldim, n, lo, hi, row_first,
                                            row_last, h, z);
}

#if EIGREPORT_QR_STEP_X86
__attribute__((target("avx2"))) void back_transform_avx2(
    int ldim, int n, int lo, int hi, int row_first, int row_last,
    const double* h, double* z) {
  back_transform_inline<four_doubles, 8, 4>(ldim, n, lo, hi, row_first,
                                            row_last, h, z);
}

// Eight lanes and 32 registers: from rows_first_min_order, blocks of 24
// rows through four columns at a time, twelve sums in flight.
__attribute__((target("avx512f,avx512vl"))) void back_transform_avx512(
    int ldim, int n, int lo, int hi, int row_first, int row_last,
    const double* h, double* z) {
  back_transform_inline<eight_doubles, 24, 4>(ldim, n, lo, hi, row_first,
                                              row_last, h, z);
}
#endif

inline void back_transform(int ldim, int n, int lo, int hi, int row_first,
                           int row_last, const double* h, double* z) {
  if (row_last - row_first + 1 < 8) {  // no block of rows: the statement
    for (int j = n; j >= lo; --j) {
      rows_of_product_scalar(ldim, lo, std::min(j, hi), j, row_first,
                             row_last - row_first + 1, h, z);
    }
    return;
  }
#if EIGREPORT_QR_STEP_X86
  switch (detail::active_step_path()) {
    case detail::step_path::avx512:
      // Below rows_first_min_order eight-row vectors measured slower at
      // order 30 than AVX2's pairs of four.
      if (n >= rows_first_min_order) {
        back_transform_avx512(ldim, n, lo, hi, row_first, row_last, h, z);
        return;
      }
      [[fallthrough]];
    case detail::step_path::avx2:
      back_transform_avx2(ldim, n, lo, hi, row_first, row_last, h, z);
      return;
    default:
      break;
  }
#endif
  back_transform_baseline(ldim, n, lo, hi, row_first, row_last, h, z);
}

// The back-transformation with a team: rows lo..hi in equal shares, the
// first to the calling thread and one to each worker.
struct shared_back_transform {
  int ldim, n, lo, hi;
  const double* h;
  double* z;
  int parts;

  void rows(int part) const {
    const long count = hi - lo + 1;
    const int first = lo + static_cast<int>(count * part / parts);
    const int last = lo + static_cast<int>(count * (part + 1) / parts) - 1;
    if (first <= last) back_transform(ldim, n, lo, hi, first, last, h, z);
  }

  static void work(void* self, int w) {
    static_cast<shared_back_transform*>(self)->rows(w + 1);
  }
};

// The first column of the eigenvector solved at e: e - 1 for a pair's
// second member, e for a real eigenvalue, 0 (none) for a pair's first
// member or a NaN imaginary part.
int vector_first_column(int e, const double* eig_im) {
  const double lam_im = eig_im[e - 1];
  return lam_im < 0.0 ? e - 1 : lam_im == 0.0 ? e : 0;
}

// The back-substitution of the eigenvector at e (of its pair, when e is
// the pair's second member), whose columns from vector_first_column are
// v's. in_place: v is h's own columns.
template <bool in_place>
void solve_vector(int ldim, int e, double norm, const double* eig_re,
                  const double* eig_im, const double* h, own_columns v) {
  if (v.first < e) {
    complex_vector<in_place>(ldim, e, norm, eig_re, eig_im, h, v);
  } else {
    real_vector<in_place>(ldim, e, norm, eig_re, eig_im, h, v);
  }
}

#if EIGREPORT_THREADS
// The back-substitution with a team, for the columns from n down to
// columns_last + 1. Each eigenvector (a pair's two columns) reads only the
// columns at or left of its own, and those must still hold the Schur form
// while any vector right of them is solved. So the vectors go in turn to
// the parts (the calling thread is part 0); each solves its vector in a
// copy of its columns in the part's panel, and writes it back into h once
// every vector right of it is written back (written counts them).
struct shared_schur_vectors {
  int ldim, n, columns_last;
  double norm;
  const double* eig_re;
  const double* eig_im;
  double* h;
  double* panels;
  int parts;
  const detail::solve_context* ctx;
  detail::shared_count written;
  std::atomic<bool> stopped{false};

  // Written back is no count: every part returns.
  static constexpr long abandoned = -1;

  void solve(int part) {
    double* copy = panels + static_cast<std::size_t>(part) *
                                detail::panel_doubles(n);
    long vector = 0;  // the vectors from n down, counted as they come
    for (int e = n; e > columns_last; --e) {
      const int first = vector_first_column(e, eig_im);
      if (first == 0) continue;
      if (vector++ % parts != part) continue;
      if (part == 0 && ctx != nullptr && ctx->stopped()) {
        stopped.store(true, std::memory_order_relaxed);
        written.value.store(abandoned, std::memory_order_release);
        written.value.notify_all();
        return;
      }
      const own_columns v{copy, n, first};
      for (int c = first; c <= e; ++c) {
        for (int i = 1; i <= e; ++i) v(i, c) = at(h, ldim, i, c);
      }
      solve_vector<false>(ldim, e, norm, eig_re, eig_im, h, v);
      for (long seen = written.value.load(std::memory_order_acquire);
           seen != vector - 1;) {
        if (seen == abandoned) return;
        seen = detail::await_change(written.value, seen);
      }
      for (int c = first; c <= e; ++c) {
        for (int i = 1; i <= e; ++i) at(h, ldim, i, c) = v(i, c);
      }
      // Not over abandoned: the calling thread may have stopped meanwhile.
      long turn = vector - 1;
      if (!written.value.compare_exchange_strong(turn, vector,
                                                 std::memory_order_release,
                                                 std::memory_order_relaxed)) {
        return;
      }
      written.value.notify_all();
    }
  }

  static void work(void* self, int w) {
    static_cast<shared_schur_vectors*>(self)->solve(w + 1);
  }
};

// The column below which the calling thread solves the vectors alone: the
// hand-over between the parts costs more than such short sums save.
constexpr int shared_vectors_last = 64;
#endif

// The eigenvectors of the quasi-triangular h by back-substitution, each
// into its own column (a pair's into its two columns). Columns n down to
// 1, isolated positions included. A pair is solved at its second member; a
// NaN imaginary part is skipped. With crew (and the panels of ctx), the
// columns from shared_vectors_last on are shared with it. Returns false
// when ctx's stop test, polled between columns, said so.
bool schur_vectors(int ldim, int n, double norm, const double* eig_re,
                   const double* eig_im, double* h, detail::team* crew,
                   const detail::solve_context* ctx) {
  int e_first = n;
#if EIGREPORT_THREADS
  if (crew != nullptr && ctx != nullptr && ctx->panels != nullptr &&
      n > shared_vectors_last) {
    // A pair at columns_last, columns_last + 1 is solved in the shared
    // part, with its second member.
    const int columns_last = shared_vectors_last;
    shared_schur_vectors shared{ldim,   n,          columns_last, norm,
                                eig_re, eig_im,     h,            ctx->panels,
                                crew->workers() + 1, ctx, {}, {}};
    crew->start(&shared_schur_vectors::work, &shared);
    shared.solve(0);
    crew->wait();
    if (shared.stopped.load(std::memory_order_relaxed)) return false;
    e_first = columns_last;
  }
#else
  (void)crew;
#endif
  for (int e = e_first; e >= 1; --e) {
    if (ctx != nullptr && ctx->stopped()) return false;
    const int first = vector_first_column(e, eig_im);
    if (first == 0) continue;
    solve_vector<true>(ldim, e, norm, eig_re, eig_im, h,
                       {&at(h, ldim, 1, first), ldim, first});
  }
  return true;
}

// Phase 2: eigenvectors of the Schur form by back-substitution into h,
// then multiplied into z.
// Returns false when ctx's stop test, polled between columns, said so.
bool eigenvectors(int ldim, int n, int lo, int hi, double norm,
                  const double* eig_re, const double* eig_im, double* h,
                  double* z, detail::team* crew,
                  const detail::solve_context* ctx) {
  auto H = [&](int i, int j) -> double& { return at(h, ldim, i, j); };
  auto Z = [&](int i, int j) -> double& { return at(z, ldim, i, j); };
  if (norm == 0.0) return true;

  if (!schur_vectors(ldim, n, norm, eig_re, eig_im, h, crew, ctx)) {
    return false;
  }

  // Rows isolated by balancing take their vectors' components unchanged.
  for (int i = 1; i <= n; ++i) {
    if (i < lo || i > hi) {
      for (int j = i; j <= n; ++j) Z(i, j) = H(i, j);
    }
  }

  if (crew != nullptr) {
    shared_back_transform shared{ldim, n, lo, hi, h, z, crew->workers() + 1};
    crew->start(&shared_back_transform::work, &shared);
    shared.rows(0);
    crew->wait();
    return true;
  }
  back_transform(ldim, n, lo, hi, lo, hi, h, z);
  return true;
}

}  // namespace

namespace detail {

void hqr2_with(int ldim, int n, int lo, int hi, double* h, double* eig_re,
               double* eig_im, double* z, int& status,
               const solve_context* ctx) {
  status = 0;
  const double norm =
      detail::norm_and_isolated(ldim, n, lo, hi, h, eig_re, eig_im);
  team* crew = ctx != nullptr ? ctx->crew : nullptr;
#if EIGREPORT_THREADS
  if (crew != nullptr && crew->workers() > 0) {
    deferral later(*ctx, ldim, n, lo, hi, h, z);
    status = schur_form(ldim, n, lo, hi, norm, h, eig_re, eig_im, z, ctx,
                        &later);
    later.finish();
  } else
#endif
  {
    crew = nullptr;
    status = schur_form_alone(ldim, n, lo, hi, norm, h, eig_re, eig_im, z, ctx);
  }
  if (status != 0) return;
  if (!eigenvectors(ldim, n, lo, hi, norm, eig_re, eig_im, h, z, crew, ctx)) {
    status = stopped_status;
  }
}

}  // namespace detail

void hqr2(const int& ldim, const int& n, const int& lo, const int& hi,
          double* h, double* eig_re, double* eig_im, double* z, int& status) {
  detail::hqr2_with(ldim, n, lo, hi, h, eig_re, eig_im, z, status, nullptr);
}

namespace detail {

double hqr2_schur(int ldim, int n, int lo, int hi, double* h, double* eig_re,
                  double* eig_im, double* z, int& status,
                  const solve_context* ctx) {
  status = 0;
  const double norm = norm_and_isolated(ldim, n, lo, hi, h, eig_re, eig_im);
  status = schur_form_alone(ldim, n, lo, hi, norm, h, eig_re, eig_im, z, ctx);
  return norm;
}

void hqr2_vectors(int ldim, int n, int lo, int hi, double norm,
                  const double* eig_re, const double* eig_im, double* h,
                  double* z) {
  eigenvectors(ldim, n, lo, hi, norm, eig_re, eig_im, h, z, nullptr, nullptr);
}

void quasi_triangular_vectors(int ldim, int n, double norm,
                              const double* eig_re, const double* eig_im,
                              double* h) {
  schur_vectors(ldim, n, norm, eig_re, eig_im, h, nullptr, nullptr);
}

}  // namespace detail

}  // namespace eigen
