// The vector paths of the double step's updates, and the choice among the
// paths. Each vector kernel makes, for every element, exactly the
// operations of the scalar statement in qr_step.h, operand for operand:
//
//   column update, three rows  d = (a1*M(i,k) + a2*M(i,k+1)) + a3*M(i,k+2)
//                              M(i,k) - d, M(i,k+1) - d*b2, M(i,k+2) - d*b3
//   row update, three rows     d = (H(k,j) + b2*H(k+1,j)) + b3*H(k+2,j)
//                              H(k,j) - d*a1, H(k+1,j) - d*a2, H(k+2,j) - d*a3
//
// (the two-row updates drop the third term), each product and each sum a
// separate intrinsic, so that every lane rounds as the scalar operation
// does. Nothing is fused: g++ and clang define these intrinsics as vector
// operators, which both contract into fused multiply-adds where FMA is
// enabled, and contraction_off.h forbids that here as in the scalar code.
// The column update runs down contiguous columns: lane l holds row i+l. The
// row update runs along rows k..k+2 of h, which lie together in each column:
// the AVX2 kernel loads rows k and k+1 of four consecutive columns as pairs,
// transposes them so that lane l holds column j+l, and fetches row k+2
// element by element; it stores row k element by element and rows k+1 and k+2
// as a pair, which is how the row modification at k+1 loads them (a load that
// spans two earlier stores waits until both reach the cache). What is left
// over at the end of a range, fewer elements than a vector holds, is updated
// a pair or a single element at a time with the same operations.
#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include "qr_step_simd.h"

#include <cstddef>

#include "qr_step.h"

#if EIGREPORT_QR_STEP_X86
#include <immintrin.h>
#endif

