# Builds, with one (cross) compiler and no CMake, what tests/cross_check.sh
# runs on another architecture, and tests/platform_check.sh on Windows and
# WebAssembly:
#   $(OUT)/eigreport        the program, linked statically, so that
#                           qemu-user needs no target sysroot to run it
#   $(OUT)/eigreport_batch  the same program under batch_runner.cpp, which
#                           runs it on many inputs in one emulator process
#                           (target: batch)
#   $(OUT)/unit/*           the unit tests that need neither LAPACK nor the
#                           program as a separate process (target: unit):
#                           eigreport_tests, and a binary of its own for each
#                           test that replaces the allocation functions
# each with the suffix EXE (.exe for Windows, .js for node).
#
# usage: make -f tests/cross/cross.mk ROOT=SRC OUT=DIR CXX=TRIPLE-g++ \
#          [ARCH_FLAGS=...] [EXE=...] [LDFLAGS=...] [THREADS=...] \
#          [eigreport] [batch] [unit]
#
# Sources are found by globbing, not listed, so that files added to or
# renamed in the library, the driver or the tests need no change here:
# every .cpp of eigen/ and src/ is the library, every .cpp of driver/ but
# main.cpp is the program's logic. Every directory that holds a header is
# on the include path.
#
# The flags are the ones every build of the project keeps: -ffp-contract=off
# (no fused multiply-add), no -ffast-math. ARCH_FLAGS adds what a target
# needs for plain double arithmetic (-msse2 -mfpmath=sse on 32-bit x86).

ROOT ?= $(error ROOT is the source tree)
OUT ?= $(error OUT is the output directory)
CXX ?= g++
ARCH_FLAGS ?=
EXE ?=
LDFLAGS ?= -static
# How the unit tests link GoogleTest's thread support.
THREADS ?= -pthread
GTEST ?= /usr/src/googletest/googletest
# Where the header-only libraries that number text compiles in (fast_float,
# fmt) are found; the compile sees them through $(OUT)/header_libraries,
# which holds nothing else.
HEADER_LIBRARIES ?= /usr/include

# The program's code at -O2; the test sources, whose compile time is mostly
# GoogleTest's templates, at -O1 (OPT below).
OPT := -O2
CXXFLAGS = -std=c++20 $(OPT) -ffp-contract=off $(ARCH_FLAGS)
# --version prints what include/eigreport/version.h says.
CPPFLAGS :=

source_dirs := eigen src driver include tests fuzz
header_dirs := $(sort $(patsubst %/,%,$(dir $(shell cd $(ROOT) && \
  find $(source_dirs) -name '*.h' 2>/dev/null))))
# Users of the library include <eigreport/NAME.h>, from include/ as the
# CMake build has it.
includes := $(addprefix -I$(ROOT)/,$(header_dirs)) -I$(ROOT)/include

library := $(wildcard $(ROOT)/eigen/*.cpp $(ROOT)/src/*.cpp)
driver := $(filter-out %/main.cpp,$(wildcard $(ROOT)/driver/*.cpp))
main := $(ROOT)/driver/main.cpp

# The unit tests that run here: every test source under tests/ that calls
# no LAPACK, starts no program and has no main() of its own (the corpus
# generator, the consumer project). Helper sources are picked by the same
# rule. (The pattern is a variable: make would count its parenthesis.)
not_unit := lapack|program_runner|EIGREPORT_PROGRAM|EIGREPORT_SOURCE_DIR|int main[(]
test_sources := $(shell cd $(ROOT) && \
  find tests -name '*.cpp' -not -path 'tests/consumer/*' | sort | \
  xargs grep -L -E '$(not_unit)')
# A test that replaces the global allocation functions gets a binary of its
# own, so that its counting allocator stays out of the other tests.
solo_sources := $(shell cd $(ROOT) && \
  grep -l 'operator new' $(test_sources) /dev/null)
tests := $(addprefix $(ROOT)/,$(filter-out $(solo_sources),$(test_sources)))
solo := $(addprefix $(ROOT)/,$(solo_sources))

obj = $(patsubst $(ROOT)/%.cpp,$(OUT)/obj/%.o,$(1))
$(call obj,$(tests) $(solo)): OPT := -O1

.PHONY: eigreport batch unit
eigreport: $(OUT)/eigreport$(EXE)
batch: $(OUT)/eigreport_batch$(EXE)
unit: $(OUT)/unit/eigreport_tests$(EXE) \
  $(patsubst $(ROOT)/tests/%.cpp,$(OUT)/unit/%$(EXE),$(solo))

$(OUT)/eigreport$(EXE): $(call obj,$(main) $(driver) $(library))
	$(CXX) $(CXXFLAGS) $(LDFLAGS) -o $@ $^

batch_runner := $(ROOT)/tests/cross/batch_runner.cpp
$(OUT)/eigreport_batch$(EXE): $(call obj,$(batch_runner) $(driver) $(library))
	$(CXX) $(CXXFLAGS) $(LDFLAGS) -o $@ $^

gtest_objects := $(OUT)/obj/gtest-all.o $(OUT)/obj/gtest_main.o
$(OUT)/unit/eigreport_tests$(EXE): $(call obj,$(tests) $(driver) $(library)) \
    $(gtest_objects)
	@mkdir -p $(@D)
	$(CXX) $(CXXFLAGS) $(LDFLAGS) -o $@ $^ $(THREADS)
$(OUT)/unit/%$(EXE): $(OUT)/obj/tests/%.o $(call obj,$(driver) $(library)) \
    $(gtest_objects)
	@mkdir -p $(@D)
	$(CXX) $(CXXFLAGS) $(LDFLAGS) -o $@ $^ $(THREADS)

$(OUT)/header_libraries:
	@mkdir -p $@
	ln -sfn $(HEADER_LIBRARIES)/fast_float $@/fast_float
	ln -sfn $(HEADER_LIBRARIES)/fmt $@/fmt

$(OUT)/obj/%.o: $(ROOT)/%.cpp | $(OUT)/header_libraries
	@mkdir -p $(@D)
	$(CXX) $(CXXFLAGS) $(CPPFLAGS) $(includes) -isystem $(GTEST)/include \
	  -isystem $(OUT)/header_libraries -MMD -MP -c -o $@ $<

# GoogleTest from Debian's sources (libgtest-dev), built for the target;
# at -O0, the quickest to compile.
$(OUT)/obj/gtest-%.o: $(GTEST)/src/gtest-%.cc
	@mkdir -p $(@D)
	$(CXX) -std=c++20 -O0 $(ARCH_FLAGS) -I$(GTEST)/include -I$(GTEST) \
	  -c -o $@ $<
$(OUT)/obj/gtest_main.o: $(GTEST)/src/gtest_main.cc
	@mkdir -p $(@D)
	$(CXX) -std=c++20 -O0 $(ARCH_FLAGS) -I$(GTEST)/include -c -o $@ $<

-include $(shell find $(OUT)/obj -name '*.d' 2>/dev/null)
