#include "contraction_off.h"  // first: every unit of the library refuses fast-math

#include "team.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <vector>

#if EIGREPORT_THREADS
#include <thread>
#endif

namespace eigen::detail {

#if EIGREPORT_THREADS
struct team::threads {
  std::vector<std::thread> pool;
};

// Each worker waits for a new generation, runs the job, and the last one to
// finish wakes wait().
void team::run(int w) {
  unsigned seen = 0;
  for (;;) {
    seen = await_change(generation_, seen);
    if (quit_) return;
    job_(context_, w);
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      running_.notify_all();
    }
  }
}

team::team(int workers)
    : workers_(workers),
      finished_(std::make_unique<shared_count[]>(
          static_cast<std::size_t>(workers))),
      threads_(std::make_unique<threads>()) {
  threads_->pool.reserve(static_cast<std::size_t>(workers));
  try {
    for (int w = 0; w < workers; ++w) {
      threads_->pool.emplace_back([this, w] { run(w); });
    }
  } catch (...) {
    // The threads started so far leave before the error goes on.
    quit_ = true;
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (std::thread& t : threads_->pool) t.join();
    throw;
  }
}

team::~team() {
  if (threads_ == nullptr) return;
  quit_ = true;
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  for (std::thread& t : threads_->pool) t.join();
  threads_.reset();
}

void team::start(void (*job)(void*, int), void* context) {
  job_ = job;
  context_ = context;
  running_.store(workers_, std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
}

void team::wait() {
  for (;;) {
    const int left = running_.load(std::memory_order_acquire);
    if (left == 0) return;
    await_change(running_, left);
  }
}

// The calling thread's half of the hand-overs that round_trip_ns times,
// and worker 0's: the ball goes to 2i + 1 from the calling thread and
// back to 2i + 2 from the worker. Either side gives up at the deadline.
namespace {

struct hand_overs {
  alignas(64) std::atomic<int> ball{0};
  int rounds = 0;
  std::chrono::steady_clock::time_point deadline;
  // Set by the calling thread before the last hand-over: the worker then
  // sleeps for a moment before it returns.
  bool rest = false;
};

bool await_ball(const hand_overs& h, int value) {
  for (int spins = 1; h.ball.load(std::memory_order_acquire) != value;
       ++spins) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (spins % 256 == 0) {
      if (std::chrono::steady_clock::now() > h.deadline) return false;
      // The other side may wait for this one's processor.
      std::this_thread::yield();
    }
  }
  return true;
}

// A thread just started runs on its creator's processor until the
// scheduler balances the load, which took up to 94 ms on a 15-vCPU
// machine: round trips of 13 us, as if the machine had one processor. A
// thread woken from a sleep is placed on an idle processor at once.
constexpr double same_processor_ns = 2000.0;
constexpr std::chrono::microseconds rest_time{100};

void return_ball(void* context, int w) {
  if (w != 0) return;
  hand_overs& h = *static_cast<hand_overs*>(context);
  for (int i = 0; i < h.rounds; ++i) {
    if (!await_ball(h, 2 * i + 1)) return;
    h.ball.store(2 * i + 2, std::memory_order_release);
  }
  if (h.rest) std::this_thread::sleep_for(rest_time);
}

// One probe: the median of 32 timed hand-overs, between one that wakes
// the worker and one after which it rests when the median says it shares
// the calling thread's processor. Sets rested to whether it did.
double probe_round_trip(team& crew, bool& rested) {
  constexpr double far = std::numeric_limits<double>::infinity();
  std::array<double, 32> times{};
  hand_overs h;
  h.rounds = static_cast<int>(times.size()) + 2;
  h.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
  crew.start(&return_ball, &h);
  bool answered = true;
  double median = far;
  for (int i = 0; i < h.rounds && answered; ++i) {
    if (i == h.rounds - 1) {
      std::nth_element(times.begin(), times.begin() + times.size() / 2,
                       times.end());
      median = times[times.size() / 2];
      h.rest = median >= same_processor_ns;
    }
    const auto sent = std::chrono::steady_clock::now();
    h.ball.store(2 * i + 1, std::memory_order_release);
    answered = await_ball(h, 2 * i + 2);
    const std::chrono::duration<double, std::nano> took =
        std::chrono::steady_clock::now() - sent;
    if (i > 0 && i < h.rounds - 1) {
      times[static_cast<std::size_t>(i - 1)] = took.count();
    }
  }
  crew.wait();
  rested = answered && h.rest;
  return answered ? median : far;
}

}  // namespace

// A worker found on the calling thread's processor has rested, and so
// moved to an idle one if there is one: the next probe tells. Once in
// three solves on a 15-vCPU machine one rest was not enough; on one
// processor the three probes take about 2.6 ms.
double team::round_trip_ns() {
  if (workers_ == 0) return std::numeric_limits<double>::infinity();
  bool rested = true;
  double took = 0.0;
  for (int probe = 0; probe < 3 && rested; ++probe) {
    took = probe_round_trip(*this, rested);
  }
  return took;
}
#else
struct team::threads {};

// Without threads a team has no workers, and no stage asks it for any.
team::team(int) {}
team::~team() { quit_ = true; }
void team::run(int) {}
void team::start(void (*job)(void*, int), void* context) {
  job_ = job;
  context_ = context;
}
void team::wait() {}
double team::round_trip_ns() {
  return std::numeric_limits<double>::infinity();
}
#endif

}  // namespace eigen::detail