namespace eigen::detail {

#if EIGREPORT_QR_STEP_X86
namespace {

// One element of the update in lane 0 (lane 1 is zero and is never
// stored): the last row or column of a range that a full vector does not
// cover. Baseline code, inlined into the SSE2 and the AVX2 kernels alike.
[[gnu::always_inline]] inline void column_element(double* x0p, double* x1p,
                                                  double* x2p,
                                                  const Reflector& v) {
  const __m128d x0 = _mm_load_sd(x0p);
  const __m128d x1 = _mm_load_sd(x1p);
  if (x2p != nullptr) {
    const __m128d x2 = _mm_load_sd(x2p);
    const __m128d d = _mm_add_pd(
        _mm_add_pd(_mm_mul_pd(_mm_set_sd(v.a1), x0), _mm_mul_pd(_mm_set_sd(v.a2), x1)),
        _mm_mul_pd(_mm_set_sd(v.a3), x2));
    _mm_store_sd(x0p, _mm_sub_pd(x0, d));
    _mm_store_sd(x1p, _mm_sub_pd(x1, _mm_mul_pd(d, _mm_set_sd(v.b2))));
    _mm_store_sd(x2p, _mm_sub_pd(x2, _mm_mul_pd(d, _mm_set_sd(v.b3))));
  } else {
    const __m128d d =
        _mm_add_pd(_mm_mul_pd(_mm_set_sd(v.a1), x0), _mm_mul_pd(_mm_set_sd(v.a2), x1));
    _mm_store_sd(x0p, _mm_sub_pd(x0, d));
    _mm_store_sd(x1p, _mm_sub_pd(x1, _mm_mul_pd(d, _mm_set_sd(v.b2))));
  }
}

// Rows k, k+1 (k+2) of one column q, q pointing at row k.
[[gnu::always_inline]] inline void row_element(double* q, bool three_rows,
                                               const Reflector& v) {
  const __m128d r0 = _mm_load_sd(q);
  const __m128d r1 = _mm_load_sd(q + 1);
  if (three_rows) {
    const __m128d r2 = _mm_load_sd(q + 2);
    const __m128d d = _mm_add_pd(_mm_add_pd(r0, _mm_mul_pd(_mm_set_sd(v.b2), r1)),
                                 _mm_mul_pd(_mm_set_sd(v.b3), r2));
    _mm_store_sd(q, _mm_sub_pd(r0, _mm_mul_pd(d, _mm_set_sd(v.a1))));
    _mm_store_sd(q + 1, _mm_sub_pd(r1, _mm_mul_pd(d, _mm_set_sd(v.a2))));
    _mm_store_sd(q + 2, _mm_sub_pd(r2, _mm_mul_pd(d, _mm_set_sd(v.a3))));
  } else {
    const __m128d d = _mm_add_pd(r0, _mm_mul_pd(_mm_set_sd(v.b2), r1));
    _mm_store_sd(q, _mm_sub_pd(r0, _mm_mul_pd(d, _mm_set_sd(v.a1))));
    _mm_store_sd(q + 1, _mm_sub_pd(r1, _mm_mul_pd(d, _mm_set_sd(v.a2))));
  }
}

// Two rows i, i+1 of the column update; c0, c1, c2 point at row i of
// columns k, k+1, k+2 (c2 null in a two-row step).
[[gnu::always_inline]] inline void column_pair(double* c0, double* c1,
                                               double* c2, const Reflector& v) {
  const __m128d x0 = _mm_loadu_pd(c0);
  const __m128d x1 = _mm_loadu_pd(c1);
  if (c2 != nullptr) {
    const __m128d x2 = _mm_loadu_pd(c2);
    const __m128d d = _mm_add_pd(
        _mm_add_pd(_mm_mul_pd(_mm_set1_pd(v.a1), x0), _mm_mul_pd(_mm_set1_pd(v.a2), x1)),
        _mm_mul_pd(_mm_set1_pd(v.a3), x2));
    _mm_storeu_pd(c0, _mm_sub_pd(x0, d));
    _mm_storeu_pd(c1, _mm_sub_pd(x1, _mm_mul_pd(d, _mm_set1_pd(v.b2))));
    _mm_storeu_pd(c2, _mm_sub_pd(x2, _mm_mul_pd(d, _mm_set1_pd(v.b3))));
  } else {
    const __m128d d =
        _mm_add_pd(_mm_mul_pd(_mm_set1_pd(v.a1), x0), _mm_mul_pd(_mm_set1_pd(v.a2), x1));
    _mm_storeu_pd(c0, _mm_sub_pd(x0, d));
    _mm_storeu_pd(c1, _mm_sub_pd(x1, _mm_mul_pd(d, _mm_set1_pd(v.b2))));
  }
}

// Two columns j, j+1 of the row update; q0 points at H(k, j), q1 at
// H(k, j+1). Rows k and k+1 of each column load as a pair; unpacking the
// two pairs gives row k and row k+1 with lane l in column j+l, and row k+2
// loads element by element.
[[gnu::always_inline]] inline void row_pair(double* q0, double* q1,
                                            bool three_rows,
                                            const Reflector& v) {
  const __m128d col0 = _mm_loadu_pd(q0);
  const __m128d col1 = _mm_loadu_pd(q1);
  const __m128d r0 = _mm_unpacklo_pd(col0, col1);  // row k
  const __m128d r1 = _mm_unpackhi_pd(col0, col1);  // row k+1
  if (three_rows) {
    const __m128d r2 = _mm_loadh_pd(_mm_load_sd(q0 + 2), q1 + 2);  // row k+2
    const __m128d d = _mm_add_pd(_mm_add_pd(r0, _mm_mul_pd(_mm_set1_pd(v.b2), r1)),
                                 _mm_mul_pd(_mm_set1_pd(v.b3), r2));
    const __m128d n0 = _mm_sub_pd(r0, _mm_mul_pd(d, _mm_set1_pd(v.a1)));
    const __m128d n1 = _mm_sub_pd(r1, _mm_mul_pd(d, _mm_set1_pd(v.a2)));
    const __m128d n2 = _mm_sub_pd(r2, _mm_mul_pd(d, _mm_set1_pd(v.a3)));
    _mm_storel_pd(q0, n0);
    _mm_storeh_pd(q1, n0);
    _mm_storeu_pd(q0 + 1, _mm_unpacklo_pd(n1, n2));
    _mm_storeu_pd(q1 + 1, _mm_unpackhi_pd(n1, n2));
  } else {
    const __m128d d = _mm_add_pd(r0, _mm_mul_pd(_mm_set1_pd(v.b2), r1));
    const __m128d n0 = _mm_sub_pd(r0, _mm_mul_pd(d, _mm_set1_pd(v.a1)));
    const __m128d n1 = _mm_sub_pd(r1, _mm_mul_pd(d, _mm_set1_pd(v.a2)));
    _mm_storeu_pd(q0, _mm_unpacklo_pd(n0, n1));
    _mm_storeu_pd(q1, _mm_unpackhi_pd(n0, n1));
  }
}

}  // namespace

// Two elements at once: baseline x86-64.
void reflect_columns_sse2(int ldim, int i_first, int i_last, int k,
                          bool three_rows, const Reflector& v, double* m) {
  const std::ptrdiff_t ld = ldim;
  const int count = i_last - i_first + 1;
  if (count <= 0) return;
  double* c0 = &at(m, ldim, i_first, k);
  double* c1 = c0 + ld;
  double* c2 = three_rows ? c1 + ld : nullptr;
  int i = 0;
  if (three_rows) {
    for (; i + 2 <= count; i += 2) column_pair(c0 + i, c1 + i, c2 + i, v);
    if (i < count) column_element(c0 + i, c1 + i, c2 + i, v);
  } else {
    for (; i + 2 <= count; i += 2) column_pair(c0 + i, c1 + i, nullptr, v);
    if (i < count) column_element(c0 + i, c1 + i, nullptr, v);
  }
}

// Four elements at once, where the processor has AVX2; then at most one
// pair and one element as in the SSE2 kernels. Only these two functions are
// compiled for AVX2 (which does not enable FMA; a build for a processor
// with FMA may, and contraction_off.h keeps it from fusing).
__attribute__((target("avx2"))) void reflect_columns_avx2(
    int ldim, int i_first, int i_last, int k, bool three_rows,
    const Reflector& v, double* m) {
  const std::ptrdiff_t ld = ldim;
  const int count = i_last - i_first + 1;
  if (count <= 0) return;
  double* c0 = &at(m, ldim, i_first, k);
  double* c1 = c0 + ld;
  const __m256d a1 = _mm256_set1_pd(v.a1);
  const __m256d a2 = _mm256_set1_pd(v.a2);
  const __m256d b2 = _mm256_set1_pd(v.b2);
  int i = 0;
  if (three_rows) {
    double* c2 = c1 + ld;
    const __m256d a3 = _mm256_set1_pd(v.a3);
    const __m256d b3 = _mm256_set1_pd(v.b3);
    for (; i + 4 <= count; i += 4) {
      const __m256d x0 = _mm256_loadu_pd(c0 + i);
      const __m256d x1 = _mm256_loadu_pd(c1 + i);
      const __m256d x2 = _mm256_loadu_pd(c2 + i);
      const __m256d d =
          _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a1, x0), _mm256_mul_pd(a2, x1)),
                        _mm256_mul_pd(a3, x2));
      _mm256_storeu_pd(c0 + i, _mm256_sub_pd(x0, d));
      _mm256_storeu_pd(c1 + i, _mm256_sub_pd(x1, _mm256_mul_pd(d, b2)));
      _mm256_storeu_pd(c2 + i, _mm256_sub_pd(x2, _mm256_mul_pd(d, b3)));
    }
    if (i + 2 <= count) {
      column_pair(c0 + i, c1 + i, c2 + i, v);
      i += 2;
    }
    if (i < count) column_element(c0 + i, c1 + i, c2 + i, v);
  } else {
    for (; i + 4 <= count; i += 4) {
      const __m256d x0 = _mm256_loadu_pd(c0 + i);
      const __m256d x1 = _mm256_loadu_pd(c1 + i);
      const __m256d d =
          _mm256_add_pd(_mm256_mul_pd(a1, x0), _mm256_mul_pd(a2, x1));
      _mm256_storeu_pd(c0 + i, _mm256_sub_pd(x0, d));
      _mm256_storeu_pd(c1 + i, _mm256_sub_pd(x1, _mm256_mul_pd(d, b2)));
    }
    if (i + 2 <= count) {
      column_pair(c0 + i, c1 + i, nullptr, v);
      i += 2;
    }
    if (i < count) column_element(c0 + i, c1 + i, nullptr, v);
  }
}

