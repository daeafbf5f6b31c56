// Where the eigenvector residual grows with the order: the normwise residual
// of the eigenvectors after each stage of the solver, beside LAPACK's dgeev,
// on dense matrices of near-normal entries, orders 30 to 1000.
//
// The solver reduces the balanced matrix B to Hessenberg form H by
// elimination, B M = M H with M unit lower triangular up to interchanges,
// and then iterates on H with orthogonal transformations, accumulating
// them into Z = M Q. Two runs of hqr2 on the same H tell the stages apart,
// because the iteration never reads z and so takes the same steps whatever
// z holds:
// - started from z = I, it returns the eigenvectors of H itself: the
//   iteration, the back-substitution and the orthogonal back-transformation
//   only;
// - started from z = M (eltran's matrix, as rg runs it), it returns those of
//   B: the same work, carried through M.
// A third run reduces B by Householder reflections instead (orthogonal, a
// plain implementation here for the comparison only, not the library's)
// and hands that H and its Q to the same hqr2: the cost and the residual of
// the alternative.
//
// Each residual is max over the eigenvectors x of ||C x - lambda x||_2 /
// (||C||_F ||x||_2 eps), with C the matrix the vectors belong to, and the
// table shows the largest over the matrices of an order. cond(M) is
// ||M||_F ||M^-1||_F, and BM-MH is ||B M - M H||_F / (||B||_F ||M||_F eps).
// Times are the thread's processor time, the worst over the matrices: of
// each reduction with its accumulation, then of each whole solve with
// eigenvectors.
//
// usage: eigreport_stage_residuals [--orders n1,n2,...]
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <eigreport/eigen.h>

extern "C" {
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a,
            const int* lda, double* wr, double* wi, double* vl,
            const int* ldvl, double* vr, const int* ldvr, double* work,
            const int* lwork, int* info, std::size_t, std::size_t);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv,
             int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv,
             double* work, const int* lwork, int* info);
}

