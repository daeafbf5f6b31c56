// Golden reports: every tests/golden/<case>.in runs through the program and
// must reproduce <case>.out byte for byte, with the exit status in
// <case>.status (0 when there is none). CASES.md says what each guards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

TEST(Golden, EveryCaseReproducesItsReport) {
  const fs::path dir = fs::path(EIGREPORT_SOURCE_DIR) / "tests" / "golden";
  std::vector<fs::path> inputs;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".in") inputs.push_back(e.path());
  }
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& in : inputs) {
    SCOPED_TRACE(in.filename().string());
    fs::path out = in;
    out.replace_extension(".out");
    fs::path status = in;
    status.replace_extension(".status");
    const int expected_status =
        fs::exists(status) ? std::stoi(test_support::slurp(status.string())) : 0;
    const test_support::program_result r =
        test_support::run_program(test_support::slurp(in.string()));
    EXPECT_EQ(r.status, expected_status);
    EXPECT_EQ(r.out, test_support::slurp(out.string()));
  }
}

}  // namespace
