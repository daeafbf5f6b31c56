// A 64-bit FNV-1a digest of everything rg writes for a fixed set of
// matrices: the shared corpus (nine kinds at every order 1..30, in the
// driver's 30 x 30 block) and two kinds at every order 31..64 with the
// leading dimension equal to the order, each solved with and without
// eigenvectors. The status, eig_re, eig_im, z and the working matrix all
// count, bit for bit, except that every NaN counts as one pattern: which
// NaN a sum or product of two NaNs passes on is the processor's and the
// compiler's choice, not the arithmetic's.
#ifndef EIGREPORT_TESTS_SUPPORT_RG_DIGEST_H
#define EIGREPORT_TESTS_SUPPORT_RG_DIGEST_H

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "eigen.h"
#include "matrix_kinds.h"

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
      add(std::isnan(x) ? 0x7ff8000000000000u : std::bit_cast<std::uint64_t>(x));
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

// Solves the row-major n x n matrix rows in a block of leading dimension
// ldim, with and without eigenvectors, into digest.
inline void add_solves(rg_digest& digest, int ldim, int n,
                       const std::vector<double>& rows) {
  const auto size = static_cast<std::size_t>(ldim) * static_cast<std::size_t>(n);
  const auto order = static_cast<std::size_t>(n);
  for (const int want_vectors : {0, 1}) {
    std::vector<double> a(size, 0.0);
    for (std::size_t i = 0; i < order; ++i)
      for (std::size_t j = 0; j < order; ++j)
        a[i + j * static_cast<std::size_t>(ldim)] = rows[i * order + j];
    std::vector<double> z(size, 0.0), eig_re(order), eig_im(order), scale(order);
    std::vector<int> piv(order);
    int status = -1;
    eigen::rg(ldim, n, a.data(), eig_re.data(), eig_im.data(), want_vectors,
              z.data(), piv.data(), scale.data(), status);
    digest.add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(status)));
    digest.add(eig_re);
    digest.add(eig_im);
    digest.add(z);
    digest.add(a);
  }
}

inline std::uint64_t digest_of_solves() {
  rg_digest digest;
  for (int c = 0; c < corpus_size; ++c) {
    const test_matrix m = corpus_matrix(c);
    add_solves(digest, max_order, m.n, m.rows);
  }
  for (int n = max_order + 1; n <= 64; ++n) {
    for (const matrix_kind kind :
         {matrix_kind::dense_normal, matrix_kind::complex_pairs}) {
      const test_matrix m =
          make_matrix(kind, n, 9100u + static_cast<std::uint64_t>(n));
      add_solves(digest, n, n, m.rows);
    }
  }
  return digest.value();
}

}  // namespace test_support

#endif  // EIGREPORT_TESTS_SUPPORT_RG_DIGEST_H
