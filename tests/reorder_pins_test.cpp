// Regression pins that guard "the reordering changes no bit": the digests
// of what rg computes for larger matrices, as the row-by-row statements of
// elmhes, hqr and hqr2 computed them before any update was deferred,
// blocked or reordered (commit 9c1e144, x86-64, g++ 12, on every path that
// processor offers). A faster schedule of the same updates must give every
// element the same operations in the same order, so these digests must not
// move, on any path, thread count or architecture. The companion case
// came later, for the double steps that end with nothing left to reflect:
// it was pinned with the code before the double step was chased in chunks
// (commit ad44d67), whose bits were those of the statements.
//
// Every case runs on rg's own single thread and, where the build has
// threads, through rg's stages with one and with two workers, as
// eigen::solve runs them with options::threads = 2 and 3 (the workers are
// lent at every order here, below the order where eigen::solve starts to
// lend them, so that the isolating case's lo > 1 and hi < n meet them too).
//
// Each case is pinned twice: with eigenvectors (status, eig_re, eig_im, z
// and the working matrix a) and values only (status, eig_re and eig_im;
// the working matrix a values-only solve leaves behind is not pinned, as
// hqr may leave the columns right of its active window unreduced). Every
// NaN counts as one pattern, as in support/rg_digest.h.
//
// The matrices use integer and exact IEEE arithmetic only (see
// near_normal), so they are the same on every architecture (the pins up to
// order 300 pass on aarch64 under qemu as on x86-64). The dense cases of
// orders 300 and 1000 have tests of their own, one per path,
// ReorderPinsLarge (order 1000 took about 13 s of processor time a path
// before the reordering), and the emulated cross-architecture runs leave
// out order 1000 for its time.
#include <eigreport/eigensystem.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "eigen.h"
#include "matrix_kinds.h"  // seeded_source
#include "qr_step_simd.h"
#include "rg_digest.h"
#include "rg_stages.h"
#include "step_paths.h"
#include "sweep_chunks.h"  // panel_doubles
#include "team.h"

