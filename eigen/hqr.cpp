#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include <algorithm>
#include <cmath>
#include <type_traits>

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

// The double steps shared with workers run by blocks, which need the row
// updates to stop at last.
static_assert(detail::chunked_min_order >= values_window_min_order);

// The double steps on the calling thread alone.
struct alone {};

#if EIGREPORT_THREADS
// With workers, the updates of each double step by blocks
// (double_step_by_blocks, sweep_chunks.h) are shared chunk by chunk:
//   - the column updates of the rows above the chunk: the calling thread
//     makes those of a band of rows next to the block, the workers the
//     rest, each owning a fixed band of rows for the whole solve (a row's
//     work grows with the rows below it, and the bands are cut for equal
//     work). A row the workers took for a chunk stays theirs for the rest
//     of the double step; the band evens out the chunk's shares;
//   - the row updates of far columns: worker 0 makes a chunk's row
//     updates of the columns right of the chunk's reach, rows_lead
//     columns past the calling thread's ahead_last when the chunk is made
//     (the reach never moves left within a double step). When columns
//     enter the calling thread's blocks (claim), it waits until worker 0
//     has made every chunk whose reach was left of them, and makes the
//     later chunks' row updates there itself, in one run.
//
// The calling thread touches only rows from the current chunk's first
// reflector on, columns that it has claimed, and rows above the block that
// were never the workers'. Worker 0 makes a chunk's row updates only of
// columns that the calling thread claims after them, and the workers'
// column updates meet only rows that nothing else touches in the double
// step but the later chunks' column updates, which come after them in
// the same stream. So every element receives its updates in the serial
// order. Each stream is taken in order, the row updates first, and the
// calling thread waits for both (settle) before the next double step
// reads h. The ring holds a chunk a slot: chunk_length updates, then a
// header whose k and last are the columns of worker 0's row updates (none
// when k > last), and whose kind is end when the solve is over, then one
// whose k is the workers' last row of the column updates and whose last is
// the double step's start.
class shared_steps {
 public:
  shared_steps(const detail::solve_context& ctx, int ldim, int n, double* h)
      : crew_(*ctx.crew), ring_(ctx.ring),
        capacity_(ctx.ring_capacity / slot_entries), ldim_(ldim), n_(n),
        h_(h), sweep_(ctx.sweep) {
    crew_.published.value.store(0, std::memory_order_relaxed);
    for (int w = 0; w < crew_.workers(); ++w) {
      crew_.finished(w).value.store(0, std::memory_order_relaxed);
    }
    rows_made_.value.store(0, std::memory_order_relaxed);
    crew_.start(&shared_steps::work, this);
  }

  // A double step from start to last begins.
  void plan(int start, int last) {
    start_ = start;
    last_ = last;
    reach_ = start - 1;
    claimed_ = pushed_;
    own_columns_ = 0;
    band_ = n_;
  }

  static constexpr bool columns_above = false;

  int claim(int ahead_last, int next_last, int k0) {
    // The chunks whose reach is left of these columns made their row
    // updates there on worker 0; those from claimed_ on did not.
    while (claimed_ < pushed_ &&
           slot_at(claimed_)[detail::chunk_length].k <= next_last) {
      ++claimed_;
    }
    await(rows_made_.value, claimed_);
    const int from = claimed_ < pushed_ ? slot_at(claimed_)[0].k : k0;
    own_columns_ =
        (next_last - ahead_last) * (k0 - from) / detail::chunk_length;
    return from;
  }

