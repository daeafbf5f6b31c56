// Properties of the eigensolver on seeded random matrices of every order
// 1..30 and several kinds: hqr and hqr2 agree bit for bit, conjugate pairs
// come packed as promised, every eigenvector has a small residual
// |Av - lambda v| / (|A| |v|) computed here in long double, and where the
// spectrum is known by construction the eigenvalues match it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "bits.h"
#include "eigen.h"
#include "matrix_kinds.h"

namespace {

using cplx = std::complex<long double>;

constexpr int ldim = 30;  // the driver's capacity, so ldim > n mostly
constexpr int max_order = 30;
constexpr double sentinel = -555.0;
constexpr long double eps = std::numeric_limits<double>::epsilon();

using test_support::same_bits;

// The shared seeded source (the same sequence on every platform and
// standard library), with the draws these samples use.
struct Rng {
  test_support::seeded_source src;
  explicit Rng(std::uint64_t seed) : src(seed) {}
  // Uniform in [-1, 1).
  double uniform() { return src.uniform(-1.0, 1.0); }
  int below(int k) { return src.below(k); }
  bool chance(double p) { return src.unit() < p; }
};

// Square matrix of order n in a ldim x max_order block, column-major.
struct Matrix {
  int n;
  std::vector<double> m;
  explicit Matrix(int order)
      : n(order), m(static_cast<std::size_t>(ldim * max_order), 0.0) {}
  double& operator()(int i, int j) { return eigen::at(m.data(), ldim, i, j); }
  double operator()(int i, int j) const {
    return eigen::at(m.data(), ldim, i, j);
  }
};

enum class Kind {
  dense,
  sparse,         // mostly zeros, so balancing isolates eigenvalues
  badly_scaled,   // a dense matrix under a diagonal similarity 2^-24..2^24
  complex_pairs,  // Q T Q^T, T quasi-triangular with known 2 x 2 blocks
  repeated,       // Q D Q^T, D with three distinct values repeated
  rank_one,       // 2 I + u v^T: eigenvalue 2 of multiplicity n-1
  small_integers  // entries -2..2: exact zeros, ties, defective blocks
};

const char* name(Kind k) {
  switch (k) {
    case Kind::dense: return "dense";
    case Kind::sparse: return "sparse";
    case Kind::badly_scaled: return "badly scaled";
    case Kind::complex_pairs: return "complex pairs";
    case Kind::repeated: return "repeated";
    case Kind::rank_one: return "rank one update";
    case Kind::small_integers: return "small integers";
  }
  return "?";
}

constexpr Kind all_kinds[] = {Kind::dense,         Kind::sparse,
                              Kind::badly_scaled,  Kind::complex_pairs,
                              Kind::repeated,      Kind::rank_one,
                              Kind::small_integers};

struct Sample {
  Matrix a;
  std::vector<cplx> known;  // the spectrum, when known by construction
};

// A <- Q A Q^T with the shared random orthogonal Q.
void orthogonal_similarity(Matrix& a, Rng& rng) {
  const int n = a.n;
  const auto at = [n](int i, int j) {
    return static_cast<std::size_t>((i - 1) * n + (j - 1));
  };
  test_support::square t(static_cast<std::size_t>(n * n));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) t[at(i, j)] = a(i, j);
  const test_support::square s =
      test_support::orthogonally_similar(rng.src, t, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) a(i, j) = s[at(i, j)];
}

