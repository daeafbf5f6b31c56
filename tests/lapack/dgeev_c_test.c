/* A C program that calls LAPACK's dgeev_ as any C program linked to LAPACK
   does, linked with -leigreport-lapack -llapack: the workspace query, the
   minimum and the optimal workspace, both job letters in either case,
   residuals of the right and left eigenvectors and their normalisation,
   INFO > 0 on a failing iteration, INFO = N on a NaN, and each illegal
   argument reaching this program's own xerbla_. Prints one line per check
   and "N passed, N failed"; exits 1 on a failure. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a,
            const int* lda, double* wr, double* wi, double* vl,
            const int* ldvl, double* vr, const int* ldvr, double* work,
            const int* lwork, int* info, size_t jobvl_len, size_t jobvr_len);

static char xerbla_name[7];
static int xerbla_info;
static int xerbla_calls;

/* Replaces LAPACK's, which would print and stop the program. */
void xerbla_(const char* srname, const int* info, size_t len) {
  size_t k = len < 6 ? len : 6;
  memcpy(xerbla_name, srname, k);
  xerbla_name[k] = '\0';
  xerbla_info = *info;
  ++xerbla_calls;
}

static int passed, failed;
static void check(int ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (ok) ++passed; else ++failed;
}

#define MAXN 12
/* (A v - lambda v) for vector k of the packed block v, relative to
   ||A||_F ||v||_2 and the unit roundoff; left: u^H A - lambda u^H. */
static double residual(int n, const double* a, const double* wr,
                       const double* wi, const double* v, int ldv, int k,
                       int left) {
  double anorm = 0.0, vnorm = 0.0, rnorm = 0.0;
  int pair = wi[k] != 0.0;
  int first = wi[k] < 0.0 ? k - 1 : k;
  double sign = wi[k] < 0.0 ? -1.0 : 1.0;
  for (int i = 0; i < n * n; ++i) anorm += a[i] * a[i];
  for (int i = 0; i < n; ++i) {
    double xr = v[i + first * ldv], xi = pair ? sign * v[i + (first + 1) * ldv] : 0.0;
    vnorm += xr * xr + xi * xi;
    double sr = 0.0, si = 0.0;
    for (int j = 0; j < n; ++j) {
      /* right: (A x)(i) = sum_j A(i,j) x(j); left: (A^T u)(i) = sum_j A(j,i) u(j) */
      double aij = left ? a[j + i * n] : a[i + j * n];
      double yr = v[j + first * ldv], yi = pair ? sign * v[j + (first + 1) * ldv] : 0.0;
      sr += aij * yr;
      si += aij * yi;
    }
    /* right: A x = lambda x; left: A^T u = conj(lambda) u */
    double lr = wr[k], li = left ? -wi[k] : wi[k];
    sr -= lr * xr - li * xi;
    si -= lr * xi + li * xr;
    rnorm += sr * sr + si * si;
  }
  return sqrt(rnorm) / (sqrt(anorm) * sqrt(vnorm) * 1.1102230246251565e-16 * n);
}

/* Unit length, and the component of largest modulus real. */
static int normalised(int n, const double* wi, const double* v, int ldv, int k) {
  int pair = wi[k] != 0.0, first = wi[k] < 0.0 ? k - 1 : k;
  double s = 0.0, big = -1.0, big_im = 0.0;
  for (int i = 0; i < n; ++i) {
    double x = v[i + first * ldv], y = pair ? v[i + (first + 1) * ldv] : 0.0;
    double m = x * x + y * y;
    s += m;
    if (m > big) big = m, big_im = y;
  }
  return fabs(s - 1.0) < 1e-14 && big_im == 0.0;
}

