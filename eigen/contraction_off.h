// Included first by every unit that computes or formats numbers: from here
// to the end of the unit no product and sum are fused into one multiply-add,
// whatever -ffp-contract the build passes, so that a build of these sources
// by another build system prints the same bits as ours; and a build without
// IEEE semantics (-ffast-math and its kin) is refused (ieee754.h).
// Library-internal and never included by an installed header: a user's own
// code keeps the compiler's settings, since the compiled library's bits do
// not depend on them.
#ifndef EIGREPORT_CONTRACTION_OFF_H
#define EIGREPORT_CONTRACTION_OFF_H

#if defined(__clang__)
// contract(off) stops the fusion that clang does within an expression by
// default (and under -ffp-contract=on). Under -ffp-contract=fast clang's
// code generator fuses a product and a sum whatever that pragma says, but
// not operations whose floating-point exceptions may be observed, and
// exceptions(maytrap) makes every operation one of those. Rounding stays to
// nearest and each operation one IEEE double operation; clang 14's code is
// a few per cent slower for it. It holds on x86, POWER, s390x and RISC-V;
// clang 14 for aarch64 ignores it, so there -ffp-contract=fast still fuses.
#pragma clang fp contract(off)
#pragma clang fp exceptions(maytrap)
#elif defined(__GNUC__)
// Every function defined from here on, the inline functions of the headers
// included after this one among them, is compiled with -ffp-contract=off,
// which overrides the command line, -ffp-contract=fast included; g++ 12
// then emits the instructions it emits with the option on its command line.
#pragma GCC optimize("fp-contract=off")
#endif

#include "ieee754.h"  // refuses builds without IEEE double arithmetic

#endif  // EIGREPORT_CONTRACTION_OFF_H