namespace {

using eigen::detail::step_path;
using test_support::path_name;

// Approximately a standard normal deviate: twelve uniforms in [0, 1)
// summed, less six. std::log and std::cos, whose last bit varies between
// C libraries, are not used.
double near_normal(test_support::seeded_source& src) {
  double s = 0.0;
  for (int k = 0; k < 12; ++k) s = s + src.unit();
  return s - 6.0;
}

enum class pin_kind {
  dense,         // near-normal entries
  block_upper,   // dense blocks of orders 2..6 on the diagonal, dense above
  graded,        // D A D, D = diag(2^(-i/4)): balancing cannot undo it
  isolating,     // rows and columns that balancing isolates: lo > 1, hi < n
  companion,     // ones in the first row and on the subdiagonal: some
                 // double steps end with nothing left to reflect
};

// Row-major n x n matrix of kind from seed.
std::vector<double> pin_matrix(pin_kind kind, int n, std::uint64_t seed) {
  test_support::seeded_source src(seed);
  const auto order = static_cast<std::size_t>(n);
  std::vector<double> rows(order * order);
  // block[i]: the diagonal block that row i belongs to.
  std::vector<int> block(order);
  for (int i = 0, b = 0; i < n; ++b) {
    const int size = 2 + src.below(5);
    for (int k = 0; k < size && i < n; ++k, ++i)
      block[static_cast<std::size_t>(i)] = b;
  }
  for (std::size_t i = 0; i < order; ++i) {
    for (std::size_t j = 0; j < order; ++j) {
      double x = near_normal(src);
      switch (kind) {
        case pin_kind::dense: break;
        case pin_kind::block_upper:
          if (block[i] > block[j]) x = 0.0;
          break;
        case pin_kind::graded:
          x = std::ldexp(x, -static_cast<int>((i + j) / 4));
          break;
        case pin_kind::isolating:
          // Rows 7, 7+37, ... and columns 20, 20+41, ... keep their
          // diagonal entry alone.
          if (i != j && ((i % 37 == 7) || (j % 41 == 20))) x = 0.0;
          break;
        case pin_kind::companion:
          x = i == 0 || i == j + 1 ? 1.0 : 0.0;
          break;
      }
      rows[i * order + j] = x;
    }
  }
  return rows;
}

// The thread counts every pin holds for: rg's own single thread, and
// rg's stages with one and two workers (where the build has threads).
// Under emulation (EIGREPORT_PINS_ONE_THREAD set, as the cross and platform
// checks do), rg's own thread alone: the workers' bits are the same on
// every architecture, and emulating them tripled the time of the pins.
// 0 stands for one thread the way eigen::solve runs it: rg's stages with a
// solve context that holds the queue, a panel and room for a double step's
// reflectors (so the double steps make their row updates by blocks, where
// rg's own thread makes them chunk by chunk), and no workers; -2 for
// one worker that shares only the stages whose parts stay with one thread
// (solve_context::share_steps off, as eigen::solve runs threads that share
// no cache).
std::vector<int> thread_counts() {
  if (std::getenv("EIGREPORT_PINS_ONE_THREAD") != nullptr) return {1};
  if (!EIGREPORT_THREADS) return {1, 0};
  return {1, 0, 2, 3, -2};
}

// The digest of one rg solve of the row-major matrix rows in a block of
// leading dimension ldim; with vectors, z and the working matrix count too.
// threads > 1: rg's stages with threads - 1 workers, as eigen::solve runs
// them; 0: rg's stages on the calling thread alone, likewise; -2: one
// worker, without the shared steps.
std::uint64_t solve_digest(int ldim, int n, const std::vector<double>& rows,
                           int want_vectors, int threads) {
  test_support::rg_digest digest;
  if (threads == 1) {
    test_support::add_solve(digest, ldim, n, rows, want_vectors,
                            want_vectors != 0);
    return digest.value();
  }
  const auto size = static_cast<std::size_t>(ldim) * static_cast<std::size_t>(n);
  const auto order = static_cast<std::size_t>(n);
  std::vector<double> a = test_support::column_block(rows, n, ldim);
  std::vector<double> z(size, 0.0), eig_re(order), eig_im(order), scale(order);
  std::vector<int> piv(order);
  const bool share_steps = threads >= 0;
  threads = threads < 0 ? -threads : threads;
  const int parts = std::max(threads, 1);
  std::vector<eigen::detail::deferred_update> ring(eigen::detail::ring_entries(n));
  std::vector<double> panels(static_cast<std::size_t>(parts) *
                             eigen::detail::panel_doubles(n));
  std::vector<eigen::detail::deferred_update> sweep(
      eigen::detail::sweep_entries(n));
  eigen::detail::solve_context ctx;
  std::optional<eigen::detail::team> crew;
  if (threads > 1) ctx.crew = &crew.emplace(threads - 1);
  ctx.share_steps = share_steps;
  ctx.ring = ring.data();
  ctx.ring_capacity = static_cast<long>(ring.size());
  ctx.panels = panels.data();
  ctx.sweep = sweep.data();
  int status = -1;
  int lo = 0;
  int hi = 0;
  bool unscaled = false;
  eigen::detail::rg_stages(ldim, n, a.data(), eig_re.data(), eig_im.data(),
                           want_vectors, z.data(), piv.data(), scale.data(),
                           status, eigen::balance::both, lo, hi, unscaled,
                           &ctx);
  digest.add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(status)));
  digest.add(eig_re);
  digest.add(eig_im);
  if (want_vectors != 0) {
    digest.add(z);
    digest.add(a);
  }
  return digest.value();
}

struct pin_case {
  const char* what;
  pin_kind kind;
  int n;
  int ldim;
  std::uint64_t seed;
  std::uint64_t values;   // digest of the values-only solve
  std::uint64_t vectors;  // digest of the solve with eigenvectors
};

// Every case on each of paths, with each thread count.
void check_pins(const std::vector<pin_case>& cases,
                const std::vector<step_path>& paths) {
  for (const pin_case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", order " + std::to_string(c.n));
    const std::vector<double> rows = pin_matrix(c.kind, c.n, c.seed);
    for (const step_path p : paths) {
      SCOPED_TRACE(path_name(p));
      ASSERT_TRUE(eigen::detail::select_step_path(p));
      for (const int threads : thread_counts()) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        EXPECT_EQ(solve_digest(c.ldim, c.n, rows, 0, threads), c.values)
            << "values only";
        EXPECT_EQ(solve_digest(c.ldim, c.n, rows, 1, threads), c.vectors)
            << "with vectors";
      }
    }
  }
  EXPECT_TRUE(eigen::detail::select_step_path(eigen::detail::best_step_path()));
}

