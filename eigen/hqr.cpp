#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include <algorithm>
#include <cmath>

#include "eigen.h"
#include "qr_step.h"
#include "rg_stages.h"
#include "sweep_chunks.h"
#include "team.h"

namespace eigen {

namespace {

// The order from which the double steps' row updates stop at column last.
// The columns right of the window feed nothing that the eigenvalues need
// (last only decreases), so the eigenvalues keep their bits, while h is
// left with those columns unreduced. Below this order the row updates
// reach column n as they always have, so that the working matrix a
// values-only rg leaves behind, which the pinned digest of the orders up
// to 100 covers, keeps its bits too.
constexpr int values_window_min_order = 101;

int row_last(int n, int last) {
  return n >= values_window_min_order ? last : n;
}

// The double steps on the calling thread alone.
struct alone {
  static constexpr bool columns_above = true;
  void chunk(detail::reflector_run) {}
  void settle() {}
};

#if EIGREPORT_THREADS
// With workers: each chunk's column updates of the rows above it (rows 1
// to its first reflector's k - 1) go to the workers, while the calling
// thread chases the next chunks. The rest of the double step reads and
// writes only rows from that k on, and the workers take the chunks in
// order, so every element receives its updates in the serial order. The
// calling thread waits for them (settle) before anything reads h again.
// Worker w owns a fixed band of rows for the whole solve, so that no two
// threads ever touch one element; a row's work grows with the rows below
// it, and the bands are cut for equal work. The ring holds chunk_length
// updates a slot, a chunk a slot.
class columns_beside {
 public:
  static constexpr bool columns_above = false;

  columns_beside(const detail::solve_context& ctx, int ldim, int n, double* h)
      : crew_(*ctx.crew), slots_(ctx.ring),
        capacity_(ctx.ring_capacity / detail::chunk_length), ldim_(ldim),
        n_(n), h_(h) {
    crew_.published.value.store(0, std::memory_order_relaxed);
    for (int w = 0; w < crew_.workers(); ++w) {
      crew_.finished(w).value.store(0, std::memory_order_relaxed);
    }
    crew_.start(&columns_beside::work, this);
  }

  void chunk(detail::reflector_run run) {
    if (run.u[0].k <= 1) {
      return;  // no rows above
    }
    // A double step has at most n / chunk_length + 1 chunks, far fewer
    // than the slots, and settle() frees them all after each.
    if (pushed_ - settled_ >= capacity_) settle();
    std::copy(run.u, run.u + run.count, slot(pushed_));
    publish(pushed_ + 1);
  }

  // Every chunk published is made.
  void settle() {
    for (int w = 0; w < crew_.workers(); ++w) {
      long done = crew_.finished(w).value.load(std::memory_order_acquire);
      while (done < pushed_) done = detail::await_change(crew_.finished(w).value, done);
    }
    settled_ = pushed_;
  }

  // Every chunk made, and the workers returned.
  void finish() {
    slot(pushed_)[0].kind = detail::deferred_update::end;
    publish(pushed_ + 1);
    crew_.wait();
  }

 private:
  detail::deferred_update* slot(long index) const {
    return slots_ + (index % capacity_) * detail::chunk_length;
  }

  void publish(long count) {
    pushed_ = count;
    crew_.published.value.store(count, std::memory_order_release);
    crew_.published.value.notify_all();
  }

  // The first row of worker w's band: the rows above row r take work in
  // proportion to (n - r) summed, so band edges sit where that sum is a
  // multiple of 1 / workers.
  int band_first(int w) const {
    const double part = static_cast<double>(w) / crew_.workers();
    return 1 + static_cast<int>(std::lround(n_ * (1.0 - std::sqrt(1.0 - part))));
  }

  static void work(void* self, int w) {
    static_cast<columns_beside*>(self)->apply_all(w);
  }

  void apply_all(int w) {
    std::atomic<long>& finished = crew_.finished(w).value;
    const int band_last = w + 1 == crew_.workers() ? n_ : band_first(w + 1) - 1;
    const int band_start = band_first(w);
    long mine = 0;
    for (;;) {
      const long available = detail::await_change(crew_.published.value, mine);
      for (; mine < available; ++mine) {
        const detail::deferred_update* u = slot(mine);
        if (u[0].kind == detail::deferred_update::end) return;
        // The chunk's reflectors at u[0].k, u[0].k + 1, ..., last - 1.
        const int count = std::min(detail::chunk_length, u[0].last - u[0].k);
        const int rows_last = std::min(band_last, u[0].k - 1);
        if (band_start <= rows_last) {
          detail::run_columns(ldim_, band_start, rows_last, {u, count}, h_);
        }
        finished.store(mine + 1, std::memory_order_release);
        finished.notify_one();
      }
    }
  }

