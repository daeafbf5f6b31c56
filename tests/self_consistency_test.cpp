// Self-consistency on the corpus that tests/compare_builds.sh feeds to the
// three builds of the program (the same generator, seed and size):
// - hqr and hqr2 find the same eigenvalues and status, bit for bit, since
//   they run the same iteration on the same Hessenberg matrix;
// - a matrix and its transpose have the same eigenvalue multiset: both
//   match LAPACK's eigenvalues of A within the tolerance of the LAPACK
//   accuracy test, c * n * eps * |B|_1 / s_k with c = 10 and |B|_1 and the
//   condition numbers s_k of the balanced matrix from dgeevx (an eigenvalue
//   is exactly as sensitive in A as in A^T), so the two pair one to one
//   within twice that tolerance. Pairing each directly with the other would
//   need a tolerance for each of our own eigenvalues, and inside a cluster
//   of ill-conditioned ones the nearest LAPACK value is not well defined.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bits.h"
#include "lapack_reference.h"
#include "matrix_kinds.h"

namespace {

using test_support::machine_epsilon;

using test_support::same_bits;

TEST(SelfConsistency, HqrAndHqr2FindTheSameEigenvaluesBitForBit) {
  for (int c = 0; c < test_support::corpus_size; ++c) {
    const test_support::test_matrix m = test_support::corpus_matrix(c);
    SCOPED_TRACE("corpus case " + std::to_string(c) + ": " +
                 test_support::describe(m));
    const test_support::rg_output values_only = test_support::run_rg(m, 0);
    const test_support::rg_output with_vectors = test_support::run_rg(m, 1);
    ASSERT_EQ(values_only.status, with_vectors.status);
    for (std::size_t i = 0; i < values_only.eig_re.size(); ++i) {
      EXPECT_TRUE(same_bits(values_only.eig_re[i], with_vectors.eig_re[i]) &&
                  same_bits(values_only.eig_im[i], with_vectors.eig_im[i]))
          << std::hexfloat << "eigenvalue " << i + 1 << ": hqr ("
          << values_only.eig_re[i] << ", " << values_only.eig_im[i]
          << "), hqr2 (" << with_vectors.eig_re[i] << ", "
          << with_vectors.eig_im[i] << ")";
    }
  }
}

TEST(SelfConsistency, TransposeHasTheSameEigenvalueMultiset) {
  constexpr double value_c = 10.0;
  double worst = 0.0, worst_lapack = 0.0;
  for (int c = 0; c < test_support::corpus_size; ++c) {
    const test_support::test_matrix m = test_support::corpus_matrix(c);
    SCOPED_TRACE("corpus case " + std::to_string(c) + ": " +
                 test_support::describe(m));
    const test_support::lapack_eigenvalues ref =
        test_support::lapack_reference(m);
    ASSERT_EQ(ref.info, 0);
    const test_support::rg_output direct = test_support::run_rg(m, 1);
    const test_support::rg_output transposed = test_support::run_rg(m, 1, true);
    ASSERT_EQ(direct.status, 0);
    ASSERT_EQ(transposed.status, 0);
    std::vector<double> tolerance;
    for (const double s : ref.rconde)
      tolerance.push_back(value_c * m.n * machine_epsilon *
                          ref.balanced_norm / s);
    // Each multiset paired with LAPACK's within the tolerance; through
    // LAPACK's eigenvalue k, eigenvalue i of A pairs with eigenvalue j of
    // A^T one to one, at most twice tolerance k apart.
    const std::vector<std::complex<double>> x = direct.values();
    const std::vector<std::complex<double>> y = transposed.values();
    const test_support::multiset_match to_x =
        test_support::match_multisets(x, ref.values, tolerance);
    const test_support::multiset_match to_y =
        test_support::match_multisets(y, ref.values, tolerance);
    EXPECT_LE(to_x.worst_ratio, 1.0) << "A against LAPACK";
    EXPECT_LE(to_y.worst_ratio, 1.0) << "A^T against LAPACK";
    for (const double r : {to_x.worst_ratio, to_y.worst_ratio})
      if (!(r <= worst_lapack)) worst_lapack = r;
    ASSERT_EQ(to_x.partner.size(), x.size());
    ASSERT_EQ(to_y.partner.size(), y.size());
    std::vector<std::size_t> y_of_ref(y.size());
    for (std::size_t j = 0; j < y.size(); ++j)
      y_of_ref[static_cast<std::size_t>(to_y.partner[j])] = j;
    double pair_worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const auto k = static_cast<std::size_t>(to_x.partner[i]);
      const double r = test_support::distance_ratio(x[i], y[y_of_ref[k]],
                                                    2.0 * tolerance[k]);
      if (!(r <= pair_worst)) pair_worst = r;
    }
    EXPECT_LE(pair_worst, 1.0) << "A against A^T";
    if (!(pair_worst <= worst)) worst = pair_worst;
  }
  std::printf(
      "%d corpus matrices: worst ratio A against A^T %.3e, A or A^T against "
      "LAPACK %.3e\n",
      test_support::corpus_size, worst, worst_lapack);
  RecordProperty("worst_transpose_ratio", std::to_string(worst));
}

}  // namespace
