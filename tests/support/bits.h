// Bitwise comparison of doubles, the tests' notion of "equal" wherever the
// expected value is known exactly: -0.0 differs from +0.0, and a NaN equals
// a NaN with the same payload. Hex floats for failure messages. Free of
// GoogleTest, so the fuzz targets use it too.
#ifndef EIGREPORT_TESTS_SUPPORT_BITS_H
#define EIGREPORT_TESTS_SUPPORT_BITS_H

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

// The bits of a double, and the double of some bits (std::bit_cast, which
// emscripten's C++ library lacks).
inline std::uint64_t bits_of(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

inline double double_of(std::uint64_t bits) {
  double v = 0.0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

inline bool same_bits(double x, double y) { return bits_of(x) == bits_of(y); }

inline bool same_bits(std::complex<double> x, std::complex<double> y) {
  return same_bits(x.real(), y.real()) && same_bits(x.imag(), y.imag());
}

// Same length and every element the same bits.
inline bool same_bits(const std::vector<double>& x,
                      const std::vector<double>& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (!same_bits(x[k], y[k])) return false;
  }
  return true;
}

// The elements as hex floats, each followed by a space.
inline std::string hex(const std::vector<double>& v) {
  std::ostringstream out;
  out << std::hexfloat;
  for (double x : v) out << x << ' ';
  return out.str();
}

inline std::string hex(double x) { return hex(std::vector<double>{x}); }

// Same bits, or both not-a-number: where a NaN meets a NaN, which one an
// operation passes on is the processor's and the compiler's choice.
inline bool same_bits_or_nans(double x, double y) {
  return same_bits(x, y) || (x != x && y != y);
}

// A row of a table of special entries: why, the value, and every how
// many'th entry of a test matrix takes it (0: none).
struct special_entry {
  const char* why;
  double value;
  int every;
};

}  // namespace test_support

#endif  // EIGREPORT_TESTS_SUPPORT_BITS_H
