# Every target links this: warnings, and no contraction of a product and a
# sum into one fused operation, which would change the reports' bits.
add_library(eigreport_flags INTERFACE)
target_compile_options(eigreport_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
  -Wdouble-promotion -Wold-style-cast -ffp-contract=off
  $<$<BOOL:${EIGREPORT_WERROR}>:-Werror>)

# 32-bit x86 compilers default to x87 arithmetic, whose 80-bit intermediates
# round differently from plain double operations (the solver refuses them):
# SSE2 arithmetic makes every operation one double operation, as on every
# other architecture.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#if !defined(__i386__)
#error not 32-bit x86
#endif
int main() {}" EIGREPORT_X86_32)
if(EIGREPORT_X86_32)
  target_compile_options(eigreport_flags INTERFACE -msse2 -mfpmath=sse)
endif()

