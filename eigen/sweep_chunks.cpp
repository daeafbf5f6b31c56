// The passes of a chunk of reflectors over the parts of h and z that
// receive only row updates or only column updates (sweep_chunks.h). Each
// pass holds a few rows or columns in registers and slides down the chunk:
// the reflector at k updates positions k, k+1, k+2; position k is then
// final for the chunk and is stored, and position k+3 is loaded for the
// next. Each lane makes exactly the operations of the scalar statements in
// qr_step.h, operand for operand:
//
//   column update  d = (a1*x0 + a2*x1) + a3*x2;  x0 - d, x1 - d*b2, x2 - d*b3
//   row update     d = (x0 + b2*x1) + b3*x2;     x0 - d*a1, x1 - d*a2, x2 - d*a3
//
// (the two-row reflector drops the third term), with products and sums
// separate, so every path gives the bits of the statement. Lanes are rows
// in the column pass (contiguous in the column-major storage) and columns
// in the row pass (one element per column, a column's rows lie together).
#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include "sweep_chunks.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "qr_step_simd.h"
#include "vector_lanes.h"

// The helpers below return AVX vectors from functions without the AVX
// target; they are always inlined into the AVX2 kernels, so no call with
// that ABI is ever made.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace eigen::detail {
namespace {

#if EIGREPORT_QR_STEP_X86 && !defined(__clang__)
// Four lanes p[l * stride] apart, loaded and stored with every address
// formed from p, stride and 3 * stride. Built lane by lane, g++ keeps a
// pointer for each lane of each vector of the row pass, more than the
// registers hold, and reloads them from the stack at every reflector.
// The memory operands tell g++ what the instructions read and write: an
// array of unknown length from p, read and written by the store ("+m":
// written alone, g++ could take what lies between the lanes for dead).
[[gnu::always_inline]] inline four_doubles load_four(const double* p,
                                                     std::ptrdiff_t stride) {
  const std::ptrdiff_t s = stride * static_cast<std::ptrdiff_t>(sizeof(double));
  four_doubles v;
  two_doubles high;
  asm("vmovsd (%[p]), %x[v]\n\t"
      "vmovhpd (%[p],%[s]), %x[v], %x[v]\n\t"
      "vmovsd (%[p],%[s],2), %x[high]\n\t"
      "vmovhpd (%[p],%[s3]), %x[high], %x[high]\n\t"
      "vinsertf128 $1, %x[high], %t[v], %t[v]"
      : [v] "=&x"(v), [high] "=&x"(high)
      : [p] "r"(p), [s] "r"(s), [s3] "r"(3 * s),
        "m"(*reinterpret_cast<const char(*)[]>(p)));
  return v;
}

[[gnu::always_inline]] inline void store_four(double* p, std::ptrdiff_t stride,
                                              four_doubles v) {
  const std::ptrdiff_t s = stride * static_cast<std::ptrdiff_t>(sizeof(double));
  two_doubles high;
  asm("vmovlpd %x[v], (%[p])\n\t"
      "vmovhpd %x[v], (%[p],%[s])\n\t"
      "vextractf128 $1, %t[v], %x[high]\n\t"
      "vmovlpd %x[high], (%[p],%[s],2)\n\t"
      "vmovhpd %x[high], (%[p],%[s3])"
      : [high] "=&x"(high), "+m"(*reinterpret_cast<char(*)[]>(p))
      : [v] "x"(v), [p] "r"(p), [s] "r"(s), [s3] "r"(3 * s));
}

// Eight lanes the same way, as two halves of four: the upper half from
// p + 4 * stride.
[[gnu::always_inline]] inline eight_doubles load_eight(const double* p,
                                                       std::ptrdiff_t stride) {
  return __builtin_shufflevector(load_four(p, stride),
                                 load_four(p + 4 * stride, stride), 0, 1, 2,
                                 3, 4, 5, 6, 7);
}

[[gnu::always_inline]] inline void store_eight(double* p, std::ptrdiff_t stride,
                                               eight_doubles v) {
  store_four(p, stride, __builtin_shufflevector(v, v, 0, 1, 2, 3));
  store_four(p + 4 * stride, stride, __builtin_shufflevector(v, v, 4, 5, 6, 7));
}
#endif

// Lane l from p[l * stride].
template <class V>
[[gnu::always_inline]] inline V load(const double* p, std::ptrdiff_t stride) {
  if constexpr (std::is_same_v<V, double>) {
    return *p;
  } else {
    V v;
    if (stride == 1) {
      std::memcpy(&v, p, sizeof v);
    } else {
#if EIGREPORT_QR_STEP_X86 && !defined(__clang__)
      if constexpr (std::is_same_v<V, four_doubles>) {
        return load_four(p, stride);
      }
      if constexpr (std::is_same_v<V, eight_doubles>) {
        return load_eight(p, stride);
      }
#endif
      for (int l = 0; l < lanes_of<V>(); ++l) v[l] = p[l * stride];
    }
    return v;
  }
}

template <class V>
[[gnu::always_inline]] inline void store(double* p, std::ptrdiff_t stride,
                                         V v) {
  if constexpr (std::is_same_v<V, double>) {
    *p = v;
  } else if (stride == 1) {
    std::memcpy(p, &v, sizeof v);
  } else {
#if EIGREPORT_QR_STEP_X86 && !defined(__clang__)
    if constexpr (std::is_same_v<V, four_doubles>) {
      store_four(p, stride, v);
      return;
    }
    if constexpr (std::is_same_v<V, eight_doubles>) {
      store_eight(p, stride, v);
      return;
    }
#endif
    for (int l = 0; l < lanes_of<V>(); ++l) p[l * stride] = v[l];
  }
}

// One reflector, c = a1, a2, a3, b2, b3, on the three (or two) positions
// x0, x1, x2 of groups vectors each.
template <class V, int groups, bool from_right>
[[gnu::always_inline]] inline void reflect(const double* c, bool three_rows,
                                           V* x0, V* x1, V* x2) {
  const V a1 = splat_at<V>(c + 0);
  const V a2 = splat_at<V>(c + 1);
  const V b2 = splat_at<V>(c + 3);
  if (three_rows) {
    const V a3 = splat_at<V>(c + 2);
    const V b3 = splat_at<V>(c + 4);
    for (int g = 0; g < groups; ++g) {
      if constexpr (from_right) {
        const V d = (a1 * x0[g] + a2 * x1[g]) + a3 * x2[g];
        x0[g] = x0[g] - d;
        x1[g] = x1[g] - d * b2;
        x2[g] = x2[g] - d * b3;
      } else {
        const V d = (x0[g] + b2 * x1[g]) + b3 * x2[g];
        x0[g] = x0[g] - d * a1;
        x1[g] = x1[g] - d * a2;
        x2[g] = x2[g] - d * a3;
      }
    }
  } else {
    for (int g = 0; g < groups; ++g) {
      if constexpr (from_right) {
        const V d = a1 * x0[g] + a2 * x1[g];
        x0[g] = x0[g] - d;
        x1[g] = x1[g] - d * b2;
      } else {
        const V d = x0[g] + b2 * x1[g];
        x0[g] = x0[g] - d * a1;
        x1[g] = x1[g] - d * a2;
      }
    }
  }
}

// A reflector's five coefficients broadcast once, for slides of few
// enough vectors that they fit in registers beside the carried positions:
// three with AVX2's 16 registers, six with AVX-512's 32 (the eight-lane
// kernels).
template <class V>
struct held_coefficients {
  V c[5];
};

// Coefficient i of a reflector, in every lane: broadcast from memory at
// each use, or already held.
template <class V>
[[gnu::always_inline]] inline V coefficient(const double* c, int i) {
  return splat_at<V>(c + i);
}

template <class V>
[[gnu::always_inline]] inline V coefficient(const held_coefficients<V>& c,
                                            int i) {
  return c.c[i];
}

// One active three-row reflector's row update of positions x0, x1 and x2:
// returns position 0, final, and leaves positions 1 and 2 in x0, x1.
template <class V, class Coefficients>
[[gnu::always_inline]] inline V row_three(const Coefficients& c, V& x0, V& x1,
                                          V x2) {
  const V d = (x0 + coefficient<V>(c, 3) * x1) + coefficient<V>(c, 4) * x2;
  const V final_position = x0 - d * coefficient<V>(c, 0);
  x0 = x1 - d * coefficient<V>(c, 1);
  x1 = x2 - d * coefficient<V>(c, 2);
  return final_position;
}

// One active three-row reflector, c = a1, a2, a3, b2, b3, on one vector of
// lanes: x0, x1 and the loaded x2; stores position 0 at at and leaves
// positions 1 and 2 in x0, x1. Read from memory (c a pointer), the
// coefficients are read at each use: after the store the compiler must
// read them again rather than hold five more registers, which would push
// the carried positions of the other vectors onto the stack, into the
// chain of dependent operations.
template <class V, bool from_right, class Coefficients>
[[gnu::always_inline]] inline void reflect_three(const Coefficients& c,
                                                 double* at,
                                                 std::ptrdiff_t across,
                                                 V& x0, V& x1, V x2) {
  if constexpr (from_right) {
    const V d = (coefficient<V>(c, 0) * x0 + coefficient<V>(c, 1) * x1) +
                coefficient<V>(c, 2) * x2;
    store<V>(at, across, x0 - d);
    x0 = x1 - d * coefficient<V>(c, 3);
    x1 = x2 - d * coefficient<V>(c, 4);
  } else {
    store<V>(at, across, row_three(c, x0, x1, x2));
  }
}

// The run over groups * lanes lanes starting at p, which points at
// position k0 of lane 0. step: from one position to the next; across: from
// one lane to the next. from_right: the column update (positions are
// columns, lanes rows); otherwise the row update. Each vector of lanes
// takes a reflector in turn, loaded, updated and stored before the next,
// so that only the two positions carried from one reflector to the next
// stay in registers.
//
// slide_from takes the run from reflector t_first on, with positions
// t_first and t_first + 1 in x0 and x1, and stores the last two.
template <class V, int groups, bool from_right>
[[gnu::always_inline]] inline void slide_from(reflector_run run, int t_first,
                                              double* p, std::ptrdiff_t step,
                                              std::ptrdiff_t across, V* x0,
                                              V* x1) {
  constexpr int lanes = lanes_of<V>();
  constexpr auto count = static_cast<std::size_t>(groups);
  for (int t = t_first; t < run.count; ++t) {
    const deferred_update& u = run.u[t];
    const bool three_rows = u.kind == deferred_update::three_rows;
    double* at_t = p + t * step;
    if (three_rows && u.active) {
      if constexpr (groups <= 3 || lanes_of<V>() == 8) {
        const held_coefficients<V> held{
            {splat_at<V>(u.c), splat_at<V>(u.c + 1), splat_at<V>(u.c + 2),
             splat_at<V>(u.c + 3), splat_at<V>(u.c + 4)}};
        for (int g = 0; g < groups; ++g) {
          double* at_g = at_t + g * lanes * across;
          reflect_three<V, from_right>(held, at_g, across, x0[g], x1[g],
                                       load<V>(at_g + 2 * step, across));
        }
      } else {
        for (int g = 0; g < groups; ++g) {
          double* at_g = at_t + g * lanes * across;
          reflect_three<V, from_right>(u.c, at_g, across, x0[g], x1[g],
                                       load<V>(at_g + 2 * step, across));
        }
      }
      continue;
    }
    V x2[count];
    for (int g = 0; g < groups; ++g) {
      x2[g] = three_rows ? load<V>(at_t + 2 * step + g * lanes * across, across)
                         : splat<V>(0.0);
    }
    if (u.active) reflect<V, groups, from_right>(u.c, three_rows, x0, x1, x2);
    for (int g = 0; g < groups; ++g) {
      store<V>(at_t + g * lanes * across, across, x0[g]);
      x0[g] = x1[g];
      x1[g] = x2[g];
    }
  }
  const bool ends_two_rows =
      run.u[run.count - 1].kind == deferred_update::two_rows;
  double* end = p + run.count * step;
  for (int g = 0; g < groups; ++g) {
    store<V>(end + g * lanes * across, across, x0[g]);
    if (!ends_two_rows) store<V>(end + step + g * lanes * across, across, x1[g]);
  }
}

template <class V, int groups, bool from_right>
[[gnu::always_inline]] inline void slide(reflector_run run, double* p,
                                         std::ptrdiff_t step,
                                         std::ptrdiff_t across) {
  constexpr int lanes = lanes_of<V>();
  constexpr auto count = static_cast<std::size_t>(groups);
  V x0[count], x1[count];
  for (int g = 0; g < groups; ++g) {
    x0[g] = load<V>(p + g * lanes * across, across);
    x1[g] = load<V>(p + step + g * lanes * across, across);
  }
  slide_from<V, groups, from_right>(run, 0, p, step, across, x0, x1);
}

// The shuffles of the squares below: the even or the odd lanes of a and
// b, interleaved (a0 b0 a2 b2 ..., a1 b1 a3 b3 ...); the even or the odd
// pairs of lanes of a and b, interleaved likewise.
[[gnu::always_inline]] inline eight_doubles even_lanes(eight_doubles a,
                                                       eight_doubles b) {
  return __builtin_shufflevector(a, b, 0, 8, 2, 10, 4, 12, 6, 14);
}
[[gnu::always_inline]] inline eight_doubles odd_lanes(eight_doubles a,
                                                      eight_doubles b) {
  return __builtin_shufflevector(a, b, 1, 9, 3, 11, 5, 13, 7, 15);
}
[[gnu::always_inline]] inline eight_doubles even_pairs(eight_doubles a,
                                                       eight_doubles b) {
  return __builtin_shufflevector(a, b, 0, 1, 8, 9, 4, 5, 12, 13);
}
[[gnu::always_inline]] inline eight_doubles odd_pairs(eight_doubles a,
                                                      eight_doubles b) {
  return __builtin_shufflevector(a, b, 2, 3, 10, 11, 6, 7, 14, 15);
}

// Four positions, r .. r + 3, of eight columns p, p + ldim, ..., p + 7 *
// ldim (each column's positions lie together from p[c * ldim]): x[i] holds
// position r + i, lane c from column c, as a vector of strided lanes would
// (load<eight_doubles>(p + i, ldim)). Columns c and c + 4 make one vector,
// whose lanes the even and odd lanes of the next pair of columns join
// (positions r, r + 2 and r + 1, r + 3 of four columns), and then its even
// and odd pairs of lanes.
[[gnu::always_inline]] inline void load_square(const double* p,
                                               std::ptrdiff_t ldim,
                                               eight_doubles (&x)[4]) {
  eight_doubles z[4];
  for (int c = 0; c < 4; ++c) {
    four_doubles low, high;
    std::memcpy(&low, p + c * ldim, sizeof low);
    std::memcpy(&high, p + (c + 4) * ldim, sizeof high);
    z[c] = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
  }
  const eight_doubles a = even_lanes(z[0], z[1]);
  const eight_doubles b = odd_lanes(z[0], z[1]);
  const eight_doubles c = even_lanes(z[2], z[3]);
  const eight_doubles d = odd_lanes(z[2], z[3]);
  x[0] = even_pairs(a, c);
  x[1] = even_pairs(b, d);
  x[2] = odd_pairs(a, c);
  x[3] = odd_pairs(b, d);
}

// The inverse: x[i], position r + i of the eight columns, stored.
[[gnu::always_inline]] inline void store_square(double* p, std::ptrdiff_t ldim,
                                                const eight_doubles (&x)[4]) {
  const eight_doubles a = even_pairs(x[0], x[2]);
  const eight_doubles c = odd_pairs(x[0], x[2]);
  const eight_doubles b = even_pairs(x[1], x[3]);
  const eight_doubles d = odd_pairs(x[1], x[3]);
  const eight_doubles z[4] = {even_lanes(a, b), odd_lanes(a, b),
                              even_lanes(c, d), odd_lanes(c, d)};
  for (int c4 = 0; c4 < 4; ++c4) {
    const four_doubles low = __builtin_shufflevector(z[c4], z[c4], 0, 1, 2, 3);
    const four_doubles high = __builtin_shufflevector(z[c4], z[c4], 4, 5, 6, 7);
    std::memcpy(p + c4 * ldim, &low, sizeof low);
    std::memcpy(p + (c4 + 4) * ldim, &high, sizeof high);
  }
}

// The row pass over groups vectors of eight columns (lanes) from p, which
// points at position k0 of the first column, as slide<eight_doubles,
// groups, false> makes it, with the positions loaded and stored four at a
// time in squares (load_square, store_square): a column's positions lie
// together, so a square takes eight loads and twelve shuffles where four
// vectors of strided lanes take 32 loads and 28 inserts, and its stores
// eight where they take 32. The squares of positions t + 2 .. t + 5 come
// in for the reflectors t .. t + 3, all three-row ones, and the squares of
// their final positions t .. t + 3 go out; the first two positions and the
// rest of the run go a vector of strided lanes at a time.
template <int groups>
[[gnu::always_inline]] inline void slide_rows_in_squares(reflector_run run,
                                                         double* p,
                                                         std::ptrdiff_t ldim) {
  using V = eight_doubles;
  constexpr int lanes = 8;
  constexpr int side = 4;
  constexpr auto count = static_cast<std::size_t>(groups);
  V x0[count], x1[count];
  for (int g = 0; g < groups; ++g) {
    x0[g] = load<V>(p + g * lanes * ldim, ldim);
    x1[g] = load<V>(p + 1 + g * lanes * ldim, ldim);
  }
  const bool ends_two_rows =
      run.u[run.count - 1].kind == deferred_update::two_rows;
  const int squares = (run.count - (ends_two_rows ? 1 : 0)) / side;
  for (int s = 0; s < squares; ++s) {
    const int t0 = s * side;
    V in[count][side];
    for (int g = 0; g < groups; ++g) {
      load_square(p + t0 + 2 + g * lanes * ldim, ldim, in[g]);
    }
    V out[count][side];
#pragma GCC unroll 4
    for (int i = 0; i < side; ++i) {
      const deferred_update& u = run.u[t0 + i];
      if (u.active) {
        const held_coefficients<V> held{
            {splat_at<V>(u.c), splat_at<V>(u.c + 1), splat_at<V>(u.c + 2),
             splat_at<V>(u.c + 3), splat_at<V>(u.c + 4)}};
        for (int g = 0; g < groups; ++g) {
          out[g][i] = row_three(held, x0[g], x1[g], in[g][i]);
        }
      } else {
        for (int g = 0; g < groups; ++g) {
          out[g][i] = x0[g];
          x0[g] = x1[g];
          x1[g] = in[g][i];
        }
      }
    }
    for (int g = 0; g < groups; ++g) {
      store_square(p + t0 + g * lanes * ldim, ldim, out[g]);
    }
  }
  slide_from<V, groups, false>(run, squares * side, p, 1, ldim, x0, x1);
}

// The run over lanes (fewer than groups vectors hold) lanes starting at p:
// as many whole vectors as fit, then (from eight-lane vectors) one of four,
// then single elements, each part with its independent lanes side by side.
template <class V, int groups, bool from_right>
[[gnu::always_inline]] inline void slide_part(reflector_run run, double* p,
                                              std::ptrdiff_t step,
                                              std::ptrdiff_t across,
                                              int lanes) {
  constexpr int width = lanes_of<V>();
  const int whole = lanes / width;
  // Whole vectors two at a time, for the independent chains, then one.
  double* q = p;
  int left = whole;
  if constexpr (groups > 2) {
    for (; left >= 2; left -= 2) {
      slide<V, 2, from_right>(run, q, step, across);
      q += 2 * width * across;
    }
  }
  if (left == 1) slide<V, 1, from_right>(run, q, step, across);
  double* rest = p + whole * width * across;
  int left_lanes = lanes - whole * width;
  if constexpr (width == 8) {
    if (left_lanes >= 4) {
      slide<four_doubles, 1, from_right>(run, rest, step, across);
      rest += 4 * across;
      left_lanes -= 4;
    }
  }
  switch (left_lanes) {
    case 1:
      slide<double, 1, from_right>(run, rest, step, across);
      break;
    case 2:
      if constexpr (width > 2) slide<double, 2, from_right>(run, rest, step, across);
      break;
    case 3:
      if constexpr (width > 3) slide<double, 3, from_right>(run, rest, step, across);
      break;
    default:
      break;
  }
}

// Rows i_first..i_last in blocks of groups vectors, then what is left.
template <class V, int groups>
[[gnu::always_inline]] inline void columns_inline(int ldim, int i_first,
                                                  int i_last,
                                                  reflector_run run,
                                                  double* m) {
  constexpr int block = groups * lanes_of<V>();
  const int k0 = run.u[0].k;
  int i = i_first;
  for (; i + block - 1 <= i_last; i += block) {
    slide<V, groups, true>(run, &at(m, ldim, i, k0), ldim, 1);
  }
  if (i <= i_last) {
    slide_part<V, groups, true>(run, &at(m, ldim, i, k0), ldim, 1,
                                i_last - i + 1);
  }
}

// Columns j_first..j_last in blocks of groups vectors, then what is left.
template <class V, int groups>
[[gnu::always_inline]] inline void rows_inline(int ldim, int j_first,
                                               int j_last, reflector_run run,
                                               double* h) {
  constexpr int block = groups * lanes_of<V>();
  const int k0 = run.u[0].k;
  int j = j_first;
  for (; j + block - 1 <= j_last; j += block) {
    if constexpr (std::is_same_v<V, eight_doubles>) {
      slide_rows_in_squares<groups>(run, &at(h, ldim, k0, j), ldim);
    } else {
      slide<V, groups, false>(run, &at(h, ldim, k0, j), 1, ldim);
    }
  }
  if (j <= j_last) {
    slide_part<V, groups, false>(run, &at(h, ldim, k0, j), 1, ldim,
                                 j_last - j + 1);
  }
}

// The end of the run of updates that starts at t: reflectors of one double
// step at consecutive positions, a two-row one only last.
[[gnu::always_inline]] inline long run_end(const deferred_update* updates,
                                           long t, long count) {
  long e = t + 1;
  while (e < count && updates[e - 1].kind == deferred_update::three_rows &&
         updates[e].kind <= deferred_update::two_rows &&
         updates[e].k == updates[e - 1].k + 1 &&
         updates[e].last == updates[e - 1].last) {
    ++e;
  }
  return e;
}

// Runs found at a time by apply_inline.
constexpr int segment_runs = 256;

// Rows r_first..r_last of columns c_first..c_last of h copied to panel
// transposed, row i of column c to panel[(i - r_first) * block + (c - j)]
// (to_panel), or back. On eight-lane vectors, eight columns and four rows
// at a time, in squares.
template <class V, bool to_panel>
[[gnu::always_inline]] inline void panel_copy(int ldim, int j, int block,
                                              int c_first, int c_last,
                                              int r_first, int r_last,
                                              double* h, double* panel) {
  const int rows = r_last - r_first + 1;
  auto element = [&](int i, int c) -> double& {
    return panel[i * block + (c - j)];
  };
  auto copy = [&](int i, int c) {
    double& in_h = at(h, ldim, r_first + i, c);
    if constexpr (to_panel) {
      element(i, c) = in_h;
    } else {
      in_h = element(i, c);
    }
  };
  int c = c_first;
  if constexpr (lanes_of<V>() == 8) {
    for (; c + 7 <= c_last; c += 8) {
      double* column = &at(h, ldim, r_first, c);
      int i = 0;
      for (; i + 3 < rows; i += 4) {
        eight_doubles x[4];
        if constexpr (to_panel) {
          load_square(column + i, ldim, x);
          for (int q = 0; q < 4; ++q) {
            std::memcpy(&element(i + q, c), &x[q], sizeof x[q]);
          }
        } else {
          for (int q = 0; q < 4; ++q) {
            std::memcpy(&x[q], &element(i + q, c), sizeof x[q]);
          }
          store_square(column + i, ldim, x);
        }
      }
      for (; i < rows; ++i) {
        for (int l = 0; l < 8; ++l) copy(i, c + l);
      }
    }
  }
  for (; c <= c_last; ++c) {
    for (int i = 0; i < rows; ++i) copy(i, c);
  }
}

// The runs that start at starts[0..runs) on columns j..j_last of h (at
// most one block), through panel: the rows they touch are copied there
// transposed, row i of those columns at panel[(i - r_first) * block], so
// that the row updates load and store whole vectors as the column updates
// of z do; then copied back. Seen as a column-major matrix of leading
// dimension block, panel holds h's block transposed, and a rotation of two
// of its rows is rotate_columns there. Only the columns some update
// reaches are copied: the iteration may still be writing the others.
template <class V, int groups>
[[gnu::always_inline]] inline void apply_to_panel(
    const deferred_update* updates, const long* starts, int runs, int ldim,
    int j, int j_last, double* h, double* panel) {
  constexpr int block = groups * lanes_of<V>();
  int reached = j_last + 1;
  int r_first = std::numeric_limits<int>::max();
  int r_last = 0;
  for (int r = 0; r < runs; ++r) {
    const deferred_update& u = updates[starts[r]];
    if (u.kind == deferred_update::end || u.last >= j_last) continue;
    const deferred_update& e = updates[starts[r + 1] - 1];
    const int bottom = u.kind == deferred_update::rotation ? u.last
                       : e.kind == deferred_update::three_rows ? e.k + 2
                                                                : e.k + 1;
    r_first = std::min(r_first, u.k);
    r_last = std::max(r_last, bottom);
    reached = std::min(reached, std::max(j, u.last + 1));
  }
  if (reached > j_last) return;
  panel_copy<V, true>(ldim, j, block, reached, j_last, r_first, r_last, h,
                      panel);
  for (int r = 0; r < runs; ++r) {
    const deferred_update& u = updates[starts[r]];
    const int first = std::max(j, u.last + 1);
    if (u.kind == deferred_update::end || first > j_last) continue;
    if (u.kind == deferred_update::rotation) {
      rotate_columns(block, u.last - r_first + 1, u.c[0], u.c[1],
                     first - j + 1, j_last - j + 1, panel);
      continue;
    }
    const reflector_run run{&u, static_cast<int>(starts[r + 1] - starts[r])};
    double* p = panel + (first - j) + (u.k - r_first) * block;
    if (first == j && j_last - j + 1 == block) {
      slide<V, groups, false>(run, p, block, 1);
    } else {
      slide_part<V, groups, false>(run, p, block, 1, j_last - first + 1);
    }
  }
  panel_copy<V, false>(ldim, j, block, reached, j_last, r_first, r_last, h,
                       panel);
}

// apply_updates on the runs that start at starts[0..runs) and end at
// starts[runs]: rows of z in blocks of groups vectors, each block taking
// every update in turn; then columns of h in blocks of groups vectors
// likewise, through panel unless it is null. (Plain loops: a lambda would
// not inherit the AVX2 target.)
template <class V, int groups>
[[gnu::always_inline]] inline void apply_segment(
    const deferred_update* updates, const long* starts, int runs, int ldim,
    int z_first, int z_last, double* z, int h_first, int h_last, double* h,
    double* panel) {
  constexpr int block = groups * lanes_of<V>();
  for (int i = z_first; i <= z_last; i += block) {
    const int i_last = std::min(i + block - 1, z_last);
    for (int r = 0; r < runs; ++r) {
      const deferred_update& u = updates[starts[r]];
      if (u.kind == deferred_update::rotation) {
        rotate_columns(ldim, u.last, u.c[0], u.c[1], i, i_last, z);
      } else if (u.kind != deferred_update::end) {
        const reflector_run run{&u,
                                static_cast<int>(starts[r + 1] - starts[r])};
        double* p = &at(z, ldim, i, u.k);
        if (i_last - i + 1 == block) {
          slide<V, groups, true>(run, p, ldim, 1);
        } else {
          slide_part<V, groups, true>(run, p, ldim, 1, i_last - i + 1);
        }
      }
    }
  }
  for (int j = h_first; j <= h_last; j += block) {
    const int j_last = std::min(j + block - 1, h_last);
    if (panel != nullptr) {
      apply_to_panel<V, groups>(updates, starts, runs, ldim, j, j_last, h,
                                panel);
      continue;
    }
    for (int r = 0; r < runs; ++r) {
      const deferred_update& u = updates[starts[r]];
      const int first = std::max(j, u.last + 1);
      if (u.kind == deferred_update::rotation) {
        rotate_rows(ldim, u.last, u.c[0], u.c[1], first, j_last, h);
      } else if (u.kind != deferred_update::end && first <= j_last) {
        const reflector_run run{&u,
                                static_cast<int>(starts[r + 1] - starts[r])};
        double* p = &at(h, ldim, u.k, first);
        if (first == j && j_last - j + 1 == block) {
          slide<V, groups, false>(run, p, 1, ldim);
        } else {
          slide_part<V, groups, false>(run, p, 1, ldim, j_last - first + 1);
        }
      }
    }
  }
}

// apply_updates: the queue is cut into runs once, segment_runs at a time,
// rather than once for every block of rows that takes it.
template <class V, int groups>
[[gnu::always_inline]] inline void apply_inline(
    const deferred_update* updates, long count, int ldim, int z_first,
    int z_last, double* z, int h_first, int h_last, double* h,
    double* panel) {
  long starts[segment_runs + 1];
  long t = 0;
  while (t < count) {
    int runs = 0;
    while (t < count && runs < segment_runs) {
      starts[runs++] = t;
      t = updates[t].kind <= deferred_update::two_rows
              ? run_end(updates, t, count)
              : t + 1;
    }
    starts[runs] = t;
    apply_segment<V, groups>(updates, starts, runs, ldim, z_first, z_last, z,
                             h_first, h_last, h, panel);
  }
}

void columns_baseline(int ldim, int i_first, int i_last, reflector_run run,
                      double* m) {
  columns_inline<two_doubles, 4>(ldim, i_first, i_last, run, m);
}

void rows_baseline(int ldim, int j_first, int j_last, reflector_run run,
                   double* h) {
  rows_inline<two_doubles, 2>(ldim, j_first, j_last, run, h);
}

void apply_baseline(const deferred_update* updates, long count, int ldim,
                    int z_first, int z_last, double* z, int h_first,
                    int h_last, double* h, double* panel) {
  apply_inline<two_doubles, 4>(updates, count, ldim, z_first, z_last, z,
                               h_first, h_last, h, panel);
}

#if EIGREPORT_QR_STEP_X86
__attribute__((target("avx2"))) void columns_avx2(int ldim, int i_first,
                                                  int i_last,
                                                  reflector_run run,
                                                  double* m) {
  columns_inline<four_doubles, 4>(ldim, i_first, i_last, run, m);
}

__attribute__((target("avx2"))) void rows_avx2(int ldim, int j_first,
                                               int j_last, reflector_run run,
                                               double* h) {
  // Three vectors (12 columns) at a time: with four, x0, x1, x2 and the
  // five coefficients take 17 registers and the slide spills.
  rows_inline<four_doubles, 3>(ldim, j_first, j_last, run, h);
}

__attribute__((target("avx2"))) void apply_avx2(
    const deferred_update* updates, long count, int ldim, int z_first,
    int z_last, double* z, int h_first, int h_last, double* h,
    double* panel) {
  static_assert(4 * 4 <= panel_columns);
  apply_inline<four_doubles, 4>(updates, count, ldim, z_first, z_last, z,
                                h_first, h_last, h, panel);
}

// Eight lanes a vector, and the 32 registers that AVX-512 has. Measured
// at order 1000 (Zen 5): the row pass fastest on three vectors in squares
// (24 columns: 0.25 ns a lane and reflector, against 0.29 on two and 0.32
// with strided lanes on two, three or four), the queue on six (48 rows of
// z and columns of h; four took 1.04 times as long), the column pass on
// six (a values-only solve took 1.015 times as long on four, the same on
// eight).
__attribute__((target("avx512f,avx512vl"))) void columns_avx512(
    int ldim, int i_first, int i_last, reflector_run run, double* m) {
  columns_inline<eight_doubles, 6>(ldim, i_first, i_last, run, m);
}

__attribute__((target("avx512f,avx512vl"))) void rows_avx512(
    int ldim, int j_first, int j_last, reflector_run run, double* h) {
  rows_inline<eight_doubles, 3>(ldim, j_first, j_last, run, h);
}

__attribute__((target("avx512f,avx512vl"))) void apply_avx512(
    const deferred_update* updates, long count, int ldim, int z_first,
    int z_last, double* z, int h_first, int h_last, double* h,
    double* panel) {
  static_assert(6 * 8 <= panel_columns);
  apply_inline<eight_doubles, 6>(updates, count, ldim, z_first, z_last, z,
                                 h_first, h_last, h, panel);
}
#endif

}  // namespace

