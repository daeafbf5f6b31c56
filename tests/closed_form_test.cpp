// Matrices from the literature whose eigenvalues are known in closed form,
// run end to end through the program; the printed report is checked
// against the closed forms.
//
// E lines: the printed eigenvalues pair one to one with the exact ones
// within the printing's rounding (half a unit in the tenth decimal of each
// part) plus the accuracy bound of the LAPACK comparison, c * n * eps *
// |B|_1 / s_k with c = 10, where |B|_1 and the condition number s_k of the
// balanced matrix come from dgeevx. The shares are 100 |lambda| / sum |mu|
// to within half a unit in the second decimal.
// N lines: every printed unit eigenvector has a small residual with its
// printed eigenvalue, allowing for the rounding of both; for the symmetric
// tridiagonal Toeplitz matrix the vectors are also compared with the closed
// form sin(i k pi / (n + 1)), up to sign.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lapack_reference.h"
#include "matrix_kinds.h"
#include "program_runner.h"

namespace {

using test_support::machine_epsilon;
using cld = std::complex<long double>;

constexpr long double pi = std::numbers::pi_v<long double>;
constexpr double value_c = 10.0;
constexpr double residual_c = 10.0;
constexpr double half_unit = 0.5e-10;  // rounding to ten decimals

struct closed_form_case {
  std::string why;
  test_support::test_matrix a;
  std::vector<cld> exact;
  // For the symmetric tridiagonal Toeplitz case: the exact unit
  // eigenvector of exact[k] is sin(i (k + 1) pi / (n + 1)), normalised.
  bool sine_vectors = false;
};

std::string shortest(double x) {
  char buf[32];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

test_support::test_matrix zero_matrix(int n) {
  return {test_support::matrix_kind::dense_uniform, n, 0,
          std::vector<double>(static_cast<std::size_t>(n * n), 0.0)};
}

// Clement's (Kac's) matrix: zero diagonal, superdiagonal 1, 2, ..., n-1,
// subdiagonal n-1, ..., 1; eigenvalues -(n-1), -(n-3), ..., n-3, n-1.
closed_form_case clement(int n) {
  closed_form_case c{"Clement matrix of order " + std::to_string(n),
                     zero_matrix(n), {}};
  for (int i = 0; i + 1 < n; ++i) {
    c.a(i, i + 1) = i + 1;
    c.a(i + 1, i) = n - 1 - i;
  }
  for (int k = 0; k < n; ++k) c.exact.emplace_back(2 * k - (n - 1), 0.0L);
  return c;
}

// Tridiagonal Toeplitz: diag on the diagonal, sup above, sub below; the
// eigenvalues are diag + 2 sqrt(sup sub) cos(k pi / (n + 1)), k = 1..n,
// complex when sup sub < 0.
closed_form_case toeplitz(int n, double diag, double sup, double sub) {
  closed_form_case c{"tridiagonal Toeplitz (" + shortest(diag) + ", " +
                         shortest(sup) + ", " + shortest(sub) +
                         ") of order " + std::to_string(n),
                     zero_matrix(n), {}};
  for (int i = 0; i < n; ++i) {
    c.a(i, i) = diag;
    if (i + 1 < n) {
      c.a(i, i + 1) = sup;
      c.a(i + 1, i) = sub;
    }
  }
  // sqrt(sup sub), taken as sup itself when sup == sub, so that eigenvalue
  // k belongs to the eigenvector sin(i k pi / (n + 1)).
  const long double product =
      static_cast<long double>(sup) * static_cast<long double>(sub);
  const cld root = sup == sub      ? cld(static_cast<long double>(sup), 0.0L)
                   : product >= 0.0L ? cld(std::sqrt(product), 0.0L)
                                     : cld(0.0L, std::sqrt(-product));
  for (int k = 1; k <= n; ++k)
    c.exact.push_back(static_cast<long double>(diag) +
                      2.0L * root * std::cos(k * pi / (n + 1)));
  c.sine_vectors = sup == sub;
  return c;
}

// Circulant with first row r: row i is r shifted right by i; the
// eigenvalues are sum_m r_m w^(m k) with w = exp(2 pi i / n), k = 0..n-1.
closed_form_case circulant(const std::vector<double>& r) {
  const int n = static_cast<int>(r.size());
  closed_form_case c{"circulant of order " + std::to_string(n),
                     zero_matrix(n), {}};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      c.a(i, j) = r[static_cast<std::size_t>((j - i + n) % n)];
  for (int k = 0; k < n; ++k) {
    cld sum = 0.0L;
    for (int m = 0; m < n; ++m)
      sum += static_cast<long double>(r[static_cast<std::size_t>(m)]) *
             std::polar(1.0L, 2.0L * pi * m * k / n);
    c.exact.push_back(sum);
  }
  return c;
}

// Companion matrix of the monic polynomial with the given roots (real, or
// conjugate pairs listed once with a positive imaginary part): first row
// the negated coefficients, ones on the subdiagonal. The coefficients of
// these small integer roots are exact integers.
closed_form_case companion(const std::string& why,
                           const std::vector<cld>& roots) {
  std::vector<cld> all;
  for (const cld& r : roots) {
    all.push_back(r);
    if (r.imag() != 0.0L) all.push_back(std::conj(r));
  }
  const int n = static_cast<int>(all.size());
  std::vector<cld> p{1.0L};  // p[k] x^k
  for (const cld& r : all) {
    std::vector<cld> q(p.size() + 1, 0.0L);
    for (std::size_t k = 0; k < p.size(); ++k) {
      q[k + 1] += p[k];
      q[k] -= r * p[k];
    }
    p = q;
  }
  closed_form_case c{"companion matrix of " + why, zero_matrix(n), all};
  for (int j = 0; j < n; ++j)
    c.a(0, j) = -static_cast<double>(
        std::round(p[static_cast<std::size_t>(n - 1 - j)].real()));
  for (int i = 1; i < n; ++i) c.a(i, i - 1) = 1.0;
  return c;
}

std::vector<closed_form_case> cases() {
  const std::vector<cld> unity{
      1.0L, -1.0L, std::polar(1.0L, pi / 4), {0.0L, 1.0L},
      std::polar(1.0L, 3 * pi / 4)};
  return {
      clement(6),
      clement(11),
      clement(30),
      toeplitz(10, 2.0, -1.0, -1.0),
      toeplitz(30, 2.0, -1.0, -1.0),
      toeplitz(7, 1.0, 4.0, 1.0),
      toeplitz(6, 0.5, 1.0, -1.0),
      circulant({4.0, 1.0, 0.0, 0.0, 2.0, 3.0}),
      circulant({1.0, 2.0, 3.0, 4.0, 5.0}),
      companion("(x-1)(x-2)...(x-6)", {1, 2, 3, 4, 5, 6}),
      companion("x^8 - 1", unity),
      companion("(x^2+1)(x^2+4)(x-3)", {{0, 1}, {0, 2}, {3, 0}}),
  };
}

std::string input_text(const test_support::test_matrix& a) {
  std::string text = std::to_string(a.n) + "\n";
  char buf[32];
  for (int i = 0; i < a.n; ++i) {
    for (int j = 0; j < a.n; ++j) {
      const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, a(i, j));
      text += ' ';
      text.append(buf, r.ptr);
    }
    text += '\n';
  }
  return text;
}

double field(std::string_view line, std::size_t pos, std::size_t width) {
  std::string_view f = line.substr(pos, width);
  while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
  double v = std::nan("");
  const std::from_chars_result r = std::from_chars(f.data(), f.data() + f.size(), v);
  EXPECT_TRUE(r.ec == std::errc() && r.ptr == f.data() + f.size())
      << "field \"" << line.substr(pos, width) << "\" of \"" << line << "\"";
  return v;
}

struct printed_eigen {
  cld value;
  double share = 0.0;
  std::vector<cld> unit;  // the N lines
};

std::vector<printed_eigen> parse_report(const std::string& out, int n) {
  std::vector<std::string_view> lines;
  std::string_view rest = out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  EXPECT_TRUE(rest.empty()) << "last line unterminated";
  const auto block = static_cast<std::size_t>(1 + 3 * n);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(n) * block);
  std::vector<printed_eigen> eigen;
  for (std::size_t b = 0; b + block <= lines.size(); b += block) {
    const std::string_view e = lines[b];
    EXPECT_EQ(e.size(), 52u);
    EXPECT_EQ(e.substr(0, 2), "E ");
    printed_eigen p;
    p.value = cld(static_cast<long double>(field(e, 2, 20)),
                  static_cast<long double>(field(e, 23, 20)));
    p.share = field(e, 46, 6);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      const std::string_view v = lines[b + 1 + static_cast<std::size_t>(n) + i];
      EXPECT_EQ(v.substr(0, 2), "N ");
      EXPECT_EQ(v.size(), 43u);
      p.unit.emplace_back(field(v, 2, 20), field(v, 23, 20));
    }
    eigen.push_back(p);
  }
  return eigen;
}

