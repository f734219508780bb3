// Equally good minima with different J^PC fractions: named, with their starts,
// only beyond the fraction's error and only within half an Up.
#include "Examples/pbarpToOmegaPi/core/OmegaPiFractionAmbiguity.hh"

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace omegapi_test;

namespace {

struct Case {
  double riseInUp;     // of the second start above the best
  double errorScale;   // of the covariance (standard deviation of each parameter)
  bool warned;
};

class FractionAmbiguityTest : public ::testing::TestWithParam<Case> {};

TEST_P(FractionAmbiguityTest, WarnsWhereEquallyGoodMinimaDisagreeBeyondTheError) {
  const Case c = GetParam();
  const auto states = omegaPiStates(2);
  const FitParameterLayout layout(*states);
  // A fixed seed, so the parameter sets a and b, and with them the fractions, repeat from run to
  // run.
  std::mt19937_64 rng(5);
  const std::vector<double> a = layout.toVector(randomParams(*states, rng));
  const std::vector<double> b = layout.toVector(randomParams(*states, rng));
  // Half a unit of the natural logarithm of a likelihood, expressed in log10: about 0.217.
  const double up = 0.5 * std::log10(std::exp(1.));
  FitReport report;
  report.errorDef = up;
  for (unsigned int k = 1; k <= 3; ++k) {
    FitStartRecord s;
    s.number = k;
    s.valid = true;
    // A riseInUp of 0.2 puts the second start about 0.043 above the best; the third lies 10 above,
    // about 46 Up, far beyond equallyGoodRise.
    s.fmin = k == 1 ? -100. : k == 2 ? -100. + c.riseInUp * up : -90.;  // the third far away
    // The third start shares the best one's parameters, so it could not widen a range; a wrong
    // inclusion shows in the list of starts instead.
    s.values = k == 2 ? b : a;
    report.starts.push_back(s);
  }
  report.best = 0;
  std::vector<std::vector<double>> cov(a.size(), std::vector<double>(a.size(), 0.));
  // Uncorrelated parameters with equal variances: errorScale alone sets the size of the propagated
  // errors.
  for (size_t i = 0; i < a.size(); ++i) cov[i][i] = c.errorScale * c.errorScale;
  report.fractions = fitFractions(layout, phaseSpaceIntegrals(layout), a, cov);
  // Only the values at b are compared, so no covariance is passed.
  const FitFractions other = fitFractions(layout, phaseSpaceIntegrals(layout), b, {});

  const std::vector<FractionAmbiguity> found = fractionAmbiguities(layout, report);
  size_t expected = 0;
  for (size_t w = 0; w < report.fractions.waves.size(); ++w) {
    // With two distinct sets of fractions the spread is their absolute difference, so the expected
    // count needs no call of fractionAmbiguities.
    const bool apart = std::fabs(other.waves[w].value - report.fractions.waves[w].value) > report.fractions.waves[w].error;
    if (c.riseInUp <= equallyGoodRise && apart) ++expected;
  }
  EXPECT_EQ(found.size(), expected);
  EXPECT_EQ(!found.empty(), c.warned);
  for (const FractionAmbiguity& f : found) {
    EXPECT_EQ(f.starts, (std::vector<std::string>{"start 1", "start 2"}));  // not the far one
    EXPECT_LT(f.low, f.high);
    EXPECT_GT(f.high - f.low, f.error);
    const std::string text = fractionAmbiguityText(f);
    // rfind from position 0 can match only at the very start, so this tests the prefix.
    EXPECT_EQ(text.rfind("the data do not fix this fraction: " + f.name, 0), 0u) << text;
    EXPECT_NE(text.find("(start 1, start 2)"), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FractionAmbiguityTest,
                         ::testing::Values(Case{0.2, 1e-3, true},    // equally good, tiny errors
                                           Case{0.8, 1e-3, false},   // beyond half an Up
                                           Case{0.2, 10., false}));  // errors larger than any spread

TEST(FractionAmbiguity, NoTestWithOneStartOrWithoutErrors) {
  const auto states = omegaPiStates(1);
  const FitParameterLayout layout(*states);
  std::mt19937_64 rng(6);
  const std::vector<double> a = layout.toVector(randomParams(*states, rng));
  FitReport report;
  report.errorDef = 0.2;
  FitStartRecord s;
  s.values = a;
  report.starts = {s};
  report.fractions = fitFractions(layout, phaseSpaceIntegrals(layout), a, {});
  // A single start has nothing to be compared with.
  EXPECT_TRUE(fractionAmbiguities(layout, report).empty());
  // With a second start the number of starts no longer ends the search early; the NaN errorDef
  // does.
  s.number = 2;
  s.origin = "parent 2";
  report.starts.push_back(s);
  report.errorDef = std::nan("");  // an evolution without a polish: no errors
  EXPECT_TRUE(fractionAmbiguities(layout, report).empty());
  EXPECT_EQ(startName(s), "parent 2");
}

}  // namespace
