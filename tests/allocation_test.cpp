// The solver allocates nothing, and a whole run of order 30 allocates no
// more than a run of order 1: the global allocation functions are replaced
// here by counting ones.
#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <eigreport/eigensystem.h>
#include "eigen.h"
#include "entry.h"
#include "memory_io.h"

namespace {
std::atomic<long> allocations{0};

void* counted(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using eigreport::string_sink;
using eigreport::text_source;

std::string dense_input(int n) {
  std::string input = std::to_string(n) + "\n";
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      input += std::to_string(((i * 37 + j * 11) % 23) - 11) + ".25 ";
    }
    input += "\n";
  }
  return input;
}

// Allocations made by one whole run of the program on `input` with the
// arguments after the program's name, the strings that collect its output
// reserved first.
long allocations_of_run(const std::string& input, const char* format = "--format=report") {
  text_source source{input};
  string_sink out_text, err_text;
  out_text.text.reserve(1 << 20);
  err_text.text.reserve(1 << 12);
  std::string format_arg = format;
  char* argv[] = {const_cast<char*>("eigreport"), format_arg.data(), nullptr};
  auto* storage = new eigreport::run_storage{};
  const long before = allocations.load();
  const int status = eigreport::run_program(2, argv, source.source(), out_text.sink(),
                                            err_text.sink(), *storage);
  const long made = allocations.load() - before;
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(out_text.text.empty());
  delete storage;
  return made;
}

TEST(Allocation, RgAllocatesNothing) {
  for (const int want_vectors : {0, 1}) {
    for (const int n : {1, 2, 7, 30}) {
      SCOPED_TRACE(n);
      double a[30 * 30], z[30 * 30], wr[30], wi[30], scale[30];
      int piv[30];
      for (int k = 0; k < 30 * 30; ++k) a[k] = ((k * 7919) % 97) / 13.0 - 3.0;
      int status = -1;
      const long before = allocations.load();
      eigen::rg(30, n, a, wr, wi, want_vectors, z, piv, scale, status);
      EXPECT_EQ(allocations.load() - before, 0);
    }
  }
}

TEST(Allocation, OrderThirtyRunAllocatesNoMoreThanOrderOne) {
  const long one = allocations_of_run(dense_input(1));
  const long thirty = allocations_of_run(dense_input(30));
  EXPECT_LE(thirty, one);
  EXPECT_EQ(one, 0);
}

TEST(Allocation, JsonRunAllocatesNothing) {
  for (const int n : {1, 30}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(allocations_of_run(dense_input(n), "--format=json"), 0);
  }
}

// A batch loop through solve_into: once the workspace holds the largest
// order, no matrix of any order or mode allocates.
TEST(Allocation, SolveIntoAllocatesNothingOnceTheWorkspaceHasGrown) {
  eigen::workspace work(30);
  std::vector<double> a(30 * 30);
  for (std::size_t k = 0; k < a.size(); ++k)
    a[k] = static_cast<double>((k * 7919) % 97) / 13.0 - 3.0;
  std::vector<std::complex<double>> values(30), vectors(30 * 30);
  for (const eigen::eigenvectors what :
       {eigen::eigenvectors::none, eigen::eigenvectors::as_computed,
        eigen::eigenvectors::unit_length}) {
    for (const int n : {30, 1, 7}) {
      SCOPED_TRACE(n);
      const auto m = static_cast<std::size_t>(n);
      const long before = allocations.load();
      const int status = eigen::solve_into(
          n, std::span<const double>(a.data(), m * m),
          eigen::storage_order::row_major, what,
          std::span<std::complex<double>>(values.data(), m),
          std::span<std::complex<double>>(vectors.data(), m * m), work);
      EXPECT_EQ(allocations.load() - before, 0);
      EXPECT_EQ(status, 0);
    }
  }
}

// With threads: the first solve of a workspace starts its workers and
// sizes their queue; every later solve of that order or below, with as
// many threads or fewer, allocates nothing, threads included.
TEST(Allocation, ThreadedSolvesAllocateNothingAfterTheFirst) {
  const int n = 420;
  const auto m = static_cast<std::size_t>(n);
  std::vector<double> a(m * m);
  for (std::size_t k = 0; k < a.size(); ++k)
    a[k] = static_cast<double>((k * 7919) % 97) / 13.0 - 3.0;
  std::vector<std::complex<double>> values(m), vectors(m * m);
  eigen::workspace work;
  eigen::options how;
  how.threads = 2;
  for (int round = 0; round < 3; ++round) {
    for (const eigen::eigenvectors what :
         {eigen::eigenvectors::as_computed, eigen::eigenvectors::none}) {
      const long before = allocations.load();
      const int status = eigen::solve_into(n, a, eigen::storage_order::row_major,
                                           what, values, vectors, work, how);
      if (round > 0) {
        EXPECT_EQ(allocations.load() - before, 0);
      }
      EXPECT_EQ(status, 0);
    }
  }
}

// The same with left eigenvectors: the first call grows the workspace to
// their size, and no later one allocates.
TEST(Allocation, SolveIntoWithLeftVectorsAllocatesNothingOnceGrown) {
  eigen::workspace work(30);
  std::vector<double> a(30 * 30);
  for (std::size_t k = 0; k < a.size(); ++k)
    a[k] = static_cast<double>((k * 7919) % 97) / 13.0 - 3.0;
  std::vector<std::complex<double>> values(30), left(30 * 30), vectors(30 * 30);
  eigen::options how;
  how.left = eigen::eigenvectors::unit_length;
  (void)eigen::solve_into(30, a, eigen::storage_order::row_major,
                          eigen::eigenvectors::none, values, left, {}, work, how);
  for (const eigen::eigenvectors what :
       {eigen::eigenvectors::none, eigen::eigenvectors::unit_length}) {
    for (const int n : {30, 1, 7}) {
      SCOPED_TRACE(n);
      const auto m = static_cast<std::size_t>(n);
      const long before = allocations.load();
      const int status = eigen::solve_into(
          n, std::span<const double>(a.data(), m * m),
          eigen::storage_order::row_major, what,
          std::span<std::complex<double>>(values.data(), m),
          std::span<std::complex<double>>(left.data(), m * m),
          std::span<std::complex<double>>(vectors.data(), m * m), work, how);
      EXPECT_EQ(allocations.load() - before, 0);
      EXPECT_EQ(status, 0);
    }
  }
}

}  // namespace
