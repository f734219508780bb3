// Toy samples from a fitted model: MC events drawn in proportion to their
// intensity, and a likelihood whose data are those events' basis rows.
#include "ErrLogger/ErrLogger.hh"
#include "Event/EventList.hh"
#include "Event/FourVectorTable.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiToySample.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Utils/ThreadPool.hh"

#include <gtest/gtest.h>

#include <cmath>

using namespace omegapi_test;

namespace {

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
  boost::shared_ptr<OmegaPiEventList> lean(new OmegaPiEventList(none, noneMc, 3, 600));
  std::vector<float> dataAngles, mcAngles;
  boost::shared_ptr<const OmegaPiAmplitudeBasis> basis(
      new OmegaPiAmplitudeBasis(*lean, dataTable, mcTable, *f.states, dataAngles, mcAngles));
  lean->setLeanSamples(dataAngles, mcAngles);
  f.likelihood.reset(new OmegaPiLh(lean, f.states, basis));
  return f;
}

}  // namespace

TEST(ToySample, ToyLikelihoodTakesTheDrawnMcEventsAsItsData) {
  ThreadPool::instance().setThreads(2);
  const LeanFit f = leanFit();
  std::mt19937_64 rng(7);
  const OmegaPiAmplitudeBasis& basis = *f.likelihood->basis();
  CouplingVector c;
  ASSERT_TRUE(basis.couplings(randomParams(*f.states, rng), c));
  const OmegaPiToySampler sampler(*f.states, basis);
  const OmegaPiToySampler::Model model = sampler.model(c);
  // 1501 events: several tasks and a chunk that is not full
  const std::vector<size_t> toy = sampler.draw(model, 1501, 99);
  ASSERT_EQ(toy.size(), 1501u);
  EXPECT_EQ(sampler.draw(model, 1501, 99), toy);
  EXPECT_NE(sampler.draw(model, 1501, 100), toy);
  const OmegaPiLh toyLh(f.likelihood->getEventList(), f.states, sampler.toyBasis(toy));
  EXPECT_EQ(toyLh.basis()->nData(), 1501u);
  EXPECT_EQ(toyLh.basis()->nMc(), 3000u);
  // at other couplings too: the data sum is that of the drawn events' intensities
  for (int trial = 0; trial < 3; ++trial) {
    CouplingVector pc;
    ASSERT_TRUE(basis.couplings(randomParams(*f.states, rng), pc));
    std::vector<double> at(basis.nMc());
    const CouplingVector* cs[1] = {&pc};
    basis.mcIntensities(0, basis.nMc(), cs, 1, at.data());
    double log10Sum = 0., mcSum = 0.;
    for (size_t e : toy) log10Sum += std::log10(at[e]);
    for (double i : at) mcSum += i;
    const double expected = OmegaPiLh::combine(1501., 3000., log10Sum, mcSum);
    EXPECT_NEAR(toyLh.calcLogLh(pc), expected, 1e-9 * std::fabs(expected));
  }
}

TEST(ToySample, EventsAreDrawnInProportionToTheirIntensity) {
  const LeanFit f = leanFit();
  std::mt19937_64 rng(11);
  const OmegaPiAmplitudeBasis& basis = *f.likelihood->basis();
  CouplingVector c;
  ASSERT_TRUE(basis.couplings(randomParams(*f.states, rng), c));
  std::vector<double> intensity(basis.nMc());
  const CouplingVector* cs[1] = {&c};
  basis.mcIntensities(0, basis.nMc(), cs, 1, intensity.data());
  const OmegaPiToySampler sampler(*f.states, basis);
  // the draws per tenth of the MC sample against its share of the intensity
  const size_t n = 300000;
  std::vector<double> count(10, 0.), share(10, 0.);
  for (size_t e : sampler.draw(sampler.model(c), n, 5)) count[e * 10 / basis.nMc()] += 1.;
  double total = 0.;
  for (size_t e = 0; e < intensity.size(); ++e) {
    share[e * 10 / basis.nMc()] += intensity[e];
    total += intensity[e];
  }
  for (int k = 0; k < 10; ++k) {
    const double p = share[k] / total;
    EXPECT_NEAR(count[k], n * p, 5. * std::sqrt(n * p * (1. - p))) << "tenth " << k;
  }
}
