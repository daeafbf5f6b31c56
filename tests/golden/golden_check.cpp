// golden_check CASE: runs the program on tests/golden/CASE.in and compares
// its standard output with CASE.out byte for byte and its exit status with
// the number in CASE.status (0 when there is none). ctest runs it once for
// each case; CASES.md says what each guards. Prints the first differing
// line on a mismatch and exits non-zero.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

// The line of `text` that holds byte `at`, without its newline.
std::string_view line_at(std::string_view text, std::size_t at) {
  if (at > text.size()) at = text.size();
  std::size_t start = at;
  while (start > 0 && text[start - 1] != '\n') --start;
  const std::size_t end = text.find('\n', at);
  return text.substr(start, end == std::string_view::npos ? end : end - start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: golden_check CASE\n", stderr);
    return 2;
  }
  const fs::path stem =
      fs::path(EIGREPORT_SOURCE_DIR) / "tests" / "golden" / argv[1];
  const fs::path in = fs::path(stem).concat(".in");
  const fs::path out = fs::path(stem).concat(".out");
  const fs::path status = fs::path(stem).concat(".status");
  if (!fs::exists(in) || !fs::exists(out)) {
    std::fprintf(stderr, "golden_check: no %s or %s\n", in.c_str(),
                 out.c_str());
    return 2;
  }
  const int expected_status =
      fs::exists(status) ? std::stoi(test_support::slurp(status.string())) : 0;
  const std::string expected = test_support::slurp(out.string());
  const test_support::program_result r =
      test_support::run_program(test_support::slurp(in.string()));

  bool ok = true;
  if (r.status != expected_status) {
    std::printf("%s: exit status %d, expected %d\n", argv[1], r.status,
                expected_status);
    ok = false;
  }
  if (r.out != expected) {
    std::size_t at = 0;
    while (at < r.out.size() && at < expected.size() &&
           r.out[at] == expected[at]) {
      ++at;
    }
    const std::string got_line(line_at(r.out, at));
    const std::string want_line(line_at(expected, at));
    std::printf("%s: standard output differs at byte %zu\n  got:  \"%s\"\n"
                "  want: \"%s\"\n",
                argv[1], at, got_line.c_str(), want_line.c_str());
    ok = false;
  }
  return ok ? 0 : 1;
}