namespace {

// An index or a size from an int that is never negative.
std::size_t sz(int i) { return static_cast<std::size_t>(i); }

using matrix = std::vector<double>;  // n x n, column-major, ldim n
constexpr double eps = 0x1p-52;

double& el(matrix& m, int n, int i, int j) {  // 0-based
  return m[sz(i) + sz(j) * sz(n)];
}
double el(const matrix& m, int n, int i, int j) {
  return m[sz(i) + sz(j) * sz(n)];
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Twelve uniforms minus six: close enough to a standard normal, and exact
// arithmetic only, so the matrices are the same everywhere.
matrix near_normal_matrix(int n, unsigned seed) {
  std::mt19937_64 gen(seed);
  matrix a(sz(n) * sz(n));
  for (double& x : a) {
    double s = 0.0;
    for (int k = 0; k < 12; ++k)
      s += static_cast<double>(gen() >> 11) * 0x1p-53;
    x = s - 6.0;
  }
  return a;
}

double frobenius(const matrix& m) {
  double s = 0.0;
  for (double x : m) s += x * x;
  return std::sqrt(s);
}

// max over eigenvectors of ||C x - lambda x|| / (||C||_F ||x|| eps); vectors
// packed as rg packs them (a pair's real and imaginary parts in adjacent
// columns).
double vector_residual(const matrix& c, int n, const double* wr,
                       const double* wi, const matrix& x) {
  const double cnorm = frobenius(c);
  std::vector<double> cr_store(sz(n)), ci_store(sz(n));
  double* cr = cr_store.data();
  double* ci = ci_store.data();
  double worst = 0.0;
  for (int k = 0; k < n; ++k) {
    const bool pair = wi[k] > 0.0 && k + 1 < n;
    const double* xr = &x[sz(k) * sz(n)];
    const double* xi = pair ? &x[sz(k + 1) * sz(n)] : nullptr;
    std::fill(cr, cr + n, 0.0);
    std::fill(ci, ci + n, 0.0);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        cr[i] += el(c, n, i, j) * xr[j];
        if (pair) ci[i] += el(c, n, i, j) * xi[j];
      }
    double r = 0.0, xn = 0.0;
    for (int i = 0; i < n; ++i) {
      double re = cr[i] - wr[k] * xr[i];
      double im = 0.0;
      if (pair) {
        re += wi[k] * xi[i];
        im = ci[i] - wr[k] * xi[i] - wi[k] * xr[i];
        xn += xi[i] * xi[i];
      }
      r += re * re + im * im;
      xn += xr[i] * xr[i];
    }
    worst = std::max(worst, std::sqrt(r) / (cnorm * std::sqrt(xn) * eps));
    if (pair) ++k;
  }
  return worst;
}

double condition_f(const matrix& m, int n) {
  matrix inv = m;
  std::vector<int> ipiv(sz(n));
  int info = 0, lwork = 64 * n;
  std::vector<double> work(sz(lwork));
  dgetrf_(&n, &n, inv.data(), &n, ipiv.data(), &info);
  if (info != 0) return INFINITY;
  dgetri_(&n, inv.data(), &n, ipiv.data(), work.data(), &lwork, &info);
  return frobenius(m) * frobenius(inv);
}

// Householder reduction of the active block lo..hi (1-based) to Hessenberg
// form, with Q accumulated in q: b q = q h. For the comparison only.
void householder_reduction(int n, int lo, int hi, matrix& h, matrix& q) {
  q.assign(sz(n) * sz(n), 0.0);
  for (int i = 0; i < n; ++i) el(q, n, i, i) = 1.0;
  std::vector<double> u_store(sz(n)), p_store(sz(n));
  double* u = u_store.data();
  double* p = p_store.data();
  for (int m = lo; m <= hi - 2; ++m) {  // 0-based: column m-1 is m - 1
    const int col = m - 1;
    double scale = 0.0;
    for (int i = m; i < hi; ++i) scale += std::fabs(el(h, n, i, col));
    if (scale == 0.0) continue;
    double s = 0.0;
    for (int i = m; i < hi; ++i) {
      u[i] = el(h, n, i, col) / scale;
      s += u[i] * u[i];
    }
    const double g = -std::copysign(std::sqrt(s), u[m]);
    const double beta = s - u[m] * g;  // u'u / 2
    u[m] -= g;
    // From the left, columns col..n-1.
    for (int j = col; j < n; ++j) {
      double f = 0.0;
      for (int i = m; i < hi; ++i) f += u[i] * el(h, n, i, j);
      f /= beta;
      for (int i = m; i < hi; ++i) el(h, n, i, j) -= f * u[i];
    }
    // From the right, rows 0..hi-1.
    std::fill(p, p + n, 0.0);
    for (int j = m; j < hi; ++j)
      for (int i = 0; i < hi; ++i) p[i] += el(h, n, i, j) * u[j];
    for (int j = m; j < hi; ++j)
      for (int i = 0; i < hi; ++i) el(h, n, i, j) -= (p[i] / beta) * u[j];
    // Into q from the right as well: q := q (I - u u' / beta).
    std::fill(p, p + n, 0.0);
    for (int j = m; j < hi; ++j)
      for (int i = 0; i < n; ++i) p[i] += el(q, n, i, j) * u[j];
    for (int j = m; j < hi; ++j)
      for (int i = 0; i < n; ++i) el(q, n, i, j) -= (p[i] / beta) * u[j];
    for (int i = m + 1; i < hi; ++i) el(h, n, i, col) = 0.0;
  }
}

struct row {
  double cond_m = 0, reduction = 0, vectors_h = 0, vectors_b = 0, final = 0,
         householder = 0, lapack = 0;
  double t_elim = 0, t_house = 0, t_lapack = 0, r_elim = 0, r_house = 0;
};

void study(int n, int matrices, row& out) {
  const int ldim = n;
  std::vector<int> piv(sz(n));
  std::vector<double> scale(sz(n)), wr(sz(n)), wi(sz(n)), wr2(sz(n)), wi2(sz(n));
  for (int s = 0; s < matrices; ++s) {
    const matrix a = near_normal_matrix(n, 1000u * static_cast<unsigned>(n) + static_cast<unsigned>(s));

    // Balancing, as rg does it; b keeps the balanced matrix.
    matrix b = a, work(sz(n) * sz(n));
    int lo = 0, hi = 0;
    eigen::balanc(ldim, n, b.data(), lo, hi, scale.data(), work.data(), ldim);

    // Elimination, and the accumulated M.
    double t0 = cpu_seconds();
    matrix h = b, m(sz(n) * sz(n));
    eigen::elmhes(ldim, n, lo, hi, h.data(), piv.data());
    eigen::eltran(ldim, n, lo, hi, h.data(), piv.data(), m.data());
    double t_reduce = cpu_seconds() - t0;
    out.r_elim = std::max(out.r_elim, t_reduce);
    matrix h_clean = h;  // H with the multipliers read as zeros
    for (int j = 0; j < n; ++j)
      for (int i = j + 2; i < n; ++i) el(h_clean, n, i, j) = 0.0;
    out.cond_m = std::max(out.cond_m, condition_f(m, n));
    {  // ||B M - M H||_F / (||B||_F ||M||_F eps)
      matrix r(sz(n) * sz(n), 0.0);
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
          const double bm = el(m, n, k, j), hm = el(h_clean, n, k, j);
          for (int i = 0; i < n; ++i)
            el(r, n, i, j) += el(b, n, i, k) * bm - el(m, n, i, k) * hm;
        }
      out.reduction = std::max(
          out.reduction, frobenius(r) / (frobenius(b) * frobenius(m) * eps));
    }

    // The vectors of H: the same iteration, z started from the identity.
    int status = 0;
    {
      matrix hh = h, z(sz(n) * sz(n), 0.0);
      for (int i = 0; i < n; ++i) el(z, n, i, i) = 1.0;
      eigen::hqr2(ldim, n, lo, hi, hh.data(), wr.data(), wi.data(), z.data(),
                  status);
      if (status == 0)
        out.vectors_h = std::max(
            out.vectors_h,
            vector_residual(h_clean, n, wr.data(), wi.data(), z));
    }
    // The vectors of B and of A: z started from M, as rg runs it.
    t0 = cpu_seconds();
    eigen::hqr2(ldim, n, lo, hi, h.data(), wr.data(), wi.data(), m.data(),
                status);
    out.t_elim = std::max(out.t_elim, t_reduce + cpu_seconds() - t0);
    if (status == 0) {
      out.vectors_b = std::max(
          out.vectors_b, vector_residual(b, n, wr.data(), wi.data(), m));
      eigen::balbak(ldim, n, lo, hi, scale.data(), n, m.data());
      out.final = std::max(out.final,
                           vector_residual(a, n, wr.data(), wi.data(), m));
    }

    // The orthogonal alternative: Householder reduction, the same hqr2.
    t0 = cpu_seconds();
    matrix hq = b, q;
    householder_reduction(n, lo, hi, hq, q);
    out.r_house = std::max(out.r_house, cpu_seconds() - t0);
    eigen::hqr2(ldim, n, lo, hi, hq.data(), wr2.data(), wi2.data(), q.data(),
                status);
    out.t_house = std::max(out.t_house, cpu_seconds() - t0);
    if (status == 0) {
      eigen::balbak(ldim, n, lo, hi, scale.data(), n, q.data());
      out.householder = std::max(
          out.householder, vector_residual(a, n, wr2.data(), wi2.data(), q));
    }

    // LAPACK's dgeev, the reference.
    matrix al = a, vr(sz(n) * sz(n));
    int lwork = -1, info = 0, one = 1;
    double query = 0.0, dummy = 0.0;
    dgeev_("N", "V", &n, al.data(), &n, wr2.data(), wi2.data(), &dummy, &one,
           vr.data(), &n, &query, &lwork, &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<double> lw(sz(lwork));
    t0 = cpu_seconds();
    dgeev_("N", "V", &n, al.data(), &n, wr2.data(), wi2.data(), &dummy, &one,
           vr.data(), &n, lw.data(), &lwork, &info, 1, 1);
    out.t_lapack = std::max(out.t_lapack, cpu_seconds() - t0);
    if (info == 0)
      out.lapack = std::max(out.lapack,
                            vector_residual(a, n, wr2.data(), wi2.data(), vr));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> orders = {30, 60, 120, 240, 500, 1000};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--orders") == 0) {
      orders.clear();
      for (const char* p = argv[i + 1]; *p != '\0';) {
        char* end = nullptr;
        orders.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        p = *end == ',' ? end + 1 : end;
      }
    }
  }
  std::printf(
      "residual ||C x - lambda x|| / (||C||_F ||x|| eps), worst eigenvector\n"
      "%5s %4s %9s %9s %9s %9s %9s %9s %9s | %8s %8s %8s %8s %8s\n", "n",
      "mats", "cond(M)", "BM-MH", "H vecs", "B vecs", "A vecs", "Househ.",
      "dgeev", "red elim", "red hh", "t elim", "t house", "t dgeev");
  for (int n : orders) {
    const int matrices = n <= 120 ? 8 : n <= 300 ? 3 : 1;
    row r;
    study(n, matrices, r);
    std::printf(
        "%5d %4d %9.3g %9.3g %9.3g %9.3g %9.3g %9.3g %9.3g | %8.3f %8.3f "
        "%8.3f %8.3f %8.3f\n",
        n, matrices, r.cond_m, r.reduction, r.vectors_h, r.vectors_b, r.final,
        r.householder, r.lapack, r.r_elim, r.r_house, r.t_elim, r.t_house,
        r.t_lapack);
    std::fflush(stdout);
  }
  return 0;
}