Sample make(Kind kind, int n, Rng& rng) {
  Sample s{Matrix(n), {}};
  Matrix& a = s.a;
  switch (kind) {
    case Kind::dense:
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) a(i, j) = rng.uniform();
      break;
    case Kind::sparse:
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
          if (rng.chance(0.12)) a(i, j) = rng.uniform();
      break;
    case Kind::badly_scaled: {
      std::vector<int> e(static_cast<std::size_t>(n));
      for (int& x : e) x = rng.below(49) - 24;
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
          a(i, j) = std::ldexp(rng.uniform(),
                               e[static_cast<std::size_t>(i - 1)] -
                                   e[static_cast<std::size_t>(j - 1)]);
      break;
    }
    case Kind::complex_pairs: {
      int i = 1;
      for (; i + 1 <= n; i += 2) {
        const double re = rng.uniform();
        const double b = 0.25 + std::abs(rng.uniform());
        const double c = 0.25 + std::abs(rng.uniform());
        a(i, i) = re;
        a(i + 1, i + 1) = re;
        a(i, i + 1) = b;
        a(i + 1, i) = -c;
        const long double im = std::sqrt(static_cast<long double>(b) * c);
        s.known.emplace_back(re, im);
        s.known.emplace_back(re, -im);
      }
      if (i == n) {
        a(n, n) = rng.uniform();
        s.known.emplace_back(a(n, n), 0.0L);
      }
      for (int j = 1; j <= n; ++j)
        for (int r = 1; r < j; ++r)
          if (!(r + 1 == j && r % 2 == 1)) a(r, j) = 0.25 * rng.uniform();
      orthogonal_similarity(a, rng);
      break;
    }
    case Kind::repeated: {
      constexpr double values[] = {-1.0, 0.5, 2.0};
      for (int i = 1; i <= n; ++i) {
        a(i, i) = values[rng.below(3)];
        s.known.emplace_back(a(i, i), 0.0L);
      }
      orthogonal_similarity(a, rng);
      break;
    }
    case Kind::rank_one: {
      std::vector<double> u(static_cast<std::size_t>(n));
      std::vector<double> v(static_cast<std::size_t>(n));
      long double vu = 0.0L;
      for (int i = 0; i < n; ++i) {
        u[static_cast<std::size_t>(i)] = rng.uniform();
        v[static_cast<std::size_t>(i)] = rng.uniform();
      }
      for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) {
          a(i, j) = u[static_cast<std::size_t>(i - 1)] *
                    v[static_cast<std::size_t>(j - 1)];
        }
        a(j, j) += 2.0;
      }
      // Eigenvalues of the matrix as rounded: only the diagonal additions
      // round, so the known spectrum holds up to a few ulps.
      for (int i = 0; i < n; ++i) {
        vu += static_cast<long double>(u[static_cast<std::size_t>(i)]) *
              v[static_cast<std::size_t>(i)];
      }
      for (int i = 1; i < n; ++i) s.known.emplace_back(2.0L, 0.0L);
      s.known.emplace_back(2.0L + vu, 0.0L);
      break;
    }
    case Kind::small_integers:
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) a(i, j) = rng.below(5) - 2;
      break;
  }
  return s;
}

long double frobenius(const Matrix& a) {
  long double s = 0.0L;
  for (int j = 1; j <= a.n; ++j)
    for (int i = 1; i <= a.n; ++i) {
      const long double x = a(i, j);
      s += x * x;
    }
  return std::sqrt(s);
}

struct Result {
  std::vector<double> re = std::vector<double>(max_order, sentinel);
  std::vector<double> im = std::vector<double>(max_order, sentinel);
  Matrix z = Matrix(max_order);
  int status = -1;
};

std::string spectrum(const Result& r, int n) {
  std::ostringstream out;
  out << std::hexfloat;
  for (int k = 0; k < n; ++k) {
    out << '(' << r.re[static_cast<std::size_t>(k)] << ", "
        << r.im[static_cast<std::size_t>(k)] << ") ";
  }
  return out.str();
}

// Eigenvalue k and its eigenvector from the packed results, 1-based.
cplx eigenvalue(const Result& r, int k) {
  return {r.re[static_cast<std::size_t>(k - 1)],
          r.im[static_cast<std::size_t>(k - 1)]};
}

cplx component(const Result& r, int i, int k) {
  const double im = r.im[static_cast<std::size_t>(k - 1)];
  if (im > 0.0) return {r.z(i, k), r.z(i, k + 1)};
  if (im < 0.0) return {r.z(i, k - 1), -static_cast<long double>(r.z(i, k))};
  return {r.z(i, k), 0.0L};
}

