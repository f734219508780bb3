/*
 * Checks the coupling functions against closed forms, hand-worked cases and a table of reference
 * coefficients loaded by referenceValues::read. The table-driven tests loop over their cases and
 * wrap each in SCOPED_TRACE, so that a failure names the quantum numbers that caused it. Results
 * fixed by selection rules or conventions are compared exactly, while sums and series get a
 * tolerance. The tests share no mutable state and can run in any order.
 */
#include "qft/relativistic-quantum-mechanics/SpinUtils.hh"

#include "qft/relativistic-quantum-mechanics/test/ReferenceValues.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const double kSqrtPi = std::sqrt(M_PI);

// Takes a doubled quantum number: half(3) is 3/2 and half(-1) is -1/2. Dividing by 2. rather than
// 2 keeps odd values from being truncated.
Spin half(int twice) { return Spin(twice / 2.); }

// Turns each LS into a std::pair, which has the operator== that EXPECT_EQ needs on whole vectors.
// The order is kept, so a wrong order fails as well as a wrong set.
std::vector<std::pair<int, double> > pairs(const std::vector<LS>& ls) {
  std::vector<std::pair<int, double> > out;
  for (const LS& x : ls) out.push_back(std::make_pair(x.L, double(x.S)));
  return out;
}

// The expected pairs are (L, S), listed by S and then L; an empty list means that parity forbids
// every L.
struct ValidLSCase {
  const char* what;
  Spin j;
  int parity;
  Spin s1;
  int p1;
  Spin s2;
  int p2;
  std::vector<std::pair<int, double> > expected;
};

