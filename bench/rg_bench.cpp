// Time per solve of rg, with and without eigenvectors, against LAPACK's
// dgeev (jobvr "V" and "N") on the same seeded matrices, and the ratio of
// the two for each order. Orders up to 30 use the program's leading
// dimension of 30; the larger ones show how the cost grows. With
// --openblas, OpenBLAS's dgeev is timed beside them, on one thread: the
// library is loaded with dlmopen into a link-map namespace of its own, so
// that its dgeev_ and the reference LAPACK's linked here do not clash and
// the machine's LAPACK alternative stays as it is (bench/vs_openblas.sh
// unpacks Debian's libopenblas0-pthread into the build directory and runs
// this).
//
// One figure per order averages over a set of seeded matrices (50 by
// default, fewer above order 100: 50 (100/n)^3, at least one), because the
// number of double steps a matrix needs varies from matrix to matrix as
// much as the cost of one step. The solvers are timed in rounds,
// interleaved (rg, dgeev, rg, dgeev, in an order that alternates from round
// to round), so that a change in the machine's load falls on every side of
// a ratio alike. Each timed batch solves every
// matrix of the set once or more, from a fresh copy each time (the copy is
// timed on both sides), and counts the processor time of the thread, not
// the wall clock, so that time given to other processes on a busy machine
// does not count. The time of a solve is the fastest batch's divided by its
// solves, and the ratio is that of those fastest times. The median of the
// per-round ratios is printed beside it, as a check on the load: the two
// should agree.
//
// With --threads, rg on two threads (eigen::solve's workers, from the
// order where it takes them) and, with --openblas, OpenBLAS on two threads
// are timed beside them by the wall clock, and every batch's wall time is
// kept too: the speed-up of two threads over one is rg's fastest wall time
// on one thread over its fastest on two.
//
// usage: eigreport_bench [--matrices M] [--seconds S] [--rounds R]
//                        [--orders n1,n2,...] [--path P] [--openblas LIB]
//                        [--threads]
//   --matrices  matrices per order up to order 100 (default 50)
//   --seconds   time spent on each order, all solvers (default 1.5)
//   --rounds    rounds made at least, whatever they take (default 5)
//   --orders    the orders to time (default 2..200 in 20 steps)
//   --path      scalar, sse2, avx2 or avx512: the vector kernels (the
//               double step's updates, the back-transformation) on that path
//               (default: the best the processor has)
//   --openblas  the path of OpenBLAS's libopenblas.so.0, timed on one thread
//   --threads   rg and OpenBLAS on two threads as well (wall time)
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <eigreport/eigen.h>

// Library-internal: the switch between the paths of the vector kernels, and
// rg's stages with workers, as eigen::solve runs them.
#include "qr_step_simd.h"
#include "rg_stages.h"
#include "sweep_chunks.h"
#include "team.h"

extern "C" void dgeev_(const char* jobvl, const char* jobvr, const int* n,
                       double* a, const int* lda, double* wr, double* wi,
                       double* vl, const int* ldvl, double* vr,
                       const int* ldvr, double* work, const int* lwork,
                       int* info);

namespace {

using dgeev_function = decltype(&dgeev_);

// OpenBLAS's dgeev_ and its thread switch, once --openblas has loaded it.
dgeev_function openblas_dgeev = nullptr;
void (*openblas_threads)(int) = nullptr;
const char* openblas_core = "?";

// --threads: the two-thread solvers are timed too.
bool two_threads = false;

// Loads the OpenBLAS at path into a namespace of its own and sets it to one
// thread, so that the thread's processor time is the whole cost of a solve.
bool load_openblas(const char* path) {
  void* lib = dlmopen(LM_ID_NEWLM, path, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "eigreport_bench: %s\n", dlerror());
    return false;
  }
  void* threads = dlsym(lib, "openblas_set_num_threads");
  void* dgeev = dlsym(lib, "dgeev_");
  if (threads == nullptr || dgeev == nullptr) {
    std::fprintf(stderr, "eigreport_bench: %s has no OpenBLAS dgeev_\n", path);
    return false;
  }
  void (*set_threads)(int) = nullptr;
  std::memcpy(&set_threads, &threads, sizeof set_threads);
  std::memcpy(&openblas_dgeev, &dgeev, sizeof openblas_dgeev);
  set_threads(1);
  openblas_threads = set_threads;
  // The kernels OpenBLAS runs, printed with the results: its choice for
  // the processor, or those that OPENBLAS_CORETYPE names.
  if (void* name = dlsym(lib, "openblas_get_corename"); name != nullptr) {
    char* (*corename)() = nullptr;
    std::memcpy(&corename, &name, sizeof corename);
    openblas_core = corename();
  }
  return true;
}

