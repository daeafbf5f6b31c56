// A C++ entry to the eigensolver: the matrix in as a span, complex
// eigenvalues and eigenvectors out, each set in one contiguous block. It is
// a thin layer over rg() from eigen.h and returns exactly the bits rg
// computes.
//
//   #include <eigreport/eigensystem.h>
//   const std::vector<double> a = {0.0, -1.0, 1.0, 0.0};  // rows (0, -1), (1, 0)
//   const eigen::eigensystem es =
//       eigen::solve(2, a, eigen::storage_order::row_major);
//   // es.status == 0; es.values == {0+1i, 0-1i};
//   // es.vector(0) == {-1+0i, 0+1i}, es.vector(1) == {-1-0i, 0-1i}
//
// Two forms of the call:
// - solve() returns an eigensystem that owns its results;
// - solve_into() writes into the caller's buffers and takes its scratch
//   space from a reusable workspace, so a loop over many matrices allocates
//   nothing once the workspace has grown to the largest order.
// Both check their arguments and refuse a matrix with a NaN or an infinity
// before anything is solved or written (std::invalid_argument; the
// non_finite_element subclass names the element). Neither writes output or
// keeps data between calls; calls with separate results and workspaces are
// independent, so separate threads may solve separate matrices.
#ifndef EIGREPORT_EIGENSYSTEM_H
#define EIGREPORT_EIGENSYSTEM_H

#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "balance.h"

namespace eigen {

// How the n*n elements of the input are laid out; indices from 0.
enum class storage_order {
  row_major,     // element (i, j) at a[i*n + j]: row after row (C, numpy's
                 // default)
  column_major,  // element (i, j) at a[i + j*n]: column after column
                 // (Fortran, LAPACK, Eigen's default, rg's own layout)
};

// Which eigenvectors are computed, and how they are scaled.
enum class eigenvectors {
  none,         // eigenvalues only: the cheaper iteration without vectors;
                // the eigenvalues have the same bits as with vectors
  as_computed,  // as rg leaves them: not normalised in any way
  unit_length,  // each divided by its Euclidean length, the bits of the
                // program's N lines (see solve_into)
};

// The eigenvalue at position k (from 0) holds a value after rg returned
// status: every position when status is 0, positions k >= status after a
// failure. (A failure at position j, counted from 1, leaves positions j+1..n
// set, in the count from 1; positions that balancing isolated before the
// failure point are set too, but which they are is internal to rg, so they
// are not claimed here.) False when k is out of range, and for every other
// status (rg's refusals of its arguments, which solve never meets).
constexpr bool value_valid(int status, int n, int k) noexcept {
  return k >= 0 && k < n &&
         (status == 0 || (status >= 1 && status <= n && k >= status));
}

// The result of solve().
struct [[nodiscard]] eigensystem {
  // The order of the matrix.
  int n = 0;
  // rg's status: 0 on success; j (1..n) when the QR iteration spent its
  // budget of 30*n steps seeking the eigenvalue at position j counted from
  // 1, that is values[j-1]. Then only values[j..n-1] are known to be valid
  // (see valid()), the others are NaN or hold an eigenvalue that balancing
  // isolated, and no eigenvector is valid: vectors holds NaN.
  int status = 0;
  // The n eigenvalues in the order rg returns them (not sorted). A
  // complex-conjugate pair stands at adjacent positions k, k+1, the member
  // with the positive imaginary part first, with the same real part bit for
  // bit and exactly opposite imaginary parts; a real eigenvalue has
  // imaginary part +0.0.
  std::vector<std::complex<double>> values;
  // The eigenvectors, one n x n column-major block: column k, elements
  // [k*n, (k+1)*n), is the eigenvector of values[k]. For a pair at k, k+1
  // the two columns are complex conjugates (unit_length: up to the last bit
  // of the length, see solve_into); a real eigenvector has imaginary parts
  // +0.0. Empty when eigenvectors::none was asked for.
  std::vector<std::complex<double>> vectors;