// Conjugate pairs adjacent, equal real parts, exactly opposite imaginary
// parts, the positive one first; real eigenvalues with +0.0.
void expect_packed(const Result& r, int n) {
  for (int k = 1; k <= n; ++k) {
    const double re = r.re[static_cast<std::size_t>(k - 1)];
    const double im = r.im[static_cast<std::size_t>(k - 1)];
    if (im > 0.0) {
      ASSERT_LT(k, n) << "pair starts at the last position";
      EXPECT_TRUE(same_bits(r.re[static_cast<std::size_t>(k)], re));
      EXPECT_TRUE(same_bits(r.im[static_cast<std::size_t>(k)], -im));
      ++k;
    } else {
      EXPECT_TRUE(same_bits(im, 0.0)) << "position " << k << ": " << im;
    }
  }
}

// max over the eigenpairs of |Av - lambda v| / (|A|_F |v|), in long double.
long double worst_residual(const Matrix& a, const Result& r) {
  const int n = a.n;
  const long double norm_a = frobenius(a);
  long double worst = 0.0L;
  for (int k = 1; k <= n; ++k) {
    const cplx lambda = eigenvalue(r, k);
    long double vv = 0.0L;
    long double rr = 0.0L;
    for (int i = 1; i <= n; ++i) {
      vv += std::norm(component(r, i, k));
      cplx s = -lambda * component(r, i, k);
      for (int j = 1; j <= n; ++j) {
        s += static_cast<long double>(a(i, j)) * component(r, j, k);
      }
      rr += std::norm(s);
    }
    EXPECT_TRUE(vv > 0.0L && std::isfinite(vv))
        << "eigenvector " << k << " is zero or not finite";
    const long double rel =
        norm_a == 0.0L ? std::sqrt(rr) : std::sqrt(rr) / (norm_a * std::sqrt(vv));
    worst = std::max(worst, rel);
  }
  return worst;
}

// Every known eigenvalue matched to a distinct computed one.
void expect_spectrum(const std::vector<cplx>& known, const Result& r, int n,
                     long double tolerance) {
  std::vector<bool> used(static_cast<std::size_t>(n), false);
  for (const cplx& want : known) {
    int best = -1;
    long double best_dist = 0.0L;
    for (int k = 1; k <= n; ++k) {
      if (used[static_cast<std::size_t>(k - 1)]) continue;
      const long double d = std::abs(eigenvalue(r, k) - want);
      if (best < 0 || d < best_dist) {
        best = k;
        best_dist = d;
      }
    }
    ASSERT_GE(best, 1);
    used[static_cast<std::size_t>(best - 1)] = true;
    EXPECT_LE(best_dist, tolerance)
        << "known eigenvalue " << want.real() << " + " << want.imag() << "i";
  }
}

// Bound on the relative residual: a backward stable solver gives a small
// multiple of n * eps; the worst measured over these samples is about
// 2 * n * eps, so the bound leaves a margin of 30.
long double residual_bound(int n) { return 64.0L * n * eps; }

class RgProperties : public ::testing::TestWithParam<Kind> {};

