#include <cmath>
#include <limits>
#include <utility>

#include "eigen.h"

namespace eigen {

namespace {

// Scale factors are powers of the radix, so scaling a normal number by one
// is exact.
constexpr double radix = 16.0;

}  // namespace

void balanc(const int& ldim, const int& n, double* a, int& lo, int& hi,
            double* scale) {
  auto A = [&](int i, int j) -> double& { return at(a, ldim, i, j); };
  auto scale_at = [&](int k) -> double& { return scale[k - 1]; };
  const double sqrdx = radix * radix;

  // Working bounds of the active block; lo and hi are written once, at the
  // end.
  int low = 1;
  int high = n;

  // Moves candidate j to target position t by a symmetric exchange and
  // records j there (also when j == t).
  auto exchange = [&](int j, int t) {
    scale_at(t) = static_cast<double>(j);
    if (j == t) return;
    for (int i = 1; i <= high; ++i) std::swap(A(i, j), A(i, t));
    for (int i = low; i <= n; ++i) std::swap(A(j, i), A(t, i));
  };

  // Row phase: a row whose entries in columns 1..high are zero off the
  // diagonal isolates an eigenvalue; move it to the bottom of the block. The
  // candidate with the largest index wins, and the search restarts after
  // every isolation. A NaN counts as non-zero; the examination of a row ends
  // at its first non-zero entry.
  auto row_isolates = [&](int j) {
    for (int i = 1; i <= high; ++i) {
      if (i != j && !(A(j, i) == 0.0)) return false;
    }
    return true;
  };
  for (;;) {
    int found = 0;
    for (int j = high; j >= 1; --j) {
      if (row_isolates(j)) {
        found = j;
        break;
      }
    }
    if (found == 0) break;
    exchange(found, high);
    if (high == 1) {
      // Everything isolated: the matrix is triangular up to a permutation,
      // and there is nothing left to scale.
      lo = low;
      hi = high;
      return;
    }
    --high;
  }

  // Column phase: a column whose entries in rows low..high are zero off the
  // diagonal isolates an eigenvalue; move it to the top of the block. The
  // candidate with the smallest index wins.
  auto column_isolates = [&](int j) {
    for (int i = low; i <= high; ++i) {
      if (i != j && !(A(i, j) == 0.0)) return false;
    }
    return true;
  };
  for (;;) {
    int found = 0;
    for (int j = low; j <= high; ++j) {
      if (column_isolates(j)) {
        found = j;
        break;
      }
    }
    if (found == 0) break;
    exchange(found, low);
    ++low;
  }

  // Scaling phase: sweep the block, scaling row i down and column i up (or
  // the reverse) by a power of 16 whenever that shrinks the sum of their
  // off-diagonal magnitudes by at least 5%; repeat until a sweep is quiet.
  for (int i = low; i <= high; ++i) scale_at(i) = 1.0;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int i = low; i <= high; ++i) {
      double colsum = 0.0;
      double rowsum = 0.0;
      for (int j = low; j <= high; ++j) {
        if (j == i) continue;
        colsum = colsum + std::abs(A(j, i));
        rowsum = rowsum + std::abs(A(i, j));
      }
      if (colsum == 0.0 || rowsum == 0.0) continue;
      // Overflow control: with an infinite or NaN sum (an infinity or NaN
      // off the diagonal, or finite entries whose sum overflows) the search
      // for fac below would never end, so row and column i stay unscaled.
      if (!(std::isfinite(colsum) && std::isfinite(rowsum))) continue;

      const double total = colsum + rowsum;
      // Sweep control: every scaling must shrink the block's off-diagonal
      // magnitudes, or the sweeps could cycle. When row and column i hold
      // only subnormal magnitudes, the rounding of colsum/256 and of the
      // scaled entries can outweigh the 5% gain (rows (0, 4u), (64u, 0),
      // u = 2^-1074, would swap the two entries forever), so they stay
      // unscaled. From the smallest normal total up, the gain dominates
      // every rounding.
      if (!(total >= std::numeric_limits<double>::min())) continue;
      double fac = 1.0;
      const double rowsum_down = rowsum / radix;
      while (!(colsum >= rowsum_down)) {
        fac = fac * radix;
        colsum = colsum * sqrdx;
      }
      // colsum overflowed while growing: the loop below would divide an
      // infinity forever. Leave row and column i unscaled.
      if (!std::isfinite(colsum)) continue;
      const double rowsum_up = rowsum * radix;
      while (!(colsum < rowsum_up)) {
        fac = fac / radix;
        colsum = colsum / sqrdx;
      }

      if ((colsum + rowsum) / fac >= 0.95 * total) continue;

      // fac beyond the double range either way (reached only from sums
      // about 2^1000 apart) would multiply a row or column by an infinity
      // or by zero; leave row and column i unscaled instead.
      const double inv_fac = 1.0 / fac;
      if (!(std::isfinite(fac) && std::isfinite(inv_fac))) continue;
      scale_at(i) = scale_at(i) * fac;
      changed = true;
      for (int j = low; j <= n; ++j) A(i, j) = A(i, j) * inv_fac;
      for (int j = 1; j <= high; ++j) A(j, i) = A(j, i) * fac;
    }
  }

  lo = low;
  hi = high;
}

}  // namespace eigen
