// LAPACK's dgeevx as an independent reference for eigenvalues and their
// condition numbers, rg called the way the program calls it, and the
// matching of two eigenvalue multisets that minimises the worst ratio of
// distance to tolerance. LAPACK is linked into the tests only.
#ifndef EIGREPORT_TESTS_SUPPORT_LAPACK_REFERENCE_H
#define EIGREPORT_TESTS_SUPPORT_LAPACK_REFERENCE_H

#include <algorithm>
#include <complex>
#include <cstddef>
#include <limits>
#include <vector>

#include "eigen.h"
#include "matrix_kinds.h"

// The expert driver of dgeev: the same balancing, Hessenberg reduction and
// QR iteration, plus reciprocal condition numbers. The trailing arguments
// are the lengths of the four character arguments, as gfortran passes them.
extern "C" void dgeevx_(const char* balanc, const char* jobvl,
                        const char* jobvr, const char* sense, const int* n,
                        double* a, const int* lda, double* wr, double* wi,
                        double* vl, const int* ldvl, double* vr,
                        const int* ldvr, int* ilo, int* ihi, double* scale,
                        double* abnrm, double* rconde, double* rcondv,
                        double* work, const int* lwork, int* iwork, int* info,
                        std::size_t balanc_len, std::size_t jobvl_len,
                        std::size_t jobvr_len, std::size_t sense_len);

