#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include "report.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "eigen.h"
#include "eigenvector_columns.h"
#include "number_text.h"

namespace eigreport {

namespace {

constexpr int number_width = 20;
constexpr int number_decimals = 10;
constexpr int share_width = 6;
constexpr int share_decimals = 2;
// Label, blank, number, blank, number: where V, N and W lines end.
constexpr int vector_line_length = 1 + 1 + number_width + 1 + number_width;
constexpr int e_line_length = vector_line_length + 3 + share_width;

constexpr std::string_view error_code = "? ERROR CODE ";
constexpr std::string_view ev_labels = "EV";
constexpr std::string_view nw_labels = "NW";

using eigen::position_kind;

// The three views of an eigenvector: V, N and W lines.
enum class line_kind { vector, unit, scaled };

void put_line(out_buffer& out, char label, double first, double second) {
  char line[vector_line_length + 1];
  line[0] = label;
  line[1] = ' ';
  format_fixed(first, number_width, number_decimals, line + 2);
  line[2 + number_width] = ' ';
  format_fixed(second, number_width, number_decimals, line + 3 + number_width);
  line[vector_line_length] = '\n';
  out.put(std::string_view(line, sizeof line));
}

void put_e_line(out_buffer& out, double re, double im, double share) {
  char line[e_line_length + 1];
  line[0] = ev_labels[0];
  line[1] = ' ';
  format_fixed(re, number_width, number_decimals, line + 2);
  line[2 + number_width] = ' ';
  format_fixed(im, number_width, number_decimals, line + 3 + number_width);
  std::memcpy(line + vector_line_length, "   ", 3);
  format_fixed(share, share_width, share_decimals, line + vector_line_length + 3);
  line[e_line_length] = '\n';
  out.put(std::string_view(line, sizeof line));
}

// The one computation of every number the report and the JSON document show.
// For each eigenvalue j it hands sink.eigenvalue(j, re, im, share) and then,
// for each kind of line in turn (V, N, W) and i = 1..n,
// sink.component(kind, i, re, im): the values of the report's lines in the
// report's order.
template <class Sink>
void for_each_value(int n, const double* eig_re, const double* eig_im,
                    const double* z, int ldim, Sink& sink) {
  const auto Z = [z, ldim](int i, int j) { return eigen::at(z, ldim, i, j); };

  // The shares divide by the sum of the moduli. When that sum is infinite
  // while every modulus is a finite wide modulus (a modulus beyond the
  // largest double counts, with both parts finite), the moduli are first
  // multiplied by 2^-e, e the exponent of the largest of them, for the
  // shares alone.
  int share_shift = 0;
  const auto total_at = [n, eig_re, eig_im](int shift) {
    double total = +0.0;
    for (int k = 1; k <= n; ++k) {
      total = total + eigen::at_shift(eigen::modulus_wide(eig_re[k - 1], eig_im[k - 1]), shift);
    }
    return total;
  };
  double total_modulus = total_at(0);
  if (std::isinf(total_modulus)) {
    bool finite = true;
    int largest = std::numeric_limits<int>::min();
    for (int k = 1; k <= n; ++k) {
      const eigen::wide_modulus m = eigen::modulus_wide(eig_re[k - 1], eig_im[k - 1]);
      if (!std::isfinite(m.f)) {
        finite = false;
      } else if (m.f != 0.0) {
        const int e = eigen::exponent_of(m);
        if (e > largest) largest = e;
      }
    }
    if (finite) {
      share_shift = largest;
      total_modulus = total_at(share_shift);
    }
  }

  // An eigenvalue beyond the double range (an infinite part, no NaN) has
  // an infinite modulus: the infinite ones then share 100 equally and every
  // finite one has 0, the limits of the shares as those moduli grow alike.
  int infinite = 0;
  for (int k = 1; k <= n; ++k) {
    const double re = eig_re[k - 1];
    const double im = eig_im[k - 1];
    if (std::isnan(re) || std::isnan(im)) {
      infinite = 0;
      break;
    }
    if (std::isinf(re) || std::isinf(im)) infinite = infinite + 1;
  }

  for (int j = 1; j <= n; ++j) {
    const double re = eig_re[j - 1];
    const double im = eig_im[j - 1];
    const eigen::wide_modulus modulus = eigen::modulus_wide(re, im);
    const double root_modulus = eigen::root_of(modulus);
    double share_pct = 100.0 * (eigen::at_shift(modulus, share_shift) / total_modulus);
    if (infinite > 0) {
      share_pct = std::isinf(re) || std::isinf(im) ? 100.0 / infinite : 0.0;
    }
    sink.eigenvalue(j, re, im, share_pct);

    const position_kind kind = eigen::kind_of(im);
    const int partner = eigen::partner_of(kind, j, n);
    const auto P = [&Z, partner](int i) { return partner != 0 ? Z(i, partner) : +0.0; };
    const eigen::vector_norm norm = eigen::vector_length(n, z, ldim, j, kind, partner);
    const double vec_norm = norm.length;

    for (int i = 1; i <= n; ++i) {
      switch (kind) {
        case position_kind::first_of_pair:
          sink.component(line_kind::vector, i, Z(i, j), P(i));
          break;
        case position_kind::second_of_pair:
          sink.component(line_kind::vector, i, P(i), -Z(i, j));
          break;
        case position_kind::real:
          sink.component(line_kind::vector, i, Z(i, j), +0.0);
          break;
      }
    }
    // N and W lines take the components at the power of two of the length.
    const auto Zs = [&Z, &norm, j](int i) { return eigen::at_shift(Z(i, j), norm.shift); };
    const auto Ps = [&P, &norm](int i) { return eigen::at_shift(P(i), norm.shift); };
    for (int i = 1; i <= n; ++i) {
      switch (kind) {
        case position_kind::first_of_pair:
          sink.component(line_kind::unit, i, Zs(i) / vec_norm, Ps(i) / vec_norm);
          break;
        case position_kind::second_of_pair:
          sink.component(line_kind::unit, i, Ps(i) / vec_norm, -(Zs(i) / vec_norm));
          break;
        case position_kind::real:
          sink.component(line_kind::unit, i, Zs(i) / vec_norm, +0.0);
          break;
      }
    }
    for (int i = 1; i <= n; ++i) {
      switch (kind) {
        case position_kind::first_of_pair:
          sink.component(line_kind::scaled, i, (Zs(i) * root_modulus) / vec_norm,
                         (Ps(i) * root_modulus) / vec_norm);
          break;
        case position_kind::second_of_pair:
          sink.component(line_kind::scaled, i, (Ps(i) * root_modulus) / vec_norm,
                         -((Zs(i) * root_modulus) / vec_norm));
          break;
        case position_kind::real:
          sink.component(line_kind::scaled, i, (Zs(i) * root_modulus) / vec_norm,
                         +0.0);
          break;
      }
    }
  }
}

// The fixed-column lines.
class report_sink {
 public:
  explicit report_sink(out_buffer& out) : out_(out) {}
  void eigenvalue(int, double re, double im, double share) {
    put_e_line(out_, re, im, share);
  }
  void component(line_kind kind, int, double re, double im) {
    put_line(out_, label_of(kind), re, im);
  }

