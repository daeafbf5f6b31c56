// A 64-bit FNV-1a digest of everything rg writes for a fixed set of
// matrices, each solved with and without eigenvectors: five kinds (dense,
// small integers with repeated eigenvalues, sparse with isolated rows and
// columns, graded by powers of two, integer upper triangular with ties) at
// every order 1..40 and at 48, 56, 64, 80 and 100, with the leading
// dimension equal to the order or three more. The matrices are made with
// integer and exact IEEE arithmetic only (no library function whose last
// bit may vary, such as a logarithm), so they are the same on every
// architecture. The status, eig_re, eig_im, z and the working matrix all
// count, bit for bit, except that every NaN counts as one pattern: which NaN
// a sum or product of two NaNs passes on is the processor's and the
// compiler's choice, not the arithmetic's.
#ifndef EIGREPORT_TESTS_SUPPORT_RG_DIGEST_H
#define EIGREPORT_TESTS_SUPPORT_RG_DIGEST_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bits.h"
#include "eigen.h"
#include "matrix_kinds.h"  // seeded_source

namespace test_support {

class rg_digest {
 public:
  void add(std::uint64_t word) {
    for (int b = 0; b < 8; ++b) {
      hash_ ^= (word >> (8 * b)) & 0xffu;
      hash_ *= 0x100000001b3u;
    }
  }
  void add(const std::vector<double>& values) {
    for (const double x : values) {
      add(std::isnan(x) ? 0x7ff8000000000000u : bits_of(x));
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

// The row-major n x n matrix rows as the solver stores it: column by
// column with leading dimension ldim, zeros in the rows beyond n.
inline std::vector<double> column_block(const std::vector<double>& rows, int n,
                                        int ldim) {
  const auto order = static_cast<std::size_t>(n);
  const auto lead = static_cast<std::size_t>(ldim);
  std::vector<double> a(lead * order, 0.0);
  for (std::size_t i = 0; i < order; ++i)
    for (std::size_t j = 0; j < order; ++j) a[i + j * lead] = rows[i * order + j];
  return a;
}

// Solves the row-major n x n matrix rows in a block of leading dimension
// ldim once, with or without eigenvectors, into digest: the status, eig_re
// and eig_im, and when whole, z and the working matrix too.
inline void add_solve(rg_digest& digest, int ldim, int n,
                      const std::vector<double>& rows, int want_vectors,
                      bool whole) {
  const auto size = static_cast<std::size_t>(ldim) * static_cast<std::size_t>(n);
  const auto order = static_cast<std::size_t>(n);
  std::vector<double> a = column_block(rows, n, ldim);
  std::vector<double> z(size, 0.0), eig_re(order), eig_im(order), scale(order);
  std::vector<int> piv(order);
  int status = -1;
  eigen::rg(ldim, n, a.data(), eig_re.data(), eig_im.data(), want_vectors,
            z.data(), piv.data(), scale.data(), status);
  digest.add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(status)));
  digest.add(eig_re);
  digest.add(eig_im);
  if (whole) {
    digest.add(z);
    digest.add(a);
  }
}

// The same with and without eigenvectors, everything rg writes.
inline void add_solves(rg_digest& digest, int ldim, int n,
                       const std::vector<double>& rows) {
  for (const int want_vectors : {0, 1})
    add_solve(digest, ldim, n, rows, want_vectors, true);
}

// Kind k (0..4) of order n from seed, row-major.
inline std::vector<double> digest_matrix(int kind, int n, std::uint64_t seed) {
  seeded_source src(seed);
  const auto order = static_cast<std::size_t>(n);
  std::vector<double> rows(order * order);
  std::vector<int> grade(order);
  for (int& g : grade) g = src.below(61) - 30;
  for (std::size_t i = 0; i < order; ++i) {
    for (std::size_t j = 0; j < order; ++j) {
      double& x = rows[i * order + j];
      switch (kind) {
        case 0: x = src.uniform(-1.0, 1.0); break;
        case 1: x = static_cast<double>(src.below(7) - 3); break;
        case 2: x = src.below(5) < 3 ? 0.0 : src.uniform(-1.0, 1.0); break;
        case 3:
          x = std::ldexp(src.uniform(-1.0, 1.0), grade[i] - grade[j]);
          break;
        default:
          x = i > j ? 0.0 : static_cast<double>(src.below(5) - 2);
          break;
      }
    }
  }
  return rows;
}

inline std::uint64_t digest_of_solves() {
  rg_digest digest;
  std::vector<int> orders;
  for (int n = 1; n <= 40; ++n) orders.push_back(n);
  for (const int n : {48, 56, 64, 80, 100}) orders.push_back(n);
  for (const int n : orders) {
    for (int kind = 0; kind < 5; ++kind) {
      const std::uint64_t seed =
          20261216u + 100u * static_cast<std::uint64_t>(n) +
          static_cast<std::uint64_t>(kind);
      add_solves(digest, kind % 2 == 0 ? n : n + 3, n,
                 digest_matrix(kind, n, seed));
    }
  }
  return digest.value();
}

}  // namespace test_support

#endif  // EIGREPORT_TESTS_SUPPORT_RG_DIGEST_H