  detail::team& crew_;
  detail::deferred_update* slots_;
  long capacity_;
  long pushed_ = 0;
  long settled_ = 0;
  int ldim_, n_;
  double* h_;
};
#endif

// hqr's iteration, the chunks' column updates above them made by beside.
template <class Beside>
void iterate(int ldim, int n, int lo, int hi, double norm, double* h,
             double* eig_re, double* eig_im, int& status,
             const detail::solve_context* ctx, Beside& beside) {
  auto H = [&](int i, int j) -> double& { return at(h, ldim, i, j); };
  int last = hi;
  double shift_total = 0.0;
  int budget = detail::step_budget(n);  // for the whole call, never reset

  // Each pass of the outer loop finds the eigenvalue at last (one root) or
  // the pair at last-1, last (two roots).
  while (last >= lo) {
    int iter_count = 0;  // double steps spent on this last
    for (;;) {
      const int first = detail::find_first(ldim, lo, last, h, norm);
      double x = H(last, last);
      if (first == last) {
        // One root; h keeps its offset by -shift_total.
        eig_re[last - 1] = x + shift_total;
        eig_im[last - 1] = 0.0;
        last = last - 1;
        break;
      }
      double y = H(last - 1, last - 1);
      double w = H(last, last - 1) * H(last - 1, last);
      if (first == last - 1) {
        // Two roots of the 2 x 2 block at last-1, last.
        const double p = (y - x) / 2.0;
        const double q = p * p + w;
        double root = std::sqrt(std::abs(q));
        x = x + shift_total;
        if (q < 0.0) {
          eig_re[last - 2] = x + p;
          eig_re[last - 1] = x + p;
          eig_im[last - 2] = root;
          eig_im[last - 1] = -root;
        } else {
          // Real pair; a NaN discriminant lands here too.
          root = p + std::copysign(root, p);
          eig_re[last - 2] = x + root;
          eig_re[last - 1] = eig_re[last - 2];
          if (root != 0.0) eig_re[last - 1] = x - w / root;
          eig_im[last - 2] = 0.0;
          eig_im[last - 1] = 0.0;
        }
        last = last - 2;
        break;
      }
      // The budget is tested only here: a deflation already possible still
      // happens after the last allowed step.
      if (budget == 0) {
        status = last;
        return;
      }
      if (ctx != nullptr && ctx->stopped()) {
        status = detail::stopped_status;
        return;
      }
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
      if (n >= detail::chunked_min_order) {
        detail::double_step_chunked<Beside::columns_above>(
            ldim, row_last(n, last), first, start, last, h, p, q, r,
            [&](detail::reflector_run run) { beside.chunk(run); });
        beside.settle();
      } else {
        detail::double_step(ldim, n, row_last(n, last), first, start, last, h,
                            p, q, r, detail::no_accumulation{});
      }
    }
  }
}

}  // namespace

namespace detail {

void hqr_with(int ldim, int n, int lo, int hi, double* h, double* eig_re,
              double* eig_im, int& status, const solve_context* ctx) {
  status = 0;
  const double norm =
      detail::norm_and_isolated(ldim, n, lo, hi, h, eig_re, eig_im);
#if EIGREPORT_THREADS
  if (ctx != nullptr && ctx->crew != nullptr && ctx->crew->workers() > 0 &&
      ctx->ring != nullptr && n >= detail::chunked_min_order) {
    columns_beside beside(*ctx, ldim, n, h);
    iterate(ldim, n, lo, hi, norm, h, eig_re, eig_im, status, ctx, beside);
    beside.finish();
    return;
  }
#endif
  alone none;
  iterate(ldim, n, lo, hi, norm, h, eig_re, eig_im, status, ctx, none);
}

}  // namespace detail

void hqr(const int& ldim, const int& n, const int& lo, const int& hi,
         double* h, double* eig_re, double* eig_im, int& status) {
  detail::hqr_with(ldim, n, lo, hi, h, eig_re, eig_im, status, nullptr);
}

}  // namespace eigen