 private:
  static char label_of(line_kind kind) {
    switch (kind) {
      case line_kind::vector:
        return ev_labels[1];
      case line_kind::unit:
        return nw_labels[0];
      case line_kind::scaled:
        break;
    }
    return nw_labels[1];
  }
  out_buffer& out_;
};

// The JSON document's eigenvalue objects, one to a line:
//   {"re": R, "im": I, "share": S, "vector": [[re, im], ...],
//    "unit": [[re, im], ...], "scaled": [[re, im], ...]}
class json_sink {
 public:
  json_sink(out_buffer& out, int n) : out_(out), n_(n) {}
  void eigenvalue(int j, double re, double im, double share) {
    out_.put(j == 1 ? "  {\"re\": " : ",\n  {\"re\": ");
    put_number(re);
    out_.put(", \"im\": ");
    put_number(im);
    out_.put(", \"share\": ");
    put_number(share);
  }
  // One pair [re, im] with what comes before and after it, assembled
  // first and handed on in one piece.
  void component(line_kind kind, int i, double re, double im) {
    char text[64 + 2 * json_number_max];
    std::size_t len = 0;
    const auto add = [&text, &len](std::string_view s) {
      std::memcpy(text + len, s.data(), s.size());
      len += s.size();
    };
    if (i == 1) {
      switch (kind) {
        case line_kind::vector:
          add(", \"vector\": [[");
          break;
        case line_kind::unit:
          add(", \"unit\": [[");
          break;
        case line_kind::scaled:
          add(", \"scaled\": [[");
          break;
      }
    } else {
      add(", [");
    }
    len += format_json_number(re, text + len);
    add(", ");
    len += format_json_number(im, text + len);
    add("]");
    if (i == n_) add(kind == line_kind::scaled ? "]}" : "]");
    out_.put(std::string_view(text, len));
  }

 private:
  void put_number(double v) {
    char text[json_number_max];
    out_.put(std::string_view(text, format_json_number(v, text)));
  }
  out_buffer& out_;
  int n_;
};

}  // namespace

void write_report(int n, int status, const double* eig_re,
                  const double* eig_im, const double* z, int ldim,
                  out_buffer& out) {
  if (status != 0) {
    char text[integer_text_max];
    out.put(error_code);
    out.put(std::string_view(text, format_integer(status, text)));
    out.put('\n');
  }
  report_sink sink(out);
  for_each_value(n, eig_re, eig_im, z, ldim, sink);
}

void write_json(int n, int status, const double* eig_re, const double* eig_im,
                const double* z, int ldim, out_buffer& out) {
  char text[integer_text_max];
  out.put("{\"order\": ");
  out.put(std::string_view(text, format_integer(n, text)));
  out.put(", \"status\": ");
  out.put(std::string_view(text, format_integer(status, text)));
  out.put(", \"eigenvalues\": [\n");
  json_sink sink(out, n);
  for_each_value(n, eig_re, eig_im, z, ldim, sink);
  out.put("\n]}\n");
}

}  // namespace eigreport