TEST(ReorderPins, KeepTheirBitsOnEveryPath) {
  check_pins(
      {
          {"dense", pin_kind::dense, 100, 103, 3001u, 0xfda919e528953471u,
           0x51c0032e95fa51c3u},
          {"block upper triangular: many splits and deflations",
           pin_kind::block_upper, 200, 200, 3003u, 0xdda8079b1d475c8eu,
           0xf71d3173c1913e6cu},
          {"graded", pin_kind::graded, 200, 201, 3004u, 0x7e0026fd6de52d87u,
           0x7bea8137c124f43du},
          {"isolated rows and columns", pin_kind::isolating, 150, 150, 3005u,
           0x9f18e74b6b96dfe7u, 0xf9a9d32c89cce567u},
          {"companion: reflectors with nothing to reflect", pin_kind::companion,
           320, 322, 3006u, 0x208ab8a067c4cd84u, 0xc91c524e43ee36deu},
      },
      test_support::offered_paths());
}

// A path as a test parameter, printed by its name.
struct path_param {
  step_path path;
};

void PrintTo(const path_param& p, std::ostream* out) { *out << path_name(p.path); }

// The large orders, one test per path, so that each keeps within the
// tests' time limit on a loaded machine.
class ReorderPinsLarge : public ::testing::TestWithParam<path_param> {
 protected:
  void SetUp() override {
    if (!eigen::detail::step_path_available(GetParam().path))
      GTEST_SKIP() << path_name(GetParam().path) << " is not offered here";
  }
};

TEST_P(ReorderPinsLarge, Order300) {
  check_pins({{"dense", pin_kind::dense, 300, 300, 3002u, 0x46a0b6e374abf957u,
               0xf1502db9b13fab83u}},
             {GetParam().path});
}

TEST_P(ReorderPinsLarge, Order1000) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
  // Unoptimised or sanitised, this takes minutes; the optimised builds
  // (dev, ci, the cross-compilers') hold the pin.
  GTEST_SKIP() << "order 1000 is pinned in optimised builds only";
#endif
  check_pins({{"dense", pin_kind::dense, 1000, 1000, 3006u,
               0xf6e975b39b0c7fe5u, 0xa3abac143512d521u}},
             {GetParam().path});
}

INSTANTIATE_TEST_SUITE_P(EveryPath, ReorderPinsLarge,
                         ::testing::Values(path_param{step_path::scalar},
                                           path_param{step_path::sse2},
                                           path_param{step_path::avx2},
                                           path_param{step_path::avx512}),
                         [](const ::testing::TestParamInfo<path_param>& p) {
                           return std::string(path_name(p.param.path));
                         });

// The hand-over probe that decides whether a solve's workers share the
// steps: a worker answers (or, descheduled past the deadline, counts as
// infinitely far), no worker is infinitely far, and the team still runs
// jobs after it. Then eigen::solve on two threads, whichever way the probe
// decides, gives the bits of one thread.
TEST(ReorderPins, HandOverProbeLeavesTheTeamAndTheBits) {
  if (!EIGREPORT_THREADS) GTEST_SKIP() << "a build without threads";
  if (std::getenv("EIGREPORT_PINS_ONE_THREAD") != nullptr)
    GTEST_SKIP() << "one thread under emulation";
  constexpr double far = std::numeric_limits<double>::infinity();
  EXPECT_EQ(eigen::detail::team(0).round_trip_ns(), far);
  eigen::detail::team crew(1);
  for (int k = 0; k < 3; ++k) EXPECT_GT(crew.round_trip_ns(), 0.0);
  int ran = 0;
  crew.start([](void* context, int) { ++*static_cast<int*>(context); }, &ran);
  crew.wait();
  EXPECT_EQ(ran, 1);

  const int n = 600;
  const std::vector<double> rows = pin_matrix(pin_kind::dense, n, 3010u);
  for (const auto what :
       {eigen::eigenvectors::none, eigen::eigenvectors::as_computed}) {
    std::vector<std::complex<double>> values[2], vectors[2];
    for (int t = 0; t < 2; ++t) {
      values[t].resize(static_cast<std::size_t>(n));
      vectors[t].resize(static_cast<std::size_t>(n) * n);
      eigen::workspace work;
      eigen::options how;
      how.threads = t + 1;
      ASSERT_EQ(eigen::solve_into(n, rows, eigen::storage_order::row_major,
                                  what, values[t], vectors[t], work, how),
                0);
    }
    EXPECT_EQ(0, std::memcmp(values[0].data(), values[1].data(),
                             values[0].size() * sizeof values[0][0]));
    EXPECT_EQ(0, std::memcmp(vectors[0].data(), vectors[1].data(),
                             vectors[0].size() * sizeof vectors[0][0]));
  }
}

