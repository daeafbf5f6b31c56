// The program in memory: a source that fails, and the byte-order mark.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "entry.h"
#include "memory_io.h"

namespace {

using eigreport::string_sink;
using eigreport::text_source;

// Hands out `text` a byte at a time, then fails every further read.
struct failing_source {
  std::string_view text;
  std::size_t pos = 0;

  static std::size_t read(void* ctx, char* buf, std::size_t cap) {
    auto& self = *static_cast<failing_source*>(ctx);
    if (self.pos == self.text.size() || cap == 0) return eigreport::source_error;
    buf[0] = self.text[self.pos++];
    return 1;
  }
  static const char* describe(void*) { return "Input/output error"; }
};

struct run_result {
  int status;
  std::string out;
  std::string err;
};

// The program's entry on `source` with the arguments `args`; a FILE operand
// among them names the source's own bytes.
template <class Source>
run_result run_on(Source& source, eigreport::error_text_fn describe,
                  std::vector<std::string> args = {}) {
  string_sink out_text, err_text;
  std::vector<char*> argv{const_cast<char*>("eigreport")};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  auto storage = std::make_unique<eigreport::run_storage>();
  const int status = eigreport::run_program(
      static_cast<int>(argv.size() - 1), argv.data(), {Source::read, &source, describe},
      out_text.sink(), err_text.sink(), *storage);
  return {status, out_text.text, err_text.text};
}

run_result run_text(std::string_view text, std::size_t piece = 1) {
  text_source source{text, piece};
  return run_on(source, nullptr);
}

TEST(ReadError, IsNeverTakenForTheEndOfTheInput) {
  // The source fails after every prefix of a complete input: only the whole
  // text, whose last value is ended by its line break, gives the report.
  const std::string_view text = "2\n1 2\n3 4\n";
  const run_result complete = run_text(text);
  ASSERT_EQ(complete.status, 0);
  for (std::size_t len = 0; len <= text.size(); ++len) {
    SCOPED_TRACE(len);
    failing_source source{text.substr(0, len)};
    const run_result r = run_on(source, failing_source::describe);
    if (len == text.size()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, complete.out);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.status, 3);  // the documented status of an input error
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "eigreport: cannot read standard input: Input/output error\n");
    }
  }
}

TEST(ReadError, NamesTheFileAndWritesNoJson) {
  failing_source source{"3\n1 2"};
  const run_result r =
      run_on(source, failing_source::describe, {"--format=json", "matrix.txt"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "eigreport: cannot read 'matrix.txt': Input/output error\n");
}

TEST(ReadError, AnOrderRejectedBeforeTheFailedReadKeepsItsMessage) {
  // The order's line ends before the failing read, so the order is complete.
  failing_source source{"31\n"};
  const run_result r = run_on(source, failing_source::describe);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Maximum array size is 30\n");
}

TEST(ByteOrderMark, IsSkippedOnlyAtTheVeryStart) {
  const std::string plain = "2\n1 2\n3 4\n";
  const run_result expected = run_text(plain);
  ASSERT_EQ(expected.status, 0);
  for (const std::size_t piece : {1u, 2u, 1u << 16}) {
    SCOPED_TRACE(piece);
    const run_result r = run_text("\xef\xbb\xbf" + plain, piece);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected.out);
  }
  struct bom_case {
    const char* why;
    std::string text;
    int status;
    std::string out;
    std::string err;
  };
  const bom_case cases[] = {
      {"a mark alone", "\xef\xbb\xbf", 1, "Incomplete input file\n", ""},
      {"a mark after a line break", "\n\xef\xbb\xbf" "1\n5\n", 2, "",
       "eigreport: line 2: malformed value \"\\xef\\xbb\\xbf1\": the order must "
       "be an integer\n"},
      {"two marks", "\xef\xbb\xbf\xef\xbb\xbf" "1\n5\n", 2, "",
       "eigreport: line 1: malformed value \"\\xef\\xbb\\xbf1\": the order must "
       "be an integer\n"},
      {"a cut mark", "\xef\xbb" "1\n5\n", 2, "",
       "eigreport: line 1: malformed value \"\\xef\\xbb1\": the order must be "
       "an integer\n"},
      {"a mark before the matrix", "1\n\xef\xbb\xbf" "5\n", 2, "",
       "eigreport: line 2: malformed value \"\\xef\\xbb\\xbf5\": not a decimal "
       "number\n"},
  };
  for (const bom_case& c : cases) {
    SCOPED_TRACE(c.why);
    const run_result r = run_text(c.text);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
