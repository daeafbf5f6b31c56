/*
 * Supplies the name main.cpp prints before eigreport's results.
 */
#include "eigen.h"

namespace parent {

// A string literal: callers must not free it.
const char* eigen_library_name() { return "the parent's own eigen"; }

}  // namespace parent
