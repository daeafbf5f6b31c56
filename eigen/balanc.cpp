#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "eigen.h"

namespace eigen {

namespace {

// Scale factors are powers of the radix, so scaling a normal number by one
// is exact.
constexpr double radix = 16.0;

// Whether multiplying entry(j), j = first..last other than skip, by the
// power of two f keeps every finite non-zero entry within the double range
// and every normal one normal: the product neither overflows nor falls
// below the smallest normal double (where it would lose bits or vanish).
// A subnormal entry may stay subnormal; it must not overflow either.
template <class Entry>
bool stays_normal(double f, Entry entry, int first, int last, int skip) {
  constexpr double smallest_normal = std::numeric_limits<double>::min();
  constexpr double largest = std::numeric_limits<double>::max();
  for (int j = first; j <= last; ++j) {
    if (j == skip) continue;
    const double x = std::abs(entry(j));
    if (x == 0.0 || !(x <= largest)) continue;
    const double y = x * f;
    if (!(y <= largest)) return false;
    if (x >= smallest_normal && y < smallest_normal) return false;
  }
  return true;
}

}  // namespace

void balanc(const int& ldim, const int& n, double* a, int& lo, int& hi,
            double* scale, double* work, const int& ldwork,
            const balance& how) {
  const bool permute = how == balance::both || how == balance::permute;
  const bool scaling = how == balance::both || how == balance::scale;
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
  while (permute) {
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
  while (permute) {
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

  // Cycle control. The decisions of a sweep read only the off-diagonal
  // entries of the block, and the sweep rewrites those entries from
  // themselves alone, so the off-diagonal block at the start of a sweep
  // determines every later sweep. When subnormal entries lose bits to the
  // scaling, the sweeps can return to a block they have already left (rows
  // (0, 4u), (64u, 0), u = 2^-1074, swap their entries in every sweep) and
  // would go on forever. Such a repeat is detected exactly, by comparing the
  // block's bits with a copy kept in work (Brent's cycle search: the copy is
  // renewed after 1, 2, 4, ... sweeps), and ends the scaling where it is
  // found. A run whose sweeps settle never repeats a block, so its result
  // is untouched by this.
  const int m = high - low + 1;
  // Element (i, j) of the block is kept at (i-low+1, j-low+1) of work.
  auto W = [&](int i, int j) -> double& {
    return at(work, ldwork, i - low + 1, j - low + 1);
  };
  auto keep_block = [&] {
    for (int j = low; j <= high; ++j) {
      for (int i = low; i <= high; ++i) W(i, j) = A(i, j);
    }
  };
  auto block_as_kept = [&] {
    for (int j = low; j <= high; ++j) {
      for (int i = low; i <= high; ++i) {
        // The same bits (std::bit_cast is missing from some C++20
        // libraries, emscripten's among them).
        if (i != j && std::memcmp(&W(i, j), &A(i, j), sizeof(double)) != 0) {
          return false;
        }
      }
    }
    return true;
  };
  long long sweeps_since_kept = 0;
  long long renew_after = 1;
  if (m > 1 && scaling) keep_block();

  bool changed = scaling;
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
      // The same where the factors of the sweeps so far, times this one,
      // would leave the range of powers of two that a double holds: balbak
      // would multiply the eigenvectors' row by zero or an infinity.
      const double inv_fac = 1.0 / fac;
      if (!(std::isfinite(fac) && std::isfinite(inv_fac))) continue;
      const double new_scale = scale_at(i) * fac;
      if (!(new_scale > 0.0 && std::isfinite(new_scale))) continue;
      // Every entry the step touches, inside the block or not, must stay
      // in the normal range: column i over rows 1..high is multiplied by
      // fac, row i over columns low..n by 1/fac.
      if (!stays_normal(fac, [&](int j) -> double { return A(j, i); }, 1,
                        high, i) ||
          !stays_normal(inv_fac, [&](int j) -> double { return A(i, j); },
                        low, n, i)) {
        continue;
      }
      scale_at(i) = new_scale;
      changed = true;
      // The diagonal entry is left alone: D^-1 A D keeps it, and scaling
      // it down and up again could overflow or lose bits on the way.
      for (int j = low; j <= n; ++j) {
        if (j != i) A(i, j) = A(i, j) * inv_fac;
      }
      for (int j = 1; j <= high; ++j) {
        if (j != i) A(j, i) = A(j, i) * fac;
      }
    }

    if (changed) {
      if (block_as_kept()) break;  // the sweeps would repeat forever
      sweeps_since_kept = sweeps_since_kept + 1;
      if (sweeps_since_kept == renew_after) {
        keep_block();
        sweeps_since_kept = 0;
        // Doubling stops at 2^62 sweeps, so the count never overflows.
        if (renew_after < (1LL << 62)) renew_after = renew_after * 2;
      }
    }
  }

  lo = low;
  hi = high;
}

}  // namespace eigen
