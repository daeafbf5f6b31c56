// The pieces of the shifted double-step QR iteration that hqr and hqr2 make
// identically: the norm, the negligibility search, the exceptional shift,
// the start-row search, the clearing below the subdiagonal and the double
// step itself. Sharing them is what makes the two routines find the same
// eigenvalues bit for bit; each routine keeps its own main loop and its own
// deflations.
//
// Every function works on the column-major, 1-based storage of eigen.h and
// evaluates its formulas one IEEE operation per operator, in the grouping
// written out.
#ifndef EIGREPORT_QR_STEP_H
#define EIGREPORT_QR_STEP_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "eigen.h"
#include "qr_step_simd.h"

namespace eigen::detail {

// The double steps allowed in one call: 30*n, saturated at the largest int
// for orders whose product would overflow.
inline int step_budget(int n) {
  constexpr int most = std::numeric_limits<int>::max();
  return n > most / 30 ? most : 30 * n;
}

// Sum of the moduli of the Hessenberg part of h (row i, columns
// max(1, i-1)..n), taken row by row; on the way, H(i, i) becomes eigenvalue
// i (imaginary part +0.0) for every i outside lo..hi.
inline double norm_and_isolated(int ldim, int n, int lo, int hi,
                                const double* h, double* eig_re,
                                double* eig_im) {
  auto H = [&](int i, int j) -> const double& { return at(h, ldim, i, j); };
  double norm = 0.0;
  for (int i = 1; i <= n; ++i) {
    for (int j = std::max(1, i - 1); j <= n; ++j) {
      norm = norm + std::abs(H(i, j));
    }
    if (i < lo || i > hi) {
      eig_re[i - 1] = H(i, i);
      eig_im[i - 1] = 0.0;
    }
  }
  return norm;
}

// Top row of the unreduced block that ends at last: the largest l in
// last..lo+1 whose subdiagonal entry H(l, l-1) is negligible, or lo. An
// entry is negligible when adding its modulus to the sum of its two
// diagonal neighbours (norm when both are zero) leaves that sum unchanged;
// a NaN is never negligible.
inline int find_first(int ldim, int lo, int last, const double* h,
                      double norm) {
  auto H = [&](int i, int j) -> const double& { return at(h, ldim, i, j); };
  for (int l = last; l >= lo + 1; --l) {
    double s = std::abs(H(l - 1, l - 1)) + std::abs(H(l, l));
    if (s == 0.0) s = norm;
    const double base = s;
    const double sum = base + std::abs(H(l, l - 1));
    if (sum == base) return l;
  }
  return lo;
}

// Exceptional shift: takes x (the bottom diagonal entry) off the diagonal
// lo..last and into shift_total, then replaces the shift data x, y, w by
// values made from the last two subdiagonal entries. Needs last - 2 >= lo.
inline void exceptional_shift(int ldim, int lo, int last, double* h,
                              double& shift_total, double& x, double& y,
                              double& w) {
  auto H = [&](int i, int j) -> double& { return at(h, ldim, i, j); };
  shift_total = shift_total + x;
  for (int i = lo; i <= last; ++i) H(i, i) = H(i, i) - x;
  const double s = std::abs(H(last, last - 1)) + std::abs(H(last - 1, last - 2));
  x = 0.75 * s;
  y = x;
  w = -((0.4375 * s) * s);
}

// Start row of the double step: the largest row in m..first (the search
// begins at m = last-2) where two consecutive subdiagonal entries are small
// enough, or first. Leaves in p, q, r the first reflector, formed at that
// row. Needs m >= first. This is the statement of the search;
// find_start_pairs below makes the same computations two rows at a time.
inline int find_start_scalar(int ldim, int first, int m, const double* h,
                             double x, double y, double w, double& p,
                             double& q, double& r) {
  auto H = [&](int i, int j) -> const double& { return at(h, ldim, i, j); };
  for (;; --m) {
    const double diag = H(m, m);
    const double dx = x - diag;
    const double dy = y - diag;
    p = ((dx * dy) - w) / H(m + 1, m) + H(m, m + 1);
    q = ((H(m + 1, m + 1) - diag) - dx) - dy;
    r = H(m + 2, m + 1);
    const double s = (std::abs(p) + std::abs(q)) + std::abs(r);
    p = p / s;
    q = q / s;
    r = r / s;
    if (m <= first) break;
    const double base =
        std::abs(p) *
        ((std::abs(H(m - 1, m - 1)) + std::abs(diag)) + std::abs(H(m + 1, m + 1)));
    const double sum = base + std::abs(H(m, m - 1)) * (std::abs(q) + std::abs(r));
    if (sum == base) break;
  }
  return m;
}

// Two doubles in the compiler's generic vectors, which every target
// supports (with its own vector unit or lane by lane); each lane makes its
// own IEEE operations.
typedef double double_pair __attribute__((vector_size(16)));
typedef std::uint64_t bits_pair __attribute__((vector_size(16)));

[[gnu::always_inline]] inline double_pair magnitude(double_pair v) {
  const bits_pair sign_cleared =
      reinterpret_cast<bits_pair>(v) & ~(bits_pair{} + 0x8000000000000000u);
  return reinterpret_cast<double_pair>(sign_cleared);
}

// The search of find_start_scalar for rows m and m-1 at once, lane 0 and
// lane 1: the rows' computations are independent, and the four divisions
// of a row, on which the search waits, are made for both rows together.
// The tests then go in the statement's order, row m first; the values of a
// row after the one where the search stops are not used.
[[gnu::noinline]] inline int find_start_pairs(int ldim, int first, int last,
                                             const double* h, double x,
                                             double y, double w, double& p,
                                             double& q, double& r) {
  auto H = [&](int i, int j) -> const double& { return at(h, ldim, i, j); };
  const double_pair xs = {x, x};
  const double_pair ys = {y, y};
  const double_pair ws = {w, w};
  int m = last - 2;
  for (; m - 1 >= first; m -= 2) {
    const double_pair diag = {H(m, m), H(m - 1, m - 1)};
    const double_pair below = {H(m + 1, m + 1), H(m, m)};
    const double_pair dx = xs - diag;
    const double_pair dy = ys - diag;
    double_pair ps = ((dx * dy) - ws) / double_pair{H(m + 1, m), H(m, m - 1)} +
                     double_pair{H(m, m + 1), H(m - 1, m)};
    double_pair qs = ((below - diag) - dx) - dy;
    double_pair rs = {H(m + 2, m + 1), H(m + 1, m)};
    const double_pair s = (magnitude(ps) + magnitude(qs)) + magnitude(rs);
    ps = ps / s;
    qs = qs / s;
    rs = rs / s;
    // Row m-1 is tested only above first, where its neighbours exist.
    const bool test_lower = m - 1 > first;
    const double_pair above = {H(m - 1, m - 1), test_lower ? H(m - 2, m - 2) : 0.0};
    const double_pair left = {H(m, m - 1), test_lower ? H(m - 1, m - 2) : 0.0};
    const double_pair base =
        magnitude(ps) *
        ((magnitude(above) + magnitude(diag)) + magnitude(below));
    const double_pair sum =
        base + magnitude(left) * (magnitude(qs) + magnitude(rs));
    if (sum[0] == base[0]) {
      p = ps[0];
      q = qs[0];
      r = rs[0];
      return m;
    }
    if (!test_lower || sum[1] == base[1]) {
      p = ps[1];
      q = qs[1];
      r = rs[1];
      return m - 1;
    }
  }
  return find_start_scalar(ldim, first, m, h, x, y, w, p, q, r);
}

// The search for a matrix of order n: two rows at a time from order
// pair_search_min_order on, where it measured faster; below, the statement,
// inlined (the pairs, out of line, keep the small orders' loops as they
// were).
inline constexpr int pair_search_min_order = 7;

inline int find_start(int ldim, int n, int first, int last, const double* h,
                      double x, double y, double w, double& p, double& q,
                      double& r) {
  if (n < pair_search_min_order) {
    return find_start_scalar(ldim, first, last - 2, h, x, y, w, p, q, r);
  }
  return find_start_pairs(ldim, first, last, h, x, y, w, p, q, r);
}

// Zeroes the two diagonals below the subdiagonal that the double step from
// start to last reads before it writes them: H(i, i-2) for i = start+2..last
// and H(i, i-3) for i = start+3..last.
inline void clear_below_subdiagonal(int ldim, int start, int last, double* h) {
  auto H = [&](int i, int j) -> double& { return at(h, ldim, i, j); };
  for (int i = start + 2; i <= last; ++i) {
    H(i, i - 2) = 0.0;
    if (i > start + 2) H(i, i - 3) = 0.0;
  }
}

// Weights of one reflector of the double step: a1, a2, a3 multiply the
// combination d, b2, b3 form it.
struct Reflector {
  double a1;
  double a2;
  double a3;
  double b2;
  double b3;
};

// Applies the reflector at k from the right to rows i_first..i_last of m:
// columns k, k+1 and, in a three-row step, k+2. Serves the column
// modification of h and the accumulation into z. This is the statement of
// the update; the vector paths (qr_step_simd.cpp) make the same operations
// on two or four rows at once.
inline void reflect_columns_scalar(int ldim, int i_first, int i_last, int k,
                                   bool three_rows, const Reflector& v,
                                   double* m) {
  auto M = [&](int i, int j) -> double& { return at(m, ldim, i, j); };
  if (three_rows) {
    for (int i = i_first; i <= i_last; ++i) {
      const double d = (v.a1 * M(i, k) + v.a2 * M(i, k + 1)) + v.a3 * M(i, k + 2);
      M(i, k) = M(i, k) - d;
      M(i, k + 1) = M(i, k + 1) - d * v.b2;
      M(i, k + 2) = M(i, k + 2) - d * v.b3;
    }
  } else {
    for (int i = i_first; i <= i_last; ++i) {
      const double d = v.a1 * M(i, k) + v.a2 * M(i, k + 1);
      M(i, k) = M(i, k) - d;
      M(i, k + 1) = M(i, k + 1) - d * v.b2;
    }
  }
}

// Applies the reflector at k from the left to rows k, k+1 (and k+2 in a
// three-row step) of h, columns j_first..j_last. The statement of the
// update, as above; the vector paths make the same operations on two or
// four columns at once.
inline void reflect_rows_scalar(int ldim, int j_last, int j_first, int k,
                                bool three_rows, const Reflector& v,
                                double* h) {
  auto H = [&](int i, int j) -> double& { return at(h, ldim, i, j); };
  if (three_rows) {
    for (int j = j_first; j <= j_last; ++j) {
      const double d = (H(k, j) + v.b2 * H(k + 1, j)) + v.b3 * H(k + 2, j);
      H(k, j) = H(k, j) - d * v.a1;
      H(k + 1, j) = H(k + 1, j) - d * v.a2;
      H(k + 2, j) = H(k + 2, j) - d * v.a3;
    }
  } else {
    for (int j = j_first; j <= j_last; ++j) {
      const double d = H(k, j) + v.b2 * H(k + 1, j);
      H(k, j) = H(k, j) - d * v.a1;
      H(k + 1, j) = H(k + 1, j) - d * v.a2;
    }
  }
}

// The updates of the double step on the path in use: the scalar statements
// above, or two (SSE2) or four (AVX2) elements at once where the processor
// has them; every path gives every element the same bits. A range shorter
// than vector_min_length stays with the scalar statement on every path:
// there the call and the partial vectors cost more than they save.
inline constexpr int vector_min_length = 6;

inline void reflect_columns(int ldim, int i_first, int i_last, int k,
                            bool three_rows, const Reflector& v, double* m) {
#if EIGREPORT_QR_STEP_X86
  if (i_last - i_first + 1 >= vector_min_length) {
    switch (active_step_path()) {
      case step_path::avx512:  // the per-reflector updates stay four-wide
      case step_path::avx2:
        reflect_columns_avx2(ldim, i_first, i_last, k, three_rows, v, m);
        return;
      case step_path::sse2:
        reflect_columns_sse2(ldim, i_first, i_last, k, three_rows, v, m);
        return;
      case step_path::scalar:
        break;
    }
  }
#endif
  reflect_columns_scalar(ldim, i_first, i_last, k, three_rows, v, m);
}

inline void reflect_rows(int ldim, int j_last, int j_first, int k,
                         bool three_rows, const Reflector& v, double* h) {
#if EIGREPORT_QR_STEP_X86
  if (j_last - j_first + 1 >= vector_min_length &&
      takes_avx2(active_step_path())) {
    reflect_rows_avx2(ldim, j_last, j_first, k, three_rows, v, h);
    return;
  }
#endif
  reflect_rows_scalar(ldim, j_last, j_first, k, three_rows, v, h);
}

// The reflector of the double step at k: p, q, r are its components,
// taken from column k-1 of h for every k after start (the first comes from
// find_start). Writes the new subdiagonal entry H(k, k-1) as the step
// prescribes and returns false when column k-1 holds nothing left to
// reflect, in which case the step makes no update at k.
inline bool make_reflector(int ldim, int first, int start, int k, int last,
                           double* h, double p, double q, double r,
                           Reflector& v) {
  auto H = [&](int i, int j) -> double& { return at(h, ldim, i, j); };
  const bool three_rows = k != last - 1;
  double x = 0.0;
  if (k > start) {
    p = H(k, k - 1);
    q = H(k + 1, k - 1);
    r = three_rows ? H(k + 2, k - 1) : 0.0;
    x = (std::abs(p) + std::abs(q)) + std::abs(r);
    // Nothing left to reflect in this column; a NaN goes on and spreads.
    if (x == 0.0) return false;
    p = p / x;
    q = q / x;
    r = r / x;
  }
  const double s = std::copysign(std::sqrt((p * p + q * q) + r * r), p);
  if (k > start) {
    H(k, k - 1) = -(s * x);
  } else if (first != start) {
    H(k, k - 1) = -H(k, k - 1);
  }
  p = p + s;
  v = Reflector{p / s, q / s, r / s, q / p, r / p};
  return true;
}

// What hqr hands the double step: no accumulation.
struct no_accumulation {
  void operator()(int, bool, const Reflector&) const {}
};

// One double QR step on the window first..last, chasing the bulge from
// start down: at each k = start..last-1 a reflector (two rows at
// k = last-1, three otherwise) is applied to the rows of h over columns
// k..row_last (n, or last where nothing right of the window is wanted),
// then to its columns over rows 1..min(last, k+3), and then handed to
// accumulate(k, three_rows, reflector), which hqr2 uses to update z. p, q, r
// are the first reflector, as find_start left them. The updates of h take
// the path in use when vectors is true, and the scalar statement, inlined,
// when it is false.
//
// The reflector at k+1 reads column k in rows k+1..k+3 and writes H(k+1, k)
// alone, and the accumulation at k touches z alone; so on the vector path
// the next reflector is formed before the accumulation, and the divisions
// and the square root on which each k waits overlap the accumulation's
// arithmetic. Every element still receives its operations in the same
// order. (For the small orders of the scalar path this measured slower.)
template <bool vectors, class Accumulate>
inline void double_step_on(int ldim, int row_last, int first, int start,
                           int last, double* h, double p, double q, double r,
                           Accumulate&& accumulate) {
  constexpr bool accumulates =
      !std::is_same_v<std::decay_t<Accumulate>, no_accumulation>;
  if constexpr (!accumulates || !vectors) {
    for (int k = start; k <= last - 1; ++k) {
      const bool three_rows = k != last - 1;
      Reflector v;
      if (!make_reflector(ldim, first, start, k, last, h, p, q, r, v)) continue;
      if constexpr (vectors) {
        reflect_rows(ldim, row_last, k, k, three_rows, v, h);
        reflect_columns(ldim, 1, std::min(last, k + 3), k, three_rows, v, h);
      } else {
        reflect_rows_scalar(ldim, row_last, k, k, three_rows, v, h);
        reflect_columns_scalar(ldim, 1, std::min(last, k + 3), k, three_rows, v,
                               h);
      }
      accumulate(k, three_rows, v);
    }
  } else {
    Reflector v{};
    bool active = make_reflector(ldim, first, start, start, last, h, p, q, r, v);
    for (int k = start; k <= last - 1; ++k) {
      const bool three_rows = k != last - 1;
      if (active) {
        reflect_rows(ldim, row_last, k, k, three_rows, v, h);
        reflect_columns(ldim, 1, std::min(last, k + 3), k, three_rows, v, h);
      }
      Reflector next{};
      const bool next_active =
          k + 1 <= last - 1 &&
          make_reflector(ldim, first, start, k + 1, last, h, 0.0, 0.0, 0.0, next);
      if (active) accumulate(k, three_rows, v);
      v = next;
      active = next_active;
    }
  }
}

// The double step, on the path in use for matrices of order
// vector_min_order and more; smaller ones keep the scalar statement, inlined,
// where no range is long enough for vectors to pay. The row updates reach
// column row_last (see double_step_on).
inline constexpr int vector_min_order = 12;

template <class Accumulate>
inline void double_step(int ldim, int n, int row_last, int first, int start,
                        int last, double* h, double p, double q, double r,
                        Accumulate&& accumulate) {
  if (n >= vector_min_order && active_step_path() != step_path::scalar) {
    double_step_on<true>(ldim, row_last, first, start, last, h, p, q, r,
                         accumulate);
  } else {
    double_step_on<false>(ldim, row_last, first, start, last, h, p, q, r,
                          accumulate);
  }
}

}  // namespace eigen::detail

#endif  // EIGREPORT_QR_STEP_H
