#ifndef OMEGAPI_OMEGAPITESTEVENTS_HH
#define OMEGAPI_OMEGAPITESTEVENTS_HH

// Small builders for the tests and benchmarks of the analysis: event lists
// from generated kinematics, the state enumeration, random couplings.

#include "Utils/MathUtils.hh"
#include "Event/Event.hh"
#include "Event/EventList.hh"
#include "Event/FourVectorTable.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiPhaseSpace.hh"
#include "Examples/pbarpToOmegaPi/core/fitParamVal.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "PwaUtils/pbarpStates.hh"

#include <boost/shared_ptr.hpp>

#include <cmath>
#include <random>

namespace omegapi_test {

// An event of three particles (GeV): omega or recoil pi0, the other one,
// then the pi0 of the omega decay.
inline Event* makeEvent(const FourMomentum& a, const FourMomentum& b, const FourMomentum& c) {
  Event* event = new Event();
  for (const FourMomentum* p : {&a, &b, &c}) event->addParticle((*p)[0], (*p)[1], (*p)[2], (*p)[3]);
  return event;
}

// n phase-space events at pbarMom; the omega and the recoil pi0 swap places
// in every other event, as in real files.
inline void fillPhaseSpace(EventList& list, size_t n, double pbarMom, unsigned long seed) {
  OmegaPiPhaseSpace gen(pbarMom);
  std::mt19937_64 rng(seed);
  for (size_t i = 0; i < n; ++i) {
    OmegaPiTrueEvent e = gen.generate(rng);
    if (i % 2 == 0)
      list.add(makeEvent(e.omega, e.pi0Recoil, e.pi0FromOmega));
    else
      list.add(makeEvent(e.pi0Recoil, e.omega, e.pi0FromOmega));
  }
  list.rewind();
}

inline boost::shared_ptr<const pbarpToOmegaPi0States> omegaPiStates(unsigned int jmax) {
  boost::shared_ptr<pbarpStates> initial(new pbarpStates(static_cast<int>(jmax)));
  return boost::shared_ptr<const pbarpToOmegaPi0States>(new pbarpToOmegaPi0States(initial));
}

inline boost::shared_ptr<const OmegaPiEventList> phaseSpaceEvents(size_t nData, size_t nMc, unsigned int jmax,
                                                                  unsigned long seed, double pbarMom = 600.) {
  EventList data, mc;
  fillPhaseSpace(data, nData, pbarMom, seed);
  fillPhaseSpace(mc, nMc, pbarMom, seed + 1000003);
  return boost::shared_ptr<const OmegaPiEventList>(
      new OmegaPiEventList(data, mc, jmax, static_cast<unsigned int>(pbarMom)));
}

// Magnitudes in (0, 1), phases in (-pi, pi), the first phase of each group 0.
inline OmegaPiData::fitParamVal randomParams(const pbarpToOmegaPi0States& states, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> mag(0.05, 1.), phase(-math::pi, math::pi);
  OmegaPiData::fitParamVal p;
  auto fill = [&](const std::vector<boost::shared_ptr<const JPCLS>>& list, OmegaPiData::CouplingMap& map) {
    for (size_t i = 0; i < list.size(); ++i) map[list[i]] = std::make_pair(mag(rng), i == 0 ? 0. : phase(rng));
  };
  fill(states.jpclsSinglet(), p.omegaProdSinglet);
  fill(states.jpclsTriplet0(), p.omegaProdTriplet0);
  fill(states.jpclsTriplet1(), p.omegaProdTriplet1);
  return p;
}

// The four-vectors of the three particles of every event of a list, in
// order: the table a likelihood is set up from without the event records.
inline FourVectorTable tableOf(EventList& list) {
  FourVectorTable t;
  t.particles = 3;
  list.rewind();
  while (Event* e = list.nextEvent())
    for (int p = 0; p < 3; ++p)
      for (int k = 0; k < 4; ++k) t.values.push_back((*e->p4(p))[k]);
  list.rewind();
  return t;
}

}  // namespace omegapi_test

#endif