  void after_chunk(detail::reflector_run run, int ahead_last) {
    // A double step has at most n / chunk_length + 1 chunks, far fewer
    // than the slots, and settle() frees them all after each.
    if (pushed_ - settled_ >= capacity_) settle();
    detail::deferred_update* slot = slot_at(pushed_);
    std::copy(run.u, run.u + run.count, slot);
    const int k0 = run.u[0].k;
    reach_ = std::max(reach_, std::min(last_, ahead_last + rows_lead));
    detail::deferred_update& header = slot[detail::chunk_length];
    header.kind = detail::deferred_update::three_rows;
    header.k = reach_ + 1;
    header.last = last_;
    // The calling thread's own rows of the column updates, next to the
    // block, made before the chunk is published.
    band_ = own_rows(k0, own_columns_, last_ - reach_, band_);
    own_columns_ = 0;
    if (band_ > 0) detail::run_columns(ldim_, k0 - band_, k0 - 1, run, h_);
    slot[detail::chunk_length + 1].k = k0 - 1 - band_;
    slot[detail::chunk_length + 1].last = start_;
    publish(pushed_ + 1);
  }

  // Every chunk published is made.
  void settle() {
    await(rows_made_.value, pushed_);
    for (int w = 0; w < crew_.workers(); ++w) {
      await(crew_.finished(w).value, pushed_);
    }
    settled_ = pushed_;
  }

  // Every chunk made, and the workers returned.
  void finish() {
    slot_at(pushed_)[detail::chunk_length].kind = detail::deferred_update::end;
    publish(pushed_ + 1);
    crew_.wait();
  }

 private:
  static constexpr long slot_entries = detail::chunk_length + 2;

  // How far right of the calling thread's ahead_last worker 0's row
  // updates start: four runs of ahead_columns, so that worker 0 may fall
  // about four chunks behind the chase before a claim waits for it. At
  // order 1000 without vectors, on two threads that share a cache, leads
  // of 144 to 288 columns measured alike (149 to 158 ms a solve), 384 to
  // 1000 slower (165 to 180 ms).
  static constexpr int rows_lead = 4 * detail::ahead_columns;

  // The most chunks that worker 0 takes in one batch of row updates. At
  // order 2000 without vectors two threads took 1.15 s a solve with four,
  // 1.26 s with one at a time (one thread: 2.13 s).
  static constexpr long rows_batch = 4;

  detail::deferred_update* slot_at(long index) const {
    return ring_ + (index % capacity_) * slot_entries;
  }

  void publish(long count) {
    pushed_ = count;
    crew_.published.value.store(count, std::memory_order_release);
    crew_.published.value.notify_all();
  }

  static void await(const std::atomic<long>& made, long count) {
    long done = made.load(std::memory_order_acquire);
    while (done < count) done = detail::await_change(made, done);
  }

  // Relative costs per reflector, measured with AVX2 at order 1000: the
  // column update of one row, the row update of one column (its elements
  // gathered across rows), and the chase inside a block. They only weigh
  // the shares; the results never depend on them.
  static constexpr double row_cost = 1.65;
  static constexpr double chase_cost = 150.0;

  // How many of the rows just above a chunk at k0 the calling thread
  // takes of the column updates, so that its share of the chunk (the
  // chase, own_columns of row updates, these rows) comes close to the
  // workers' (part_columns of row updates, the other rows). A row the
  // workers took for an earlier chunk of the double step stays theirs, so
  // the band grows by at most a chunk's length from one chunk to the next.
  static int own_rows(int k0, int own_columns, int part_columns, int band) {
    const double own = chase_cost + row_cost * own_columns;
    const double theirs = (k0 - 1) + row_cost * part_columns;
    const double even = (theirs - own) / 2.0;
    const int most = std::min(k0 - 1, band + detail::chunk_length);
    return even <= 0.0 ? 0 : std::min(most, static_cast<int>(even));
  }

  static void work(void* self, int w) {
    static_cast<shared_steps*>(self)->apply_all(w);
  }

  // The first row of worker w's band: the rows above row r take work in
  // proportion to the rows below it, so the band edges sit where that
  // work is a multiple of 1 / workers.
  int band_first(int w) const {
    const double part = static_cast<double>(w) / crew_.workers();
    const double edge = n_ * (1.0 - std::sqrt(1.0 - part));
    return 1 + static_cast<int>(std::lround(edge));
  }