  // The left eigenvectors, when options::left asked for them, in the same
  // layout and scaled as options::left says: column k is the vector u with
  // u^H A = values[k] u^H (equivalently A^T u = conj(values[k]) u), formed
  // from the same decomposition as values[k], so that u^H x != 0 for the
  // right eigenvector x of a simple eigenvalue. For a pair the two columns
  // are complex conjugates as the right ones are. NaN after a failed
  // solve; empty when not asked for.
  std::vector<std::complex<double>> left_vectors;

  // Whether values[k] holds an eigenvalue (value_valid()).
  bool valid(int k) const noexcept { return value_valid(status, n, k); }
  // Column k of vectors: the n components of the eigenvector of values[k].
  // Throws std::out_of_range when k is not in 0..n-1 or no vectors were
  // computed.
  std::span<const std::complex<double>> vector(int k) const;
  // Column k of left_vectors: the left eigenvector of values[k]. Throws
  // std::out_of_range when k is not in 0..n-1 or no left vectors were
  // computed.
  std::span<const std::complex<double>> left_vector(int k) const;
};

// Thrown for a matrix that holds a NaN or an infinity; row() and column()
// (from 0) name the first such element in row order (row 0 left to right,
// then row 1, ...), whatever the storage order. what() names it as well.
class non_finite_element : public std::invalid_argument {
 public:
  non_finite_element(const std::string& message, int row, int column)
      : std::invalid_argument(message), row_(row), column_(column) {}
  int row() const noexcept { return row_; }
  int column() const noexcept { return column_; }

