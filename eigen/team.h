// Worker threads lent to one solve, and what the solve's stages share with
// them. Library-internal: neither installed nor part of the routines'
// contract.
//
// Threads never change a bit: the stages hand a worker only updates of
// elements that no other thread touches meanwhile, and every element still
// receives its operations in the order of the serial code. A team exists
// only where the C++ library has threads (not in the WebAssembly build, nor
// in Windows builds); elsewhere EIGREPORT_THREADS is 0 and
// every stage runs on the calling thread alone.
#ifndef EIGREPORT_EIGEN_TEAM_H
#define EIGREPORT_EIGEN_TEAM_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

// Windows too: under wine the pool's atomic waits hung the unit tests of
// the posix-thread mingw build, so Windows builds solve on one thread.
#if defined(__EMSCRIPTEN__) || defined(_WIN32) || \
    defined(_LIBCPP_HAS_NO_THREADS) || \
    (defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS))
#define EIGREPORT_THREADS 0
#else
#define EIGREPORT_THREADS 1
#endif

namespace eigen::detail {

// The smallest order for which a solve takes workers: below it a double
// step's updates are too short to share. Without eigenvectors the workers
// share the reduction and the column updates above each chunk, which pay
// later. Measured on the 2-core machine, two threads against one (wall
// time): with vectors 0.87 to 0.99 times as fast at order 200, 1.20 to
// 1.53 at 500, 1.48 to 1.63 at 1000; without, 1.02 at 400, 1.12 to 1.25
// at 600, 1.46 to 1.48 at 1000 and 1.66 at 2000.
inline constexpr int threads_min_order = 400;
inline constexpr int values_threads_min_order = 600;

// Whether workers share a solve of order n, with or without eigenvectors.
inline bool threads_pay(int n, bool with_vectors) {
  return n >= (with_vectors ? threads_min_order : values_threads_min_order);
}

// The longest round trip of a cache line between the calling thread and a
// worker (team::round_trip_ns) for which a solve shares the steps that
// hand data between the threads at every step. Those steps move rows of
// the matrix from one thread's cache to the other's in every step of the
// reduction and every double step; where the two threads share no cache
// that costs more than the halved work saves. Measured on a 15-vCPU
// virtual machine whose vCPUs sit in several cache domains, at order
// 1000: round trips of 80 to 130 ns within a domain, where two threads
// made the reduction 1.43 to 1.47 times (each thread on rows of its own)
// and the values-only double steps 1.38 to 1.47 times as fast as one; 240
// to 430 ns across domains, where they made them 0.48 to 0.52 and 0.63 to
// 0.80 times as fast. Two threads on one processor (as the scheduler may
// place a new worker for a while) hand over in about 13 us.
inline constexpr double near_round_trip_ns = 200.0;

// Waits until value differs from seen, and returns it. The other thread's
// answer usually comes within microseconds (a chunk, a step of the
// reduction), so it spins for up to spin_time first, and sleeps only when
// the answer is slow: a wake from sleep costs tens of microseconds.
inline constexpr std::chrono::microseconds spin_time{200};

template <class T>
T await_change(const std::atomic<T>& value, T seen) {
  const auto until = std::chrono::steady_clock::now() + spin_time;
  for (int spins = 1;; ++spins) {
    const T now = value.load(std::memory_order_acquire);
    if (now != seen) return now;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (spins % 64 == 0 && std::chrono::steady_clock::now() > until) break;
  }
  value.wait(seen, std::memory_order_acquire);
  return value.load(std::memory_order_acquire);
}

// A counter on a cache line of its own.
struct alignas(64) shared_count {
  std::atomic<long> value{0};
};

// workers() threads that wait for a job; start() hands them one, and
// wait() returns once each has finished it. The counters are for the job's
// own hand-over: published, written by the calling thread, and one
// finished(w) per worker. One solve at a time uses a team.
class team {
 public:
  explicit team(int workers);
  ~team();
  team(const team&) = delete;
  team& operator=(const team&) = delete;

