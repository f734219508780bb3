// The toys' statistics: bias, spread, percentile interval and coverage, with
// phases taken on the reflection image nearest the generated values and
// wrapped round the circle.
#include "Examples/pbarpToOmegaPi/core/OmegaPiBootstrap.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Utils/MathUtils.hh"
#include "Utils/RandomBits.hh"

#include <gtest/gtest.h>

#include <cmath>

using namespace omegapi_test;

TEST(Bootstrap, GaussianToysGiveBiasSpreadPercentilesAndCoverage) {
  std::mt19937_64 rng(3);
  std::vector<BootstrapSample> toys;
  const double generated = 0.4, sigma = 0.05;
  for (int t = 0; t < 20000; ++t) {
    const double v = generated + 0.01 + sigma * randombits::gaussian(rng);
    // quoted: a correct interval; Hesse error half as large
    toys.push_back({v, 0.5 * sigma, v - sigma, v + sigma});
  }
  toys.push_back({NAN, NAN, NAN, NAN});  // a toy without a value is left out
  const BootstrapQuantity q = bootstrapQuantity("m", false, generated, toys);
  EXPECT_EQ(q.toys, 20000u);
  EXPECT_NEAR(q.bias, 0.01, 0.002);
  EXPECT_NEAR(q.spread, sigma, 0.002);
  EXPECT_NEAR(q.median, generated + 0.01, 0.002);
  EXPECT_NEAR(q.percentileLow, generated + 0.01 - sigma, 0.003);
  EXPECT_NEAR(q.percentileHigh, generated + 0.01 + sigma, 0.003);
  // a bias of 0.2 sigma lowers the coverage of +-1 sigma from 0.683 to 0.675
  EXPECT_NEAR(q.quotedCoverage, 0.675, 0.01);
  EXPECT_NEAR(q.hesseCoverage, 0.377, 0.01);
  EXPECT_EQ(q.recommended, "quoted");
  // the Hesse intervals as the quoted ones: far too narrow
  for (BootstrapSample& t : toys) {
    t.lower = t.value - t.error;
    t.upper = t.value + t.error;
  }
  EXPECT_EQ(bootstrapQuantity("m", false, generated, toys).recommended, "percentile");
}

TEST(Bootstrap, PhasesAreWrappedRoundTheCircle) {
  const double pi = math::pi;
  // toys on both sides of the branch cut at pi
  std::vector<BootstrapSample> toys;
  for (double d : {-0.2, -0.1, 0.1, 0.2}) {
    const double v = std::remainder(pi - 0.05 + d, 2. * pi);
    toys.push_back({v, 0.15, v - 0.15, v + 0.15});
  }
  const BootstrapQuantity q = bootstrapQuantity("phi", true, pi - 0.05, toys);
  EXPECT_NEAR(q.bias, 0., 1e-12);
  EXPECT_NEAR(q.median, pi - 0.05, 1e-12);
  EXPECT_GT(q.percentileLow, pi - 0.3);
  EXPECT_LT(q.percentileHigh, pi + 0.2);
  EXPECT_DOUBLE_EQ(q.hesseCoverage, 0.5);
  EXPECT_DOUBLE_EQ(q.quotedCoverage, 0.5);
}

TEST(Bootstrap, ToyOnTheMirrorImageIsMappedBackWithItsInterval) {
  // jmax 2 layout: S {J1L0, J1L2 (+phi 2)}, T0 {J1L1}, T1 {J1L1, J2L1 (+phi 6), J2L3 (+phi 8)}
  const FitParameterLayout layout(*omegaPiStates(2));
  ASSERT_EQ(layout.size(), 9u);
  const std::vector<double> generated = {0.5, 0.3, 1.0, 0.5, 0.5, 0.45, -2.0, 0.35, 1.0};
  for (int p : {2, 6, 8}) ASSERT_TRUE(layout.parameters()[p].isPhase);
  // the image of each group by c_k -> e_0 e_k c_k^*
  auto mirrored = [&](size_t p, double phi) {
    for (const FitCoupling& c : layout.couplings())
      if (c.phaseIndex == static_cast<int>(p)) {
        int first = 0;
        for (const FitCoupling& f : layout.couplings())
          if (f.group == c.group && f.phaseIndex < 0) first = f.reflection;
        return c.reflection == first ? -phi : math::pi - phi;
      }
    return std::nan("");
  };
  BootstrapToyRecord toy;
  toy.values = generated;
  toy.lower = toy.upper = generated;
  for (size_t p : {2u, 6u, 8u}) {
    const double v = generated[p] + 0.05;
    toy.values[p] = std::remainder(mirrored(p, v), 2. * math::pi);
    // the interval [v - 0.1, v + 0.2] on the mirror image
    toy.lower[p] = toy.values[p] - 0.2;
    toy.upper[p] = toy.values[p] + 0.1;
  }
  toNearestImage(layout, generated, toy);
  for (size_t p : {2u, 6u, 8u}) {
    EXPECT_NEAR(toy.values[p], generated[p] + 0.05, 1e-12) << p;
    EXPECT_NEAR(toy.lower[p], generated[p] + 0.05 - 0.1, 1e-12) << p;
    EXPECT_NEAR(toy.upper[p], generated[p] + 0.05 + 0.2, 1e-12) << p;
  }
  for (size_t p : {0u, 1u, 3u, 4u, 5u, 7u}) EXPECT_EQ(toy.values[p], generated[p]);
}

TEST(Bootstrap, ToyRecordsReadBackAsWritten) {
  BootstrapToyRecord t;
  t.toy = 7;
  t.valid = true;
  t.fmin = -12.5;
  t.values = {0.1, 0.2};
  t.errors = {0.01, NAN};
  t.lower = {0.09, NAN};
  t.upper = {0.11, NAN};
  t.fractions = {0.3};
  t.fractionErrors = {0.05};
  BootstrapToyRecord back;
  ASSERT_TRUE(toyRecordFromJson(jsonio::Json::parse(toyRecordJson(t).dump()), back));
  EXPECT_EQ(back.toy, 7u);
  EXPECT_TRUE(back.valid);
  EXPECT_EQ(back.values, t.values);
  EXPECT_EQ(back.errors[0], 0.01);
  EXPECT_TRUE(std::isnan(back.errors[1]));
  EXPECT_TRUE(std::isnan(back.upper[1]));
  EXPECT_EQ(back.fractions, t.fractions);
  EXPECT_FALSE(toyRecordFromJson(jsonio::Json::parse("{\"toy\": 1}"), back));
  EXPECT_FALSE(toyRecordFromJson(jsonio::Json::parse("[1, 2]"), back));
}