using clock_type = std::chrono::steady_clock;

int leading_dimension(int n) { return n <= 30 ? 30 : n; }

std::size_t to_size(int v) { return static_cast<std::size_t>(v); }

// count dense matrices of order n with entries uniform in [-1, 1), each
// from its own seed, so that a matrix does not depend on how many are made.
std::vector<std::vector<double>> seeded_matrices(int n, int count) {
  const int ldim = leading_dimension(n);
  std::vector<std::vector<double>> set;
  for (int c = 0; c < count; ++c) {
    std::mt19937_64 gen(20261215u + 1000u * static_cast<unsigned>(n) +
                        static_cast<unsigned>(c));
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> a(to_size(ldim) * to_size(n), 0.0);
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) a[to_size(i + j * ldim)] = dist(gen);
    }
    set.push_back(std::move(a));
  }
  return set;
}

// The arrays of one solver for one order, lent to every solve of the set.
// Storage that starts on a cache line, as eigen::solve's workspace lays
// out its matrices.
template <class T>
struct line_allocator {
  using value_type = T;
  line_allocator() = default;
  template <class U>
  explicit line_allocator(const line_allocator<U>&) {}
  T* allocate(std::size_t count) {
    return static_cast<T*>(
        ::operator new(count * sizeof(T), std::align_val_t{64}));
  }
  void deallocate(T* p, std::size_t) {
    ::operator delete(p, std::align_val_t{64});
  }
  bool operator==(const line_allocator&) const { return true; }
};
using lined = std::vector<double, line_allocator<double>>;

struct workspace {
  int n = 0;
  int ldim = 0;
  lined a, z, panels;
  std::vector<double> wr, wi, scale, work;
  std::vector<int> piv;
  int lwork = 0;
  int failures = 0;
  std::unique_ptr<eigen::detail::team> crew;  // rg's worker on two threads
  std::vector<eigen::detail::deferred_update> ring;
  std::vector<eigen::detail::deferred_update> sweep;

  explicit workspace(int order)
      : n(order), ldim(leading_dimension(order)),
        a(to_size(ldim) * to_size(order)), z(a.size()), wr(to_size(order)),
        wi(wr.size()), scale(wr.size()), piv(wr.size()) {
    // dgeev's workspace query; the larger of the two jobs, and of the two
    // libraries, serves all.
    for (const dgeev_function dgeev : {&dgeev_, openblas_dgeev}) {
      if (dgeev == nullptr) continue;
      double query = 0.0;
      double vl = 0.0;
      const int one = 1;
      int info = 0;
      int ask = -1;
      dgeev("N", "V", &n, a.data(), &ldim, wr.data(), wi.data(), &vl, &one,
            z.data(), &ldim, &query, &ask, &info);
      lwork = std::max(lwork, static_cast<int>(query));
    }
    work.resize(to_size(std::max(lwork, 1)));
  }
};

// The solvers, vectors then values, each job's rg first; OpenBLAS's only
// with --openblas; on two threads only with --threads.
enum class library { rg, reference, openblas };
struct solver {
  library lib;
  bool vectors;
  int threads;
};

std::vector<solver> solvers() {
  std::vector<solver> list;
  for (const bool vectors : {true, false}) {
    list.push_back({library::rg, vectors, 1});
    list.push_back({library::reference, vectors, 1});
    if (openblas_dgeev != nullptr) list.push_back({library::openblas, vectors, 1});
    if (two_threads) {
      list.push_back({library::rg, vectors, 2});
      if (openblas_dgeev != nullptr) list.push_back({library::openblas, vectors, 2});
    }
  }
  return list;
}

