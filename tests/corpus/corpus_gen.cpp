// eigreport_corpus DIR [COUNT [SEED]]: writes COUNT program inputs (the
// shared corpus size by default) of the kinds in support/matrix_kinds.h and
// orders 1..30 into the existing directory DIR, as case-KKKK-KIND-nN.in. Each
// element is written with 17 significant digits, so the program reads back
// exactly the double that was generated.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "matrix_kinds.h"

namespace {

std::string input_text(const test_support::test_matrix& m) {
  std::string text = std::to_string(m.n) + "\n";
  char buf[32];
  for (int i = 0; i < m.n; ++i) {
    for (int j = 0; j < m.n; ++j) {
      const std::to_chars_result r = std::to_chars(
          buf, buf + sizeof buf, m(i, j), std::chars_format::scientific, 16);
      if (j > 0) text += ' ';
      text.append(buf, r.ptr);
    }
    text += '\n';
  }
  return text;
}

bool parse(const char* arg, std::uint64_t& value) {
  const char* end = arg + std::char_traits<char>::length(arg);
  const std::from_chars_result r = std::from_chars(arg, end, value);
  return r.ec == std::errc() && r.ptr == end;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t count = test_support::corpus_size;
  std::uint64_t seed = test_support::corpus_seed;
  if (argc < 2 || argc > 4 || (argc > 2 && !parse(argv[2], count)) ||
      (argc > 3 && !parse(argv[3], seed)) || count > 100000) {
    std::fputs("usage: eigreport_corpus DIR [COUNT [SEED]]\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  for (int k = 0; k < static_cast<int>(count); ++k) {
    const test_support::test_matrix m = test_support::corpus_matrix(k, seed);
    char name[64];
    std::snprintf(name, sizeof name, "/case-%04d-%s-n%d.in", k,
                  test_support::kind_name(m.kind), m.n);
    std::ofstream out(dir + name, std::ios::binary);
    out << input_text(m);
    if (!out) {
      std::fprintf(stderr, "eigreport_corpus: cannot write %s%s\n",
                   dir.c_str(), name);
      return 1;
    }
  }
  return 0;
}