// In the last case S runs over 1/2, 3/2 and 5/2, and the parities admit even L only. For S = 1/2,
// L is 2 or 3, leaving 2; for S = 3/2, 1 to 4 leaves 2 and 4; for S = 5/2, 0 to 5 leaves 0, 2 and
// 4.
TEST(GetValidLSTest, AllowedPairsInOrder) {
  const std::vector<ValidLSCase> cases = {
      {"pbar p 1--", 1, -1, 0.5, 1, 0.5, -1, {{0, 1.}, {2, 1.}}},
      {"1+ to omega pi0", 1, 1, 1, -1, 0, -1, {{0, 1.}, {2, 1.}}},
      {"2+ to omega pi0", 2, 1, 1, -1, 0, -1, {{2, 1.}}},
      {"1- to omega pi0", 1, -1, 1, -1, 0, -1, {{1, 1.}}},
      {"two scalars", 2, 1, 0, 1, 0, 1, {{2, 0.}}},
      {"j = 0, S = 0", 0, 1, 0, 1, 0, 1, {{0, 0.}}},
      {"no L passes", 0, 1, 0, 1, 0, -1, {}},
      {"pbar p 0-+", 0, -1, 0.5, 1, 0.5, -1, {{0, 0.}}},
      {"pbar p 2++", 2, 1, 0.5, 1, 0.5, -1, {{1, 1.}, {3, 1.}}},
      {"5/2+ to 3/2+ and 1+", 2.5, 1, 1.5, 1, 1, 1,
       {{2, 0.5}, {2, 1.5}, {4, 1.5}, {0, 2.5}, {2, 2.5}, {4, 2.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pairs(GetValidLS(c.j, c.parity, c.s1, c.p1, c.s2, c.p2)), c.expected);
  }
}

// Spin 1 is passed as 2/2, and the lowest channel spin |3/2 - 1| must still come out as 1/2, not
// as 2/4.
TEST(GetValidLSTest, ChannelSpinsAreLowestTermsSpins) {
  const std::vector<LS> ls = GetValidLS(Spin(5, 2), 1, Spin(3, 2), 1, Spin(2, 2), 1);
  // Must be fatal, because front() on an empty vector is undefined.
  ASSERT_FALSE(ls.empty());
  EXPECT_EQ(ls.front().S.Numerator(), 1);
  EXPECT_EQ(ls.front().S.Denominator(), 2);
}

struct ClebschValue {
  double j1, m1, j2, m2, J, M;
  double value;
};

// The pairs of cases with m1 and m2 exchanged pin down the phase convention: for J = 0 the sign
// flips from +1/sqrt(2) to -1/sqrt(2), while for J = 1 it stays positive.
TEST(ClebschTest, TextbookValues) {
  const std::vector<ClebschValue> cases = {
      {0.5, 0.5, 0.5, -0.5, 0, 0, 1 / std::sqrt(2.)},
      {1, 0, 1, 0, 0, 0, -1 / std::sqrt(3.)},
      {1, 1, 1, -1, 0, 0, 1 / std::sqrt(3.)},
      {2, 0, 1, 0, 1, 0, -std::sqrt(2. / 5.)},
      {0, 0, 1, 0, 1, 0, 1},
      {0.5, 0.5, 0.5, 0.5, 1, 1, 1},
      {0.5, -0.5, 0.5, 0.5, 1, 0, 1 / std::sqrt(2.)},
      {0.5, -0.5, 0.5, 0.5, 0, 0, -1 / std::sqrt(2.)},
      {1, 1, 0.5, -0.5, 0.5, 0.5, std::sqrt(2. / 3.)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.j1 << " " << c.m1 << " " << c.j2 << " " << c.m2 << " | "
                                    << c.J << " " << c.M);
    EXPECT_NEAR(Clebsch(c.j1, c.m1, c.j2, c.m2, c.J, c.M), c.value, 1e-12);
  }
}

// Compares with EXPECT_EQ, so rounding residue counts as a failure. The first case breaks no
// selection rule: it vanishes because its terms cancel.
TEST(ClebschTest, ZeroCasesAreExactlyZero) {
  const std::vector<ClebschValue> cases = {
      {1, 0, 1, 0, 1, 0, 0},         // zero sum
      {1, 1, 1, 0, 2, 0, 0},         // m1 + m2 != M
      {0.5, 0.5, 0.5, 0.5, 1, 0, 0}, // m1 + m2 != M
      {1, 2, 1, -1, 1, 1, 0},        // |m1| > j1
      {1, 0, 1, -2, 1, -2, 0},       // |m2| > j2
      {1, 0, 1, 0, 3, 0, 0},         // J above j1 + j2
      {2, 0, 0, 0, 1, 0, 0},         // J below |j1 - j2|
      {1, 1, 1, 1, 1, 2, 0},         // |M| > J
      {2, 1, 2, 1, 1, 2, 0},         // |M| > J
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.j1 << " " << c.m1 << " " << c.j2 << " " << c.m2 << " | "
                                    << c.J << " " << c.M);
    EXPECT_EQ(Clebsch(c.j1, c.m1, c.j2, c.m2, c.J, c.M), 0.);
  }
}

TEST(ClebschTest, AgreesWithSympyUpToSpinFour) {
  std::vector<referenceValues::ClebschCase> cg;
  std::vector<referenceValues::dCase> d;
  referenceValues::read(cg, d);
  // An empty or truncated table would let the loop pass while checking little, so the size is
  // required first.
  ASSERT_GT(cg.size(), 900u) << referenceValues::path();
  int integral = 0, halfIntegral = 0, zeros = 0;
  for (const auto& c : cg) {
    SCOPED_TRACE(testing::Message() << "2j1 2m1 2j2 2m2 2J 2M = " << c.twoJ1 << " " << c.twoM1 << " "
                                    << c.twoJ2 << " " << c.twoM2 << " " << c.twoJ << " " << c.twoM);
    const double value = Clebsch(half(c.twoJ1), half(c.twoM1), half(c.twoJ2), half(c.twoM2),
                                 half(c.twoJ), half(c.twoM));
    EXPECT_NEAR(value, c.value, 1e-12);
    // Unreduced spins (2/2 for 1) are the same quantum numbers.
    EXPECT_EQ(Clebsch(Spin(c.twoJ1, 2), Spin(c.twoM1, 2), Spin(c.twoJ2, 2), Spin(c.twoM2, 2),
                      Spin(c.twoJ, 2), Spin(c.twoM, 2)),
              value);
    (c.twoJ % 2 == 0 ? integral : halfIntegral)++;
    if (c.value == 0.) ++zeros;
  }
  // Shows that the table really covered integral J, half-integral J and vanishing coefficients.
  EXPECT_GT(integral, 0);
  EXPECT_GT(halfIntegral, 0);
  EXPECT_GT(zeros, 0);
}

// A fractional part survives each step down: 2.5 gives 2.5 * 1.5 * 0.5 * dfact(-0.5), and the last
// factor is 0.
TEST(DfactTest, FactorialOverDoubles) {
  EXPECT_EQ(dfact(3.0), 6.);
  EXPECT_EQ(dfact(0.0), 1.);
  EXPECT_EQ(dfact(0.000001), 1.);
  EXPECT_EQ(dfact(-1.0), 0.);
  EXPECT_EQ(dfact(-0.5), 0.);
  EXPECT_EQ(dfact(2.5), 0.);
  EXPECT_EQ(dfact(20.), 2432902008176640000.);
  // Near-integral arguments keep their fractional part in every factor.
  EXPECT_DOUBLE_EQ(dfact(3.000001), 3.000001 * 2.000001 * 1.000001);
  // tgamma(171) is 170!, the largest factorial a double can hold. The sum 1e9 + 0.5 is exactly
  // representable, so its fraction must still give 0 instead of infinity.
  EXPECT_DOUBLE_EQ(dfact(170.), std::tgamma(171.));
  EXPECT_TRUE(std::isinf(dfact(171.)));
  EXPECT_TRUE(std::isinf(dfact(1e9)));
  EXPECT_EQ(dfact(1e9 + 0.5), 0.);
}

// 12! = 479001600 is the last factorial below 2^31; 13! = 6227020800 no longer fits.
TEST(FactorialTest, FactorialOverInts) {
  EXPECT_EQ(factorial(0), 1);
  EXPECT_EQ(factorial(1), 1);
  EXPECT_EQ(factorial(-3), 1);
  EXPECT_EQ(factorial(5), 120);
  EXPECT_EQ(factorial(12), 479001600);
}

// The negative arguments go through the reflection formula. The value at 0 is a convention, since
// the true function has a pole there.
TEST(GammaTest, LanczosApproximation) {
  EXPECT_NEAR(Gamma(5.0), 24., 24e-9);
  EXPECT_NEAR(Gamma(0.5), kSqrtPi, 1e-8);
  EXPECT_NEAR(Gamma(1.0), 1., 1e-9);
  EXPECT_NEAR(Gamma(3.7), std::tgamma(3.7), 1e-6);  // x is rounded to float first
  EXPECT_EQ(Gamma(0.0), 0.);
  EXPECT_NEAR(Gamma(-0.5), -2 * kSqrtPi, 1e-8);
  EXPECT_NEAR(Gamma(-1.5), 4. / 3. * kSqrtPi, 1e-8);
}

// At g = 0 the sine vanishes where Gamma has its pole, and their product tends to pi, so the
// result stays finite. For negative g the product equals pi / Gamma(1 - g).
TEST(ReggePropagatorTest, ThreeBranchesOfTheDenominator) {
  // g = 3/2: pi (1 - i) / (2 sin(3pi/2) Gamma(3/2)) = -sqrt(pi) (1 - i)
  std::complex<double> r = ReggePropagator(0., 1., 1., 0.5, Spin(0), 1, 1);
  EXPECT_NEAR(r.real(), -kSqrtPi, 1e-8);
  EXPECT_NEAR(r.imag(), kSqrtPi, 1e-8);
  // g = -1/2: 2^-1.5 pi (1 + i) / (2 pi / (Gamma(1/2) / 2))
  r = ReggePropagator(0., 2., 1., -1.5, Spin(0), 1, -1);
  EXPECT_NEAR(r.real(), std::pow(2., -1.5) * kSqrtPi / 4., 1e-8);
  EXPECT_NEAR(r.imag(), std::pow(2., -1.5) * kSqrtPi / 4., 1e-8);
  // g = 0: (pi / 3) / (2 pi)
  r = ReggePropagator(0., 3., 1., 0., Spin(1), 1, 0);
  EXPECT_NEAR(r.real(), 1. / 6., 1e-12);
  EXPECT_NEAR(r.imag(), 0., 1e-12);
  // t enters through alpha = a t + b
  const std::complex<double> viaT = ReggePropagator(0.25, 2., 2., -2., Spin(0), 1, -1);
  const std::complex<double> viaB = ReggePropagator(0., 2., 2., -1.5, Spin(0), 1, -1);
  EXPECT_NEAR(std::abs(viaT - viaB), 0., 1e-12);
}

TEST(GetSpinTest, ParsesTexts) {
  EXPECT_EQ(double(GetSpin("1/2")), 0.5);
  EXPECT_EQ(double(GetSpin("3/2")), 1.5);
  EXPECT_EQ(double(GetSpin("-3/2")), -1.5);
  EXPECT_EQ(double(GetSpin("2")), 2.0);
  // atof reads 0 from text without a leading number, so this yields spin 0 and no error.
  EXPECT_EQ(double(GetSpin("abc")), 0.0);
  const Spin s = GetSpin("2/4");
  EXPECT_EQ(s.Numerator(), 1);
  EXPECT_EQ(s.Denominator(), 2);
}

TEST(GetSpinDeathTest, NonSpinQuotientEndsTheProcess) {
  // EXPECT_EXIT matches the pattern against the child's standard error only, so standard output is
  // redirected there too. Flushing first keeps output buffered earlier out of the matched text.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        GetSpin("1/3");
      },
      testing::KilledBySignal(SIGABRT),
      "Error! Attempt to assign a Spin object the value 0\\.333333 which is neither integral nor "
      "half-integral\\.");
}

// Negative exponents matter for signs: with base -1 only the parity of the exponent counts.
TEST(CouplingPowTest, IntegerPowerIsAvailableWithTheCouplingFunctions) {
  EXPECT_EQ(pow(-1, 3), -1);
  EXPECT_EQ(pow(-1, -2), 1);
  EXPECT_EQ(pow(0, 0), 1);
  EXPECT_EQ(pow(2, 10), 1024);
}

}  // namespace