__attribute__((target("avx2"))) void reflect_rows_avx2(
    int ldim, int n, int j_first, int k, bool three_rows, const Reflector& v,
    double* h) {
  const std::ptrdiff_t ld = ldim;
  const int count = n - j_first + 1;
  if (count <= 0) return;
  double* p = &at(h, ldim, k, j_first);  // H(k, j_first); rows k.. follow
  const __m256d a1 = _mm256_set1_pd(v.a1);
  const __m256d a2 = _mm256_set1_pd(v.a2);
  const __m256d b2 = _mm256_set1_pd(v.b2);
  int j = 0;
  if (three_rows) {
    const __m256d a3 = _mm256_set1_pd(v.a3);
    const __m256d b3 = _mm256_set1_pd(v.b3);
    for (; j + 4 <= count; j += 4) {
      double* q0 = p + j * ld;  // columns j .. j+3, each at row k
      double* q1 = q0 + ld;
      double* q2 = q1 + ld;
      double* q3 = q2 + ld;
      // Rows k and k+1 of columns j and j+2, and of j+1 and j+3, side by
      // side; unpacking gives row k and row k+1 in column order.
      const __m256d even = _mm256_set_m128d(_mm_loadu_pd(q2), _mm_loadu_pd(q0));
      const __m256d odd = _mm256_set_m128d(_mm_loadu_pd(q3), _mm_loadu_pd(q1));
      const __m256d r0 = _mm256_unpacklo_pd(even, odd);  // row k
      const __m256d r1 = _mm256_unpackhi_pd(even, odd);  // row k+1
      const __m256d r2 =                                 // row k+2
          _mm256_set_m128d(_mm_loadh_pd(_mm_load_sd(q2 + 2), q3 + 2),
                           _mm_loadh_pd(_mm_load_sd(q0 + 2), q1 + 2));
      const __m256d d = _mm256_add_pd(_mm256_add_pd(r0, _mm256_mul_pd(b2, r1)),
                                      _mm256_mul_pd(b3, r2));
      const __m256d n0 = _mm256_sub_pd(r0, _mm256_mul_pd(d, a1));
      const __m256d n1 = _mm256_sub_pd(r1, _mm256_mul_pd(d, a2));
      const __m256d n2 = _mm256_sub_pd(r2, _mm256_mul_pd(d, a3));
      const __m128d n0_low = _mm256_castpd256_pd128(n0);
      const __m128d n0_high = _mm256_extractf128_pd(n0, 1);
      _mm_storel_pd(q0, n0_low);
      _mm_storeh_pd(q1, n0_low);
      _mm_storel_pd(q2, n0_high);
      _mm_storeh_pd(q3, n0_high);
      const __m256d new_even = _mm256_unpacklo_pd(n1, n2);  // rows k+1, k+2
      const __m256d new_odd = _mm256_unpackhi_pd(n1, n2);
      _mm_storeu_pd(q0 + 1, _mm256_castpd256_pd128(new_even));
      _mm_storeu_pd(q1 + 1, _mm256_castpd256_pd128(new_odd));
      _mm_storeu_pd(q2 + 1, _mm256_extractf128_pd(new_even, 1));
      _mm_storeu_pd(q3 + 1, _mm256_extractf128_pd(new_odd, 1));
    }
  } else {
    for (; j + 4 <= count; j += 4) {
      double* q0 = p + j * ld;
      double* q1 = q0 + ld;
      double* q2 = q1 + ld;
      double* q3 = q2 + ld;
      const __m256d even = _mm256_set_m128d(_mm_loadu_pd(q2), _mm_loadu_pd(q0));
      const __m256d odd = _mm256_set_m128d(_mm_loadu_pd(q3), _mm_loadu_pd(q1));
      const __m256d r0 = _mm256_unpacklo_pd(even, odd);
      const __m256d r1 = _mm256_unpackhi_pd(even, odd);
      const __m256d d = _mm256_add_pd(r0, _mm256_mul_pd(b2, r1));
      const __m256d n0 = _mm256_sub_pd(r0, _mm256_mul_pd(d, a1));
      const __m256d n1 = _mm256_sub_pd(r1, _mm256_mul_pd(d, a2));
      const __m256d new_even = _mm256_unpacklo_pd(n0, n1);
      const __m256d new_odd = _mm256_unpackhi_pd(n0, n1);
      _mm_storeu_pd(q0, _mm256_castpd256_pd128(new_even));
      _mm_storeu_pd(q1, _mm256_castpd256_pd128(new_odd));
      _mm_storeu_pd(q2, _mm256_extractf128_pd(new_even, 1));
      _mm_storeu_pd(q3, _mm256_extractf128_pd(new_odd, 1));
    }
  }
  if (j + 2 <= count) {
    row_pair(p + j * ld, p + (j + 1) * ld, three_rows, v);
    j += 2;
  }
  if (j < count) row_element(p + j * ld, three_rows, v);
}

