#include "contraction_off.h"  // first: no fused multiply-add in this unit

#include <cmath>

#include "eigen.h"
#include "qr_step.h"
#include "rg_stages.h"
#include "sweep_chunks.h"

namespace eigen {

namespace {

// The order from which the double steps' row updates stop at column last.
// The columns right of the window feed nothing that the eigenvalues need
// (last only decreases), so the eigenvalues keep their bits, while h is
// left with those columns unreduced. Below this order the row updates
// reach column n as they always have, so that the working matrix a
// values-only rg leaves behind, which the pinned digest of the orders up
// to 100 covers, keeps its bits too.
constexpr int values_window_min_order = 101;

int row_last(int n, int last) {
  return n >= values_window_min_order ? last : n;
}

}  // namespace

namespace detail {

void hqr_with(int ldim, int n, int lo, int hi, double* h, double* eig_re,
              double* eig_im, int& status, const solve_context* ctx) {
  auto H = [&](int i, int j) -> double& { return at(h, ldim, i, j); };
  status = 0;
  const double norm =
      detail::norm_and_isolated(ldim, n, lo, hi, h, eig_re, eig_im);
  int last = hi;
  double shift_total = 0.0;
  int budget = detail::step_budget(n);  // for the whole call, never reset

  // Each pass of the outer loop finds the eigenvalue at last (one root) or
  // the pair at last-1, last (two roots).
  while (last >= lo) {
    int iter_count = 0;  // double steps spent on this last
    for (;;) {
      const int first = detail::find_first(ldim, lo, last, h, norm);
      double x = H(last, last);
      if (first == last) {
        // One root; h keeps its offset by -shift_total.
        eig_re[last - 1] = x + shift_total;
        eig_im[last - 1] = 0.0;
        last = last - 1;
        break;
      }
      double y = H(last - 1, last - 1);
      double w = H(last, last - 1) * H(last - 1, last);
      if (first == last - 1) {
        // Two roots of the 2 x 2 block at last-1, last.
        const double p = (y - x) / 2.0;
        const double q = p * p + w;
        double root = std::sqrt(std::abs(q));
        x = x + shift_total;
        if (q < 0.0) {
          eig_re[last - 2] = x + p;
          eig_re[last - 1] = x + p;
          eig_im[last - 2] = root;
          eig_im[last - 1] = -root;
        } else {
          // Real pair; a NaN discriminant lands here too.
          root = p + std::copysign(root, p);
          eig_re[last - 2] = x + root;
          eig_re[last - 1] = eig_re[last - 2];
          if (root != 0.0) eig_re[last - 1] = x - w / root;
          eig_im[last - 2] = 0.0;
          eig_im[last - 1] = 0.0;
        }
        last = last - 2;
        break;
      }
      // The budget is tested only here: a deflation already possible still
      // happens after the last allowed step.
      if (budget == 0) {
        status = last;
        return;
      }
      if (ctx != nullptr && ctx->stopped()) {
        status = stopped_status;
        return;
      }
      if (iter_count == 10 || iter_count == 20) {
        detail::exceptional_shift(ldim, lo, last, h, shift_total, x, y, w);
      }
      iter_count = iter_count + 1;
      budget = budget - 1;
      double p = 0.0;
      double q = 0.0;
      double r = 0.0;
      const int start =
          detail::find_start(ldim, n, first, last, h, x, y, w, p, q, r);
      detail::clear_below_subdiagonal(ldim, start, last, h);
      if (n >= detail::chunked_min_order) {
        detail::double_step_chunked(ldim, row_last(n, last), first, start,
                                    last, h, p, q, r,
                                    [](detail::reflector_run) {});
      } else {
        detail::double_step(ldim, n, row_last(n, last), first, start, last, h,
                            p, q, r, detail::no_accumulation{});
      }
    }
  }
}

}  // namespace detail

void hqr(const int& ldim, const int& n, const int& lo, const int& hi,
         double* h, double* eig_re, double* eig_im, int& status) {
  detail::hqr_with(ldim, n, lo, hi, h, eig_re, eig_im, status, nullptr);
}

}  // namespace eigen