 private:
  int row_;
  int column_;
};

// How the matrix is balanced before it is solved, as rg's balance argument
// says. Unset (the default): balance::both with rg_checked's safeguard,
// which solves again without the scaling when the balancing factors span
// more than 2^40 and an eigenvector fails its residual check. Set: exactly
// as given, with no check and no second solve.
//
// threads: the most threads that share one solve, the calling thread
// included; 0 means std::thread::hardware_concurrency(). From order 400 on
// with eigenvectors (600 without; below, one thread is faster), further
// threads apply the QR iteration's updates of the eigenvector matrix and
// of the columns it has finished with, and share the eigenvectors'
// back-substitution and their final product; where a cache line goes from
// the calling thread to a worker and back in under 200 ns, which each
// such solve measures first, they also share the Hessenberg reduction
// and, without eigenvectors, the double steps. The results are the same bits for every thread count.
// Builds without threads (WebAssembly, Windows) take one thread whatever
// this says.
//
// stop: when not null, stop(stop_context) is called on the calling thread
// between the steps of the Hessenberg reduction, the QR iteration's double
// steps and the eigenvectors' columns (about every millisecond at order
// 1000); when it returns true, the solve ends there and solve_into throws
// eigen::solve_stopped. Setting it changes no result.
//
// left: the left eigenvectors too, scaled as it says (as rg_left_right
// computes them, or to unit length as solve_into describes for the right
// ones); eigenvectors::none, the default, computes none. The eigenvalues
// and right eigenvectors keep their bits whether or not left ones are
// computed. A solve with left eigenvectors runs on the calling thread.
struct options {
  std::optional<eigen::balance> balance;
  eigenvectors left = eigenvectors::none;
  int threads = 1;
  bool (*stop)(void* context) = nullptr;
  void* stop_context = nullptr;
};

// Thrown by solve_into and solve when options::stop asked the solve to end.
class solve_stopped : public std::runtime_error {
 public:
  solve_stopped() : std::runtime_error("eigen::solve: stopped") {}
};

class workspace;

namespace detail {
class team;
struct deferred_update;
}  // namespace detail

// Eigenvalues and, unless what is eigenvectors::none, eigenvectors of the
// real n x n matrix a, laid out as order says; a is not modified. Writes n
// eigenvalues to values and, with eigenvectors, the n x n column-major
// block of eigenvectors to vectors (column k belongs to values[k]); with
// eigenvectors::none, vectors may be empty and is not touched. a is read in
// full before anything is written, so it may share memory with the outputs.
// Returns rg's status, as eigensystem::status describes; after a failure
// the values not set are NaN, every vector component is NaN, and
// value_valid() says which values hold.
//
// unit_length divides each component by the length of its vector exactly
// as the program's N lines do: the sum of squares runs over the components
// in order, each time adding the square of the partner column (the other
// member of a pair) first and that of the vector's own column last,
// s = z*z + (p*p + s), then length = sqrt(s). When s is not finite or is
// below the smallest normal double while the largest component modulus
// m = f * 2^e is finite and not zero, every component is first multiplied
// by 2^-e, and the sum, the length and the quotients are formed from those.
// The second member of a pair takes the quotient of its own column and
// then changes its sign. So the two members of a pair may differ in the
// last bit. A vector of length 0 gives NaN.
//
// Throws std::invalid_argument when n < 0, a.size() != n*n,
// values.size() != n, or (with eigenvectors) vectors.size() != n*n;
// non_finite_element when a holds a NaN or an infinity. Nothing is written
// when it throws. Allocates only when work must grow (std::bad_alloc
// possible); rg itself never allocates.
[[nodiscard]] int solve_into(int n, std::span<const double> a,
                             storage_order order, eigenvectors what,
                             std::span<std::complex<double>> values,
                             std::span<std::complex<double>> vectors,
                             workspace& work, const options& how = {});

// The same with the left eigenvectors too, when how.left is not
// eigenvectors::none: the n x n column-major block of left eigenvectors
// goes to left_vectors (column k belongs to values[k], see
// eigensystem::left_vectors), scaled as how.left says, exactly as the
// right ones are for what. Throws std::invalid_argument also when
// left_vectors.size() != n*n with how.left not none; with how.left none,
// left_vectors may be empty and is not touched, and the call is the one
// above.
[[nodiscard]] int solve_into(int n, std::span<const double> a,
                             storage_order order, eigenvectors what,
                             std::span<std::complex<double>> values,
                             std::span<std::complex<double>> left_vectors,
                             std::span<std::complex<double>> vectors,
                             workspace& work, const options& how = {});

// Scratch space for solve_into(): a copy of the matrix (rg destroys its
// input), a second copy for the safeguard of the default balancing, rg's
// eigenvalue arrays, its eigenvector block (also its scratch when no
// vectors are wanted) and its two workspace arrays: 3*n*n + 3*n doubles and
// n ints for the largest order n seen; with left eigenvectors, 7*n*n + 15*n
// doubles (rg_left_right's block for them and its scratch). From order 150
// it also holds room for one double step's n reflectors, and from order 300
// (or with more than one thread) a queue of 16*n + 16 updates, 56 bytes
// each, and a panel of 48*n doubles for each thread; a solve with more than
// one thread keeps its worker threads here too. It grows when a call needs
// more room or more threads and never shrinks, so a loop over matrices
// allocates only in its first solve. One workspace serves one call at a
// time.
class workspace {
 public:
  workspace();
  // Room for order n, allocated now; with threads (as options::threads),
  // its worker threads started now too.
  explicit workspace(int n, int threads = 1);
  ~workspace();
  workspace(workspace&&) noexcept;
  workspace& operator=(workspace&&) noexcept;
  // Makes room for order n (and threads); allocates only when the
  // workspace is smaller. Throws std::invalid_argument when n < 0.
  void reserve(int n, int threads = 1);

 private:
  friend int solve_into(int n, std::span<const double> a, storage_order order,
                        eigenvectors what,
                        std::span<std::complex<double>> values,
                        std::span<std::complex<double>> left_vectors,
                        std::span<std::complex<double>> vectors,
                        workspace& work, const options& how);
  // Makes room for order n and threads, with left eigenvectors when left
  // is true.
  void reserve(int n, int threads, bool left);
  std::vector<double> reals_;
  std::vector<int> ints_;
  std::unique_ptr<detail::team> crew_;
  std::vector<detail::deferred_update> ring_;
  std::vector<detail::deferred_update> sweep_;
};

// The same computation returning its results: an eigensystem of n values
// and, with eigenvectors, n*n vector components (and n*n left ones with
// how.left). Allocates those and a workspace (see workspace) for the call
// (and starts its worker threads, when how asks for them), and may
// therefore throw std::bad_alloc (or std::system_error); otherwise throws
// as solve_into does. n == 0 gives an empty result with status 0.
eigensystem solve(int n, std::span<const double> a, storage_order order,
                  eigenvectors what = eigenvectors::as_computed,
                  const options& how = {});

}  // namespace eigen

#endif  // EIGREPORT_EIGENSYSTEM_H