// The back-substitution shared between threads (from column 65 on, each
// vector solved in a copy of its columns) gives the bits of one thread,
// also where a vector's components outgrow the double range and its
// solved part is scaled down and solved again: a quasi-triangular matrix
// whose diagonal holds 1e-150 and 0 side by side, with 1e160 between them
// (the unit vector of 0 is then about (1e-310, -1)), and 2 x 2 blocks of
// complex pairs among them.
TEST(ReorderPins, SharedBackSubstitutionKeepsItsBitsThroughRescaling) {
  if (std::getenv("EIGREPORT_PINS_ONE_THREAD") != nullptr)
    GTEST_SKIP() << "one thread under emulation";
  const int n = 120;
  const auto order = static_cast<std::size_t>(n);
  std::vector<double> rows(order * order, 0.0);
  auto entry = [&](int i, int j) -> double& {
    return rows[static_cast<std::size_t>(i * n + j)];
  };
  test_support::seeded_source source(3011u);
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) entry(i, j) = near_normal(source);
  }
  for (int i = 0; i + 1 < n; i += 3) {
    if (i % 9 == 6) {
      // A complex pair: [[2, 3], [-3, 2]] scaled by i.
      entry(i, i) = entry(i + 1, i + 1) = 2.0 * i;
      entry(i, i + 1) = 3.0 * i;
      entry(i + 1, i) = -3.0 * i;
    } else {
      entry(i, i) = 1e-150;
      entry(i, i + 1) = 1e160;
    }
  }
  const std::uint64_t alone = solve_digest(n, n, rows, 1, 0);
  for (const int threads : thread_counts()) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    EXPECT_EQ(solve_digest(n, n, rows, 1, threads), alone);
  }
}

// A stop test that counts its polls and asks to stop at poll stop_at.
struct polls {
  long count = 0;
  long stop_at = -1;
  static bool poll(void* p) {
    auto& k = *static_cast<polls*>(p);
    return ++k.count == k.stop_at;
  }
};

// A stop asked for while two threads share the back-substitution ends the
// solve with solve_stopped, every thread back, and the workspace's threads
// then solve as before. The stop test is polled between the vectors, the
// last 64 times for the columns that the calling thread solves alone at
// the end, so a stop 40 polls before those falls among the shared ones.
TEST(ReorderPins, StopDuringTheSharedBackSubstitution) {
  if (!EIGREPORT_THREADS) GTEST_SKIP() << "a build without threads";
  if (std::getenv("EIGREPORT_PINS_ONE_THREAD") != nullptr)
    GTEST_SKIP() << "one thread under emulation";
  const int n = 400;
  const auto order = static_cast<std::size_t>(n);
  const std::vector<double> rows = pin_matrix(pin_kind::dense, n, 3012u);
  std::vector<std::complex<double>> values[2], vectors[2];
  for (auto& v : values) v.resize(order);
  for (auto& v : vectors) v.resize(order * order);
  eigen::workspace work;
  polls counted;
  eigen::options how;
  how.threads = 2;
  how.stop = &polls::poll;
  how.stop_context = &counted;
  const auto solve = [&](int k) {
    return eigen::solve_into(n, rows, eigen::storage_order::row_major,
                             eigen::eigenvectors::as_computed, values[k],
                             vectors[k], work, how);
  };
  ASSERT_EQ(solve(0), 0);
  polls stopping{0, counted.count - 64 - 40};
  how.stop_context = &stopping;
  EXPECT_THROW((void)solve(1), eigen::solve_stopped);
  EXPECT_EQ(stopping.count, stopping.stop_at);
  how.stop = nullptr;
  ASSERT_EQ(solve(1), 0);
  EXPECT_EQ(0, std::memcmp(values[0].data(), values[1].data(),
                           order * sizeof values[0][0]));
  EXPECT_EQ(0, std::memcmp(vectors[0].data(), vectors[1].data(),
                           order * order * sizeof vectors[0][0]));
}

