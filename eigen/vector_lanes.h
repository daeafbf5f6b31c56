// Vectors of two, four and eight doubles in the compiler's generic vector
// types, and the broadcasts that the vector kernels build from one double.
// Each kernel makes, lane by lane, the operations of its scalar statement.
//
// Library-internal: neither installed nor part of the routines' contract.
#ifndef EIGREPORT_VECTOR_LANES_H
#define EIGREPORT_VECTOR_LANES_H

#include <type_traits>

#include "qr_step_simd.h"

// The helpers return AVX vectors from functions without the AVX target;
// they are always inlined into the AVX2 and AVX-512 kernels, so no call
// with that ABI is ever made.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace eigen::detail {

typedef double two_doubles __attribute__((vector_size(16)));
typedef double four_doubles __attribute__((vector_size(32)));
typedef double eight_doubles __attribute__((vector_size(64)));

template <class V>
constexpr int lanes_of() {
  if constexpr (std::is_same_v<V, double>) {
    return 1;
  } else {
    return static_cast<int>(sizeof(V) / sizeof(double));
  }
}

// Every lane set to x, bit for bit (an addition to zero would turn -0.0
// into +0.0).
template <class V>
[[gnu::always_inline]] inline V splat(double x) {
  if constexpr (std::is_same_v<V, double>) {
    return x;
  } else {
    V v;
    for (int l = 0; l < lanes_of<V>(); ++l) v[l] = x;
    return v;
  }
}

// *p in every lane, read from memory where it is used. Under g++, four
// lanes take one broadcast load: built lane by lane, g++ may load a whole
// vector and shuffle it on the arithmetic units, which the kernels need.
// (Only the AVX2 and AVX-512 kernels use four and eight lanes, so the
// instruction exists; clang broadcasts by itself, and takes no 32-byte
// operand outside AVX code.)
template <class V>
[[gnu::always_inline]] inline V splat_at(const double* p) {
#if EIGREPORT_QR_STEP_X86 && !defined(__clang__)
  if constexpr (std::is_same_v<V, four_doubles>) {
    four_doubles v;
    asm("vbroadcastsd %1, %t0" : "=x"(v) : "m"(*p));
    return v;
  }
  if constexpr (std::is_same_v<V, eight_doubles>) {
    eight_doubles v;
    asm("vbroadcastsd %1, %g0" : "=v"(v) : "m"(*p));
    return v;
  }
#endif
  return splat<V>(*p);
}

}  // namespace eigen::detail

#endif  // EIGREPORT_VECTOR_LANES_H
