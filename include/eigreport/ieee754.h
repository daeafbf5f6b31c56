// Refuses, at compile time, the builds it can recognise in which double
// arithmetic might not be plain IEEE binary64: each of the library's and
// the program's units that computes or formats numbers includes this header
// (through contraction_off.h). The other installed headers do not: the
// compiled library's bits do not depend on the flags of the code that calls
// it. A user who wants the same refusal for their own code includes it.
#ifndef EIGREPORT_IEEE754_H
#define EIGREPORT_IEEE754_H

#include <cfloat>
#include <limits>

// Every result is meant to be the same bits on every build, so a build
// whose compiler may drop IEEE semantics is refused here rather than left to
// hang or print other numbers. Options such as -ffast-math, -Ofast,
// -ffinite-math-only, -fno-signed-zeros, -fassociative-math or
// -freciprocal-math announce themselves through these macros (g++ sets
// __GCC_IEC_559 to 0 for any of them; clang sets the first two, and so
// cannot be refused -fno-signed-zeros, -fassociative-math or
// -freciprocal-math given alone). The code relies on NaN and infinity
// tests, on the sign of zero and on the written order of every operation.
//
// Contraction of a product and a sum into one fused multiply-add
// (-ffp-contract; by default g++ 12 contracts C++ across statements, even
// under -std=c++20, and clang 14 within an expression) announces itself
// through no macro, so it cannot be refused here. The library's own units
// include contraction_off.h first, which turns it off for their code
// whatever the build's flags; this header leaves the includer's setting
// alone.
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__) || \
    defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) ||            \
    defined(__NO_SIGNED_ZEROS__) || (defined(__GCC_IEC_559) && __GCC_IEC_559 == 0)
#error "eigreport needs IEEE double arithmetic: build without -ffast-math, -Ofast, -ffinite-math-only, -fno-signed-zeros, -fassociative-math, -freciprocal-math or -funsafe-math-optimizations"
#endif

static_assert(std::numeric_limits<double>::is_iec559,
              "eigreport needs IEEE binary64 doubles");
static_assert(FLT_EVAL_METHOD == 0,
              "eigreport needs double arithmetic without wider intermediates "
              "(FLT_EVAL_METHOD 0): on 32-bit x86 build with -msse2 "
              "-mfpmath=sse");

#endif  // EIGREPORT_IEEE754_H
