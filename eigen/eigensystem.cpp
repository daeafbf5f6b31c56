#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include "eigensystem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "eigen.h"
#include "eigenvector_columns.h"
#include "rg_stages.h"
#include "sweep_chunks.h"
#include "team.h"

#if EIGREPORT_THREADS
#include <thread>
#endif

namespace eigen {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::size_t size_of(int n) { return static_cast<std::size_t>(n); }

// Doubles in a cache line, and p rounded up to the next line start.
constexpr std::size_t line = 8;
double* on_line(double* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t bytes = line * sizeof(double);
  return p + (bytes - at % bytes) % bytes / sizeof(double);
}

// Doubles solve_into needs for order n: eig_re, eig_im and scale (n each),
// the copy of the matrix (n*n), rg's z (n*n), which rg also borrows as
// scratch for the balancing when no vectors are wanted, and the copy that
// rg_checked keeps of the input (n*n).
// With left eigenvectors, also their block (n*n) and rg_left_right's
// scratch in place of the copy rg_checked keeps: 4*n*n + 12*n more.
// Each of the four blocks may start up to a cache line further on.
std::size_t reals_needed(int n, bool left) {
  const std::size_t m = size_of(n);
  return left ? 3 * m + 3 * m * m + rg_left_right_work(n, n) + 4 * line
              : 3 * m + 3 * m * m + 4 * line;
}

// Doubles for the panels of parts threads after reals_needed's: one line
// to start them on, then detail::panel_doubles(n) each.
std::size_t panels_needed(int n, int parts) {
  return line + size_of(parts) * detail::panel_doubles(n);
}

// Refuses what is not an n x n matrix, and any NaN or infinity in it, the
// first in row order named; reads a and nothing else.
void check_matrix(int n, std::span<const double> a, storage_order order) {
  if (n < 0) throw std::invalid_argument("eigen::solve: negative order");
  const std::uint64_t count =
      static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n);
  if (static_cast<std::uint64_t>(a.size()) != count)
    throw std::invalid_argument(
        "eigen::solve: the matrix must hold exactly n*n elements");
  const std::size_t m = size_of(n);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      const double x =
          order == storage_order::row_major ? a[i * m + j] : a[i + j * m];
      if (std::isfinite(x)) continue;
      const char* what = std::isnan(x) ? "nan" : x > 0.0 ? "inf" : "-inf";
      throw non_finite_element(
          "eigen::solve: the matrix holds " + std::string(what) + " at row " +
              std::to_string(i) + ", column " + std::to_string(j) +
              " (counted from 0); only finite elements can be solved",
          static_cast<int>(i), static_cast<int>(j));
    }
  }
}

// Unpacks rg's eigenvectors (z, column-major with leading dimension n) into
// the complex column-major block out, column j for eigenvalue j, optionally
// divided by their lengths. A pair member whose partner column would lie
// outside 1..n (impossible after a successful solve) takes zeros for it.
void unpack(int n, const double* eig_im, const double* z, bool unit_length,
            std::complex<double>* out) {
  const auto Z = [z, n](int i, int j) { return at(z, n, i, j); };
  for (int j = 1; j <= n; ++j) {
    const position_kind kind = kind_of(eig_im[j - 1]);
    const int partner = partner_of(kind, j, n);
    const auto P = [&Z, partner](int i) {
      return partner != 0 ? Z(i, partner) : +0.0;
    };
    // Component i of column j.
    const auto V = [out, n, j](int i) -> std::complex<double>& {
      return out[static_cast<std::ptrdiff_t>(i - 1) +
                 static_cast<std::ptrdiff_t>(j - 1) * n];
    };

    if (!unit_length) {
      for (int i = 1; i <= n; ++i) {
        switch (kind) {
          case position_kind::first_of_pair:
            V(i) = {Z(i, j), P(i)};
            break;
          case position_kind::second_of_pair:
            V(i) = {P(i), -Z(i, j)};
            break;
          case position_kind::real:
            V(i) = {Z(i, j), +0.0};
            break;
        }
      }
      continue;
    }

    // The length as the report's N lines take it.
    const vector_norm norm = vector_length(n, z, n, j, kind, partner);
    const double vec_norm = norm.length;
    const auto Zs = [&Z, &norm, j](int i) { return at_shift(Z(i, j), norm.shift); };
    const auto Ps = [&P, &norm](int i) { return at_shift(P(i), norm.shift); };
    for (int i = 1; i <= n; ++i) {
      switch (kind) {
        case position_kind::first_of_pair:
          V(i) = {Zs(i) / vec_norm, Ps(i) / vec_norm};
          break;
        case position_kind::second_of_pair:
          V(i) = {Ps(i) / vec_norm, -(Zs(i) / vec_norm)};
          break;
        case position_kind::real:
          V(i) = {Zs(i) / vec_norm, +0.0};
          break;
      }
    }
  }
}