// Position of the solver (lib, vectors, threads) in solvers(), or -1.
int index_of(library lib, bool vectors, int threads) {
  const std::vector<solver> list = solvers();
  for (std::size_t s = 0; s < list.size(); ++s) {
    if (list[s].lib == lib && list[s].vectors == vectors &&
        list[s].threads == threads)
      return static_cast<int>(s);
  }
  return -1;
}

void solve(solver which, workspace& ws, const std::vector<double>& original) {
  std::memcpy(ws.a.data(), original.data(), original.size() * sizeof(double));
  if (which.lib == library::rg) {
    int status = 0;
    // As eigen::solve runs it: rg's stages with the workspace's room for a
    // double step's reflectors from the order where the double steps chase
    // in chunks, and its queue of deferred updates from the order where
    // hqr2 queues them (eigen::rg called directly queues on its stack and
    // makes its row updates chunk by chunk: with vectors about 1.2 times
    // as long at order 1000 and twice as long at 2000), and workers where
    // threads pay.
    const bool shared =
        which.threads > 1 && eigen::detail::threads_pay(ws.n, which.vectors);
    if (!shared && ws.n < eigen::detail::chunked_min_order) {
      eigen::rg(ws.ldim, ws.n, ws.a.data(), ws.wr.data(), ws.wi.data(),
                which.vectors ? 1 : 0, ws.z.data(), ws.piv.data(),
                ws.scale.data(), status);
    } else {
      if (ws.ring.empty()) ws.ring.resize(eigen::detail::ring_entries(ws.n));
      if (ws.sweep.empty()) ws.sweep.resize(eigen::detail::sweep_entries(ws.n));
      const auto parts = static_cast<std::size_t>(which.threads);
      if (ws.panels.size() < parts * eigen::detail::panel_doubles(ws.n)) {
        ws.panels.resize(parts * eigen::detail::panel_doubles(ws.n));
      }
      if (shared && ws.crew == nullptr) {
        ws.crew = std::make_unique<eigen::detail::team>(which.threads - 1);
      }
      eigen::detail::solve_context ctx;
      ctx.crew = shared ? ws.crew.get() : nullptr;
      if (shared) ctx.share_steps = eigen::detail::shares_steps(*ctx.crew);
      ctx.ring = ws.ring.data();
      ctx.ring_capacity = static_cast<long>(ws.ring.size());
      ctx.panels = ws.panels.data();
      ctx.sweep = ws.sweep.data();
      int lo = 0;
      int hi = 0;
      bool unscaled = false;
      eigen::detail::rg_stages(ws.ldim, ws.n, ws.a.data(), ws.wr.data(),
                               ws.wi.data(), which.vectors ? 1 : 0,
                               ws.z.data(), ws.piv.data(), ws.scale.data(),
                               status, eigen::balance::both, lo, hi, unscaled,
                               &ctx);
    }
    if (status != 0) ++ws.failures;
  } else {
    const dgeev_function dgeev =
        which.lib == library::reference ? &dgeev_ : openblas_dgeev;
    if (which.lib == library::openblas) openblas_threads(which.threads);
    double vl = 0.0;
    const int one = 1;
    int info = 0;
    dgeev("N", which.vectors ? "V" : "N", &ws.n, ws.a.data(), &ws.ldim,
          ws.wr.data(), ws.wi.data(), &vl, &one, ws.z.data(), &ws.ldim,
          ws.work.data(), &ws.lwork, &info);
    if (info != 0) ++ws.failures;
  }
}

// Processor time of this thread, in seconds: unlike the wall clock, it
// does not count the time that other processes on a busy machine take.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Seconds of this thread's processor time (and, through wall, of the
// wall clock) for passes over the whole set.
double time_batch(solver which, workspace& ws,
                  const std::vector<std::vector<double>>& set, int passes,
                  double& wall) {
  const clock_type::time_point wall_begin = clock_type::now();
  const double begin = thread_seconds();
  for (int p = 0; p < passes; ++p) {
    for (const std::vector<double>& m : set) solve(which, ws, m);
  }
  const double spent = thread_seconds() - begin;
  wall = std::chrono::duration<double>(clock_type::now() - wall_begin).count();
  return spent;
}

constexpr int most_solvers = 10;