  void apply_all(int w) {
    std::atomic<long>& finished = crew_.finished(w).value;
    const int band_last = w + 1 == crew_.workers() ? n_ : band_first(w + 1) - 1;
    const int band_start = band_first(w);
    long rows_done = 0;
    long columns_done = 0;
    long available = 0;
    for (;;) {
      // Worker 0's row updates first: the calling thread may wait for them.
      if (w == 0 && rows_done < available) {
        rows_done = make_rows(rows_done, available);
        rows_made_.value.store(rows_done, std::memory_order_release);
        rows_made_.value.notify_one();
      }
      if (columns_done < available) {
        const detail::deferred_update* u = slot_at(columns_done);
        if (u[detail::chunk_length].kind == detail::deferred_update::end) {
          return;
        }
        const int rows_last =
            std::min(band_last, u[detail::chunk_length + 1].k);
        if (band_start <= rows_last) {
          detail::run_columns(ldim_, band_start, rows_last, {u, count_of(u)},
                              h_);
        }
        ++columns_done;
        finished.store(columns_done, std::memory_order_release);
        finished.notify_one();
        continue;
      }
      available = detail::await_change(crew_.published.value, available);
    }
  }

  // Worker 0's row updates of the chunks from first to before available,
  // at most rows_batch of them, all of one double step (settle ends each):
  // each column takes every chunk whose reach is left of it in one run of
  // the double step's reflectors (solve_context::sweep), so that a batch
  // loads and stores its columns once. Returns the chunk after the batch.
  long make_rows(long first, long available) const {
    const long end = std::min(available, first + rows_batch);
    long stop = first;
    while (stop < end &&
           slot_at(stop)[detail::chunk_length].kind !=
               detail::deferred_update::end) {
      ++stop;
    }
    if (stop == first) return end;
    const int start = slot_at(first)[detail::chunk_length + 1].last;
    const int k_first = slot_at(first)[0].k;
    const detail::deferred_update* const made = sweep_ + (k_first - start);
    // Chunks first..c reach column j when chunk c's reach is left of j and
    // chunk c + 1's is not.
    int right = slot_at(first)[detail::chunk_length].last;
    for (long c = stop - 1; c >= first; --c) {
      const detail::deferred_update* u = slot_at(c);
      const int left = u[detail::chunk_length].k;
      if (left <= right) {
        detail::run_rows(ldim_, left, right,
                         {made, u[0].k + count_of(u) - k_first}, h_);
        right = left - 1;
      }
    }
    return stop == end ? end : stop + 1;
  }

  // The chunk's reflectors at u[0].k, u[0].k + 1, ..., last - 1.
  static int count_of(const detail::deferred_update* u) {
    return std::min(detail::chunk_length, u[0].last - u[0].k);
  }

  detail::team& crew_;
  detail::deferred_update* ring_;
  long capacity_;
  long pushed_ = 0;
  long settled_ = 0;
  long claimed_ = 0;  // the first chunk of the double step not yet claimed
  int ldim_, n_;
  double* h_;
  const detail::deferred_update* sweep_;
  int last_ = 0;
  int start_ = 0;
  int reach_ = 0;        // worker 0's row updates start right of it
  int own_columns_ = 0;  // the last claim's row updates, in chunk columns
  int band_ = 0;         // the last chunk's rows of column updates made here
  detail::shared_count rows_made_;
};
#endif

// hqr's iteration; with shared_steps, each double step shared as it says.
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
        if constexpr (std::is_same_v<Beside, alone>) {
          detail::double_step_chunked(
              ldim, row_last(n, last), first, start, last, h, p, q, r,
              ctx != nullptr ? ctx->sweep : nullptr,
              [](detail::reflector_run) {});
        } else {
          beside.plan(start, last);
          detail::double_step_by_blocks(ldim, first, start, last, h, p, q, r,
                                        ctx->sweep, beside);
          beside.settle();
        }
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
  if (ctx != nullptr && ctx->crew != nullptr && ctx->share_steps &&
      ctx->crew->workers() > 0 && ctx->ring != nullptr &&
      ctx->sweep != nullptr && n >= detail::chunked_min_order) {
    shared_steps beside(*ctx, ldim, n, h);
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