std::span<const std::complex<double>> column_of(
    const std::vector<std::complex<double>>& block, int n, int k,
    const char* message) {
  const std::size_t m = size_of(std::max(n, 0));
  if (k < 0 || k >= n || block.size() != m * m) throw std::out_of_range(message);
  return std::span<const std::complex<double>>(block).subspan(size_of(k) * m,
                                                              m);
}

}  // namespace

std::span<const std::complex<double>> eigensystem::vector(int k) const {
  return column_of(vectors, n, k,
                   "eigen::eigensystem::vector: no such eigenvector");
}

// The threads a solve of order n takes for options::threads = threads: one
// below the order where more pay, and always one without threads.
int threads_for(int n, int threads) {
  if (!EIGREPORT_THREADS || n < detail::threads_min_order) return 1;
#if EIGREPORT_THREADS
  if (threads == 0) {
    threads = static_cast<int>(std::thread::hardware_concurrency());
  }
#endif
  return std::max(threads, 1);
}

workspace::workspace() = default;
workspace::workspace(int n, int threads) { reserve(n, threads); }
workspace::~workspace() = default;
workspace::workspace(workspace&&) noexcept = default;
workspace& workspace::operator=(workspace&&) noexcept = default;

std::span<const std::complex<double>> eigensystem::left_vector(int k) const {
  return column_of(left_vectors, n, k,
                   "eigen::eigensystem::left_vector: no such left eigenvector");
}

void workspace::reserve(int n, int threads) { reserve(n, threads, false); }

void workspace::reserve(int n, int threads, bool left) {
  if (n < 0) throw std::invalid_argument("eigen::workspace: negative order");
  // The queue of the iteration's deferred updates: for the workers, and
  // from queued_min_order on for the calling thread alone too; with it a
  // panel for each thread.
  const int workers = threads_for(n, threads) - 1;
  const bool queued = workers > 0 || n >= detail::queued_min_order;
  const std::size_t reals =
      reals_needed(n, left) +
      (queued ? panels_needed(n, workers + 1) : std::size_t{0});
  if (reals_.size() < reals) reals_.resize(reals);
  if (ints_.size() < size_of(n)) ints_.resize(size_of(n));
  if (queued && ring_.size() < detail::ring_entries(n)) {
    ring_.resize(detail::ring_entries(n));
  }
  // The double steps' reflectors, where they chase in chunks.
  if (n >= detail::chunked_min_order &&
      sweep_.size() < detail::sweep_entries(n)) {
    sweep_.resize(detail::sweep_entries(n));
  }
  if (workers == 0) return;
  if (crew_ == nullptr || crew_->workers() < workers) {
    crew_.reset();
    crew_ = std::make_unique<detail::team>(workers);
  }
}

int solve_into(int n, std::span<const double> a, storage_order order,
               eigenvectors what, std::span<std::complex<double>> values,
               std::span<std::complex<double>> vectors, workspace& work,
               const options& how) {
  options right_only = how;
  right_only.left = eigenvectors::none;
  return solve_into(n, a, order, what, values, {}, vectors, work, right_only);
}