// A solve with left eigenvectors polls the stop test in the QR iteration
// too, and keeps its bits with the workspace's queue, panel and room for
// the reflectors (order 320: the queue starts at 300): a stop 50 polls
// after the reduction's n - 2 ends it there, and the same workspace then
// solves as before. The logic is the same on every architecture, so the
// emulated runs leave it out.
TEST(ReorderPins, StopDuringTheLeftVectorsIteration) {
  if (std::getenv("EIGREPORT_PINS_ONE_THREAD") != nullptr)
    GTEST_SKIP() << "the pins alone under emulation";
  const int n = 320;
  const auto order = static_cast<std::size_t>(n);
  const std::vector<double> rows = pin_matrix(pin_kind::dense, n, 3013u);
  std::vector<std::complex<double>> values[2], left[2], right[2];
  for (int k = 0; k < 2; ++k) {
    values[k].resize(order);
    left[k].resize(order * order);
    right[k].resize(order * order);
  }
  eigen::workspace work;
  polls counted;
  eigen::options how;
  how.left = eigen::eigenvectors::as_computed;
  how.stop = &polls::poll;
  how.stop_context = &counted;
  const auto solve = [&](int k) {
    return eigen::solve_into(n, rows, eigen::storage_order::row_major,
                             eigen::eigenvectors::as_computed, values[k],
                             left[k], right[k], work, how);
  };
  ASSERT_EQ(solve(0), 0);
  ASSERT_GT(counted.count, n - 2 + 50);
  polls stopping{0, n - 2 + 50};
  how.stop_context = &stopping;
  EXPECT_THROW((void)solve(1), eigen::solve_stopped);
  how.stop = nullptr;
  ASSERT_EQ(solve(1), 0);
  for (const auto* pair : {values, left, right}) {
    EXPECT_EQ(0, std::memcmp(pair[0].data(), pair[1].data(),
                             pair[0].size() * sizeof pair[0][0]));
  }

  // The same bits as rg_left_right, which has no workspace: values, left
  // and right vectors.
  std::vector<double> a = test_support::column_block(rows, n, n);
  std::vector<double> re(order), im(order), scale(order), zl(order * order),
      zr(order * order), scratch(eigen::rg_left_right_work(n, n));
  std::vector<int> piv(order);
  int status = -1;
  eigen::rg_left_right(n, n, a.data(), re.data(), im.data(), 1, zl.data(), 1,
                       zr.data(), piv.data(), scale.data(), status,
                       scratch.data());
  ASSERT_EQ(status, 0);
  for (std::size_t k = 0; k < order; ++k) {
    EXPECT_EQ(values[0][k], std::complex<double>(re[k], im[k])) << k;
  }
  // Column k of a packed block, as solve_into returns it unscaled: a real
  // vector as it stands, a pair's first member (im > 0) with its partner's
  // column as imaginary part, the second the conjugate.
  const auto packed = [&](const std::vector<double>& z, std::size_t i,
                          std::size_t k) -> std::complex<double> {
    const auto Z = [&](std::size_t r, std::size_t c) { return z[r + c * order]; };
    if (im[k] > 0.0) return {Z(i, k), Z(i, k + 1)};
    if (im[k] < 0.0) return {Z(i, k - 1), -Z(i, k)};
    return {Z(i, k), +0.0};
  };
  // Bit by bit, so that a sign of zero counts too.
  const auto differ = [&](const std::vector<std::complex<double>>& got,
                          const std::vector<double>& z) {
    std::size_t count = 0;
    for (std::size_t k = 0; k < order; ++k) {
      for (std::size_t i = 0; i < order; ++i) {
        const std::complex<double> want = packed(z, i, k);
        count += std::memcmp(&got[i + k * order], &want, sizeof want) != 0;
      }
    }
    return count;
  };
  EXPECT_EQ(differ(left[0], zl), 0u);
  EXPECT_EQ(differ(right[0], zr), 0u);
}

// The isolating case does what it is there for: balancing leaves an active
// block that starts after row 1 and ends before row n.
TEST(ReorderPins, IsolatingCaseHasRowsOutsideTheActiveBlock) {
  const int n = 150;
  const std::vector<double> rows = pin_matrix(pin_kind::isolating, n, 3005u);
  const auto order = static_cast<std::size_t>(n);
  std::vector<double> a(order * order), scale(order), work(order * order);
  for (std::size_t i = 0; i < order; ++i)
    for (std::size_t j = 0; j < order; ++j) a[i + j * order] = rows[i * order + j];
  int lo = 0, hi = 0;
  eigen::balanc(n, n, a.data(), lo, hi, scale.data(), work.data(), n);
  EXPECT_GT(lo, 1);
  EXPECT_LT(hi, n);
}

}  // namespace
