// Solves the matrix with rows (1, 2) and (3, 4) through both installed
// headers: rg() on a column-major block, then eigen::solve(), which must
// return the same bits.
#include <bit>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <eigreport/eigen.h>
#include <eigreport/eigensystem.h>

int main() {
  const int ldim = 2;
  const int n = 2;
  double a[4] = {1.0, 3.0, 2.0, 4.0};  // column by column
  double eig_re[2], eig_im[2], z[4], scale[2];
  int piv[2];
  int status = -1;
  eigen::rg(ldim, n, a, eig_re, eig_im, 1, z, piv, scale, status);
  std::printf("status %d\n", status);
  for (int k = 0; k < n; ++k) std::printf("%.17g %.17g\n", eig_re[k], eig_im[k]);

  const std::vector<double> rows = {1.0, 2.0, 3.0, 4.0};
  const eigen::eigensystem es =
      eigen::solve(n, rows, eigen::storage_order::row_major);
  bool same = es.status == status && es.values.size() == 2;
  for (int k = 0; same && k < n; ++k) {
    const std::complex<double> v = es.values[static_cast<std::size_t>(k)];
    same = std::bit_cast<std::uint64_t>(v.real()) ==
               std::bit_cast<std::uint64_t>(eig_re[k]) &&
           std::bit_cast<std::uint64_t>(v.imag()) ==
               std::bit_cast<std::uint64_t>(eig_im[k]);
  }
  std::printf("solve %s\n", same ? "agrees" : "differs");
  return same && status == 0 ? 0 : 1;
}
