// The paths of the double step's updates (qr_step_simd.h) as the tests
// name and visit them.
#ifndef EIGREPORT_TESTS_SUPPORT_STEP_PATHS_H
#define EIGREPORT_TESTS_SUPPORT_STEP_PATHS_H

#include <vector>

#include "qr_step_simd.h"

namespace test_support {

inline const char* path_name(eigen::detail::step_path path) {
  return eigen::detail::step_path_name(path);
}

// Every path this build and processor offer, the scalar statement first.
inline std::vector<eigen::detail::step_path> offered_paths() {
  std::vector<eigen::detail::step_path> paths;
  for (const eigen::detail::step_path p :
       {eigen::detail::step_path::scalar, eigen::detail::step_path::sse2,
        eigen::detail::step_path::avx2, eigen::detail::step_path::avx512})
    if (eigen::detail::step_path_available(p)) paths.push_back(p);
  return paths;
}

}  // namespace test_support

#endif  // EIGREPORT_TESTS_SUPPORT_STEP_PATHS_H