void run_columns(int ldim, int i_first, int i_last, reflector_run run,
                 double* m) {
#if EIGREPORT_QR_STEP_X86
  switch (active_step_path()) {
    case step_path::avx512:
      columns_avx512(ldim, i_first, i_last, run, m);
      return;
    case step_path::avx2:
      columns_avx2(ldim, i_first, i_last, run, m);
      return;
    default:
      break;
  }
#endif
  columns_baseline(ldim, i_first, i_last, run, m);
}

void run_rows(int ldim, int j_first, int j_last, reflector_run run,
              double* h) {
#if EIGREPORT_QR_STEP_X86
  switch (active_step_path()) {
    case step_path::avx512:
      rows_avx512(ldim, j_first, j_last, run, h);
      return;
    case step_path::avx2:
      rows_avx2(ldim, j_first, j_last, run, h);
      return;
    default:
      break;
  }
#endif
  rows_baseline(ldim, j_first, j_last, run, h);
}

void apply_updates(const deferred_update* updates, long count, int ldim,
                   int z_first, int z_last, double* z, int h_first, int h_last,
                   double* h, double* panel) {
#if EIGREPORT_QR_STEP_X86
  switch (active_step_path()) {
    case step_path::avx512:
      apply_avx512(updates, count, ldim, z_first, z_last, z, h_first, h_last,
                   h, panel);
      return;
    case step_path::avx2:
      apply_avx2(updates, count, ldim, z_first, z_last, z, h_first, h_last, h,
                 panel);
      return;
    default:
      break;
  }
#endif
  apply_baseline(updates, count, ldim, z_first, z_last, z, h_first, h_last, h,
                 panel);
}

}  // namespace eigen::detail
