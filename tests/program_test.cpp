// End to end: the built program on input texts, checking standard output
// byte for byte, whether anything reached standard error, and the exit
// status.
#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"

namespace {

using test_support::program_result;
using test_support::run_program;

// These three go to standard output, not standard error, and the tests compare the whole output
// with them, so the final newline belongs to the text.
const std::string incomplete = "Incomplete input file\n";
const std::string not_positive = "N must be positive\n";
const std::string too_large = "Maximum array size is 30\n";

// Input that parses but cannot yield a report. The member out refers to one of the strings above,
// which live for the whole run and so outlast the table.
struct message_case {
  const char* why;
  std::string input;
  const std::string& out;
};

// An unusable order or missing values count as an answer rather than a syntax error: the message
// is all of standard output, standard error stays empty, and the status is 1, apart from 2 for
// malformed text and 3 for a failed write.
TEST(ProgramInput, UnusableInputGivesItsMessageAndStatusOne) {
  // Several rows pin which rule wins. In "2 1 2 3 4" the order is 2 and the rest of its line is
  // dropped, so none of the four values remains and the input is incomplete. "31" lacks even a
  // line end, yet the order is refused before any matrix is looked for.
  const message_case cases[] = {
      {"empty input", "", incomplete},
      {"only blank lines", "\n  \n\t\n\r\n", incomplete},
      {"an order and no matrix", "3\n", incomplete},
      {"order 0, whatever follows", "0\n1 2\n3 4\n", not_positive},
      {"negative order", "-4\n", not_positive},
      {"lowest 32-bit order", "-2147483648\n", not_positive},
      {"order 31", "31\n", too_large},
      {"highest 32-bit order", "2147483647\n", too_large},
      {"unusable order reported before any matrix", "31", too_large},
      {"values on the order's line are skipped", "2 1 2 3 4\n", incomplete},
      {"three of four values", "2\n1 2 3\n", incomplete},
      {"a comma pending at the end", "2\n1 2 3,\n", incomplete},
      {"the rest of the order's line is not a value", "1 5\n", incomplete},
  };
  for (const message_case& c : cases) {
    SCOPED_TRACE(c.why);
    const program_result r = run_program(c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
}

struct malformed_case {
  const char* why;
  std::string input;
  // Held without the "eigreport: " prefix and the line end, which the loop adds before comparing.
  const char* diagnostic;  // the whole line on standard error
};

TEST(ProgramInput, MalformedValueEndsTheRunWithStatusTwo) {
  using namespace std::string_literals;
  const malformed_case cases[] = {
      {"order with a decimal point", "2.5\n",
       "line 1: malformed value \"2.5\": the order must be an integer"},
      {"order with an exponent", "2e0\n",
       "line 1: malformed value \"2e0\": the order must be an integer"},
      {"order above the 32-bit range", "2147483648\n",
       "line 1: malformed value \"2147483648\": the order is out of the 32-bit "
       "integer range"},
      {"order below the 32-bit range", "-2147483649\n",
       "line 1: malformed value \"-2147483649\": the order is out of the "
       "32-bit integer range"},
      {"order of twenty digits", "99999999999999999999\n",
       "line 1: malformed value \"99999999999999999999\": the order is out of "
       "the 32-bit integer range"},
      {"a sign alone as the order", "+\n",
       "line 1: malformed value \"+\": the order must be an integer"},
      {"a word as the order", "\n\nabc\n",
       "line 3: malformed value \"abc\": the order must be an integer"},
      {"trailing letters", "1\n3abc\n",
       "line 2: malformed value \"3abc\": not a decimal number"},
      {"repeat count", "1\n3*1.0\n",
       "line 2: malformed value \"3*1.0\": not a decimal number"},
      {"empty value between commas", "2\n1,,2\n",
       "line 2: malformed value \",\": an empty value between two commas"},
      {"comma across a line end and another", "2\n1 2\n3,\n,4\n",
       "line 4: malformed value \",\": an empty value between two commas"},
      {"comma before the first value", "1\n,1\n",
       "line 2: malformed value \",\": a comma before the first value"},
      {"comma before the order", ",1\n",
       "line 1: malformed value \",\": a comma before the first value"},
      {"slash", "1\n/\n", "line 2: malformed value \"/\": not a decimal number"},
      {"inf", "1\ninf\n", "line 2: malformed value \"inf\": not a decimal number"},
      {"nan", "1\nNaN\n", "line 2: malformed value \"NaN\": not a decimal number"},
      {"hexadecimal", "1\n0x1p3\n",
       "line 2: malformed value \"0x1p3\": not a decimal number"},
      {"a sign alone", "1\n-\n", "line 2: malformed value \"-\": not a decimal number"},
      {"a point alone", "1\n.\n", "line 2: malformed value \".\": not a decimal number"},
      {"a lone exponent letter", "1\ne\n",
       "line 2: malformed value \"e\": not a decimal number"},
      {"exponent without digits", "1\n1e+\n",
       "line 2: malformed value \"1e+\": not a decimal number"},
      {"exponent without mantissa", "1\nD5\n",
       "line 2: malformed value \"D5\": not a decimal number"},
      {"two points", "1\n1.2.3\n",
       "line 2: malformed value \"1.2.3\": not a decimal number"},
      {"two signs", "1\n--1\n", "line 2: malformed value \"--1\": not a decimal number"},
      {"overflowing element", "1\n1e400\n",
       "line 2: malformed value \"1e400\": too large for a double"},
      {"just above the largest double", "1\n1.7976931348623159e308\n",
       "line 2: malformed value \"1.7976931348623159e308\": too large for a "
       "double"},
      {"a carriage return inside a value", "1\n1\r2\n",
       "line 2: malformed value \"1\\x0d2\": not a decimal number"},
      {"binary bytes are escaped", "1\n\x01"s + '\0' + "\"\\\xff\n",
       "line 2: malformed value \"\\x01\\x00\\\"\\\\\\xff\": not a decimal "
       "number"},
      {"a long value is cut in the quote", "1\n" + std::string(100, 'x') + "\n",
       "line 2: malformed value \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"...:"
       " not a decimal number"},
      {"a value longer than its bound", "1\n" + std::string(5000, '9') + "\n",
       "line 2: malformed value \"9999999999999999999999999999999999999999\"...:"
       " longer than 4096 bytes"},
      {"line counted across the matrix", "2\n1 2\n\n3 x\n",
       "line 4: malformed value \"x\": not a decimal number"},
  };
  for (const malformed_case& c : cases) {
    SCOPED_TRACE(c.why);
    const program_result r = run_program(c.input);
    // Standard output must be empty even when earlier values were good, so no part of a report may
    // be written before the matrix has been read.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("eigreport: ") + c.diagnostic + "\n");
    EXPECT_EQ(r.status, 2);
  }
}

// One plain layout serves as the reference, and each variant must reproduce its report byte for
// byte.
TEST(ProgramInput, EveryLayoutOfTheSameMatrixGivesTheSameReport) {
  const program_result canonical = run_program("2\n1 2\n3 4\n");
  // Without this stop, a program that failed on every layout in the same way could pass the
  // comparisons below.
  ASSERT_EQ(canonical.status, 0);
  // Two blocks of 1 + 3*2 = 7 lines make 14 lines: twelve of 44 bytes and two of 53, line ends
  // included, so 528 + 106 = 634 bytes.
  ASSERT_EQ(canonical.out.size(), 2u * (1 + 3 * 2) * 44 - 2u * 44 + 2u * 53);
  // The program takes a leading plus and D exponents, both of which parse_double rejects by
  // itself. A carriage return next to a line end or the end of input is blank space, whereas
  // inside a value it is malformed.
  const char* const layouts[] = {
      "2\n1,2,3,4\n",
      "2\n1\n2\n3\n4\n",
      "2\n1 , 2\n3 ,4\n",
      "2\n1\t2\n3\t4\n",
      "2\r\n1 2\r\n3 4\r\n",
      "2\r\n1 2\r\n3 4\r",
      "\n\n  2\n\n1 2\n\n\n3 4\n",
      "2 and a comment\n1 2\n3 4\n",
      "2,\n1 2\n3 4\n",
      "+2\n1 2\n3 4",
      "002\n1,\n2\n3 4\n",
      "2\n1e0 2D0\n3d0 4E0\n",
      "2\n1.0 2.\n+3 .4e1\n",
      "2\n10e-1 0.2e+1\n300E-2 0.0004d4\n",
      "2\n1 2\n3 4 5 6 surplus\nmore surplus ,,, x\n",
  };
  for (const char* layout : layouts) {
    SCOPED_TRACE(layout);
    const program_result r = run_program(layout);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, canonical.out);
  }
}

// The order 1 needs a single value, 5. The 400,000 bytes after it end in words that would give
// status 2 if they were parsed as values.
TEST(ProgramInput, SurplusAfterTheMatrixIsNeverRead) {
  std::string input = "1\n5\n";
  for (int k = 0; k < 100000; ++k) input += "1.5 ";
  input += "not a number at all";
  const program_result r = run_program(input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, run_program("1\n5\n").out);
}

TEST(ProgramInput, OrderThirtyIsAcceptedAndReportsEveryLine) {
  std::string input = "30\n";
  for (int i = 1; i <= 30; ++i) {
    // Entries are integers from 0 to 10, the same on every run. Row i + 11 equals row i, so the
    // matrix has at most 11 distinct rows and is singular.
    for (int j = 1; j <= 30; ++j) input += std::to_string((i * 7 + j * 3) % 11) + " ";
    input += "\n";
  }
  const program_result r = run_program(input);
  EXPECT_EQ(r.status, 0);
  std::size_t lines = 0;
  // Counts line ends, so a last line without one would be missed and the total would fall short.
  for (const char c : r.out) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, 2730u);  // 30 blocks of 1 + 3*30 lines
}

// Writing to /dev/full on Linux fails with "no space left", which stands in for a full disk. The
// input itself is good, so status 3 can come only from the output side.
TEST(ProgramOutput, UnwritableStandardOutputIsAnError) {
  const program_result r = run_program("1\n5\n", "/dev/full");
  EXPECT_EQ(r.status, 3);
  // The text after the last colon is the system's own wording for the error, so it depends on the
  // C library and the locale.
  EXPECT_EQ(r.err, "eigreport: cannot write to standard output: No space left on device\n");
}

}  // namespace