int main(void) {
  /* A seeded matrix with real and complex eigenvalues. */
  int n = 10, lda = MAXN, ldv = MAXN, info = 1, lwork = -1;
  double a0[MAXN * MAXN], a[MAXN * MAXN], wr[MAXN], wi[MAXN];
  double vl[MAXN * MAXN], vr[MAXN * MAXN], query;
  unsigned long x = 12345;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      x = x * 6364136223846793005UL + 1442695040888963407UL;
      a0[i + j * n] = (double)(x >> 11) / 9007199254740992.0 - 0.5;
    }
  dgeev_("V", "V", &n, a, &lda, wr, wi, vl, &ldv, vr, &ldv, &query, &lwork,
         &info, 1, 1);
  check(info == 0 && query >= 4 * n, "workspace query: INFO 0, WORK(1) >= 4N");

  /* The optimal workspace and LAPACK's minimum 4N give the same bits. */
  double wr2[MAXN], wi2[MAXN], vl2[MAXN * MAXN], vr2[MAXN * MAXN];
  int lopt = (int)query, lmin = 4 * n;
  double* work = malloc(sizeof(double) * (size_t)lopt);
  for (int j = 0; j < n; ++j) memcpy(a + j * lda, a0 + j * n, sizeof(double) * (size_t)n);
  dgeev_("V", "V", &n, a, &lda, wr, wi, vl, &ldv, vr, &ldv, work, &lopt, &info, 1, 1);
  check(info == 0, "JOBVL = JOBVR = 'V', optimal LWORK: INFO 0");
  for (int j = 0; j < n; ++j) memcpy(a + j * lda, a0 + j * n, sizeof(double) * (size_t)n);
  dgeev_("v", "v", &n, a, &lda, wr2, wi2, vl2, &ldv, vr2, &ldv, work, &lmin, &info, 1, 1);
  int same = info == 0 && !memcmp(wr, wr2, sizeof(double) * (size_t)n) &&
             !memcmp(wi, wi2, sizeof(double) * (size_t)n);
  for (int j = 0; j < n; ++j)
    same = same && !memcmp(vr + j * ldv, vr2 + j * ldv, sizeof(double) * (size_t)n) &&
           !memcmp(vl + j * ldv, vl2 + j * ldv, sizeof(double) * (size_t)n);
  check(same, "lower-case 'v', LWORK = 4N: the same bits as the optimal LWORK");
  int complex_pairs = 0;
  double worst_right = 0.0, worst_left = 0.0;
  int all_normalised = 1;
  for (int k = 0; k < n; ++k) {
    complex_pairs += wi[k] > 0.0;
    double r = residual(n, a0, wr, wi, vr, ldv, k, 0);
    double l = residual(n, a0, wr, wi, vl, ldv, k, 1);
    worst_right = r > worst_right ? r : worst_right;
    worst_left = l > worst_left || l != l ? l : worst_left;
    all_normalised = all_normalised && normalised(n, wi, vr, ldv, k) &&
                     normalised(n, wi, vl, ldv, k);
  }
  printf("   %d complex pairs; worst residual: right %.3g, left %.3g (in n ulp)\n",
         complex_pairs, worst_right, worst_left);
  check(complex_pairs > 0, "the test matrix has complex eigenvalues");
  check(worst_right < 20.0, "right vectors: ||A v - lambda v|| < 20 n ulp ||A|| ||v||");
  check(worst_left < 20.0, "left vectors: ||u^H A - lambda u^H|| < 20 n ulp ||A|| ||u||");
  check(all_normalised, "every vector of unit length, its largest component real");

  /* Eigenvalues only, with LAPACK's minimum 3N: the same eigenvalues. */
  int l3 = 3 * n;
  for (int j = 0; j < n; ++j) memcpy(a + j * lda, a0 + j * n, sizeof(double) * (size_t)n);
  dgeev_("N", "n", &n, a, &lda, wr2, wi2, vl2, &ldv, vr2, &ldv, work, &l3, &info, 1, 1);
  check(info == 0 && !memcmp(wr, wr2, sizeof(double) * (size_t)n) &&
            !memcmp(wi, wi2, sizeof(double) * (size_t)n),
        "JOBVL = JOBVR = 'N', LWORK = 3N: the same eigenvalues");

  /* The rotation with rows (0, -1), (1, 0): eigenvalues +-i. The solver's
     vector of +i is (-1, i); scaled by 2^-1 it is (-0.5, 0.5i), its first
     component (the first of two of equal modulus) is made real by the
     factor -1, giving (0.5, -0.5i), and the length is sqrt(0.5): so
     (1, -i) / sqrt(2) as 0.5 / sqrt(0.5), and A (1, -i) = (i, 1) = i (1, -i). */
  {
    int two = 2, ld = 2, lw = 8;
    double r[4] = {0.0, 1.0, -1.0, 0.0}, re[2], im[2], v[4], u[4], w[8];
    dgeev_("N", "V", &two, r, &ld, re, im, u, &ld, v, &ld, w, &lw, &info, 1, 1);
    double h = 0.5 / sqrt(0.5);
    check(info == 0 && re[0] == 0.0 && re[1] == 0.0 && im[0] == 1.0 && im[1] == -1.0 &&
              v[0] == h && v[1] == 0.0 && v[2] == 0.0 && v[3] == -h,
          "rotation: +-i, and (1, -i) / sqrt(2) packed as columns (h, 0), (0, -h)");
  }

  /* A matrix whose iteration spends its budget (a regression pin of the
     solver's: its last row isolates -1, and the 4 x 4 block never
     deflates within 30 * 5 double steps): INFO = 4, WR(5) = -1 is valid,
     and VR is not written. */
  {
    int five = 5, ld = 5, lw = 20;
    double f[25] = {1, 0, -1, -1, 0, 1, 0, 0, -1, 0, -1, 1, 1, 0, 0,
                    -1, 0, -1, 0, 0, 0, -1, 1, 0, -1};
    double re[5], im[5], v[25], w[20];
    for (int i = 0; i < 25; ++i) v[i] = 7.0;
    dgeev_("N", "V", &five, f, &ld, re, im, v, &ld, v, &ld, w, &lw, &info, 1, 1);
    int untouched = 1;
    for (int i = 0; i < 25; ++i) untouched = untouched && v[i] == 7.0;
    check(info == 4 && re[4] == -1.0 && im[4] == 0.0 && untouched,
          "failing iteration: INFO 4, WR(5) = -1, VR not written");
  }

  /* A NaN: INFO = N, every eigenvalue NaN. */
  {
    int three = 3, ld = 3, lw = 12;
    double m[9] = {1, 2, 3, 4, NAN, 6, 7, 8, 9}, re[3], im[3], v[9], w[12];
    dgeev_("N", "V", &three, m, &ld, re, im, v, &ld, v, &ld, w, &lw, &info, 1, 1);
    check(info == 3 && re[0] != re[0] && im[2] != im[2], "a NaN: INFO = N, NaN eigenvalues");
  }

  /* Illegal arguments: INFO = -k and xerbla_("DGEEV ", k). */
  {
    struct {
      const char *jobvl, *jobvr;
      int n, lda, ldvl, ldvr, lwork, info;
    } cases[] = {
        {"X", "N", 3, 3, 1, 1, 12, -1},  {"N", "Y", 3, 3, 1, 1, 12, -2},
        {"N", "N", -1, 3, 1, 1, 12, -3}, {"N", "N", 3, 2, 1, 1, 12, -5},
        {"V", "N", 3, 3, 2, 1, 12, -9},  {"N", "N", 3, 3, 0, 1, 12, -9},
        {"N", "V", 3, 3, 1, 2, 12, -11}, {"N", "V", 3, 3, 3, 3, 11, -13},
        {"N", "N", 3, 3, 1, 1, 8, -13},  {"N", "N", 0, 1, 1, 1, 0, -13},
    };
    double m[9] = {0}, re[3], im[3], v[9], w[12];
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
      char what[96];
      int calls = xerbla_calls;
      info = 0;
      dgeev_(cases[c].jobvl, cases[c].jobvr, &cases[c].n, m, &cases[c].lda, re, im, v,
             &cases[c].ldvl, v, &cases[c].ldvr, w, &cases[c].lwork, &info, 1, 1);
      snprintf(what, sizeof what, "illegal argument %d: INFO %d, xerbla_(\"DGEEV \", %d)",
               -cases[c].info, cases[c].info, -cases[c].info);
      check(info == cases[c].info && xerbla_calls == calls + 1 &&
                !strcmp(xerbla_name, "DGEEV ") && xerbla_info == -cases[c].info,
            what);
    }
  }
  free(work);
  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