TEST_P(RgProperties, EveryOrder) {
  const Kind kind = GetParam();
  for (int n = 1; n <= max_order; ++n) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(::testing::Message() << name(kind) << ", order " << n
                                        << ", seed " << seed);
      Rng rng{seed * 1000003u + static_cast<std::uint64_t>(n) * 101u +
              static_cast<std::uint64_t>(kind)};
      const Sample sample = make(kind, n, rng);

      Result with;
      {
        Matrix a = sample.a;
        std::vector<int> piv(max_order, 0);
        std::vector<double> scale(max_order, 0.0);
        eigen::rg(ldim, n, a.m.data(), with.re.data(), with.im.data(), 1,
                  with.z.m.data(), piv.data(), scale.data(), with.status);
      }
      ASSERT_EQ(with.status, 0);

      Result without;
      std::fill(without.z.m.begin(), without.z.m.end(), sentinel);
      {
        Matrix a = sample.a;
        std::vector<int> piv(max_order, 0);
        std::vector<double> scale(max_order, 0.0);
        eigen::rg(ldim, n, a.m.data(), without.re.data(), without.im.data(),
                  0, without.z.m.data(), piv.data(), scale.data(),
                  without.status);
      }
      EXPECT_EQ(without.status, with.status);
      for (std::size_t k = 0; k < with.re.size(); ++k) {
        EXPECT_TRUE(same_bits(without.re[k], with.re[k]) &&
                    same_bits(without.im[k], with.im[k]))
            << "position " << k + 1 << "\n"
            << spectrum(without, n) << "\n"
            << spectrum(with, n);
      }
      EXPECT_TRUE(std::all_of(without.z.m.begin(), without.z.m.end(),
                              [](double x) { return same_bits(x, sentinel); }))
          << "z written without vectors";

      expect_packed(with, n);
      EXPECT_LE(worst_residual(sample.a, with), residual_bound(n));

      // The eigenvalues sum to the trace.
      long double trace = 0.0L;
      long double sum = 0.0L;
      for (int k = 1; k <= n; ++k) {
        trace += sample.a(k, k);
        sum += with.re[static_cast<std::size_t>(k - 1)];
      }
      EXPECT_LE(std::abs(sum - trace), 1e-12L * n * (1.0L + frobenius(sample.a)));

      if (!sample.known.empty()) {
        expect_spectrum(sample.known, with, n,
                        1e-9L * (1.0L + frobenius(sample.a)));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RgProperties, ::testing::ValuesIn(all_kinds),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                           std::string s = name(param.param);
                           std::replace(s.begin(), s.end(), ' ', '_');
                           return s;
                         });

// hqr and hqr2 called directly on upper Hessenberg matrices with an active
// block lo..hi, as balancing and elmhes leave them: garbage below the
// subdiagonal of the block (the multipliers), zeros elsewhere below the
// diagonal, some zero subdiagonal entries that split the block.
TEST(HessenbergProperties, EveryOrderAndBlock) {
  for (int n = 1; n <= max_order; ++n) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      Rng rng{seed * 7919u + static_cast<std::uint64_t>(n)};
      const int lo = 1 + rng.below(std::max(1, n / 4));
      const int hi = n - rng.below(std::max(1, n / 4));
      SCOPED_TRACE(::testing::Message() << "order " << n << ", seed " << seed
                                        << ", lo " << lo << ", hi " << hi);
      Matrix clean(n);
      Matrix given(n);
      for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) {
          double x = 0.0;
          if (i <= j) {
            x = rng.uniform();
          } else if (i == j + 1 && j >= lo && i <= hi) {
            x = rng.chance(0.1) ? 0.0 : rng.uniform();
          }
          clean(i, j) = x;
          given(i, j) = x;
          if (i > j + 1 && j >= lo && i <= hi) given(i, j) = 1e6 * rng.uniform();
        }
      }

      Result one;
      {
        Matrix h = given;
        eigen::hqr(ldim, n, lo, hi, h.m.data(), one.re.data(), one.im.data(),
                   one.status);
      }
      Result two;
      {
        Matrix h = given;
        for (int k = 1; k <= n; ++k) two.z(k, k) = 1.0;
        eigen::hqr2(ldim, n, lo, hi, h.m.data(), two.re.data(), two.im.data(),
                    two.z.m.data(), two.status);
      }
      ASSERT_EQ(two.status, 0);
      EXPECT_EQ(one.status, two.status);
      for (std::size_t k = 0; k < one.re.size(); ++k) {
        EXPECT_TRUE(same_bits(one.re[k], two.re[k]) &&
                    same_bits(one.im[k], two.im[k]))
            << "position " << k + 1;
      }
      expect_packed(two, n);
      EXPECT_LE(worst_residual(clean, two), residual_bound(n));
    }
  }
}

}  // namespace
