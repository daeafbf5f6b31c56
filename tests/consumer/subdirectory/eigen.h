// The parent project's own header named eigen.h, with the include guard
// eigreport's chief header once had: both must reach the consumer.
#ifndef EIGEN_EIGEN_H
#define EIGEN_EIGEN_H

namespace parent {

// Identifies this library in the consumer's output.
const char* eigen_library_name();

}  // namespace parent

#endif  // EIGEN_EIGEN_H
