// Included first by every unit that computes or formats numbers: from here
// to the end of the unit no product and sum are fused into one multiply-add,
// whatever -ffp-contract the build passes, so a build of these sources by
// another build system prints the same bits as ours. Library-internal and
// never included by an installed header: a user's own code keeps the
// compiler's setting.
#ifndef EIGREPORT_CONTRACTION_OFF_H
#define EIGREPORT_CONTRACTION_OFF_H

#if defined(__clang__)
// contract(off) stops the fusion that clang does within an expression by
// default. Under -ffp-contract=fast clang's code generator fuses a product
// and a sum whatever the pragma says, but never operations whose floating-
// point exceptions may be observed: exceptions(maytrap) makes every
// operation such an operation. Rounding stays to nearest and each operation
// is still one IEEE double operation.
#pragma clang fp contract(off)
#pragma clang fp exceptions(maytrap)
#elif defined(__GNUC__)
// Every function defined from here on, the inline functions of the headers
// included after this one among them, gets -ffp-contract=off, which
// overrides the command line, -ffp-contract=fast included.
#pragma GCC optimize("fp-contract=off")
#endif

#endif  // EIGREPORT_CONTRACTION_OFF_H
