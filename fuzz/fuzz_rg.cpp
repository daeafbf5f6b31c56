// Fuzz target on rg: any matrix of order 1 to 30, non-finite entries
// included, must come back with the promises of rg_contract.h kept, and
// rg_left_right with rg_checked's status, eigenvalues and right vectors.
//
// Input bytes:
//   byte 0   order n = 1 + byte % 30
//   byte 1   layout: bit 0 set lends a block with leading dimension 30
//            instead of n; bit 1 set (with n > 1) calls with ldim = n - 1,
//            which must be refused with status 10*n
//   then     the entries row by row, each one of
//            0x00..0x0f  a value from the table of edge values below
//            0x10..0x1f  the next 8 bytes as the bits of a double
//            0x20..0xff  a small multiple of 1/4, (byte - 0x90) / 4
//   When the bytes run out the entries decoded so far repeat cyclically
//   (none decoded: all zeros), so a single entry byte gives a matrix of
//   one repeated value.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "eigen.h"
#include "rg_contract.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

constexpr std::array<double, 16> edge_values = {
    0.0,      -0.0,     1.0,      -1.0,
    1e308,    -1e308,   0x1.fffffffffffffp+1023, 1e-308,
    0x1p-1074, -0x1p-1074, 0x1.8p-1060, inf,
    -inf,     std::numeric_limits<double>::quiet_NaN(), 16.0, 0x1p-600,
};

struct decoded {
  int n = 1;
  int ldim = 1;
  bool short_ldim = false;
  double entries[rg_contract::capacity * rg_contract::capacity] = {};
};

void decode(const std::uint8_t* data, std::size_t size, decoded& d) {
  std::size_t pos = 0;
  d.n = size > pos ? 1 + data[pos++] % rg_contract::capacity : 1;
  const std::uint8_t layout = size > pos ? data[pos++] : 0;
  d.ldim = (layout & 1) != 0 ? rg_contract::capacity : d.n;
  d.short_ldim = (layout & 2) != 0 && d.n > 1;
  const int count = d.n * d.n;
  int got = 0;
  while (got < count && pos < size) {
    const std::uint8_t b = data[pos++];
    double v = 0.0;
    if (b < 0x10) {
      v = edge_values[b];
    } else if (b < 0x20) {
      std::uint64_t bits = 0;
      const std::size_t take = size - pos < 8 ? size - pos : 8;
      std::memcpy(&bits, data + pos, take);
      pos += take;
      v = std::bit_cast<double>(bits);
    } else {
      v = static_cast<double>(static_cast<int>(b) - 0x90) / 4.0;
    }
    d.entries[got++] = v;
  }
  for (int k = got; k < count; ++k) d.entries[k] = got > 0 ? d.entries[k % got] : 0.0;
}

decoded input;
rg_contract::arrays first, second, values_only;

// rg_left_right against rg_checked on the same matrix: the same status,
// eigenvalues and right vectors, bit for bit (every NaN one pattern), and
// the same eigenvalues without right vectors; under the sanitizers,
// nothing read or written outside the arrays. Returns what differs, or
// null.
constexpr int cap = rg_contract::capacity;
double lr_a[cap * cap], lr_keep[cap * cap], lr_zl[cap * cap], lr_zr[cap * cap],
    lr_z[cap * cap], lr_re[cap], lr_im[cap], lr_re2[cap], lr_im2[cap],
    lr_scale[cap],
    lr_work[3 * cap * cap + cap * cap + 8 * cap + 4 * cap];  // its work(cap, cap)
int lr_piv[cap];

const char* left_right_differs(int ldim, int n, const double* entries) {
  const auto load = [&] {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) lr_a[i + j * ldim] = entries[i * n + j];
  };
  int status = -1;
  load();
  eigen::rg_checked(ldim, n, lr_a, lr_re, lr_im, 1, lr_z, lr_piv, lr_scale,
                    status, lr_keep);
  for (const int want_right : {1, 0}) {
    int lr_status = -2;
    load();
    eigen::rg_left_right(ldim, n, lr_a, lr_re2, lr_im2, 1, lr_zl, want_right,
                         lr_zr, lr_piv, lr_scale, lr_status, lr_work);
    if (lr_status != status) return "rg_left_right's status";
    for (int k = 0; k < n; ++k) {
      if (!test_support::same_bits_or_nans(lr_re2[k], lr_re[k]) ||
          !test_support::same_bits_or_nans(lr_im2[k], lr_im[k]))
        return "rg_left_right's eigenvalues";
    }
    if (want_right == 0 || status != 0) continue;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        if (!test_support::same_bits_or_nans(lr_zr[i + j * ldim], lr_z[i + j * ldim]))
          return "rg_left_right's right vectors";
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  decode(data, size, input);
  rg_contract::violation v;
  if (input.short_ldim) {
    v = rg_contract::check_short_ldim(input.n - 1, input.n, first);
  } else {
    v = rg_contract::check(input.ldim, input.n, input.entries, first, second,
                           values_only);
  }
  if (v) {
    std::fprintf(stderr, "rg broke its contract: %s (position %d), n = %d, ldim = %d\n",
                 v.what, v.position, input.n, input.ldim);
    std::abort();
  }
  if (!input.short_ldim) {
    if (const char* what = left_right_differs(input.ldim, input.n, input.entries)) {
      std::fprintf(stderr, "%s differ from rg_checked's, n = %d, ldim = %d\n",
                   what, input.n, input.ldim);
      std::abort();
    }
  }
  return 0;
}