  int workers() const { return workers_; }
  // Runs job(context, w) on every worker w = 0..workers()-1.
  void start(void (*job)(void*, int), void* context);
  void wait();
  // The time, in nanoseconds, that a cache line written by the calling
  // thread takes to reach worker 0 and come back, measured now: the
  // median of a few dozen hand-overs, after one that wakes the worker.
  // When that says the worker shares the calling thread's processor, it
  // sleeps for a moment, which moves it to an idle one, and the probe is
  // made again, three times at most. A worker that does not answer within
  // 10 ms, or no worker, gives infinity.
  double round_trip_ns();

  shared_count published;
  shared_count& finished(int w) {
    return finished_[static_cast<std::size_t>(w)];
  }

 private:
  struct threads;
  void run(int w);

  int workers_ = 0;
  std::unique_ptr<shared_count[]> finished_;
  alignas(64) std::atomic<unsigned> generation_{0};
  alignas(64) std::atomic<int> running_{0};
  void (*job_)(void*, int) = nullptr;
  void* context_ = nullptr;
  bool quit_ = false;
  std::unique_ptr<threads> threads_;
};

// Whether a solve with crew shares the steps that hand data between the
// threads at every step (solve_context::share_steps), measured now.
inline bool shares_steps(team& crew) {
  return crew.round_trip_ns() < near_round_trip_ns;
}

// One update that the QR iteration leaves for later, in the order the
// iteration made it: a reflector at k (three or two rows; an inactive one
// makes no update) or the rotation of a real pair at last-1, last, applied
// to rows lo..hi of z and to the columns of h right of last, which the
// iteration no longer reads.
struct deferred_update {
  enum kind_type : int { three_rows, two_rows, rotation, end };
  kind_type kind;
  int k;
  int last;
  bool active;
  double c[5];  // a1, a2, a3, b2, b3; or cs, sn
};

// What rg's stages take beyond rg's arguments: the workers (none: the
// calling thread alone), the ring of deferred updates (shared with the
// workers, or the calling thread's queue alone; without one, the calling
// thread queues on its stack), the panels where the deferred updates of h
// are made (apply_updates; one for the calling thread and one for each
// worker, panel_doubles(n) apart; null: none), room for one double step's
// reflectors (sweep_entries(n); null: the double steps make their row
// updates chunk by chunk, sweep_chunks.h), and a test polled between
// double steps that ends the solve early.
struct solve_context {
  team* crew = nullptr;
  // Whether the crew also takes the stages that hand data between the
  // threads at every step (the reduction, the double steps without
  // vectors), or only those whose parts stay with one thread for the
  // whole stage (the queued updates, the back-transformation) or hand
  // over once an eigenvector (the back-substitution).
  bool share_steps = true;
  deferred_update* ring = nullptr;
  long ring_capacity = 0;
  double* panels = nullptr;
  deferred_update* sweep = nullptr;
  bool (*stop)(void* context) = nullptr;
  void* stop_context = nullptr;

  bool stopped() const { return stop != nullptr && stop(stop_context); }
};

// The status of a solve that stop ended: rg_stages, hqr2_with and
// hqr_with return it, and no other result of theirs is meaningful then.
inline constexpr int stopped_status = -2;

// Ring entries for order n: about 32 double steps' updates, of which a
// worker or the calling thread applies a quarter at a time (56 bytes each:
// 1.8 MB at order 2000).
inline std::size_t ring_entries(int n) {
  return 16 * static_cast<std::size_t>(n) + 16;
}

// Entries of solve_context::sweep for order n: a double step makes at most
// n - 1 reflectors (56 bytes each: 112 KB at order 2000).
inline std::size_t sweep_entries(int n) {
  return static_cast<std::size_t>(n);
}

}  // namespace eigen::detail

#endif  // EIGREPORT_EIGEN_TEAM_H
