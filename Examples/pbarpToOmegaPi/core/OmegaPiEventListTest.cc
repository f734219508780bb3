/*
 * Tests the event list from outside: generated phase-space events, some with one four-vector
 * altered, go through the constructor, makeRecord or unphysicalEventReason. The first group checks
 * the numbers in the records, namely the frames, D tables, mass windows and progress lines. The
 * death tests check that a bad event ends the process with the right ALERT. Expected D values come
 * from separate Wigner_D calls and are compared exactly, so a change in how the angles are
 * computed or rounded shows up here.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"

#include "ErrLogger/ErrLogger.hh"
#include "ErrLogger/testing/LogCapture.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <memory>

using namespace omegapi_test;
using OmegaPiData::OmPiEvtData;

namespace {

// An omega pi0 event whose particle `which` (0 or 1) has its mass replaced.
FourMomentum withMass(const FourMomentum& p, double m) {
  // The momentum stays and the energy is recomputed as sqrt(p^2 + m^2), so the particle remains
  // physical and just its mass moves relative to the selection windows.
  const double p2 = p[1] * p[1] + p[2] * p[2] + p[3] * p[3];
  return FourMomentum{std::sqrt(p2 + m * m), p[1], p[2], p[3]};
}

// The fixed seed gives the same event on each call, so tests that compare two records start from
// identical four-vectors.
OmegaPiTrueEvent oneEvent(unsigned long seed = 3) {
  OmegaPiPhaseSpace gen(1940.);
  std::mt19937_64 rng(seed);
  return gen.generate(rng);
}

// Sends one data event and an empty MC list through the full constructor. The rewind puts the
// cursor at the first event, where the constructor expects it. The record is returned by value
// because the list holding it dies here.
OmPiEvtData recordOf(const FourMomentum& a, const FourMomentum& b, const FourMomentum& c, unsigned int jmax = 3) {
  EventList data, mc;
  data.add(makeEvent(a, b, c));
  data.rewind();
  OmegaPiEventList list(data, mc, jmax, 1940);
  return list.getDataVecs().at(0);
}

// EXPECT_FLOAT_EQ allows a few units in the last place, and the streamed index tells which
// component differs.
void expectSameVector(const Vector4<float>& a, const Vector4<float>& b) {
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(a[i], b[i]) << i;
}

// Raises the log level to WARN so that the INFO progress lines do not clutter the output. The
// logger is a shared instance, so TearDown must restore INFO for the tests that follow.
class EventKinematicsTest : public testing::Test {
protected:
  void SetUp() override { ErrLogger::instance()->setLevel(log4cpp::Priority::WARN); }
  void TearDown() override { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }
};

TEST_F(EventKinematicsTest, OrderOfOmegaAndRecoilPionDoesNotMatter) {
  const OmegaPiTrueEvent e = oneEvent();
  const OmPiEvtData a = recordOf(e.omega, e.pi0Recoil, e.pi0FromOmega);
  const OmPiEvtData b = recordOf(e.pi0Recoil, e.omega, e.pi0FromOmega);
  expectSameVector(a.cm_4Vec, b.cm_4Vec);
  expectSameVector(a.omegaHeliCm4Vec, b.omegaHeliCm4Vec);
  expectSameVector(a.pi0RecHeliCm4Vec, b.pi0RecHeliCm4Vec);
  expectSameVector(a.pi0HeliOmega4Vec, b.pi0HeliOmega4Vec);
  ASSERT_EQ(a.Dfp.values().size(), b.Dfp.values().size());
  // Exact equality is justified because the selection hands frameRecord the omega and the recoil
  // pi0 in the same roles for both input orders.
  for (size_t i = 0; i < a.Dfp.values().size(); ++i) EXPECT_EQ(a.Dfp.values()[i], b.Dfp.values()[i]);
}

TEST_F(EventKinematicsTest, FramesAreRestFramesOfTheSystem) {
  const OmegaPiTrueEvent e = oneEvent(8);
  const OmPiEvtData r = recordOf(e.omega, e.pi0Recoil, e.pi0FromOmega);
  // Back to back in the pbar p rest frame.
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(r.omegaHeliCm4Vec[i] + r.pi0RecHeliCm4Vec[i], 0., 2e-6);
  // In the rest frame of the pair the two energies add up to its invariant mass, which ties the
  // boosted vectors to the unboosted sum.
  EXPECT_NEAR(r.omegaHeliCm4Vec[0] + r.pi0RecHeliCm4Vec[0], r.cm_4Vec.Mass(), 2e-6);
  // The decay pi0 in the omega rest frame has the two-body momentum.
  const double mW = sourceTreeMasses().omega, mPi = sourceTreeMasses().pi0;
  // This is the momentum of a two-body decay whose other product is massless: (M^2 - m^2) / (2M).
  // With masses of 0.78195 and 0.13497 GeV it is about 0.379 GeV.
  EXPECT_NEAR(r.pi0HeliOmega4Vec.P(), (mW * mW - mPi * mPi) / (2. * mW), 2e-5);
}

TEST_F(EventKinematicsTest, TablesHoldTheirKeysAndDfp000IsOne) {
  const OmegaPiTrueEvent e = oneEvent();
  const OmPiEvtData r = recordOf(e.omega, e.pi0Recoil, e.pi0FromOmega, 3);
  // One key for J = 0 and nine for each of J = 1, 2, 3 make 28. The decay table has j = 0 and 1,
  // thus 1 + 9 = 10.
  EXPECT_EQ(r.Dfp.size(), 1u + 9u * 3u);
  EXPECT_EQ(r.Dfd.size(), 10u);
  EXPECT_EQ(r.Dfp[Spin(0)][Spin(0)][Spin(0)], std::complex<double>(1., 0.));
  EXPECT_EQ(r.Dfd[Spin(0)][Spin(0)][Spin(0)], std::complex<double>(1., 0.));
  // Three ways for a key to be absent: M larger than J, M beyond the limit of 1 although J would
  // allow it, and J above jmax.
  EXPECT_FALSE(r.Dfp.contains(Spin(0), Spin(1), Spin(0)));
  EXPECT_FALSE(r.Dfp.contains(Spin(2), Spin(2), Spin(0)));
  EXPECT_FALSE(r.Dfp.contains(Spin(4), Spin(0), Spin(0)));
  // Key order as in the nested-map tables, values as the single-value form.
  const WignerDTable asMap = r.Dfp.toMap();
  std::vector<int> jKeys;
  for (const auto& j : asMap) jKeys.push_back(static_cast<int>(std::lround(static_cast<double>(j.first))));
  EXPECT_EQ(jKeys, (std::vector<int>{0, 1, 2, 3}));
  // The second map level is M, which is held to -1, 0 and 1 even for J = 3.
  EXPECT_EQ(asMap.at(Spin(3)).size(), 3u);
  // The angles are taken from the stored vector, the same one frameRecord derives them from, so
  // the comparison below can be exact.
  const double theta = r.omegaHeliCm4Vec.Theta(), phi = r.omegaHeliCm4Vec.Phi();
  // The limit min(j, 1) visits just the keys that exist: one for j = 0 and nine for each larger j.
  for (int j = 0; j <= 3; ++j)
    for (int M = -std::min(j, 1); M <= std::min(j, 1); ++M)
      for (int lam = -std::min(j, 1); lam <= std::min(j, 1); ++lam)
        EXPECT_EQ(r.Dfp[Spin(j)][Spin(M)][Spin(lam)], Wigner_D(phi, theta, 0., Spin(j), Spin(M), Spin(lam)));
  WignerDTable decay;
  // The casts hand over the angles as doubles, as frameRecord does; angles rounded in another way
  // could break the exact comparison.
  Wigner_D(Spin(1), static_cast<double>(r.pi0HeliOmega4Vec.Phi()), static_cast<double>(r.pi0HeliOmega4Vec.Theta()),
           0., decay);
  for (int m = -1; m <= 1; ++m)
    for (int n = -1; n <= 1; ++n) EXPECT_EQ(r.Dfd[Spin(1)][Spin(m)][Spin(n)], decay[Spin(1)][Spin(m)][Spin(n)]);
}

TEST_F(EventKinematicsTest, MassWindowEdges) {
  // Offsets of 0.0099 leave 0.0001 GeV to the window of 0.01, far more than float rounding can
  // shift these masses.
  const OmegaPiTrueEvent e = oneEvent();
  // Just inside the omega and pi0 windows of particles 0 and 1, and a third
  // particle exactly at the edge of its window (accepted there).
  const OmPiEvtData r = recordOf(withMass(e.omega, 0.78195 + 0.0099), withMass(e.pi0Recoil, 0.13497 - 0.0099),
                                 withMass(e.pi0FromOmega, 0.13497 + 0.0099));
  // A boost keeps the invariant mass, so the altered masses must reappear in the boosted vectors.
  EXPECT_NEAR(r.omegaHeliCm4Vec.Mass(), 0.78195 + 0.0099, 1e-5);
  EXPECT_NEAR(r.pi0RecHeliCm4Vec.Mass(), 0.13497 - 0.0099, 1e-5);
}

TEST_F(EventKinematicsTest, EmptyListGivesNoRecordsAndNoProgressLine) {
  EventList data, mc;
  // The fixture hides INFO lines, so the level is lowered again; otherwise the empty output would
  // prove nothing.
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  std::unique_ptr<OmegaPiEventList> list;
  EXPECT_EQ(capturedStdout([&] { list.reset(new OmegaPiEventList(data, mc, 2, 600)); }), "");
  EXPECT_TRUE(list->getDataVecs().empty());
  EXPECT_EQ(list->jMax(), 2u);
  EXPECT_EQ(list->pbarMom(), 600u);
}

TEST_F(EventKinematicsTest, ProgressLineBeforeEveryThousandthEvent) {
  EventList data, mc;
  // 2001 is the smallest count that brings the line for event 2000. The MC list is counted afresh,
  // which gives the second line for event 0.
  fillPhaseSpace(data, 2001, 600., 4);
  fillPhaseSpace(mc, 5, 600., 5);
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  std::unique_ptr<OmegaPiEventList> list;
  EXPECT_EQ(capturedStdout([&] { list.reset(new OmegaPiEventList(data, mc, 1, 600)); }),
            "INFO: 4vec calculation for event 0\nINFO: 4vec calculation for event 1000\n"
            "INFO: 4vec calculation for event 2000\nINFO: 4vec calculation for event 0\n");
  EXPECT_EQ(list->getDataVecs().size(), 2001u);
  EXPECT_EQ(list->getMcVecs().size(), 5u);
}

TEST(EventKinematicsDeathTest, WrongParticlesEndTheRun) {
  const OmegaPiTrueEvent e = oneEvent();
  struct Case {
    FourMomentum a, b, c;
    const char* message;
  };
  // The rows follow the selection rules: a mass in neither window, a mass at the excluded edge, a
  // third particle off the pi0 mass, and then particles 0 and 1 of one kind, once two omegas and
  // once two pi0s.
  const Case cases[] = {
      {withMass(e.omega, 0.80), e.pi0Recoil, e.pi0FromOmega, "this is neither an omega nor a pi0 particle!!!"},
      {withMass(e.omega, 0.78195 + 0.01), e.pi0Recoil, e.pi0FromOmega, "this is neither an omega nor a pi0 particle!!!"},
      {e.omega, e.pi0Recoil, withMass(e.pi0FromOmega, 0.16), "the third particle is not the pi0 from the omega decay"},
      {e.omega, withMass(e.pi0Recoil, 0.78195), e.pi0FromOmega, "event 0 has 2 omega candidates among particles 0 and 1"},
      {withMass(e.omega, 0.13497), e.pi0Recoil, e.pi0FromOmega, "event 0 has 0 omega candidates among particles 0 and 1"},
  };
  for (const Case& c : cases) {
    // The [0-9]+ leaves the position in the source file open, so moving the log statements does
    // not break the match.
    EXPECT_ALERT_EXIT(recordOf(c.a, c.b, c.c), std::string("ALERT: /OmegaPiEventList.cc:[0-9]+: ") + c.message);
  }
}

}  // namespace

// Four-vectors that the kinematics cannot use, each with what the check must
// name; the pi0 of the omega decay gets the omega's velocity to stand still
// in its rest frame.
TEST(EventKinematicsCheck, UnphysicalFourVectorsAreNamed) {
  const OmegaPiTrueEvent e = oneEvent();
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const double mW = sourceTreeMasses().omega, mPi = sourceTreeMasses().pi0;
  const FourMomentum& w = e.omega;
  struct Case {
    const char* name;
    FourMomentum a, b, c;
    const char* reason;  // "" for an event that passes
  };
  // Each altered event passes the checks that come before the one it is meant to fail. In
  // lightlikeSystem both particles have E = |p|, which is allowed for one particle, but their sum
  // (3, 0, 0, 3) has beta = 1. In decayPionAtRestInTheOmega the omega's four-vector is scaled by
  // mPi / mW, which gives the pi0 mass at the omega's velocity.
  const Case cases[] = {
      {"physical", e.omega, e.pi0Recoil, e.pi0FromOmega, ""},
      {"overflowingComponent", e.omega, e.pi0Recoil, FourMomentum{1e300, 1e300, 0., 0.},
       "particle 2 has a component that is not finite"},
      {"notANumber", e.omega, FourMomentum{nan, 0., 0., 0.}, e.pi0FromOmega,
       "particle 1 has a component that is not finite"},
      {"infiniteMomentum", FourMomentum{1., 0., -inf, 0.}, e.pi0Recoil, e.pi0FromOmega,
       "particle 0 has a component that is not finite"},
      {"negativeEnergy", FourMomentum{-w[0], w[1], w[2], w[3]}, e.pi0Recoil, e.pi0FromOmega,
       "particle 0 has no positive energy"},
      {"zeroEnergy", e.omega, e.pi0Recoil, FourMomentum{0., 0., 0., 0.}, "particle 2 has no positive energy"},
      {"spaceLike", e.omega, FourMomentum{0.1, 0.2, 0., 0.}, e.pi0FromOmega, "particle 1 is space-like"},
      {"massOverflowsFloat", e.omega, e.pi0Recoil, FourMomentum{2e20, 1e20, 0., 0.},
       "particle 2 has an invariant mass that is not a number"},
      {"lightlikeSystem", FourMomentum{1., 0., 0., 1.}, FourMomentum{2., 0., 0., 2.}, e.pi0FromOmega,
       "the pbar p system \\(particles 0 \\+ 1\\) moves with \\|beta\\| = 1 >= 1"},
      {"omegaAtRestInTheSystem", FourMomentum{mW, 0., 0., 0.}, FourMomentum{mPi, 0., 0., 0.}, e.pi0FromOmega,
       "the omega is at rest in the pbar p rest frame"},
      {"decayPionAtRestInTheOmega", e.omega, e.pi0Recoil,
       FourMomentum{w[0] * mPi / mW, w[1] * mPi / mW, w[2] * mPi / mW, w[3] * mPi / mW},
       "the decay pi0 \\(particle 2\\) is at rest in the omega rest frame"},
  };
  // Narrowing to float is part of the test: 1e300 is an ordinary double but lies beyond the float
  // range, so it arrives as infinity.
  auto toFloat = [](const FourMomentum& p) {
    return Vector4<float>(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                          static_cast<float>(p[3]));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reason =
        OmegaPiEventList::unphysicalEventReason(toFloat(c.a), toFloat(c.b), toFloat(c.c));
    // An empty pattern would match any reason, so the passing case needs a real comparison with
    // the empty string.
    if (*c.reason == '\0')
      EXPECT_EQ(reason, "");
    else
      EXPECT_TRUE(testing::internal::RE::PartialMatch(reason, c.reason)) << reason;
  }
}

// The whole run ends before any kinematics, naming the file and the event,
// for an MC event as for a data one (the ALERT convention of the mass
// windows); no four-vector reaches the boost guard.
TEST(EventKinematicsDeathTest, AnUnphysicalEventEndsTheRunNamingFileAndEvent) {
  // The three data events are good and the MC sample has two good events before the bad one, so
  // the ALERT must name the MC file and event 2.
  EventList data, mc;
  fillPhaseSpace(data, 3, 600., 6);
  fillPhaseSpace(mc, 2, 600., 7);
  const OmegaPiTrueEvent e = oneEvent();
  mc.add(makeEvent(e.omega, e.pi0Recoil, FourMomentum{1e297, 1e297, 0., 0.}));
  mc.rewind();
  EXPECT_ALERT_EXIT(OmegaPiEventList(data, mc, 1, 600, "data.dat", "mc.dat"),
                    "ALERT: /OmegaPiEventList.cc:[0-9]+: mc.dat, event 2 \\(counted from 0\\): particle 2 has a "
                    "component that is not finite");
  EventList atRest, noMc;
  // Both masses are inside their windows, so the selection would accept this event; it is the
  // rest-frame check that has to stop it.
  atRest.add(makeEvent(FourMomentum{sourceTreeMasses().omega, 0., 0., 0.},
                       FourMomentum{sourceTreeMasses().pi0, 0., 0., 0.}, e.pi0FromOmega));
  atRest.rewind();
  // The mass window of the decay pi0 by itself (as the generator uses it):
  // a space-like vector has a NaN mass, which must fail the window too.
  EventList none, noneMc;
  // Built from empty lists, it has layouts but no records. Calling makeRecord directly leaves out
  // unphysicalEventReason, so the mass window alone must refuse the third vector, where E^2 - p^2
  // = 0.01 - 0.04 is negative.
  const OmegaPiEventList frames(none, noneMc, 1, 600);
  EXPECT_ALERT_EXIT(frames.makeRecord(Vector4<float>(float(e.omega[0]), float(e.omega[1]), float(e.omega[2]),
                                                     float(e.omega[3])),
                                      Vector4<float>(float(e.pi0Recoil[0]), float(e.pi0Recoil[1]),
                                                     float(e.pi0Recoil[2]), float(e.pi0Recoil[3])),
                                      Vector4<float>(0.1f, 0.2f, 0.f, 0.f), 0),
                    "the third particle is not the pi0 from the omega decay");
  EXPECT_ALERT_EXIT(OmegaPiEventList(atRest, noMc, 1, 600, "data.dat", "mc.dat"),
                    "data.dat, event 0 \\(counted from 0\\): the omega is at rest in the pbar p rest frame");
}

// The events are checked in parallel tasks, but a faulty sample still stops
// at its first faulty event in event order, after the progress lines of the
// events before it, with the message of that event alone: here event 2500
// of 4000 (in the third task) and a later faulty one.
TEST(EventKinematicsDeathTest, FirstFaultyEventInEventOrderAfterItsProgressLines) {
  EventList data, mc;
  // Events 0 to 2499 are good, 2500 has a negative energy, 2501 to 3500 are good, 3501 has two
  // omegas and 498 more make 4000. With 1024 events per task the faults fall in the third and
  // fourth tasks, so either may be found first.
  fillPhaseSpace(data, 2500, 600., 8);
  const OmegaPiTrueEvent e = oneEvent();
  data.add(makeEvent(e.omega, e.pi0Recoil, FourMomentum{-1., 0., 0., 0.}));
  fillPhaseSpace(data, 1000, 600., 9);
  data.add(makeEvent(e.omega, e.omega, e.pi0FromOmega));
  fillPhaseSpace(data, 498, 600., 10);
  data.rewind();
  fillPhaseSpace(mc, 2, 600., 7);
  mc.rewind();
  // The pattern has the ALERT directly after the line for event 2000, so a progress line for event
  // 3000 in between, or the message of event 3501 in its place, would fail the test.
  EXPECT_ALERT_EXIT(OmegaPiEventList(data, mc, 1, 600, "data.dat", "mc.dat"),
                    "INFO: 4vec calculation for event 2000\nALERT: /OmegaPiEventList.cc:[0-9]+: data.dat, event 2500 "
                    "\\(counted from 0\\): particle 2 has no positive energy");
}
