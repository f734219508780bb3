// The pieces of the wave comparisons: the asymptotic p-values, values carried
// between wave sets, the penalty of the wave selection and its gradient, and
// a small scan and significance with toys.
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWaveFits.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Event/FourVectorTable.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiToySample.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWaveScan.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWaveSelection.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Utils/RandomBits.hh"

#include <gtest/gtest.h>

#include <cmath>

using namespace omegapi_test;
using ROOT::Minuit2::MOmegaPiFcn;

namespace {

class WaveFitsTest : public testing::Test {
protected:
  void SetUp() override { ErrLogger::instance()->setLevel(log4cpp::Priority::WARN); }
  void TearDown() override { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }
};

TEST_F(WaveFitsTest, BoundaryMixtureAgainstClosedForms) {
  // P(chi2_1 > t) = erfc(sqrt(t / 2)), P(chi2_2 > t) = exp(-t / 2),
  // P(chi2_3 > t) = erfc(sqrt(t/2)) + sqrt(2 t / pi) exp(-t / 2).
  for (double t : {0.5, 2.71, 4., 9.}) {
    const double p1 = std::erfc(std::sqrt(t / 2.)), p2 = std::exp(-t / 2.);
    const double p3 = p1 + std::sqrt(2. * t / M_PI) * std::exp(-t / 2.);
    EXPECT_NEAR(boundaryMixturePValue(t, 1, 0), 0.5 * p1, 1e-12) << t;
    EXPECT_NEAR(boundaryMixturePValue(t, 1, 1), 0.5 * p1 + 0.5 * p2, 1e-12) << t;
    EXPECT_NEAR(boundaryMixturePValue(t, 2, 1), 0.25 * p1 + 0.5 * p2 + 0.25 * p3, 1e-12) << t;
    EXPECT_NEAR(chi2PValue(t, 2), p2, 1e-12) << t;
  }
  EXPECT_NEAR(boundaryMixturePValue(2.705543, 1, 0), 0.05, 1e-6);
  EXPECT_EQ(lrStatistic(-10., -9.), 0.);  // a larger model never fits worse
  EXPECT_NEAR(lrStatistic(-10., -11.), 2. * std::log(10.), 1e-12);
}

TEST_F(WaveFitsTest, ValuesCarriedToALargerSetKeepTheCouplings) {
  const auto states = omegaPiStates(3);
  const FitParameterLayout smaller(*states, {{}, {"J1P1C-1L0S1S", "3--", "2--"}}), larger(*states);
  std::mt19937_64 rng(4);
  std::vector<double> v(smaller.size());
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = smaller.parameters()[i].isPhase ? 6. * randombits::uniform53(rng) - 3. : randombits::uniform53(rng);
  const std::vector<double> w = valuesOnLayout(smaller, v, larger, 0.);
  const CouplingVector a = smaller.toCouplings(v), b = larger.toCouplings(w);
  // Equal up to a phase common to each group.
  for (int g = 0; g < 3; ++g)
    for (size_t k = 0; k < a.group[g].size(); ++k)
      for (size_t l = 0; l < a.group[g].size(); ++l)
        EXPECT_NEAR(std::abs(a.group[g][k] * std::conj(a.group[g][l]) - b.group[g][k] * std::conj(b.group[g][l])),
                    0., 1e-12);
  // And back: the smaller set's own values.
  const std::vector<double> back = valuesOnLayout(larger, w, smaller, 0.);
  for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(back[i], v[i], 1e-12) << smaller.parameters()[i].name;
}

TEST_F(WaveFitsTest, PenaltyGradientMatchesFiniteDifferences) {
  const auto events = phaseSpaceEvents(300, 600, 2, 9);
  const auto states = omegaPiStates(2);
  const boost::shared_ptr<OmegaPiLh> lh(new OmegaPiLh(events, states));
  const MOmegaPiFcn fcn(lh);
  const PenalisedFcn penalised(fcn, 37.);
  std::vector<double> par;
  for (const FitParameter& p : fcn.layout().parameters()) par.push_back(p.isPhase ? 0.7 : 0.3 + 0.05 * par.size());
  const std::vector<double> g = penalised.Gradient(par);
  for (size_t i = 0; i < par.size(); ++i) {
    std::vector<double> up = par, down = par;
    const double h = 1e-6;
    up[i] += h;
    down[i] -= h;
    EXPECT_NEAR(g[i], (penalised(up) - penalised(down)) / (2. * h), 1e-5 * (1. + std::fabs(g[i])))
        << fcn.layout().parameters()[i].name;
  }
  // The shares add up to 1, and the penalty of one coupling alone is lambda.
  double sum = 0.;
  for (double f : penalised.fractions(par)) sum += f;
  EXPECT_NEAR(sum, 1., 1e-12);
  std::vector<double> one(par.size(), 0.);
  one[0] = 0.5;
  EXPECT_NEAR(penalised.penalty(one), 37., 1e-12);
}

// A lean likelihood (MC rows kept, as gradfit's) of data drawn from a truth
// with the 2-- wave absent.
boost::shared_ptr<OmegaPiLh> sparseLikelihood(const boost::shared_ptr<const pbarpToOmegaPi0States>& states,
                                              const FitParameterLayout& truthLayout,
                                              const std::vector<double>& truth) {
  EventList none, mc, noneMc;
  fillPhaseSpace(mc, 6000, 600., 41);
  const FourVectorTable mcTable = tableOf(mc);
  boost::shared_ptr<OmegaPiEventList> lean(new OmegaPiEventList(none, noneMc, 2, 600));
  std::vector<float> dataAngles, mcAngles;
  // The data: MC events drawn from the truth through a basis of the MC alone.
  const OmegaPiAmplitudeBasis mcBasis(*lean, mcTable, mcTable, *states, dataAngles, mcAngles);
  const OmegaPiToySampler sampler(*states, mcBasis);
  FourVectorTable dataTable;
  dataTable.particles = 3;
  for (size_t e : sampler.draw(sampler.model(truthLayout.toCouplings(truth)), 1500, 12))
    dataTable.values.insert(dataTable.values.end(), mcTable.values.begin() + 12 * e,
                            mcTable.values.begin() + 12 * (e + 1));
  const boost::shared_ptr<const OmegaPiAmplitudeBasis> basis(
      new OmegaPiAmplitudeBasis(*lean, dataTable, mcTable, *states, dataAngles, mcAngles));
  lean->setLeanSamples(dataAngles, mcAngles);
  return boost::shared_ptr<OmegaPiLh>(new OmegaPiLh(lean, states, basis));
}

TEST_F(WaveFitsTest, ScanAndSignificanceOfASmallSparseSample) {
  const auto states = omegaPiStates(2);
  const FitParameterLayout truthLayout(*states, {{}, {"2--"}});
  std::vector<double> truth;
  for (const FitParameter& p : truthLayout.parameters()) truth.push_back(p.isPhase ? 1.1 : 0.5);
  const boost::shared_ptr<OmegaPiLh> lh = sparseLikelihood(states, truthLayout, truth);

  const JmaxScan scan = scanJmax(lh, {}, 1, 2, 3, 1, 20, true);
  ASSERT_EQ(scan.rows.size(), 2u);
  EXPECT_TRUE(scan.rows[0].fit.valid && scan.rows[1].fit.valid);
  EXPECT_LE(scan.rows[1].fit.fmin, scan.rows[0].fit.fmin + 1e-6);  // nested: the warm start sees to it
  const LrComparison& c = scan.rows[1].comparison;
  EXPECT_EQ(c.magnitudes, 2u);
  EXPECT_EQ(c.phases, 2u);
  EXPECT_EQ(c.toys.statistics.size(), 20u);
  EXPECT_GT(c.toys.pValue, 0.);
  EXPECT_LE(c.toys.pValue, 1.);
  EXPECT_EQ(scan.byBic, 1u);  // 2-- is absent in the truth
  const JmaxScan again = scanJmax(lh, {}, 1, 2, 3, 1, 20, false);
  EXPECT_EQ(again.rows[1].comparison.toys.statistics, c.toys.statistics);  // threads change nothing

  // Within a wave set: each jmax fits its part of the set; a scan with one
  // jmax of couplings only, or a name that is no wave, ends with an ALERT.
  const JmaxScan within = scanJmax(lh, {{"1+-", "2--"}, {}}, 1, 2, 2, 1, 0, true);
  ASSERT_EQ(within.rows.size(), 2u);
  EXPECT_EQ(within.rows[0].couplings, (std::vector<std::string>{"J1P1C-1L0S1S", "J1P1C-1L2S1S"}));
  EXPECT_EQ(within.rows[1].couplings.size(), 4u);
  {
    AlertsThrow guard;
    EXPECT_THROW(scanJmax(lh, {{"2--"}, {}}, 1, 2, 1, 1, 0, true), AlertError);
    EXPECT_THROW(scanJmax(lh, {{"3+-"}, {}}, 1, 2, 1, 1, 0, true), AlertError);
  }

  const WaveSignificance s = waveSignificance(lh, {}, "1+-", 2, 1, 10, true);
  EXPECT_EQ(s.couplings, (std::vector<std::string>{"J1P1C-1L0S1S", "J1P1C-1L2S1S"}));
  EXPECT_GT(s.comparison.statistic, 25.);  // present in the truth
  EXPECT_EQ(s.comparison.toys.atLeast, 0u);
  EXPECT_NEAR(s.comparison.toys.pValue, 1. / 11., 1e-12);
}

TEST_F(WaveFitsTest, SelectionFindsTheSparseTruth) {
  const auto states = omegaPiStates(2);
  const FitParameterLayout truthLayout(*states, {{}, {"2--", "J1P1C-1L2S1S"}});
  std::vector<double> truth;
  for (const FitParameter& p : truthLayout.parameters()) truth.push_back(p.isPhase ? 1.1 : 0.5);
  const boost::shared_ptr<OmegaPiLh> lh = sparseLikelihood(states, truthLayout, truth);
  const WaveSelection selection = selectWaves(lh, {}, 12, 3, 1, true);
  ASSERT_EQ(selection.path.size(), 12u);
  EXPECT_EQ(selection.sets[selection.byBic].couplings,
            (std::vector<std::string>{"J1P1C-1L0S1S", "J1P-1C-1L1S1T0", "J1P-1C-1L1S1T1"}));
  // The path ends with fewer couplings than it starts with.
  EXPECT_LT(selection.sets[selection.path.back().set].couplings.size(),
            selection.sets[selection.path.front().set].couplings.size());
  // More paths visit at least the sets of the first one.
  const WaveSelection more = selectWaves(lh, {}, 12, 6, 1, true, 3);
  EXPECT_EQ(more.path.size() % 12, 0u);
  EXPECT_GE(more.sets.size(), selection.sets.size());
  EXPECT_EQ(more.sets[more.byBic].couplings, selection.sets[selection.byBic].couplings);
  // The polish fits the sets one step away; the choice is no worse than any.
  const WaveSelection polished = selectWaves(lh, {}, 12, 3, 1, true, 1, 2);
  EXPECT_GE(polished.polishRounds, 1u);
  size_t neighbours = 0;
  for (const SelectedSet& set : polished.sets) {
    if (set.fromPath) continue;
    ++neighbours;
    EXPECT_GE(set.bic, polished.sets[polished.byBic].bic);
  }
  EXPECT_GT(neighbours, 6u);
  EXPECT_EQ(polished.sets[polished.byBic].couplings, selection.sets[selection.byBic].couplings);
}

}  // namespace
