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

// The double steps on the calling thread alone.
struct alone {
  void plan(int, int, int) {}
  void settle() {}
};

#if EIGREPORT_THREADS
// With workers, the updates of each chunk of a double step (sweep_chunks.h)
// are shared:
//   - the column updates of the rows above the chunk: the calling thread
//     makes those of a band of rows next to the block, the workers the
//     rest, each owning a fixed band of rows for the whole solve (a row's
//     work grows with the rows below it, and the bands are cut for equal
//     work). A row the workers took for a chunk stays theirs for the rest
//     of the double step;
//   - the first chunks' row updates right of a column split go to worker
//     0, while the calling thread chases the next chunks and makes the
//     rest. Before it touches a block right of the split, the calling
//     thread waits for those row updates; from there on it makes every row
//     update itself.
// Early in a double step the row updates are long and the rows above
// short, late in it the other way round; the split and the calling
// thread's band even the shares out (plan).
//
// The calling thread touches only rows from the current chunk's first
// reflector on, and rows above it that were never the workers', so the
// workers' column updates never meet it. The row updates right of the
// split, rows k0..k1+2 of columns past every earlier block, meet only the
// column updates of chunks published after that wait. So every element
// receives its updates in the serial order. Each stream is taken in
// order, the row updates first, and the calling thread waits for both
// (settle) before the next double step reads h. The ring holds a chunk a
// slot: chunk_length updates, then a header whose k and last are the
// columns of worker 0's row updates (none when k > last), and whose kind
// is end when the solve is over, then one whose k is the workers' last
// row of the column updates.
class shared_steps {
 public:
  shared_steps(const detail::solve_context& ctx, int ldim, int n, double* h)
      : crew_(*ctx.crew), ring_(ctx.ring),
        capacity_(ctx.ring_capacity / slot_entries), ldim_(ldim), n_(n),
        h_(h) {
    crew_.published.value.store(0, std::memory_order_relaxed);
    for (int w = 0; w < crew_.workers(); ++w) {
      crew_.finished(w).value.store(0, std::memory_order_relaxed);
    }
    rows_made_.value.store(0, std::memory_order_relaxed);
    crew_.start(&shared_steps::work, this);
  }

  // The double step's plan: the column split that ends its calling
  // thread's and its workers' shares closest together (see below).
  void plan(int start, int last, int row_last) {
    split_ = best_split(start, last, row_last);
    crossed_ = false;
    band_ = n_;
  }

  static constexpr bool columns_above = false;

  int rows_last(int d_last, int row_last) const {
    return d_last < split_ ? std::min(split_, row_last) : row_last;
  }

  void before_block(int d_last) {
    if (!crossed_ && d_last >= split_) {
      crossed_ = true;
      await_all(rows_made_.value);
    }
  }

  void after_chunk(detail::reflector_run run) {
    // A double step has at most n / chunk_length + 1 chunks, far fewer
    // than the slots, and settle() frees them all after each.
    if (pushed_ - settled_ >= capacity_) settle();
    detail::deferred_update* slot = slot_at(pushed_);
    std::copy(run.u, run.u + run.count, slot);
    const int k0 = run.u[0].k;
    const int d_last = std::min(k0 + run.count + 2, run.u[0].last);
    detail::deferred_update& header = slot[detail::chunk_length];
    header.kind = detail::deferred_update::three_rows;
    header.k = split_ + 1;
    header.last = d_last < split_ ? row_last_ : split_;
    // The calling thread's own rows of the column updates, next to the
    // block, made before the chunk is published.
    const int own_columns = rows_last(d_last, row_last_) - d_last;
    band_ = own_rows(k0, own_columns,
                     std::max(0, header.last - header.k + 1), band_);
    if (band_ > 0) detail::run_columns(ldim_, k0 - band_, k0 - 1, run, h_);
    slot[detail::chunk_length + 1].k = k0 - 1 - band_;
    publish(pushed_ + 1);
  }

  // Every chunk published is made.
  void settle() {
    await_all(rows_made_.value);
    for (int w = 0; w < crew_.workers(); ++w) {
      await_all(crew_.finished(w).value);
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

  detail::deferred_update* slot_at(long index) const {
    return ring_ + (index % capacity_) * slot_entries;
  }

  void publish(long count) {
    pushed_ = count;
    crew_.published.value.store(count, std::memory_order_release);
    crew_.published.value.notify_all();
  }

  void await_all(const std::atomic<long>& made) const {
    long done = made.load(std::memory_order_acquire);
    while (done < pushed_) done = detail::await_change(made, done);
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

  // The split for a double step from start to last with row updates to
  // row_last: the workers take the row updates right of the split for the
  // chunks whose block ends before it. Each candidate ends just after a
  // block's last column; the one whose estimated finish is earliest wins.
  int best_split(int start, int last, int row_last) {
    row_last_ = row_last;
    constexpr int length = detail::chunk_length;
    const int chunks = (last - start + length - 1) / length;
    auto d_last_of = [&](int i) {
      return std::min(start + i * length + length + 2, last);
    };
    auto count_of = [&](int i) {
      return std::min(length, last - (start + i * length));
    };
    int best = row_last + 1;
    double best_finish = -1.0;
    for (int cross = 0; cross < chunks; ++cross) {
      // The split just after chunk cross - 1's block (none for cross 0).
      const int split = cross == 0 ? row_last + 1 : d_last_of(cross - 1) + 1;
      if (cross > 0 && split > row_last) break;
      double calling = 0.0;  // the calling thread's clock
      double rows = 0.0;     // worker 0's clock for its row updates
      double taken = 0.0;    // what the workers take
      int band = n_;
      for (int i = 0; i < chunks; ++i) {
        const double count = count_of(i);
        const int k0 = start + i * length;
        const int d_last = d_last_of(i);
        if (i == cross) calling = std::max(calling, rows);
        const int own_columns = (i < cross ? split : row_last) - d_last;
        const int part_columns = i < cross ? row_last - split : 0;
        band = own_rows(k0, own_columns, part_columns, band);
        calling += count * (chase_cost + row_cost * own_columns + band);
        const double part = count * row_cost * part_columns;
        rows = std::max(rows, calling) + part;
        taken += part + count * (k0 - 1 - band) / crew_.workers();
      }
      const double finish = std::max(taken, calling);
      if (best_finish < 0.0 || finish < best_finish) {
        best_finish = finish;
        best = split;
      }
    }
    return best;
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
      for (; w == 0 && rows_done < available; ++rows_done) {
        const detail::deferred_update* u = slot_at(rows_done);
        const detail::deferred_update& header = u[detail::chunk_length];
        if (header.kind != detail::deferred_update::end &&
            header.k <= header.last) {
          detail::run_rows(ldim_, header.k, header.last, {u, count_of(u)}, h_);
        }
        rows_made_.value.store(rows_done + 1, std::memory_order_release);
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

  // The chunk's reflectors at u[0].k, u[0].k + 1, ..., last - 1.
  static int count_of(const detail::deferred_update* u) {
    return std::min(detail::chunk_length, u[0].last - u[0].k);
  }

  detail::team& crew_;
  detail::deferred_update* ring_;
  long capacity_;
  long pushed_ = 0;
  long settled_ = 0;
  int ldim_, n_;
  double* h_;
  int split_ = 0;
  int row_last_ = 0;
  bool crossed_ = false;
  int band_ = 0;  // the last chunk's rows of column updates made here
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
          beside.plan(start, last, row_last(n, last));
          detail::double_step_in_chunks(ldim, row_last(n, last), first, start,
                                        last, h, p, q, r, beside);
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
      n >= detail::chunked_min_order) {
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
