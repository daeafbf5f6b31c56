// Fuzz target on rg: any matrix of order 1 to 30, non-finite entries
// included, must come back with the promises of rg_contract.h kept.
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
  return 0;
}