namespace test_support {

constexpr double machine_epsilon = std::numeric_limits<double>::epsilon();

struct lapack_eigenvalues {
  int info = -1;
  std::vector<std::complex<double>> values;
  // Reciprocal condition number of each eigenvalue of the balanced matrix:
  // |y^H x| for its unit left and right eigenvectors y and x.
  std::vector<double> rconde;
  double balanced_norm = 0.0;  // one-norm of the balanced matrix
};

// Balancing 'B' (permute and scale), as rg does: both solvers then work on
// a balanced matrix, so their rounding errors are backward errors of
// roughly its size, and it is the balanced matrix whose norm and
// eigenvalue conditioning bound the error.
inline lapack_eigenvalues lapack_reference(const test_matrix& m) {
  const int n = m.n;
  const auto size = static_cast<std::size_t>(n);
  std::vector<double> a(size * size);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      a[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * size] =
          m(i, j);
  std::vector<double> wr(size), wi(size), vl(size * size), vr(size * size),
      scale(size), rcondv(size);
  std::vector<int> iwork(2 * size);
  lapack_eigenvalues out;
  out.rconde.resize(size);
  int ilo = 0, ihi = 0, info = 0;
  double query = 0.0;
  int lwork = -1;
  dgeevx_("B", "V", "V", "E", &n, a.data(), &n, wr.data(), wi.data(),
          vl.data(), &n, vr.data(), &n, &ilo, &ihi, scale.data(),
          &out.balanced_norm, out.rconde.data(), rcondv.data(), &query,
          &lwork, iwork.data(), &info, 1, 1, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dgeevx_("B", "V", "V", "E", &n, a.data(), &n, wr.data(), wi.data(),
          vl.data(), &n, vr.data(), &n, &ilo, &ihi, scale.data(),
          &out.balanced_norm, out.rconde.data(), rcondv.data(), work.data(),
          &lwork, iwork.data(), &info, 1, 1, 1, 1);
  out.info = info;
  for (std::size_t k = 0; k < size; ++k) out.values.emplace_back(wr[k], wi[k]);
  return out;
}

// What rg returns for one matrix, called as the program calls it: leading
// dimension 30, the matrix in the leading block of a 30 x 30 array.
struct rg_output {
  int status = -1;
  std::vector<double> eig_re, eig_im, z;  // z column-major, ldim 30

  std::complex<double> value(int k) const {
    return {eig_re[static_cast<std::size_t>(k)],
            eig_im[static_cast<std::size_t>(k)]};
  }
  std::vector<std::complex<double>> values() const {
    std::vector<std::complex<double>> v;
    for (std::size_t k = 0; k < eig_re.size(); ++k)
      v.emplace_back(eig_re[k], eig_im[k]);
    return v;
  }
  double Z(int i, int j) const {  // 0-based
    return z[static_cast<std::size_t>(i + j * 30)];
  }
};

inline rg_output run_rg(const test_matrix& m, int want_vectors,
                        bool transpose = false) {
  constexpr int ldim = 30;
  const int n = m.n;
  std::vector<double> a(ldim * ldim, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      a[static_cast<std::size_t>(i + j * ldim)] =
          transpose ? m(j, i) : m(i, j);
  rg_output out;
  out.eig_re.assign(static_cast<std::size_t>(n), 0.0);
  out.eig_im.assign(static_cast<std::size_t>(n), 0.0);
  out.z.assign(ldim * ldim, 0.0);
  std::vector<double> scale(ldim, 0.0);
  std::vector<int> piv(ldim, 0);
  eigen::rg(ldim, n, a.data(), out.eig_re.data(), out.eig_im.data(),
            want_vectors, out.z.data(), piv.data(), scale.data(), out.status);
  return out;
}

// Ratio of the distance between two eigenvalues to a tolerance: 0 for equal
// values (even with a zero tolerance), infinite for a NaN.
inline double distance_ratio(std::complex<double> x, std::complex<double> y,
                             double tolerance) {
  const std::complex<long double> d(
      static_cast<long double>(x.real()) - static_cast<long double>(y.real()),
      static_cast<long double>(x.imag()) - static_cast<long double>(y.imag()));
  const long double dist = std::abs(d);
  if (dist == 0.0L) return 0.0;
  if (!(dist == dist)) return std::numeric_limits<double>::infinity();
  return static_cast<double>(dist / static_cast<long double>(tolerance));
}

struct multiset_match {
  double worst_ratio = 0.0;  // max over the pairs of distance / tolerance
  std::vector<int> partner;  // partner[i]: index into ref matched to ours[i]
};

namespace detail {

inline bool augment(int i, double limit, const std::vector<double>& ratio,
                    std::size_t n, std::vector<int>& owner,
                    std::vector<char>& seen) {
  for (std::size_t k = 0; k < n; ++k) {
    if (seen[k] || !(ratio[static_cast<std::size_t>(i) * n + k] <= limit))
      continue;
    seen[k] = 1;
    if (owner[k] < 0 || augment(owner[k], limit, ratio, n, owner, seen)) {
      owner[k] = i;
      return true;
    }
  }
  return false;
}

// A perfect matching that uses only pairs with ratio <= limit, or an empty
// vector.
inline std::vector<int> match_within(double limit,
                                     const std::vector<double>& ratio,
                                     std::size_t n) {
  std::vector<int> owner(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<char> seen(n, 0);
    if (!augment(static_cast<int>(i), limit, ratio, n, owner, seen)) return {};
  }
  std::vector<int> partner(n);
  for (std::size_t k = 0; k < n; ++k)
    partner[static_cast<std::size_t>(owner[k])] = static_cast<int>(k);
  return partner;
}

}  // namespace detail

// The one-to-one pairing of ours with ref that minimises the worst ratio
// |ours[i] - ref[k]| / tolerance[k] (a bottleneck assignment: the smallest
// threshold that admits a perfect matching), so a cluster is never matched
// worse than it has to be.
inline multiset_match match_multisets(
    const std::vector<std::complex<double>>& ours,
    const std::vector<std::complex<double>>& ref,
    const std::vector<double>& tolerance) {
  const std::size_t n = ours.size();
  std::vector<double> ratio(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < n; ++k)
      ratio[i * n + k] = distance_ratio(ours[i], ref[k], tolerance[k]);
  std::vector<double> levels = ratio;
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  multiset_match best;
  if (n == 0) return best;
  std::size_t lo = 0, hi = levels.size() - 1;
  best.partner = detail::match_within(levels[hi], ratio, n);
  best.worst_ratio = levels[hi];
  if (best.partner.empty()) {  // NaN ratios only: nothing can match
    best.worst_ratio = std::numeric_limits<double>::infinity();
    return best;
  }
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    std::vector<int> p = detail::match_within(levels[mid], ratio, n);
    if (p.empty()) {
      lo = mid + 1;
    } else {
      hi = mid;
      best.partner = p;
      best.worst_ratio = levels[mid];
    }
  }
  return best;
}

}  // namespace test_support

#endif  // EIGREPORT_TESTS_SUPPORT_LAPACK_REFERENCE_H
