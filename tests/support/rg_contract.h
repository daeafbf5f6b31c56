// Checks what rg promises on any matrix, finite or not: it returns, its
// status is 0, 10*n or a position 1..n, it touches nothing outside the
// leading n rows and columns, it reads nothing it did not write (the
// results do not depend on what the caller's arrays held), the
// eigenvalues-only path gives the same eigenvalues and status as the full
// one without touching z, and on status 0 the eigenvalues come packed as
// promised: +0.0 for a real one, a pair as equal real parts and exactly
// opposite imaginary parts, the positive one first.
//
// Shared by the rg fuzz target and the robustness tests.
#ifndef EIGREPORT_TESTS_SUPPORT_RG_CONTRACT_H
#define EIGREPORT_TESTS_SUPPORT_RG_CONTRACT_H

#include <cstdint>

#include "bits.h"
#include "eigen.h"

namespace rg_contract {

constexpr int capacity = 30;

// Every array rg is lent, at the fixed capacity.
struct arrays {
  double a[capacity * capacity];
  double eig_re[capacity];
  double eig_im[capacity];
  double z[capacity * capacity];
  int piv[capacity];
  double scale[capacity];
  int status;
};

// The first broken promise, or what == nullptr when every promise held.
struct violation {
  const char* what = nullptr;
  int position = 0;  // 1-based position or column concerned, 0 if none
  explicit operator bool() const { return what != nullptr; }
};

using test_support::same_bits;

// Two fillings for everything rg may write: a NaN with a payload and an
// ordinary number, so that a value read before it was written changes the
// results between the two runs.
constexpr std::uint64_t fill_nan_bits = 0x7ff8'dead'beef'0001;
constexpr double fill_number = -1234.5;

inline void fill(arrays& s, double v, int p) {
  for (double& x : s.a) x = v;
  for (double& x : s.eig_re) x = v;
  for (double& x : s.eig_im) x = v;
  for (double& x : s.z) x = v;
  for (int& x : s.piv) x = p;
  for (double& x : s.scale) x = v;
  s.status = p;
}

// entries: the n x n matrix row by row (entries[(i-1)*n + (j-1)] is
// A(i, j)); stored with leading dimension ldim, rows n+1..ldim keeping the
// filling.
inline void load(arrays& s, int ldim, int n, const double* entries) {
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      eigen::at(s.a, ldim, i, j) = entries[(i - 1) * n + (j - 1)];
    }
  }
}

inline void call_rg(arrays& s, int ldim, int n, int want_vectors) {
  eigen::rg(ldim, n, s.a, s.eig_re, s.eig_im, want_vectors, s.z, s.piv,
            s.scale, s.status);
}

// Nothing outside rows and columns 1..n of a and z, nor past position n of
// a vector, may change.
inline violation check_untouched(const arrays& s, int ldim, int n, double v,
                                 int p) {
  for (int k = 0; k < capacity * capacity; ++k) {
    const int i = k % ldim + 1;
    const int j = k / ldim + 1;
    if (i <= n && j <= n) continue;
    if (!same_bits(s.a[k], v)) return {"a written outside 1..n", j};
    if (!same_bits(s.z[k], v)) return {"z written outside 1..n", j};
  }
  for (int k = n; k < capacity; ++k) {
    if (!same_bits(s.eig_re[k], v) || !same_bits(s.eig_im[k], v)) {
      return {"eigenvalue written past n", k + 1};
    }
    if (s.piv[k] != p) return {"piv written past n", k + 1};
    if (!same_bits(s.scale[k], v)) return {"scale written past n", k + 1};
  }
  return {};
}

// The packing of eigenvalues on status 0.
inline violation check_packing(const arrays& s, int n) {
  for (int k = 1; k <= n; ++k) {
    const double im = s.eig_im[k - 1];
    if (same_bits(im, +0.0)) continue;
    if (!(im > 0.0)) return {"eig_im neither +0.0 nor a pair's first", k};
    if (k == n) return {"first member of a pair at position n", k};
    if (!same_bits(s.eig_re[k], s.eig_re[k - 1])) {
      return {"pair members with different real parts", k};
    }
    if (!same_bits(s.eig_im[k], -im)) {
      return {"pair members with imaginary parts not opposite", k};
    }
    ++k;  // the second member is checked with the first
  }
  return {};
}

// Runs rg on the matrix three times (eigenvectors wanted, on two fillings;
// eigenvalues only) and checks every promise above. 1 <= n <= 30 and
// n <= ldim <= 30.
inline violation check(int ldim, int n, const double* entries,
                       arrays& first, arrays& second, arrays& values_only) {
  const double nan_fill = test_support::double_of(fill_nan_bits);
  const int piv_fill_1 = -7;
  const int piv_fill_2 = 1 << 30;

  fill(first, nan_fill, piv_fill_1);
  load(first, ldim, n, entries);
  call_rg(first, ldim, n, 1);
  if (first.status < 0 || first.status > n) return {"status out of range", 0};
  if (violation v = check_untouched(first, ldim, n, nan_fill, piv_fill_1)) return v;

  fill(second, fill_number, piv_fill_2);
  load(second, ldim, n, entries);
  call_rg(second, ldim, n, 1);
  if (second.status != first.status) {
    return {"status depends on the arrays' previous contents", 0};
  }
  if (violation v = check_untouched(second, ldim, n, fill_number, piv_fill_2)) return v;
  // a, scale and z are written in full (z by the accumulation, whatever
  // the status); the eigenvalues at least after the position sought.
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) {
      if (!same_bits(eigen::at(first.a, ldim, i, j), eigen::at(second.a, ldim, i, j))) {
        return {"a depends on the arrays' previous contents", j};
      }
      if (!same_bits(eigen::at(first.z, ldim, i, j), eigen::at(second.z, ldim, i, j))) {
        return {"z depends on the arrays' previous contents", j};
      }
    }
    if (!same_bits(first.scale[j - 1], second.scale[j - 1])) {
      return {"scale depends on the arrays' previous contents", j};
    }
  }
  for (int k = first.status + 1; k <= n; ++k) {
    if (!same_bits(first.eig_re[k - 1], second.eig_re[k - 1]) ||
        !same_bits(first.eig_im[k - 1], second.eig_im[k - 1])) {
      return {"eigenvalue depends on the arrays' previous contents", k};
    }
  }

  fill(values_only, nan_fill, piv_fill_1);
  load(values_only, ldim, n, entries);
  call_rg(values_only, ldim, n, 0);
  if (values_only.status != first.status) {
    return {"status differs without eigenvectors", 0};
  }
  for (const double x : values_only.z) {
    if (!same_bits(x, nan_fill)) return {"z written without eigenvectors", 0};
  }
  for (int k = 1; k <= capacity; ++k) {
    if (!same_bits(values_only.eig_re[k - 1], first.eig_re[k - 1]) ||
        !same_bits(values_only.eig_im[k - 1], first.eig_im[k - 1])) {
      return {"eigenvalue differs without eigenvectors", k};
    }
  }

  if (first.status == 0) return check_packing(first, n);
  return {};
}

// ldim < n: status 10*n and nothing else written.
inline violation check_short_ldim(int ldim, int n, arrays& s) {
  const double nan_fill = test_support::double_of(fill_nan_bits);
  fill(s, nan_fill, -7);
  call_rg(s, ldim, n, 1);
  if (s.status != 10 * n) return {"ldim < n without status 10*n", 0};
  return check_untouched(s, capacity, 0, nan_fill, -7);
}

}  // namespace rg_contract

#endif  // EIGREPORT_TESTS_SUPPORT_RG_CONTRACT_H