struct order_result {
  int n = 0;
  int matrices = 0;
  double best[most_solvers] = {};       // processor seconds per solve
  double best_wall[most_solvers] = {};  // wall seconds per solve
  // Median over the rounds of rg's time over each dgeev's (one thread,
  // processor time), by job (vectors, values) and library (reference,
  // OpenBLAS).
  double median_ratio[2][3] = {};
  int rounds = 0;
  int failures = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 == 1 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

// matrices up to order 100, then fewer as a solve costs more.
int matrices_for(int n, int matrices) {
  if (n <= 100) return matrices;
  const double scaled = matrices * (100.0 / n) * (100.0 / n) * (100.0 / n);
  return std::max(1, static_cast<int>(scaled));
}

order_result time_order(int n, int matrices, double seconds, int min_rounds) {
  const std::vector<solver> list = solvers();
  const int count = static_cast<int>(list.size());
  const std::vector<std::vector<double>> set = seeded_matrices(n, matrices);
  std::vector<workspace> ws;
  for (int s = 0; s < count; ++s) ws.emplace_back(n);
  order_result res;
  res.n = n;
  res.matrices = matrices;

  // Passes per batch, so that a batch lasts about a millisecond or more.
  int passes[most_solvers];
  for (int s = 0; s < count; ++s) {
    double wall = 0.0;
    const double once = time_batch(list[to_size(s)], ws[to_size(s)], set, 1, wall);
    passes[s] = std::max(1, static_cast<int>(1e-3 / std::max(once, 1e-9)));
    ws[to_size(s)].failures = 0;
  }

  std::vector<double> ratios[2][3];
  for (int s = 0; s < count; ++s) res.best[s] = res.best_wall[s] = 1e300;
  const clock_type::time_point begin = clock_type::now();
  for (int round = 0;; ++round) {
    // Odd rounds run the solvers in reverse, so none always goes first.
    double t[most_solvers];
    for (int i = 0; i < count; ++i) {
      const int s = round % 2 == 0 ? i : count - 1 - i;
      double wall = 0.0;
      const double batch =
          time_batch(list[to_size(s)], ws[to_size(s)], set, passes[s], wall);
      const double solves = static_cast<double>(passes[s]) * matrices;
      t[s] = batch / solves;
      res.best[s] = std::min(res.best[s], t[s]);
      res.best_wall[s] = std::min(res.best_wall[s], wall / solves);
    }
    for (int job = 0; job < 2; ++job) {
      const int ours = index_of(library::rg, job == 0, 1);
      for (const library lib : {library::reference, library::openblas}) {
        const int theirs = index_of(lib, job == 0, 1);
        if (theirs >= 0)
          ratios[job][static_cast<int>(lib)].push_back(t[ours] / t[theirs]);
      }
    }
    res.rounds = round + 1;
    const double spent =
        std::chrono::duration<double>(clock_type::now() - begin).count();
    if (res.rounds >= min_rounds && spent >= seconds) break;
  }
  for (int job = 0; job < 2; ++job)
    for (int lib = 1; lib < 3; ++lib)
      if (!ratios[job][lib].empty())
        res.median_ratio[job][lib] = median(ratios[job][lib]);
  for (const workspace& w : ws) res.failures += w.failures;
  return res;
}

std::vector<int> parse_orders(const char* text) {
  std::vector<int> orders;
  for (const char* p = text; *p != '\0';) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p || v < 1 || v > 2000) return {};
    orders.push_back(static_cast<int>(v));
    p = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end != '\0') return {};
  }
  return orders;
}

}  // namespace

