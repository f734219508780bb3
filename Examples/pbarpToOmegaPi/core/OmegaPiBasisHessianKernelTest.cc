// The vector kernel of the Hessian's data sums against the event-by-event
// sums it replaces, task by task: sample sizes that end inside a vector and
// inside a chunk, jmax 1 to 5 (blocks of one to many components), a
// coupling switched off, and data weights; on the kernel this processor runs (AVX2 where it
// has it).
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Event/EventList.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace omegapi_test;

namespace {

TEST(OmegaPiBasisHessianKernel, TaskSumsAreTheEventByEventSums) {
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  struct Case {
    unsigned int jmax;
    size_t nData;
  };
  const Case cases[] = {{1, 3}, {2, 517}, {3, 1030}, {3, 1024}, {4, 61}, {5, 700}};
  std::mt19937_64 rng(41);
  std::uniform_real_distribution<double> u(0., 1.);
  for (const Case& c : cases) {
    const auto states = omegaPiStates(c.jmax);
    OmegaPiLh lh(phaseSpaceEvents(c.nData, 40, c.jmax, 7), states);
    const FitParameterLayout layout(*states);
    for (int point = 0; point < 2; ++point) {
      std::vector<double> par(layout.size());
      for (size_t i = 0; i < par.size(); ++i)
        par[i] = layout.parameters()[i].isPhase ? 6.28 * u(rng) - 3.14 : u(rng);
      if (point == 1) par[layout.couplings().back().magnitudeIndex] = 0.;  // switched off
      const CouplingVector cv = layout.toCouplings(par);
      const std::vector<double> fast = lh.basis()->dataTaskSumsDerivatives(cv);
      const std::vector<double> reference = lh.basis()->dataTaskSumsDerivativesReference(cv);
      ASSERT_EQ(fast.size(), reference.size());
      double scale = 0.;
      for (double r : reference) scale = std::max(scale, std::fabs(r));
      for (size_t k = 0; k < fast.size(); ++k)
        ASSERT_NEAR(fast[k], reference[k], 1e-12 * scale) << "jmax " << c.jmax << ", " << c.nData << " events, sum " << k;
    }
  }
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
}

// With data weights every term is the event's weight times the unweighted
// one; negative weights (sideband subtraction) included.
TEST(OmegaPiBasisHessianKernel, WeightedTaskSumsAreTheEventByEventSums) {
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  EventList data, mc;
  fillPhaseSpace(data, 1037, 600., 5);
  fillPhaseSpace(mc, 50, 600., 6);
  boost::shared_ptr<OmegaPiEventList> events(new OmegaPiEventList(data, mc, 3, 600));
  std::mt19937_64 rng(43);
  std::uniform_real_distribution<double> u(0., 1.);
  std::vector<double> weights;
  for (size_t i = 0; i < 1037; ++i) weights.push_back(i % 3 == 0 ? -0.6 * u(rng) : 0.4 + u(rng));
  events->setWeights(weights, {});
  const auto states = omegaPiStates(3);
  OmegaPiLh lh(events, states);
  ASSERT_TRUE(lh.basis()->dataWeighted());
  const FitParameterLayout layout(*states);
  std::vector<double> par(layout.size());
  for (size_t i = 0; i < par.size(); ++i) par[i] = layout.parameters()[i].isPhase ? 6.28 * u(rng) - 3.14 : u(rng);
  const CouplingVector cv = layout.toCouplings(par);
  const std::vector<double> fast = lh.basis()->dataTaskSumsDerivatives(cv);
  const std::vector<double> reference = lh.basis()->dataTaskSumsDerivativesReference(cv);
  ASSERT_EQ(fast.size(), reference.size());
  double scale = 0.;
  for (double r : reference) scale = std::max(scale, std::fabs(r));
  for (size_t k = 0; k < fast.size(); ++k) ASSERT_NEAR(fast[k], reference[k], 1e-12 * scale) << "sum " << k;
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
}

}  // namespace
