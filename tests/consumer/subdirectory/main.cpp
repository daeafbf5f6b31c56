// Uses the parent's own eigen library and eigreport's side by side: rg()
// and eigen::solve() on the matrix with rows (1, 2) and (3, 4).
#include <cstdio>
#include <vector>

#include <eigreport/eigen.h>
#include <eigreport/eigensystem.h>
#include "eigen.h"

int main() {
  double a[4] = {1.0, 3.0, 2.0, 4.0};  // column by column
  double eig_re[2], eig_im[2], z[4], scale[2];
  int piv[2];
  int status = -1;
  eigen::rg(2, 2, a, eig_re, eig_im, 1, z, piv, scale, status);
  const std::vector<double> rows = {1.0, 2.0, 3.0, 4.0};
  const eigen::eigensystem es =
      eigen::solve(2, rows, eigen::storage_order::row_major);
  std::printf("%s\n", parent::eigen_library_name());
  std::printf("status %d %d\n", status, es.status);
  for (int k = 0; k < 2; ++k) std::printf("%.17g\n", eig_re[k]);
  return status == 0 && es.status == 0 && es.values[1].real() == eig_re[1] ? 0 : 1;
}
