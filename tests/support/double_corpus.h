// A fixed corpus of doubles and decimal texts for the number-text tests,
// the same values in the same order on every platform (its own generator,
// no library distribution), and a digest of bytes to pin what the
// formatters and the parser make of them. Free of GoogleTest.
#ifndef EIGREPORT_TESTS_SUPPORT_DOUBLE_CORPUS_H
#define EIGREPORT_TESTS_SUPPORT_DOUBLE_CORPUS_H

#include <cstdint>
#include <string>
#include <string_view>

#include "bits.h"

namespace test_support {

// SplitMix64: a small generator whose sequence is fixed by its arithmetic.
class splitmix64 {
 public:
  explicit splitmix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t operator()() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// FNV-1a over 64 bits.
class digest {
 public:
  void add(std::string_view bytes) {
    for (const char c : bytes) {
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= 0x100000001b3u;
    }
  }
  void add(std::uint64_t word) {
    char bytes[8];
    for (int k = 0; k < 8; ++k) bytes[k] = static_cast<char>(word >> (8 * k));
    add(std::string_view(bytes, 8));
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

// Hands visit(double) 10,252,282 doubles, NaNs and infinities among them:
//   - 8,000,000 random bit patterns (every exponent, both signs);
//   - every power of two from 2^-1074 to 2^1023 and its two neighbours,
//     both signs;
//   - 1,000,000 subnormals, both signs;
//   - 500,000 exact ties of the 10-decimal field (odd multiples of 2^-11)
//     and 500,000 of the 2-decimal field (odd multiples of 2^-3), both
//     signs, most of them small enough to fit their field;
//   - the 20,000 doubles each side of each of the fields' limits 10^9,
//     -10^8, 1000 and -100;
//   - 80,000 integers, most of them between 2^53 and 2^84, where the
//     shortest digits and the exact value part.
template <class Visit>
void for_each_test_double(Visit visit) {
  splitmix64 next(20261216);
  for (int k = 0; k < 8000000; ++k) visit(double_of(next()));
  for (std::uint64_t biased = 0; biased <= 2046; ++biased) {
    // 2^(biased - 1023), the smallest subnormal 2^-1074 for biased 0.
    const std::uint64_t power = biased == 0 ? 1 : biased << 52;
    for (const std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
      visit(double_of(sign | power));
      visit(double_of(sign | (power - 1)));
      visit(double_of(sign | (power + 1)));
    }
  }
  for (int k = 0; k < 1000000; ++k) {
    const std::uint64_t r = next();
    visit(double_of((r & (std::uint64_t{1} << 63)) | (r & ((std::uint64_t{1} << 52) - 1))));
  }
  for (int k = 0; k < 250000; ++k) {
    const std::uint64_t r = next();
    const double sign = (r & 1) != 0 ? -1.0 : 1.0;
    // Odd j below 2^41 or below 2^21: j * 2^-11 up to 2^30 or 2^10.
    const std::uint64_t j_wide = (r >> 1) % (std::uint64_t{1} << 41) | 1;
    const std::uint64_t j_narrow = (r >> 42) % (std::uint64_t{1} << 21) | 1;
    visit(sign * static_cast<double>(j_wide) * 0x1p-11);
    visit(sign * static_cast<double>(j_narrow) * 0x1p-11);
    visit(sign * static_cast<double>(j_narrow) * 0x1p-3);
    visit(sign * static_cast<double>(j_narrow & 0x3fff) * 0x1p-3);
  }
  const double limits[] = {1e9, -1e8, 1000.0, -100.0};
  for (const double limit : limits) {
    const std::uint64_t bits = bits_of(limit);
    for (std::uint64_t d = 1; d <= 20000; ++d) {
      visit(double_of(bits - d));
      visit(double_of(bits + d));
    }
  }
  for (int k = 0; k < 40000; ++k) {
    const std::uint64_t r = next();
    // Mantissa bits and a binary exponent up to 2^77 and beyond.
    const double m = static_cast<double>((r >> 11) | (std::uint64_t{1} << 52));
    double v = m;
    for (std::uint64_t s = r & 31; s > 0; --s) v *= 2.0;
    visit(v);
    visit(static_cast<double>(r >> (r & 63)));
  }
}

// Hands visit(std::string) 1,202,000 decimal texts whose nearest double is
// hard to find: each odd integer halfway between two doubles of
// [2^53, 2^64), which must go to the even neighbour; the same texts a
// trace above and below the tie, one of them behind 800 more digits; and
// the same digits scaled by powers of ten from 10^-340 to 10^320, into the
// subnormals and past the largest double.
template <class Visit>
void for_each_test_decimal(Visit visit) {
  splitmix64 next(20261217);
  for (int k = 0; k < 200000; ++k) {
    const std::uint64_t r = next();
    // Doubles in [2^(53+s), 2^(54+s)) lie 2^(s+1) apart; the tie between
    // two of them is an odd multiple of 2^s.
    const int s = static_cast<int>(r % 11);
    const std::uint64_t top = (std::uint64_t{1} << 52) | (r >> 12);
    const std::uint64_t tie = (top << (s + 1)) + (std::uint64_t{1} << s);
    const std::string digits = std::to_string(tie);
    visit(digits);
    visit(digits + ".0000000000000000000001");
    visit(std::to_string(tie - 1) + ".9999999999999999999999");
    if (k % 100 == 0) visit(digits + "." + std::string(800, '0') + "1");
    const int e = static_cast<int>(next() % 661) - 340;
    visit("0." + digits + "e" + std::to_string(e));
    visit("-" + digits + "e" + std::to_string(e - 19));
    visit(digits.substr(0, 1) + "." + digits.substr(1) + "E+" + std::to_string(e < 0 ? -e : e));
  }
}

}  // namespace test_support

#endif  // EIGREPORT_TESTS_SUPPORT_DOUBLE_CORPUS_H
