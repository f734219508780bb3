// Toy samples from a fitted model: MC events drawn in proportion to their
// intensity, and a likelihood whose data are those events' basis rows.
#include "ErrLogger/ErrLogger.hh"
#include "Event/EventList.hh"
#include "Event/FourVectorTable.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiToyFromFit.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Utils/ThreadPool.hh"

#include <gtest/gtest.h>

#include <cmath>

using namespace omegapi_test;

namespace {

// Flattens the list into one run of values, event after event, with 3 particles of 4 components
// each, so every event takes 12 values. nextEvent moves a position kept in the list itself, hence
// the rewind before the loop; the one after it lets the caller walk the list again.
FourVectorTable tableOf(EventList& list) {
  FourVectorTable t;
  t.particles = 3;
  list.rewind();
  while (Event* e = list.nextEvent())
    for (int p = 0; p < 3; ++p)
      for (int k = 0; k < 4; ++k) t.values.push_back((*e->p4(p))[k]);
  list.rewind();
  return t;
}

// The states travel with the likelihood because the tests need them again to draw random
// parameters; the basis is reached through the likelihood.
struct LeanFit {
  boost::shared_ptr<const pbarpToOmegaPi0States> states;
  boost::shared_ptr<OmegaPiLh> likelihood;
};

// 1000 data and 3000 MC events on the lean road, whose basis keeps the MC rows.
LeanFit leanFit() {
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  LeanFit f;
  f.states = omegaPiStates(3);
  EventList data, mc, none, noneMc;
  fillPhaseSpace(data, 1000, 600., 31);
  fillPhaseSpace(mc, 3000, 600., 32);
  const FourVectorTable dataTable = tableOf(data), mcTable = tableOf(mc);
  // Both record lists are empty: the events enter the basis through the four-vector tables
  // instead.
  boost::shared_ptr<OmegaPiEventList> lean(new OmegaPiEventList(none, noneMc, 3, 600));
  std::vector<float> dataAngles, mcAngles;
  boost::shared_ptr<const OmegaPiAmplitudeBasis> basis(
      new OmegaPiAmplitudeBasis(*lean, dataTable, mcTable, *f.states, dataAngles, mcAngles));
  // The angle vectors start empty and are passed to the basis constructor first, so this hand-over
  // has to stay behind it.
  lean->setLeanSamples(dataAngles, mcAngles);
  f.likelihood.reset(new OmegaPiLh(lean, f.states, basis));
  return f;
}

}  // namespace

TEST(ToyFromFit, ToyLikelihoodTakesTheDrawnMcEventsAsItsData) {
  ThreadPool::instance().setThreads(2);
  const LeanFit f = leanFit();
  // One generator runs on through the whole test, so the trials below get other parameters than
  // the fitted ones while the run stays repeatable.
  std::mt19937_64 rng(7);
  const OmegaPiData::fitParamVal fitted = randomParams(*f.states, rng);
  CouplingVector c;
  ASSERT_TRUE(f.likelihood->basis()->couplings(fitted, c));
  const std::vector<double> intensity = fittedMcIntensities(*f.likelihood->basis(), c);
  ASSERT_EQ(intensity.size(), 3000u);
  const ToyEventSampler sampler(intensity);
  ASSERT_TRUE(sampler.usable());
  // 1500 events: several tasks and a chunk that is not full
  const std::vector<size_t> toy = sampler.draw(1501, 99);
  ASSERT_EQ(toy.size(), 1501u);
  EXPECT_EQ(sampler.draw(1501, 99), toy);
  EXPECT_NE(sampler.draw(1501, 100), toy);
  const boost::shared_ptr<OmegaPiLh> toyLh = toyLikelihood(*f.likelihood, toy);
  ASSERT_TRUE(toyLh);
  EXPECT_EQ(toyLh->basis()->nData(), 1501u);
  EXPECT_EQ(toyLh->basis()->nMc(), 3000u);
  // at other couplings too: the data sum is that of the drawn events' intensities
  for (int trial = 0; trial < 3; ++trial) {
    const OmegaPiData::fitParamVal p = randomParams(*f.states, rng);
    CouplingVector pc;
    ASSERT_TRUE(f.likelihood->basis()->couplings(p, pc));
    const std::vector<double> at = fittedMcIntensities(*f.likelihood->basis(), pc);
    double log10Sum = 0., mcSum = 0.;
    // An MC event drawn twice stands twice in the toy and adds its logarithm twice, as two data
    // events would.
    for (size_t e : toy) log10Sum += std::log10(at[e]);
    for (double i : at) mcSum += i;
    const double expected = OmegaPiLh::combine(1501., 3000., log10Sum, mcSum);
    // The tolerance is relative because the likelihood may add the same terms in another order,
    // which changes the rounding.
    EXPECT_NEAR(toyLh->calcLogLh(p), expected, 1e-9 * std::fabs(expected));
  }
}

TEST(ToyFromFit, EventsAreDrawnInProportionToTheirIntensity) {
  // The positive entries add up to 10, so event 3 has p = 0.3: about 60000 of the 200000 draws,
  // with a standard deviation near 205 and an allowed deviation of five times that.
  const std::vector<double> intensity = {0., 1., 2., 3., 4., -1.};
  const ToyEventSampler sampler(intensity);
  const size_t n = 200000;
  std::vector<double> count(intensity.size(), 0.);
  for (size_t e : sampler.draw(n, 5)) count.at(e) += 1.;
  EXPECT_EQ(count[0], 0.);
  EXPECT_EQ(count[5], 0.);  // a negative intensity counts as none
  for (size_t e = 1; e < 5; ++e) {
    const double p = intensity[e] / 10.;
    EXPECT_NEAR(count[e], n * p, 5. * std::sqrt(n * p * (1. - p))) << "event " << e;
  }
  EXPECT_FALSE(ToyEventSampler({0., 0.}).usable());
  // With no positive intensity the toy is empty, whatever number of events is asked for.
  EXPECT_TRUE(ToyEventSampler({0., 0.}).draw(10, 1).empty());
}

TEST(ToyFromFit, NoToysFromABasisWithoutMcRows) {
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  const boost::shared_ptr<const pbarpToOmegaPi0States> states = omegaPiStates(2);
  const OmegaPiLh records(phaseSpaceEvents(50, 80, 2, 3), states);
  CouplingVector c;
  std::mt19937_64 rng(1);
  // The couplings still resolve on this basis, so the empty results below come from the absent MC
  // rows and not from a failed parameter conversion.
  ASSERT_TRUE(records.basis()->couplings(randomParams(*states, rng), c));
  EXPECT_TRUE(fittedMcIntensities(*records.basis(), c).empty());
  EXPECT_FALSE(toyLikelihood(records, {0, 1, 2}));
}

// Changing either the toy number or the run seed alone has to change the result, while equal
// arguments reproduce it.
TEST(ToyFromFit, ToySeedsDifferPerToyAndRun) {
  EXPECT_EQ(toySeed(1, 2), toySeed(1, 2));
  EXPECT_NE(toySeed(1, 2), toySeed(1, 3));
  EXPECT_NE(toySeed(1, 2), toySeed(2, 2));
}
