// hqr, hqr2 and cdiv on small matrices whose results are known exactly:
// closed forms, short hand computations through the routines' formulas
// (written next to each case), and a few regression pins copied from our
// own output (each says so and what it guards).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "block.h"
#include "eigen.h"

namespace {

using test_support::Block;
using test_support::from_rows;
using test_support::hex;
using test_support::identity;
using test_support::same_bits;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Marks the elements a routine must not write.
constexpr double unwritten = -777.0;

struct Eigenvalues {
  std::vector<double> re;
  std::vector<double> im;
  int status = -1;
};

Eigenvalues run_hqr(int n, int lo, int hi, const std::vector<double>& rows) {
  Block h = from_rows(n, rows);
  Eigenvalues out{std::vector<double>(static_cast<std::size_t>(n), unwritten),
                  std::vector<double>(static_cast<std::size_t>(n), unwritten)};
  eigen::hqr(h.ldim, n, lo, hi, h.data(), out.re.data(), out.im.data(),
             out.status);
  EXPECT_TRUE(h.spare_intact());
  return out;
}

Eigenvalues run_hqr2(int n, int lo, int hi, const std::vector<double>& rows,
                     Block* z_out = nullptr) {
  Block h = from_rows(n, rows);
  Block z = identity(n);
  Eigenvalues out{std::vector<double>(static_cast<std::size_t>(n), unwritten),
                  std::vector<double>(static_cast<std::size_t>(n), unwritten)};
  eigen::hqr2(h.ldim, n, lo, hi, h.data(), out.re.data(), out.im.data(),
              z.data(), out.status);
  EXPECT_TRUE(h.spare_intact());
  EXPECT_TRUE(z.spare_intact());
  if (z_out != nullptr) *z_out = z;
  return out;
}

struct EigenvalueCase {
  const char* why;
  int n;
  int lo;
  int hi;
  std::vector<double> rows;
  int status;
  std::vector<double> re;  // unwritten where the call must not write
  std::vector<double> im;
};

// The 2 x 2 blocks deflate at once (two roots, no QR step): with x =
// H(2,2), y = H(1,1), w = H(2,1) * H(1,2), p = (y - x) / 2, q = p*p + w,
// a complex pair x + p +- i sqrt(|q|) when q < 0, else root = p + sqrt(q)
// with the sign of p and the eigenvalues x + root and x - w/root.
TEST(QrIteration, EigenvaluesOfSmallMatricesBothRoutines) {
  const EigenvalueCase cases[] = {
      // Closed form (5 -+ sqrt(33)) / 2. By hand: x = 4, w = 6, p = -1.5,
      // q = 8.25, root = -1.5 - sqrt(8.25) = -4.372281323269014, then
      // 4 + root = -0.3722813232690143 and 4 - 6/root = 5.372281323269014.
      {"real pair: x + root, then x - w/root", 2, 1, 2, {1, 2, 3, 4}, 0,
       {-0.3722813232690143, 5.372281323269014}, {0.0, 0.0}},
      // Closed form +-i. By hand: x = y = 0, w = 1 * -1, p = 0, q = -1,
      // so eig_re = 0 + 0 and eig_im = +-sqrt(1).
      {"complex pair, positive imaginary part first", 2, 1, 2, {0, -1, 1, 0}, 0,
       {0.0, 0.0}, {1.0, -1.0}},
      // As above with w = -1 * 1.
      {"complex pair of the transposed rotation", 2, 1, 2, {0, 1, -1, 0}, 0,
       {0.0, 0.0}, {1.0, -1.0}},
      // Closed form: (t - 1)(t - 3) + 1 = (t - 2)^2. By hand: x = 3, w = -1,
      // p = -1, q = 0, root = -1 + (-0) = -1: 3 - 1 and 3 - (-1 / -1).
      {"zero discriminant: root takes the sign of p", 2, 1, 2, {1, 1, -1, 3}, 0,
       {2.0, 2.0}, {0.0, 0.0}},
      // Closed form: triangular. By hand: w = 0, p = q = root = 0, so both
      // eigenvalues are x = 2 and x - w/root is not formed.
      {"double root: p = q = 0, the division is skipped", 2, 1, 2,
       {2, 0, 1, 2}, 0, {2.0, 2.0}, {0.0, 0.0}},
      // Closed form 2 +- 1. By hand: p = (2 - 2)/2 = +0, q = 1, root =
      // +0 + 1 = 1: 2 + 1 and 2 - 1/1.
      {"p a positive zero: root = +1", 2, 1, 2, {2, 1, 1, 2}, 0, {3.0, 1.0},
       {0.0, 0.0}},
      // H(1,1) isolated, then the block of rows 2..3 is the first case.
      {"diagonal outside lo..hi copied", 3, 2, 3, {5, 1, 2, 0, 1, 2, 0, 3, 4}, 0,
       {5.0, -0.3722813232690143, 5.372281323269014}, {0.0, 0.0, 0.0}},
      // Closed form: the cube roots of unity, 1 and -1/2 +- i sqrt(3)/2.
      // Regression pin: the last bits, copied from our own output; guards
      // the exceptional shift at the 11th double step (15 in all).
      {"cyclic permutation: exceptional shift at the 11th step, 15 steps", 3, 1,
       3, {0, 0, 1, 1, 0, 0, 0, 1, 0}, 0,
       {-0.5000000000000001, -0.5000000000000001, 1.0000000000000004},
       {0.8660254037844387, -0.8660254037844387, 0.0}},
      // One root: H(1,1) + shift_total = 7 + 0.
      {"1 x 1", 1, 1, 1, {7}, 0, {7.0}, {0.0}},
      // Closed form: i and -i, twice.
      {"repeated complex pair", 4, 1, 4,
       {0, 1, 1, 0, -1, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0}, 0,
       {0.0, 0.0, 0.0, 0.0}, {1.0, -1.0, 1.0, -1.0}},
      {"lo == hi inside a larger matrix (closed form: the diagonal)", 3, 2, 2,
       {1, 2, 3, 0, 4, 5, 0, 0, 6}, 0, {1.0, 4.0, 6.0}, {0.0, 0.0, 0.0}},
      // Closed form: triangular, so the diagonal.
      {"zero subdiagonal: the diagonal in place", 3, 1, 3,
       {1, 2, 3, 0, 4, 5, 0, 0, 6}, 0, {1.0, 4.0, 6.0}, {0.0, 0.0, 0.0}},
      // Closed form: the zero matrix. s = 0 is replaced by norm = 0, and
      // 0 + |0| == 0 deflates every row at once.
      {"zero block: s replaced by norm = 0", 3, 1, 3,
       {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
      // Regression pin: copied from our own output. A triple zero eigenvalue
      // (nilpotent 3 x 3 block; closed form -2, 0, 0, 0 to within
      // eps^(1/3)) that takes 31 double steps: the 31st makes no
      // exceptional shift.
      {"31 steps on one eigenvalue", 4, 1, 4,
       {-2, 0, 1, 0, 0, 0, 1, 0, 0, 2, 0, -2, 0, 0, 1, 0}, 0,
       {-0x1p+1, -0x1.7b4f62fbe81eap-26, -0x1.3ac52a4d1342dp-27,
        0x1.0c58fc110d98p-25},
       {0.0, 0.0, 0.0, 0.0}},
      // Regression pin: copied from our own output. 55 double steps on one
      // eigenvalue, exceptional shifts at the 11th and 21st only.
      {"55 steps on one eigenvalue", 6, 1, 6,
       {-2, 1, -2, -1, -2, 0, 1, 0, -1, -1, 0, -2, 0, -1, -1, -2, 0, 2,
        0, 0, 1, -2, 0, 0, 0, 0, 0, 2, -2, -1, 0, 0, 0, 0, -2, 0}, 0,
       {-0x1.0c29d838214acp+1, -0x1.0c29d838214acp+1, 0x1.d8ea6a478634cp-1,
        0x1.d8ea6a478634cp-1, -0x1.2a10c259c041dp+1, -0x1.2a10c259c041dp+1},
       {0x1.433e96c1c2d48p+0, -0x1.433e96c1c2d48p+0, 0x1.01b0a15d7e789p-1,
        -0x1.01b0a15d7e789p-1, 0x1.205a7a88b831dp-1, -0x1.205a7a88b831dp-1}},
      // By hand: a comparison with a NaN is false, so no subdiagonal entry
      // is ever negligible; the budget of 30 * 3 steps runs out on last = 3,
      // status 3, and no eigenvalue of the block is written.
      {"NaN diagonal: all 90 steps spent on last = 3", 3, 1, 3,
       {1, 2, 3, 1, nan, 1, 0, 1, 1}, 3, {unwritten, unwritten, unwritten},
       {unwritten, unwritten, unwritten}},
      {"NaN among ones: all 90 steps spent on last = 3", 3, 1, 3,
       {1, 1, 1, 1, nan, 1, 0, 1, 1}, 3, {unwritten, unwritten, unwritten},
       {unwritten, unwritten, unwritten}},
      {"failure keeps the isolated eigenvalue (closed form: H(4,4))", 4, 1, 3,
       {1, 2, 3, 4, 1, nan, 1, 4, 0, 1, 1, 4, 0, 0, 0, 9}, 3,
       {unwritten, unwritten, unwritten, 9.0},
       {unwritten, unwritten, unwritten, 0.0}},
  };
  for (const EigenvalueCase& c : cases) {
    SCOPED_TRACE(c.why);
    const Eigenvalues one = run_hqr(c.n, c.lo, c.hi, c.rows);
    const Eigenvalues two = run_hqr2(c.n, c.lo, c.hi, c.rows);
    EXPECT_EQ(one.status, c.status);
    EXPECT_EQ(two.status, c.status);
    EXPECT_TRUE(same_bits(one.re, c.re)) << hex(one.re);
    EXPECT_TRUE(same_bits(one.im, c.im)) << hex(one.im);
    EXPECT_TRUE(same_bits(two.re, c.re)) << hex(two.re);
    EXPECT_TRUE(same_bits(two.im, c.im)) << hex(two.im);
  }
}

TEST(QrIteration, OrderZeroWritesNothing) {
  double re = unwritten;
  double im = unwritten;
  double h = unwritten;
  double z = unwritten;
  int status = -1;
  eigen::hqr(1, 0, 1, 0, &h, &re, &im, status);
  EXPECT_EQ(status, 0);
  status = -1;
  eigen::hqr2(1, 0, 1, 0, &h, &re, &im, &z, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(same_bits(re, unwritten) && same_bits(im, unwritten) &&
              same_bits(h, unwritten) && same_bits(z, unwritten));
}

struct VectorCase {
  const char* why;
  int n;
  int lo;
  int hi;
  std::vector<double> rows;
  std::vector<double> z;  // expected z, row by row
};

// hqr2 from z = identity, as eltran leaves it when there is nothing to
// reduce.
TEST(QrIteration, EigenvectorsOfSmallSchurProblems) {
  const double two27 = 134217728.0;              // 2^27
  const double below = 134217728.0 - 0x1p-26;    // largest double below 2^27
  const double tiny_of_one = 1.0000000000000002e-16;
  const VectorCase cases[] = {
      // By hand: eigenvalues +-i (H(1,2) = 1, H(2,1) = -1). As |H(1,2)| >=
      // |H(2,1)|, H(1,1) + i H(1,2) = cdiv(0, -1, 0, -1) = 1 + 0i (the Cdiv
      // table), H(2,2) = 1: columns (1, 0) and (0, 1), the vector (1, i).
      // Check: A (1, i) = (i, -1) = i (1, i).
      {"pair through cdiv", 2, 1, 2, {0, 1, -1, 0}, {1, 0, 0, 1}},
      // By hand, as above: cdiv(0, 1, 0, -1) = (0*0 + 1*-1) / 1 = -1 and
      // (1*0 - 0*-1) / 1 = +0: the vector (-1, i) of +i.
      // Check: A (-1, i) = (-i, -1) = i (-1, i).
      {"rotation", 2, 1, 2, {0, -1, 1, 0}, {-1, 0, 0, 1}},
      // By hand: norm = 2 + 1 + 0 + 2 = 5; the pivot H(1,1) - 2 is zero and
      // becomes tiny = 5 * 0.01^9 (rounded at each step) =
      // 5.000000000000001e-18, the first that leaves 5 unchanged. H(1,2) =
      // -(1 / tiny) >= 2^27 divides column 2 by its modulus: (-1, 1 / (1 /
      // tiny)) = (-1, 5.000000000000001e-18); row 2 is isolated, so Z(2,2)
      // is copied from H and Z(1,2) = 1 * H(1,2).
      {"Jordan block, row 2 isolated", 2, 1, 1, {2, 1, 0, 2},
       {1, -1, 0, 5.000000000000001e-18}},
      // By hand: H(1,1) becomes 1.0, Z(1,1) = 0.0 + 1.0 * 1.0.
      {"1 x 1", 1, 1, 1, {5}, {1}},
      // Closed form: (0.5, 1) is the vector of 5; row 2 copied from h.
      {"upper triangular, row 2 isolated", 2, 1, 1, {3, 1, 0, 5},
       {1, 0.5, 0, 1}},
      // Closed form: the component 2^27 triggers the division by 2^27.
      {"overflow control at exactly 2^27", 2, 1, 2, {1, -two27, 0, 0},
       {1, 1, 0, 0x1p-27}},
      {"no overflow control just below 2^27", 2, 1, 2, {1, -below, 0, 0},
       {1, below, 0, 1}},
      // By hand: norm = 0.25 + 0.5 + 0 + 0.25 = 1 and the pivot 0.25 - 0.25
      // is zero, so tiny = 0.01^8 (rounded at each step) =
      // 1.0000000000000002e-16, the first that leaves 1 unchanged; the
      // component -(0.5 / tiny) >= 2^27 is divided by its own modulus.
      {"repeated eigenvalue, tiny with ref 1", 2, 1, 2, {0.25, 0.5, 0, 0.25},
       {1, -1, 0, 1.0 / (0.5 / tiny_of_one)}},
      // Regression pin: copied from our own output. The two pairs of i are
      // equal, so the 2 x 2 solve has gr = gi = 0 and takes tiny with
      // ref = norm * 3; the second vector is (i, -1, t, i t), t tiny.
      {"repeated complex pair", 4, 1, 4,
       {0, 1, 1, 0, -1, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0},
       {1, 0, 0, 1, 0, 1, -1, 0, 0, 0, 0x1.4c0a98c0c8c21p-57, 0, 0, 0, 0,
        0x1.4c0a98c0c8c21p-57}},
      // Regression pin: copied from our own output; guards the rotation of
      // a real pair and the back-substitution after it. Closed form for
      // column 1: the unit eigenvector (cs, sn) of (5 - sqrt(33)) / 2, to
      // ten decimals (-0.8245648401, 0.5657674650). Column 2: the second
      // Schur vector plus -1/sqrt(33) times the first (the rotation keeps
      // the Frobenius norm, so 30 = lambda1^2 + lambda2^2 + H(1,2)^2 gives
      // |H(1,2)| = 1), an eigenvector of (5 + sqrt(33)) / 2 along
      // (2, (3 + sqrt(33)) / 2) of length sqrt(34/33): to ten decimals
      // (-0.4222291504, -0.9230523143).
      {"real pair rotated to triangular form", 2, 1, 2, {1, 2, 3, 4},
       {-0x1.a62d5cdb99a6ap-1, -0x1.b05cd6a1ce3ep-2, 0x1.21ac45ee5d84p-1,
        -0x1.d89a501c67449p-1}},
      // Regression pin: copied from our own output; rotation with
      // sn = cs = 0.5 / sqrt(0.5).
      {"real pair with p = +0", 2, 1, 2, {2, 1, 1, 2},
       {0x1.6a09e667f3bccp-1, -0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bccp-1,
        0x1.6a09e667f3bccp-1}},
  };
  for (const VectorCase& c : cases) {
    SCOPED_TRACE(c.why);
    Block z(c.n);
    const Eigenvalues ev = run_hqr2(c.n, c.lo, c.hi, c.rows, &z);
    ASSERT_EQ(ev.status, 0);
    std::vector<double> got;
    for (int i = 1; i <= c.n; ++i) {
      for (int j = 1; j <= c.n; ++j) got.push_back(z(i, j));
    }
    EXPECT_TRUE(same_bits(got, c.z)) << hex(got);
  }
}

// The zero matrix: phase 2 returns at once, so z keeps what it held.
TEST(QrIteration, ZeroMatrixLeavesTransformation) {
  Block h = from_rows(2, {0, 0, 0, 0});
  Block z = from_rows(2, {3, 5, 7, 11});
  std::vector<double> re(2, unwritten);
  std::vector<double> im(2, unwritten);
  int status = -1;
  eigen::hqr2(h.ldim, 2, 1, 2, h.data(), re.data(), im.data(), z.data(),
              status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(same_bits(re, {0.0, 0.0}) && same_bits(im, {0.0, 0.0}));
  EXPECT_TRUE(same_bits(z(1, 1), 3.0) && same_bits(z(1, 2), 5.0) &&
              same_bits(z(2, 1), 7.0) && same_bits(z(2, 2), 11.0));
}

struct CdivCase {
  const char* why;
  double nr, ni, dr, di;
  double qr, qi;
};

TEST(Cdiv, SmallQuotients) {
  constexpr CdivCase cases[] = {
      // Closed form 1 / 2i = -i/2. By hand: size = 2, nr = 0.5, di = 1,
      // mag2 = 1, (0.5*0 + 0*1) / 1 = +0, (0*0 - 0.5*1) / 1 = -0.5.
      {"imaginary denominator", 1.0, 0.0, 0.0, 2.0, 0.0, -0.5},
      // Closed form -i / -i = 1; the first component of the vector of +i in
      // the "pair through cdiv" case above. By hand: size = 1, mag2 = 1,
      // (0*0 + -1*-1) / 1 = 1, (-1*0 - 0*-1) / 1 = -0 - -0 = +0.
      {"pair through cdiv", 0.0, -1.0, 0.0, -1.0, 1.0, 0.0},
      // Closed form: (6 + 8i) / (3 + 4i) = 2, exact after the scaling by 7.
      {"exact despite scaling", 6.0, 8.0, 3.0, 4.0, 2.0, 0.0},
      // Closed form: scaling by 2^600 keeps mag2 finite where the plain
      // (dr*dr + di*di) would overflow.
      {"huge denominator", 0x1p600, 0.0, 0x1p600, 0x1p600, 0.5, -0.5},
      // Closed form: a real quotient keeps a positive zero imaginary part.
      {"real by real", -3.0, 0.0, 2.0, 0.0, -1.5, 0.0},
  };
  for (const CdivCase& c : cases) {
    SCOPED_TRACE(c.why);
    double qr = unwritten;
    double qi = unwritten;
    eigen::cdiv(c.nr, c.ni, c.dr, c.di, qr, qi);
    EXPECT_TRUE(same_bits(qr, c.qr)) << hex(qr);
    EXPECT_TRUE(same_bits(qi, c.qi)) << hex(qi);
  }
}

TEST(Cdiv, ZeroDenominatorGivesNaN) {
  double qr = 0.0;
  double qi = 0.0;
  eigen::cdiv(1.0, 1.0, 0.0, -0.0, qr, qi);
  EXPECT_TRUE(std::isnan(qr) && std::isnan(qi));
}

// Outputs may alias inputs: all inputs are read before an output is written.
TEST(Cdiv, OutputsMayAliasInputs) {
  double expected_re = 0.0;
  double expected_im = 0.0;
  eigen::cdiv(1.5, -2.0, 0.25, 3.0, expected_re, expected_im);

  double a = 1.5, b = -2.0;  // numerator in place
  eigen::cdiv(a, b, 0.25, 3.0, a, b);
  EXPECT_TRUE(same_bits(a, expected_re) && same_bits(b, expected_im));

  double c = 0.25, d = 3.0;  // denominator in place, swapped
  eigen::cdiv(1.5, -2.0, c, d, d, c);
  EXPECT_TRUE(same_bits(d, expected_re) && same_bits(c, expected_im));
}

}  // namespace
