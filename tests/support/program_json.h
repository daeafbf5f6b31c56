// The program's JSON document for a matrix, run in memory, as a flat list
// of its numbers; and the input text that gives the program a matrix
// exactly.
#ifndef EIGREPORT_TESTS_SUPPORT_PROGRAM_JSON_H
#define EIGREPORT_TESTS_SUPPORT_PROGRAM_JSON_H

#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "entry.h"
#include "memory_io.h"
#include "number_text.h"

namespace test_support {

// The order and the rows, each value in the shortest form that reads back
// to the same double.
inline std::string input_text(int n, const std::vector<double>& rows) {
  std::string text = std::to_string(n) + "\n";
  char number[eigreport::json_number_max];
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x = rows[static_cast<std::size_t>(i * n + j)];
      text.append(number, eigreport::format_json_number(x, number));
      text += j + 1 < n ? ' ' : '\n';
    }
  }
  return text;
}

// Every number of the program's JSON document for the input, in the
// document's order: order, status, then for each eigenvalue re, im, share
// and the pairs of vector, unit and scaled. The strings "NaN", "Infinity"
// and "-Infinity" count as numbers.
inline std::vector<double> json_numbers(const std::string& input) {
  eigreport::text_source source{input};
  eigreport::string_sink out_text, err_text;
  char format[] = "--format=json";
  char* argv[] = {const_cast<char*>("eigreport"), format, nullptr};
  auto storage = std::make_unique<eigreport::run_storage>();
  eigreport::run_program(2, argv, source.source(), out_text.sink(), err_text.sink(),
                         *storage);
  std::vector<double> v;
  const std::string_view s = out_text.text;
  for (std::size_t p = 0; p < s.size();) {
    const char c = s[p];
    if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t end = s.find_first_not_of("+-.0123456789Ee", p);
      const std::size_t len = (end == std::string_view::npos ? s.size() : end) - p;
      double x = std::numeric_limits<double>::quiet_NaN();
      eigreport::parse_double(s.data() + p, s.data() + p + len, x);
      v.push_back(x);
      p += len;
    } else if (s.substr(p, 5) == "\"NaN\"") {
      v.push_back(std::numeric_limits<double>::quiet_NaN());
      p += 5;
    } else if (s.substr(p, 10) == "\"Infinity\"") {
      v.push_back(std::numeric_limits<double>::infinity());
      p += 10;
    } else if (s.substr(p, 11) == "\"-Infinity\"") {
      v.push_back(-std::numeric_limits<double>::infinity());
      p += 11;
    } else {
      ++p;
    }
  }
  return v;
}

}  // namespace test_support

#endif  // EIGREPORT_TESTS_SUPPORT_PROGRAM_JSON_H
