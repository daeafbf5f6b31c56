// The WebAssembly module's entry points, called by eigreport.mjs: one run of
// the program on bytes in memory, and eigen::solve_into on a row-major
// matrix. Plain C functions over the module's memory; the JavaScript side
// checks its arguments, copies them in and the results out.
#include <complex>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "eigensystem.h"
#include "entry.h"
#include "memory_io.h"

namespace {

// What the last run wrote, kept until the next run.
eigreport::string_sink run_stdout;
eigreport::string_sink run_stderr;

// A workspace that grows to the largest order solved and is kept: a page
// that solves as the user types allocates nothing after the first matrix.
eigen::workspace work;
int work_order = 0;

// Bytes of workspace that order n needs (eigensystem.h: 2*n*n + 3*n doubles
// and n ints), with size_t arithmetic that cannot wrap for the orders a
// 32-bit memory can hold.
bool workspace_fits(int n) {
  if (n == 0) return true;
  const auto m = static_cast<unsigned long long>(n);
  const unsigned long long bytes =
      (2 * m * m + 3 * m) * sizeof(double) + m * sizeof(int);
  if (bytes > static_cast<unsigned long long>(SIZE_MAX / 2)) return false;
  // Asked for once here, where a failure returns null, so that reserve()
  // below, which would have to throw, finds the memory already grown.
  void* probe = std::malloc(static_cast<std::size_t>(bytes));
  if (probe == nullptr) return false;
  std::free(probe);
  return true;
}

// The balancing of `choice`: an index into eigen::balance_names, or any
// other value (the JavaScript side passes -1) for the default balancing
// with its residual check.
std::optional<eigen::balance> balance_of(int choice) {
  if (choice < 0 || choice >= static_cast<int>(std::size(eigen::balance_names)))
    return std::nullopt;
  return eigen::balance_names[choice].how;
}

}  // namespace

extern "C" {

// Runs the program on the len bytes at input, as if they were its standard
// input, with --format=json when json is non-zero and --balance=NAME when
// balance is the index of NAME in eigen::balance_names (without the option
// when it is -1): the program's own entry, on the arguments that the
// command line would give. Returns the exit status; the standard output and
// standard error it wrote are then at eigreport_stdout() and
// eigreport_stderr().
int eigreport_run(const char* input, std::size_t len, int json, int balance) {
  run_stdout.text.clear();
  run_stderr.text.clear();
  eigreport::text_source source{std::string_view(input, len)};
  std::string format = json != 0 ? "--format=json" : "--format=report";
  std::string balancing;
  char* argv[] = {const_cast<char*>("eigreport"), format.data(), nullptr, nullptr};
  if (balance_of(balance)) {
    balancing = std::string("--balance=") + eigen::balance_names[balance].name;
    argv[2] = balancing.data();
  }
  // Fresh and zeroed on every call, as the program's are at start-up: a
  // failed solve's unset eigenvalues print as zero, whatever ran before.
  static eigreport::run_storage storage;
  storage = eigreport::run_storage{};
  return eigreport::run_program(argv[2] != nullptr ? 3 : 2, argv, source.source(),
                                run_stdout.sink(), run_stderr.sink(), storage);
}

const char* eigreport_stdout() { return run_stdout.text.data(); }
std::size_t eigreport_stdout_size() { return run_stdout.text.size(); }
const char* eigreport_stderr() { return run_stderr.text.data(); }
std::size_t eigreport_stderr_size() { return run_stderr.text.size(); }

// eigen::solve_into on the n*n row-major finite doubles at a, what being
// 0 (none), 1 (as computed) or 2 (unit length). values receives n complex
// numbers and, unless what is 0, vectors n*n (column k the eigenvector of
// value k); the JavaScript side reads each as two doubles, real part first
// (the layout of std::complex). balance chooses the balancing as in
// eigreport_run. Returns rg's status, or -1 when the workspace does not fit
// in memory (nothing written then).
int eigreport_solve(int n, const double* a, int what,
                    std::complex<double>* values,
                    std::complex<double>* vectors, int balance) {
  // Growing a vector in place may ask for twice its old room while holding
  // it: the old workspace is released first, so that the exact room is all
  // that reserve() asks for, and it has been found free just before.
  if (n > work_order) {
    work = eigen::workspace{};
    work_order = 0;
    if (!workspace_fits(n)) return -1;
    work.reserve(n);
    work_order = n;
  }
  const auto m = static_cast<std::size_t>(n);
  const eigen::eigenvectors kind =
      what == 0   ? eigen::eigenvectors::none
      : what == 1 ? eigen::eigenvectors::as_computed
                  : eigen::eigenvectors::unit_length;
  return eigen::solve_into(
      n, std::span<const double>(a, m * m), eigen::storage_order::row_major,
      kind, std::span<std::complex<double>>(values, m),
      std::span<std::complex<double>>(vectors, what == 0 ? 0 : m * m), work,
      eigen::options{balance_of(balance)});
}

}  // extern "C"
