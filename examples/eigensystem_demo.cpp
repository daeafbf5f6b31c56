// Eigenvalues and eigenvectors of a plane rotation through eigen::solve():
// the matrix in row-major order, the results as complex numbers, and a
// check that each vector belongs to its value (A v - lambda v = 0).
#include <algorithm>
#include <complex>
#include <cstdio>
#include <span>
#include <vector>

#include <eigreport/eigensystem.h>

namespace {

void print_complex(std::complex<double> c) {
  std::printf("%g%+gi", c.real(), c.imag());
}

}  // namespace

int main() {
  constexpr int n = 2;
  // Rows (0, -1) and (1, 0): a quarter turn, eigenvalues +i and -i.
  const std::vector<double> a = {0.0, -1.0,
                                 1.0, 0.0};
  const eigen::eigensystem es =
      eigen::solve(n, a, eigen::storage_order::row_major);
  std::printf("status %d\n", es.status);
  if (es.status != 0) return 1;

  for (int k = 0; k < es.n; ++k) {
    const std::complex<double> lambda = es.values[static_cast<std::size_t>(k)];
    const std::span<const std::complex<double>> v = es.vector(k);
    std::printf("lambda(%d) = ", k + 1);
    print_complex(lambda);
    std::printf("\n  v(%d) = (", k + 1);
    double residual = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) std::printf(", ");
      print_complex(v[i]);
      std::complex<double> av = 0.0;
      for (std::size_t j = 0; j < v.size(); ++j) av += a[i * n + j] * v[j];
      residual = std::max(residual, std::abs(av - lambda * v[i]));
    }
    std::printf(")\n  max |A v - lambda v| = %g\n", residual);
  }
  return 0;
}
