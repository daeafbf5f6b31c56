#include "eigensystem.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "eigen.h"

namespace eigen {

eigensystem solve(int n, std::span<const double> a, storage_order order) {
  if (n < 0) throw std::invalid_argument("eigen::solve: negative order");
  const std::uint64_t count =
      static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n);
  if (static_cast<std::uint64_t>(a.size()) != count)
    throw std::invalid_argument(
        "eigen::solve: the matrix must hold exactly n*n elements");

  eigensystem result;
  if (n == 0) return result;

  // rg's own layout, with the leading dimension equal to the order.
  const int ldim = n;
  const auto size = static_cast<std::size_t>(n);
  std::vector<double> work(size * size);
  if (order == storage_order::column_major) {
    work.assign(a.begin(), a.end());
  } else {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        at(work.data(), ldim, i, j) =
            a[static_cast<std::size_t>(i - 1) * size +
              static_cast<std::size_t>(j - 1)];
  }

  // Zero-filled, so the eigenvalues a failed solve does not set read as 0.
  std::vector<double> eig_re(size, 0.0);
  std::vector<double> eig_im(size, 0.0);
  std::vector<double> z(size * size, 0.0);
  std::vector<int> piv(size, 0);
  std::vector<double> scale(size, 0.0);
  const int want_vectors = 1;
  rg(ldim, n, work.data(), eig_re.data(), eig_im.data(), want_vectors,
     z.data(), piv.data(), scale.data(), result.status);

  result.values.reserve(size);
  for (std::size_t k = 0; k < size; ++k)
    result.values.emplace_back(eig_re[k], eig_im[k]);
  if (result.status != 0) return result;

  const auto Z = [&](int i, int j) { return at(z.data(), ldim, i, j); };
  const auto pos = [](int k) { return static_cast<std::size_t>(k - 1); };
  result.vectors.assign(size, std::vector<std::complex<double>>(size));
  int k = 1;
  while (k <= n) {
    std::vector<std::complex<double>>& v = result.vectors[pos(k)];
    // A pair's first member has eig_im > 0 and is never last on a
    // successful solve; the test on k keeps z's columns in range whatever
    // the input held.
    if (eig_im[pos(k)] > 0.0 && k < n) {
      std::vector<std::complex<double>>& w = result.vectors[pos(k + 1)];
      for (int i = 1; i <= n; ++i) {
        v[pos(i)] = {Z(i, k), Z(i, k + 1)};
        w[pos(i)] = {Z(i, k), -Z(i, k + 1)};
      }
      k += 2;
    } else {
      for (int i = 1; i <= n; ++i) v[pos(i)] = {Z(i, k), 0.0};
      k += 1;
    }
  }
  return result;
}

}  // namespace eigen