std::complex<double> narrow(cld x) {
  return {static_cast<double>(x.real()), static_cast<double>(x.imag())};
}

TEST(ClosedForm, ReportMatchesKnownEigenvaluesAndVectors) {
  for (const closed_form_case& c : cases()) {
    SCOPED_TRACE(c.why);
    const int n = c.a.n;
    ASSERT_EQ(c.exact.size(), static_cast<std::size_t>(n));
    const test_support::program_result run =
        test_support::run_program(input_text(c.a));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<printed_eigen> printed = parse_report(run.out, n);
    ASSERT_EQ(printed.size(), static_cast<std::size_t>(n));

    // The condition number of each exact eigenvalue is that of the LAPACK
    // eigenvalue paired with it; the closed forms here are well apart, so
    // the pairing is by distance alone.
    const test_support::lapack_eigenvalues ref = test_support::lapack_reference(c.a);
    ASSERT_EQ(ref.info, 0);
    std::vector<std::complex<double>> exact;
    for (const cld& x : c.exact) exact.push_back(narrow(x));
    const test_support::multiset_match to_ref = test_support::match_multisets(
        exact, ref.values, std::vector<double>(exact.size(), 1.0));
    std::vector<double> tolerance(exact.size());
    for (std::size_t k = 0; k < exact.size(); ++k)
      tolerance[k] = std::sqrt(2.0) * half_unit +
                     value_c * n * machine_epsilon * ref.balanced_norm /
                         ref.rconde[static_cast<std::size_t>(to_ref.partner[k])];

    std::vector<std::complex<double>> shown;
    for (const printed_eigen& p : printed) shown.push_back(narrow(p.value));
    const test_support::multiset_match match =
        test_support::match_multisets(shown, exact, tolerance);
    EXPECT_LE(match.worst_ratio, 1.0);
    double worst_residual = 0.0, worst_vector = 0.0;

    long double total = 0.0L, a_inf = 0.0L, a_frob = 0.0L;
    for (const cld& x : c.exact) total += std::abs(x);
    for (int i = 0; i < n; ++i) {
      long double row = 0.0L;
      for (int j = 0; j < n; ++j) {
        row += std::abs(static_cast<long double>(c.a(i, j)));
        a_frob += static_cast<long double>(c.a(i, j)) *
                  static_cast<long double>(c.a(i, j));
      }
      a_inf = std::max(a_inf, row);
    }
    a_frob = std::sqrt(a_frob);

    for (std::size_t j = 0; j < printed.size(); ++j) {
      SCOPED_TRACE("eigenvalue " + std::to_string(j + 1));
      const printed_eigen& p = printed[j];
      const cld& x = c.exact[static_cast<std::size_t>(match.partner[j])];
      EXPECT_NEAR(p.share, static_cast<double>(100.0L * std::abs(x) / total),
                  0.005 + 1e-9);

      // Residual of the printed unit vector and printed eigenvalue: the
      // rounding of v adds |A|_inf + |lambda| times its size, the rounding
      // of lambda its own size, and the solver its backward error.
      long double worst = 0.0L;
      for (int i = 0; i < n; ++i) {
        cld s = -p.value * p.unit[static_cast<std::size_t>(i)];
        for (int k = 0; k < n; ++k)
          s += static_cast<long double>(c.a(i, k)) * p.unit[static_cast<std::size_t>(k)];
        worst = std::max(worst, std::abs(s));
      }
      const long double rounding = std::sqrt(2.0L) * static_cast<long double>(half_unit);
      const long double bound = rounding * (a_inf + std::abs(p.value) + 1.0L) +
                                static_cast<long double>(residual_c * n * machine_epsilon) * a_frob;
      EXPECT_LE(worst, bound) << "residual of the N vector";
      worst_residual = std::max(worst_residual, static_cast<double>(worst / bound));

      if (c.sine_vectors) {
        // sin(i k pi / (n + 1)), i = 1..n, has squared length (n + 1) / 2.
        const int k = match.partner[j] + 1;
        long double gap = std::numeric_limits<long double>::infinity();
        for (const cld& y : c.exact)
          if (&y != &x) gap = std::min(gap, std::abs(y - x));
        const long double scale = std::sqrt((n + 1) / 2.0L);
        const auto want = [&](int i) {
          return std::sin(i * k * pi / (n + 1)) / scale;
        };
        const auto got = [&](int i) {
          return p.unit[static_cast<std::size_t>(i - 1)];
        };
        // sin(k pi / (n + 1)) is the first component and never zero.
        const long double sign = got(1).real() * want(1) < 0.0L ? -1.0L : 1.0L;
        long double err = 0.0L;
        for (int i = 1; i <= n; ++i) {
          err = std::max(err, std::abs(got(i).real() - sign * want(i)));
          EXPECT_EQ(got(i).imag(), 0.0L);
        }
        const long double vector_bound =
            static_cast<long double>(half_unit) +
            static_cast<long double>(value_c * n * machine_epsilon) * a_frob / gap;
        EXPECT_LE(err, vector_bound)
            << "eigenvector of sin(i " << k << " pi / " << n + 1 << ")";
        worst_vector = std::max(worst_vector, static_cast<double>(err / vector_bound));
      }
    }
    std::printf("%-44s eigenvalues %.3f  residuals %.3f  vectors %.3f\n",
                c.why.c_str(), match.worst_ratio, worst_residual, worst_vector);
  }
}

}  // namespace
