// How rg's packed eigenvector columns are read back, shared by the
// program's report and eigen::solve so that both give the same bits: the
// kind of a position, the partner column of a pair member, the Euclidean
// length of the vector, and the modulus of an eigenvalue; the last two
// scaled by a power of two where the plain sum of squares would leave the
// double range.
#ifndef EIGREPORT_EIGENVECTOR_COLUMNS_H
#define EIGREPORT_EIGENVECTOR_COLUMNS_H

#include <cmath>
#include <limits>

#include "eigen.h"

namespace eigen {

enum class position_kind { first_of_pair, second_of_pair, real };

// From the imaginary part alone; a NaN counts as a first member.
inline position_kind kind_of(double im) {
  if (!(im <= 0.0)) return position_kind::first_of_pair;
  if (im < 0.0) return position_kind::second_of_pair;
  return position_kind::real;
}

// The other column of a pair member at position j, or 0 for a real
// eigenvalue and for a partner that would lie outside 1..n (only after a
// failed solve or with non-finite data), which then reads as zeros.
inline int partner_of(position_kind kind, int j, int n) {
  if (kind == position_kind::first_of_pair && j < n) return j + 1;
  if (kind == position_kind::second_of_pair && j > 1) return j - 1;
  return 0;
}

// The exponent e of m = f * 2^e, 0.5 <= f < 1, for a finite non-zero m.
inline int exponent_of(double m) {
  int e = 0;
  std::frexp(m, &e);
  return e;
}

// A stated sum of squares that left the double range: infinite, NaN, or
// below the smallest normal double (where squares lost bits or vanished).
inline bool out_of_range(double sum_of_squares) {
  return !(sum_of_squares >= std::numeric_limits<double>::min() &&
           sum_of_squares <= std::numeric_limits<double>::max());
}

// A modulus as f * 2^e: see scaled_modulus() and modulus_wide().
struct wide_modulus {
  double f;
  int e;
};

// The parts of re + i im, finite and not both zero, times 2^-e, e the
// exponent of max(|re|, |im|), and the root of their sum of squares:
// {sqrt(r*r + i*i), e}. fmax, not a comparison and a choice: clang 14's
// WebAssembly back end crashes on the latter here; for finite parts they
// agree.
inline wide_modulus scaled_modulus(double re, double im) {
  const int e = exponent_of(std::fmax(std::abs(re), std::abs(im)));
  const double r = std::ldexp(re, -e);
  const double i = std::ldexp(im, -e);
  return {std::sqrt(r * r + i * i), e};
}

// The modulus of re + i im: sqrt(re*re + im*im). When a square of a
// non-zero part falls below the smallest normal double (where it loses
// bits or vanishes), or the sum is not finite, while both parts are
// finite, the parts are first multiplied by 2^-e and the root by 2^e:
// ldexp(sqrt(r*r + i*i), e), from scaled_modulus(). Both ways scale exactly
// with the eigenvalue, so 2^k times the eigenvalue has 2^k times its
// modulus; a square that underflows in the second way is below half an ulp
// of the other and changes nothing. (Parts that are both zero take the
// first way.)
inline double modulus(double re, double im) {
  const double re_squared = re * re;
  const double im_squared = im * im;
  const double sum = re_squared + im_squared;
  const auto lost = [](double part, double square) {
    return part != 0.0 && !(square >= std::numeric_limits<double>::min());
  };
  if (!lost(re, re_squared) && !lost(im, im_squared) &&
      sum <= std::numeric_limits<double>::max()) {
    return std::sqrt(sum);
  }
  if (!std::isfinite(re) || !std::isfinite(im)) return std::sqrt(sum);
  const wide_modulus m = scaled_modulus(re, im);
  return std::ldexp(m.f, m.e);
}

// A modulus that may lie beyond the largest double: where modulus()
// overflows while both parts are finite, scaled_modulus(); otherwise
// modulus() itself with e = 0.
inline wide_modulus modulus_wide(double re, double im) {
  const double m = modulus(re, im);
  if (!std::isinf(m) || !std::isfinite(re) || !std::isfinite(im)) return {m, 0};
  return scaled_modulus(re, im);
}

// The wide modulus times 2^-shift: ldexp(f, e - shift).
inline double at_shift(wide_modulus m, int shift) {
  return m.e == shift ? m.f : std::ldexp(m.f, m.e - shift);
}

// The exponent of a finite, non-zero wide modulus.
inline int exponent_of(wide_modulus m) { return exponent_of(m.f) + m.e; }

// The square root of a wide modulus: sqrt(f) when e = 0, otherwise
// ldexp(sqrt(f * 2^(e - 2h)), h) with h = e / 2, both steps exact but the
// root; a modulus beyond the double range has a root well inside it.
inline double root_of(wide_modulus m) {
  if (m.e == 0) return std::sqrt(m.f);
  const int h = m.e / 2;
  return std::ldexp(std::sqrt(std::ldexp(m.f, m.e - 2 * h)), h);
}

// The Euclidean length of the eigenvector at position j of z (leading
// dimension ldim), and the power of two its components are taken at.
// Over the components in order, the square of the partner column first and
// that of column j last: s = z*z + (p*p + s), then sqrt(s). When s leaves
// the double range while the largest component modulus m = f * 2^e is
// finite and not zero, every component is first multiplied by 2^-e
// (shift = e) and the sum, the length and the unit components are formed
// from those; otherwise shift = 0. The two members of a pair add the same
// squares in another order, so their lengths may differ in the last bit.
struct vector_norm {
  double length;
  int shift;
};

// Component x of a vector taken at the power of two of its vector_norm.
inline double at_shift(double x, int shift) {
  return shift == 0 ? x : std::ldexp(x, -shift);
}

inline vector_norm vector_length(int n, const double* z, int ldim, int j,
                                 position_kind kind, int partner) {
  const auto sum_of_squares = [&](int shift) {
    double s = +0.0;
    for (int i = 1; i <= n; ++i) {
      const double own = at_shift(at(z, ldim, i, j), shift);
      if (kind == position_kind::real) {
        s = own * own + s;
      } else {
        const double other =
            partner != 0 ? at_shift(at(z, ldim, i, partner), shift) : +0.0;
        s = own * own + (other * other + s);
      }
    }
    return s;
  };
  const double s = sum_of_squares(0);
  if (!out_of_range(s)) return {std::sqrt(s), 0};

  double m = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double own = std::abs(at(z, ldim, i, j));
    const double other =
        kind != position_kind::real && partner != 0 ? std::abs(at(z, ldim, i, partner)) : 0.0;
    if (!std::isfinite(own) || !std::isfinite(other)) return {std::sqrt(s), 0};
    if (own > m) m = own;
    if (other > m) m = other;
  }
  if (m == 0.0) return {std::sqrt(s), 0};
  const int shift = exponent_of(m);
  return {std::sqrt(sum_of_squares(shift)), shift};
}

}  // namespace eigen

#endif  // EIGREPORT_EIGENVECTOR_COLUMNS_H
