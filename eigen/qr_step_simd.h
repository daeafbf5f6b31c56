// The paths that make the double step's row modification, column
// modification and accumulation, and hqr2's back-transformation of the
// eigenvectors: the scalar statements in qr_step.h and hqr2.cpp, and on
// x86-64 the same operations on two elements at once (SSE2, every x86-64
// processor), four (AVX2, where the processor has it) or eight (AVX-512,
// in the large orders' passes; the rest of that path is AVX2's). The
// updates treat different elements independently, and each path makes,
// for every element, the same IEEE operations in the same order as the
// scalar statement, with products and sums kept separate (never fused):
// every path gives the same bits. The path is chosen once, at the first
// double step of the process: AVX-512 where the processor and the
// operating system support it, else AVX2 where they support that, the
// scalar statement otherwise, and the scalar statement on every other
// architecture; the back-transformation then runs on the baseline's vectors
// (the compiler's, two lanes where the target has them). Tests select each
// path in turn through select_step_path().
//
// Library-internal: neither installed nor part of the routines' contract.
#ifndef EIGREPORT_QR_STEP_SIMD_H
#define EIGREPORT_QR_STEP_SIMD_H

#include <atomic>

#if defined(__x86_64__) && defined(__SSE2__)
#define EIGREPORT_QR_STEP_X86 1
#else
#define EIGREPORT_QR_STEP_X86 0
#endif

namespace eigen::detail {

struct Reflector;

enum class step_path { scalar, sse2, avx2, avx512 };

// The path's name, as tests and benchmarks print it.
inline const char* step_path_name(step_path path) {
  switch (path) {
    case step_path::scalar: return "scalar";
    case step_path::sse2: return "sse2";
    case step_path::avx2: return "avx2";
    case step_path::avx512: return "avx512";
  }
  return "?";
}

// Whether path runs the AVX2 kernels: AVX2's own, and AVX-512's wherever
// it has no eight-lane kernel of its own.
inline bool takes_avx2(step_path path) {
  return path == step_path::avx2 || path == step_path::avx512;
}

// The path in use, as a step_path value; -1 until the first double step
// chooses one.
extern std::atomic<int> step_path_in_use;

// Chooses the best path this processor has, makes it the one in use and
// returns it.
step_path choose_step_path();

inline step_path active_step_path() {
  const int path = step_path_in_use.load(std::memory_order_relaxed);
  return path < 0 ? choose_step_path() : static_cast<step_path>(path);
}

#if EIGREPORT_QR_STEP_X86
// The vector kernels, with the arguments of reflect_columns_scalar and
// reflect_rows_scalar (qr_step.h). The SSE2 path updates the rows with the
// scalar statement: pairing two columns of a row costs more shuffles and
// element loads than it saves in arithmetic.
void reflect_columns_sse2(int ldim, int i_first, int i_last, int k,
                          bool three_rows, const Reflector& v, double* m);
void reflect_columns_avx2(int ldim, int i_first, int i_last, int k,
                          bool three_rows, const Reflector& v, double* m);
void reflect_rows_avx2(int ldim, int n, int j_first, int k, bool three_rows,
                       const Reflector& v, double* h);
#endif

// Test hook: whether this build and processor offer path; the best of
// them (the one chosen by default); and a switch to path for every later
// double step of the process, which returns false and changes nothing when
// path is not offered. Not for use while another thread solves.
bool step_path_available(step_path path);
step_path best_step_path();
bool select_step_path(step_path path);

}  // namespace eigen::detail

#endif  // EIGREPORT_QR_STEP_SIMD_H