int solve_into(int n, std::span<const double> a, storage_order order,
               eigenvectors what, std::span<std::complex<double>> values,
               std::span<std::complex<double>> left_vectors,
               std::span<std::complex<double>> vectors, workspace& work,
               const options& how) {
  check_matrix(n, a, order);
  const std::size_t m = size_of(n);
  const bool with_vectors = what != eigenvectors::none;
  const bool with_left = how.left != eigenvectors::none;
  if (values.size() != m)
    throw std::invalid_argument("eigen::solve: values must hold n elements");
  if (with_vectors && vectors.size() != m * m)
    throw std::invalid_argument(
        "eigen::solve: vectors must hold n*n elements");
  if (with_left && left_vectors.size() != m * m)
    throw std::invalid_argument(
        "eigen::solve: left_vectors must hold n*n elements");
  if (n == 0) return 0;

  if (how.threads < 0)
    throw std::invalid_argument("eigen::solve: negative thread count");
  work.reserve(n, how.threads, with_left);
  double* eig_re = work.reals_.data();
  double* eig_im = eig_re + m;
  double* scale = eig_im + m;
  // The matrices start on cache lines, so that the vector kernels' blocks
  // of rows do not straddle lines.
  double* copy = on_line(scale + m);
  double* z = on_line(copy + m * m);
  // With left vectors: rg_left_right's scratch.
  double* keep = on_line(z + m * m);
  double* zl = on_line(keep + rg_left_right_work(n, n));
  int* piv = work.ints_.data();

  // rg's own layout, with the leading dimension equal to the order.
  if (order == storage_order::column_major) {
    std::copy(a.begin(), a.end(), copy);
  } else {
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < m; ++j) copy[i + j * m] = a[i * m + j];
  }
  // What a failed solve does not set reads as NaN, not as an eigenvalue.
  std::fill(eig_re, eig_re + m, nan);
  std::fill(eig_im, eig_im + m, nan);

  // Workers and the stop test, when asked for; without either, rg's own
  // path.
  detail::solve_context ctx;
  if (threads_for(n, how.threads) > 1 && work.crew_ != nullptr &&
      detail::threads_pay(n, with_vectors)) {
    ctx.crew = work.crew_.get();
    ctx.share_steps = detail::shares_steps(*ctx.crew);
  }
  if (work.ring_.size() >= detail::ring_entries(n)) {
    ctx.ring = work.ring_.data();
    ctx.ring_capacity = static_cast<long>(detail::ring_entries(n));
    // A panel for every part, if the workspace holds them (it may have
    // been sized for fewer threads than its workers).
    const int parts = ctx.crew != nullptr ? ctx.crew->workers() + 1 : 1;
    const std::size_t offset = reals_needed(n, with_left);
    if (work.reals_.size() >= offset + panels_needed(n, parts)) {
      ctx.panels = on_line(work.reals_.data() + offset);
    }
  }
  if (work.sweep_.size() >= detail::sweep_entries(n)) {
    ctx.sweep = work.sweep_.data();
  }
  ctx.stop = how.stop;
  ctx.stop_context = how.stop_context;
  const detail::solve_context* context =
      ctx.crew != nullptr || ctx.ring != nullptr || ctx.sweep != nullptr ||
              ctx.stop != nullptr
          ? &ctx
          : nullptr;

  int status = 0;
  const int want_vectors = with_vectors ? 1 : 0;
  if (with_left && how.balance) {
    // rg's stages with the balancing asked for, and the left vectors from
    // the same decomposition; rg_left_right's scratch, laid out as it lays
    // it out (the copy it would keep unused, z's scratch, then its own).
    const detail::left_request left =
        detail::left_request_at(zl, keep + 2 * m * m, m, m);
    int lo = 0;
    int hi = 0;
    bool unscaled = false;
    detail::rg_stages(n, n, copy, eig_re, eig_im, 1,
                      with_vectors ? z : keep + m * m, piv, scale, status,
                      *how.balance, lo, hi, unscaled, context, &left);
  } else if (with_left) {
    const detail::left_request left =
        detail::left_request_at(zl, keep + 2 * m * m, m, m);
    detail::rg_checked_with(n, n, copy, eig_re, eig_im, 1,
                            with_vectors ? z : keep + m * m, piv, scale,
                            status, keep, context, &left);
  } else if (how.balance) {
    int lo = 0;
    int hi = 0;
    bool unscaled = false;
    detail::rg_stages(n, n, copy, eig_re, eig_im, want_vectors, z, piv, scale,
                      status, *how.balance, lo, hi, unscaled, context);
  } else {
    detail::rg_checked_with(n, n, copy, eig_re, eig_im, want_vectors, z, piv,
                            scale, status, keep, context);
  }
  if (status == detail::stopped_status) throw solve_stopped();

  for (std::size_t k = 0; k < m; ++k) values[k] = {eig_re[k], eig_im[k]};
  const std::complex<double> not_a_vector(nan, nan);
  if (with_vectors && status != 0) {
    std::fill(vectors.begin(), vectors.end(), not_a_vector);
  } else if (with_vectors) {
    unpack(n, eig_im, z, what == eigenvectors::unit_length, vectors.data());
  }
  if (with_left && status != 0) {
    std::fill(left_vectors.begin(), left_vectors.end(), not_a_vector);
  } else if (with_left) {
    unpack(n, eig_im, zl, how.left == eigenvectors::unit_length,
           left_vectors.data());
  }
  return status;
}

eigensystem solve(int n, std::span<const double> a, storage_order order,
                  eigenvectors what, const options& how) {
  check_matrix(n, a, order);  // before anything is allocated
  eigensystem result;
  result.n = n;
  const std::size_t m = size_of(n);
  result.values.resize(m);
  if (what != eigenvectors::none) result.vectors.resize(m * m);
  if (how.left != eigenvectors::none) result.left_vectors.resize(m * m);
  workspace work;
  result.status = solve_into(n, a, order, what, result.values,
                             result.left_vectors, result.vectors, work, how);
  return result;
}

}  // namespace eigen