#endif  // EIGREPORT_QR_STEP_X86

constinit std::atomic<int> step_path_in_use{-1};

bool step_path_available(step_path path) {
  switch (path) {
    case step_path::scalar:
      return true;
    case step_path::sse2:
      return EIGREPORT_QR_STEP_X86 != 0;
    case step_path::avx2:
#if EIGREPORT_QR_STEP_X86
      // Checks the operating system's support for the wide registers too.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0;
#else
      return false;
#endif
    case step_path::avx512:
#if EIGREPORT_QR_STEP_X86
      // The foundation and the 256-bit forms of its instructions (which
      // reach 32 registers); the check includes the operating system's
      // support for the 512-bit state.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0 &&
             __builtin_cpu_supports("avx512f") != 0 &&
             __builtin_cpu_supports("avx512vl") != 0;
#else
      return false;
#endif
  }
  return false;
}

// Without AVX2 the scalar statement stays: inlined into the double step,
// and vectorised by the compiler where it can prove the columns apart, it
// measured faster than the SSE2 kernels, which remain for tests.
step_path best_step_path() {
  if (step_path_available(step_path::avx512)) return step_path::avx512;
  if (step_path_available(step_path::avx2)) return step_path::avx2;
  return step_path::scalar;
}

// Threads that reach their first double step together each store the same
// path, so the race is harmless.
step_path choose_step_path() {
  const step_path path = best_step_path();
  step_path_in_use.store(static_cast<int>(path), std::memory_order_relaxed);
  return path;
}

bool select_step_path(step_path path) {
  if (!step_path_available(path)) return false;
  step_path_in_use.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

}  // namespace eigen::detail