int main(int argc, char** argv) {
  int matrices = 50;
  double seconds = 1.5;
  int min_rounds = 5;
  std::vector<int> orders = {2,  3,  4,  5,  6,  8,  10,  12,  15,  20,
                             25, 30, 40, 50, 60, 80, 100, 120, 150, 200};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 < argc && arg == "--matrices") {
      matrices = std::atoi(argv[++i]);
    } else if (i + 1 < argc && arg == "--seconds") {
      seconds = std::atof(argv[++i]);
    } else if (i + 1 < argc && arg == "--rounds") {
      min_rounds = std::atoi(argv[++i]);
    } else if (i + 1 < argc && arg == "--orders") {
      orders = parse_orders(argv[++i]);
    } else if (i + 1 < argc && arg == "--path") {
      const std::string name = argv[++i];
      using eigen::detail::step_path;
      const step_path path = name == "scalar" ? step_path::scalar
                             : name == "sse2" ? step_path::sse2
                             : name == "avx2" ? step_path::avx2
                                              : step_path::avx512;
      if ((name != "scalar" && name != "sse2" && name != "avx2" &&
           name != "avx512") ||
          !eigen::detail::select_step_path(path)) {
        std::fprintf(stderr, "eigreport_bench: no path %s here\n", name.c_str());
        return 2;
      }
    } else if (i + 1 < argc && arg == "--openblas") {
      if (!load_openblas(argv[++i])) return 2;
    } else if (arg == "--threads") {
      two_threads = true;
    } else {
      orders.clear();
    }
    if (orders.empty() || matrices < 1 || !(seconds >= 0.0) ||
        min_rounds < 1) {
      std::fprintf(stderr,
                   "usage: eigreport_bench [--matrices M] [--seconds S] "
                   "[--rounds R] [--orders n1,n2,...] "
                   "[--path scalar|sse2|avx2|avx512] [--openblas LIB] [--threads]\n");
      return 2;
    }
  }

  const bool openblas = openblas_dgeev != nullptr;
  std::printf("rg's vector path: %s",
              eigen::detail::step_path_name(eigen::detail::active_step_path()));
  if (openblas) std::printf("; OpenBLAS's kernels: %s", openblas_core);
  std::printf("\n");
  std::printf("seeded matrices (%d per order up to order 100); microseconds "
              "per solve (fastest round); ratio rg/dgeev of those, and the "
              "median ratio of the rounds; dgeev from reference LAPACK%s; "
              "processor time of the thread%s\n\n",
              matrices, openblas ? " and from OpenBLAS on one thread" : "",
              two_threads ? "; then wall time on 1 and 2 threads, rg's "
                            "speed-up from 1 to 2 threads"
                            " and rg/OpenBLAS on 2 threads"
                          : "");
  std::printf("%5s %4s %6s %7s | %10s | %10s %7s %7s", "n", "mats", "rounds",
              "job", "rg", "LAPACK", "ratio", "median");
  if (openblas) {
    std::printf(" | %10s %7s %7s", "OpenBLAS", "ratio", "median");
  }
  if (two_threads) {
    std::printf(" | %10s %10s %7s", "rg wall", "rg 2t", "speedup");
    if (openblas) std::printf(" %10s %7s", "OB 2t", "ratio");
  }
  std::printf("\n");
  int failures = 0;
  for (const int n : orders) {
    const order_result r =
        time_order(n, matrices_for(n, matrices), seconds, min_rounds);
    failures += r.failures;
    for (int job = 0; job < 2; ++job) {
      const bool vectors = job == 0;
      const int ours = index_of(library::rg, vectors, 1);
      std::printf("%5d %4d %6d %7s | %10.1f", r.n, r.matrices, r.rounds,
                  vectors ? "vectors" : "values", r.best[ours] * 1e6);
      for (const library lib : {library::reference, library::openblas}) {
        const int theirs = index_of(lib, vectors, 1);
        if (theirs < 0) continue;
        std::printf(" | %10.1f %7.3f %7.3f", r.best[theirs] * 1e6,
                    r.best[ours] / r.best[theirs],
                    r.median_ratio[job][static_cast<int>(lib)]);
      }
      if (two_threads) {
        const int ours2 = index_of(library::rg, vectors, 2);
        std::printf(" | %10.1f %10.1f %7.3f", r.best_wall[ours] * 1e6,
                    r.best_wall[ours2] * 1e6,
                    r.best_wall[ours] / r.best_wall[ours2]);
        const int theirs2 = index_of(library::openblas, vectors, 2);
        if (theirs2 >= 0) {
          std::printf(" %10.1f %7.3f", r.best_wall[theirs2] * 1e6,
                      r.best_wall[ours2] / r.best_wall[theirs2]);
        }
      }
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  if (failures != 0) {
    std::printf("\n%d solves failed (rg status or dgeev info not 0)\n",
                failures);
    return 1;
  }
  return 0;
}
