#include "contraction_off.h"  // first: every unit of the library refuses fast-math

#include "team.h"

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
#endif

}  // namespace eigen::detail
