/*
 * Checks the likelihood of proton-antiproton annihilation to omega pi0 against itself and against
 * closed forms. Most tests generate a small sample from fixed seeds, draw random coupling
 * parameters and compare two ways to the same number: calcLogLh with calcLogLhLiteral, or the
 * amplitude basis with calcEvtIntensity. The single-wave test at the end places events at chosen
 * angles instead and compares averaged intensities with formulas. The log level and the choice of
 * kernel belong to the whole process, so a test that changes one has to leave it as the next test
 * expects it.
 */
#include "Utils/MathUtils.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"

#include "ErrLogger/ErrLogger.hh"
#include "ErrLogger/testing/LogCapture.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "qft/relativistic-quantum-mechanics/SpinUtils.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <thread>
#include <unistd.h>

using namespace omegapi_test;
using OmegaPiData::fitParamVal;

namespace {

// Keeps the INFO lines of the likelihood calls out of the test output. The logger is one shared
// instance, so TearDown sets the fixed level INFO, whatever level the test body chose in between.
class QuietLog : public testing::Test {
protected:
  void SetUp() override { ErrLogger::instance()->setLevel(log4cpp::Priority::WARN); }
  void TearDown() override { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }
};

// Keeps the events and the states beside the likelihood built from them, so that a test can take
// single records or coupling keys from the very objects the likelihood uses.
struct LhSetup {
  boost::shared_ptr<const OmegaPiEventList> events;
  boost::shared_ptr<const pbarpToOmegaPi0States> states;
  boost::shared_ptr<OmegaPiLh> lh;
};

// The one jmax goes into both the event records and the state lists, so the two cover the same
// spins. A test that needs other spins has to change both together.
LhSetup makeSetup(size_t nData, size_t nMc, unsigned int jmax, unsigned long seed, double pbarMom = 600.) {
  LhSetup s;
  s.events = phaseSpaceEvents(nData, nMc, jmax, seed, pbarMom);
  s.states = omegaPiStates(jmax);
  s.lh.reset(new OmegaPiLh(s.events, s.states));
  return s;
}

// Each map value is a pair of magnitude and phase, and this touches the magnitude alone. A factor
// of 0 switches the waves off but leaves their entries in the maps, so the set of couplings stays
// the same.
void scaleMagnitudes(fitParamVal& p, double factor) {
  for (auto* m : {&p.omegaProdSinglet, &p.omegaProdTriplet0, &p.omegaProdTriplet1})
    for (auto& e : *m) e.second.first *= factor;
}

using LikelihoodTest = QuietLog;

TEST_F(LikelihoodTest, FastPathEqualsLiteralPath) {
  // Data and MC of different sizes, both beam momenta, jmax 1 to 5.
  for (unsigned int jmax = 1; jmax <= 5; ++jmax) {
    // Odd jmax (1, 3, 5) runs at 600 and even jmax (2, 4) at 1940.
    const double mom = (jmax % 2) ? 600. : 1940.;
    // The data sizes are 167, 184, 201, 218 and 235 against 230 MC events, so the data sample is
    // the smaller one up to jmax 4 and the larger one at jmax 5. A mix-up of the two counts would
    // therefore show.
    LhSetup s = makeSetup(150 + 17 * jmax, 230, jmax, 11 * jmax, mom);
    std::mt19937_64 rng(jmax);
    for (int trial = 0; trial < 3; ++trial) {
      const fitParamVal p = randomParams(*s.states, rng);
      const double literal = s.lh->calcLogLhLiteral(p);
      const double fast = s.lh->calcLogLh(p);
      // The tolerance is relative, because the size of the log likelihood grows with the sample
      // and changes with the random parameters.
      EXPECT_NEAR(fast, literal, 1e-10 * std::fabs(literal)) << "jmax " << jmax;
      // Per event as well, through the basis.
      CouplingVector c;
      // ASSERT and not EXPECT: the couplings are an output argument, and the intensities below
      // would mean nothing if they had not been filled.
      ASSERT_TRUE(s.lh->basis()->couplings(p, c));
      for (size_t i = 0; i < 20; ++i) {
        const auto& record = s.events->getMcVecs()[i];
        const double I = s.lh->calcEvtIntensity(record, p);
        EXPECT_NEAR(s.lh->basis()->intensity(record, c), I, 1e-11 * I);
      }
    }
  }
}

TEST_F(LikelihoodTest, PortableAndVectorKernelsAgree) {
  LhSetup s = makeSetup(301, 50, 4, 23);
  std::mt19937_64 rng(11);
  CouplingVector c;
  ASSERT_TRUE(s.lh->basis()->couplings(randomParams(*s.states, rng), c));
  // The range starts at 3 and holds 298 events, which is not a multiple of 4 or 8, so a kernel
  // that works on such groups also has to get its leftover events right.
  const double widest = s.lh->dataLog10Sum(c, 3, 301);
  OmegaPiAmplitudeBasis::usePortableKernel(true);
  const double portable = s.lh->dataLog10Sum(c, 3, 301);
  // The switch is static and would stay on for later tests in this process. It is reset before the
  // comparison, so a failing expectation cannot leave it set.
  OmegaPiAmplitudeBasis::usePortableKernel(false);
  EXPECT_NEAR(portable, widest, 1e-11 * std::fabs(widest));
}

TEST_F(LikelihoodTest, DataSumSplitsOverRanges) {
  LhSetup s = makeSetup(333, 100, 3, 5);
  std::mt19937_64 rng(3);
  CouplingVector c;
  ASSERT_TRUE(s.lh->basis()->couplings(randomParams(*s.states, rng), c));
  // Ranges are half open: the parts below hold 7, 93 and 233 events, together 333, with no event
  // counted twice at the joints 7 and 100.
  const double whole = s.lh->dataLog10Sum(c, 0, 333);
  // Ranges that start and end inside the storage chunks.
  const double parts = s.lh->dataLog10Sum(c, 0, 7) + s.lh->dataLog10Sum(c, 7, 100) + s.lh->dataLog10Sum(c, 100, 333);
  EXPECT_NEAR(parts, whole, 1e-10 * std::fabs(whole));
  // An empty range adds nothing, so its sum is compared with exactly 0 and not within a tolerance.
  EXPECT_EQ(s.lh->dataLog10Sum(c, 50, 50), 0.);
}

// With every magnitude zero each intensity vanishes, and a plain logarithm of it would be minus
// infinity. Both paths must instead give the finite value 60, half of the 120 data events; the 80
// MC events do not enter it.
TEST_F(LikelihoodTest, AllMagnitudesZeroGiveHalfTheDataCount) {
  LhSetup s = makeSetup(120, 80, 2, 7);
  std::mt19937_64 rng(1);
  fitParamVal p = randomParams(*s.states, rng);
  scaleMagnitudes(p, 0.);
  EXPECT_DOUBLE_EQ(s.lh->calcLogLh(p), 60.);
  EXPECT_DOUBLE_EQ(s.lh->calcLogLhLiteral(p), 60.);
}

// Adding 0.7 to every phase multiplies each amplitude by the same factor exp(0.7i), which drops
// out of the squared modulus. This holds only if all three groups are shifted, which is why the
// loop covers the three maps.
TEST_F(LikelihoodTest, CommonPhaseShiftChangesNothing) {
  LhSetup s = makeSetup(100, 100, 3, 9);
  std::mt19937_64 rng(2);
  const fitParamVal p = randomParams(*s.states, rng);
  fitParamVal shifted = p;
  for (auto* m : {&shifted.omegaProdSinglet, &shifted.omegaProdTriplet0, &shifted.omegaProdTriplet1})
    for (auto& e : *m) e.second.second += 0.7;
  EXPECT_NEAR(s.lh->calcLogLh(shifted), s.lh->calcLogLh(p), 1e-9);
  const auto& record = s.events->getDataVecs()[3];
  EXPECT_NEAR(s.lh->calcEvtIntensity(record, shifted), s.lh->calcEvtIntensity(record, p),
              1e-12 * s.lh->calcEvtIntensity(record, p));
}

// Amplitudes are linear in the magnitudes, so a factor of 2 on all of them gives a factor of 4 on
// each intensity, interference terms included.
TEST_F(LikelihoodTest, DoublingMagnitudesQuadruplesIntensities) {
  LhSetup s = makeSetup(10, 10, 3, 13);
  std::mt19937_64 rng(4);
  const fitParamVal p = randomParams(*s.states, rng);
  fitParamVal doubled = p;
  scaleMagnitudes(doubled, 2.);
  for (const auto& record : s.events->getDataVecs()) {
    const double I = s.lh->calcEvtIntensity(record, p);
    EXPECT_NEAR(s.lh->calcEvtIntensity(record, doubled), 4. * I, 1e-12 * I);
  }
}

TEST_F(LikelihoodTest, OrderOfEventsDoesNotMatter) {
  // The same events, in reverse order.
  EventList data, mc, dataReversed, mcReversed;
  OmegaPiPhaseSpace gen(600.);
  std::mt19937_64 rng(21);
  // The events are drawn once into vectors and filled into the lists from there. Drawing again for
  // the reversed lists would give different events, since the generator moves on with each draw.
  std::vector<OmegaPiTrueEvent> d, m;
  for (int i = 0; i < 90; ++i) d.push_back(gen.generate(rng));
  for (int i = 0; i < 70; ++i) m.push_back(gen.generate(rng));
  for (size_t i = 0; i < d.size(); ++i) {
    data.add(makeEvent(d[i].omega, d[i].pi0Recoil, d[i].pi0FromOmega));
    const auto& r = d[d.size() - 1 - i];
    dataReversed.add(makeEvent(r.pi0Recoil, r.omega, r.pi0FromOmega));
  }
  for (size_t i = 0; i < m.size(); ++i) {
    mc.add(makeEvent(m[i].omega, m[i].pi0Recoil, m[i].pi0FromOmega));
    mcReversed.add(makeEvent(m[m.size() - 1 - i].omega, m[m.size() - 1 - i].pi0Recoil, m[m.size() - 1 - i].pi0FromOmega));
  }
  // An event list is read through a cursor, so each one is set back to its first event before the
  // records are made from it.
  for (EventList* l : {&data, &mc, &dataReversed, &mcReversed}) l->rewind();
  auto states = omegaPiStates(3);
  boost::shared_ptr<const OmegaPiEventList> forward(new OmegaPiEventList(data, mc, 3, 600));
  boost::shared_ptr<const OmegaPiEventList> backward(new OmegaPiEventList(dataReversed, mcReversed, 3, 600));
  OmegaPiLh lhForward(forward, states), lhBackward(backward, states);
  std::mt19937_64 prng(5);
  const fitParamVal p = randomParams(*states, prng);
  // Adding the same terms in another order rounds differently, so the values are compared within a
  // tolerance and not for equality.
  EXPECT_NEAR(lhForward.calcLogLh(p), lhBackward.calcLogLh(p), 1e-9);
  EXPECT_NEAR(lhForward.calcLogLhLiteral(p), lhBackward.calcLogLhLiteral(p), 1e-9);
}

// The two values differ in sign but have the same square, 1/2, which is the decay factor used in
// the closed forms further down. The signs matter for interference, so they are pinned here as
// well.
TEST(LikelihoodCouplings, DecayAndProductionCoefficients) {
  const Spin one(1), zero(0);
  EXPECT_NEAR(Clebsch(one, zero, one, Spin(1), one, Spin(1)), -1. / std::sqrt(2.), 1e-15);
  EXPECT_NEAR(Clebsch(one, zero, one, Spin(-1), one, Spin(-1)), 1. / std::sqrt(2.), 1e-15);
  // L = 1, J = 1: the omega helicity 0 term vanishes.
  EXPECT_EQ(Clebsch(one, zero, one, zero, one, zero), 0.);
}

TEST_F(LikelihoodTest, OneLogLinePerCall) {
  LhSetup s = makeSetup(20, 20, 1, 3);
  std::mt19937_64 rng(6);
  const fitParamVal p = randomParams(*s.states, rng);
  // The fixture has set the level to WARN, which would suppress the very lines this test counts.
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  double value = 0.;
  const std::string out = capturedStdout([&] {
    value = s.lh->calcLogLh(p);
    s.lh->calcLogLhLiteral(p);
  });
  // The expected text goes through a stream with default formatting, so the value is rounded to
  // six significant digits as in a plain log line. Only the line of the first call is compared in
  // full; the line of the literal call enters through the count of 2.
  std::ostringstream expected;
  expected << "INFO: current LH = " << value << "\n";
  EXPECT_EQ(out.substr(0, expected.str().size()), expected.str());
  size_t lines = std::count(out.begin(), out.end(), '\n');
  EXPECT_EQ(lines, 2u) << out;
}

TEST_F(LikelihoodTest, CopySharesEventsStatesAndBasis) {
  LhSetup s = makeSetup(30, 30, 2, 8);
  // The copy is made from the shared pointer. The comparisons below are of identity: an equal but
  // separately built basis would fail them, and would cost its memory and set-up time again for
  // each copy.
  OmegaPiLh copy(s.lh);
  EXPECT_EQ(copy.getEventList(), s.lh->getEventList());
  EXPECT_EQ(copy.omegaPi0States(), s.lh->omegaPi0States());
  EXPECT_EQ(copy.basis(), s.lh->basis());
  std::ostringstream out;
  copy.print(out);
  EXPECT_EQ(out.str(), "OmegaPiLh::print\n");
}

TEST_F(LikelihoodTest, UnknownCouplingFallsBackToTheLiteralSums) {
  // A record with a coupling the state lists do not hold (from jmax 3 on a
  // jmax 2 likelihood is impossible, so take one of another group).
  LhSetup s = makeSetup(40, 40, 2, 10);
  std::mt19937_64 rng(7);
  fitParamVal p = randomParams(*s.states, rng);
  // The key comes from the triplet |M| = 1 list but goes into the triplet M = 0 map, so the
  // coupling is a real state in the wrong group.
  p.omegaProdTriplet0[s.states->jpclsTriplet1().back()] = std::make_pair(0.3, 0.2);
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  double fast = 0.;
  const std::string out = capturedStdout([&] {
    fast = s.lh->calcLogLh(p);
    // The second call is there for its silence: a warning repeated on each evaluation would raise
    // the count below to 2.
    s.lh->calcLogLh(p);
  });
  EXPECT_DOUBLE_EQ(fast, s.lh->calcLogLhLiteral(p));
  // The slow road is announced, once.
  size_t warnings = 0;
  // Each search resumes one character after the last hit, so a line is counted once and the loop
  // ends at npos.
  for (size_t at = out.find("WARN: "); at != std::string::npos; at = out.find("WARN: ", at + 1)) ++warnings;
  EXPECT_EQ(warnings, 1u) << out;
  EXPECT_NE(out.find("falls back to the literal sums"), std::string::npos) << out;
}

// The reference values are computed on this thread before the others start. Each thread then works
// on its own parameter set with its own likelihood object, while the events, states and basis
// behind these objects are shared.
TEST_F(LikelihoodTest, ThreadsEvaluatingAtOnceGiveTheSingleThreadValues) {
  LhSetup s = makeSetup(500, 500, 3, 12);
  std::mt19937_64 rng(8);
  std::vector<fitParamVal> params;
  std::vector<double> expected;
  for (int i = 0; i < 8; ++i) {
    params.push_back(randomParams(*s.states, rng));
    expected.push_back(s.lh->calcLogLh(params.back()));
  }
  // The vector has its full size before the threads start, and each thread writes only its own
  // element, so no lock is needed and no reallocation can move the elements.
  std::vector<double> got(params.size());
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while the threads run; the rest is
  // captured by reference and stays alive until the joins below.
  for (size_t t = 0; t < params.size(); ++t)
    threads.emplace_back([&, t] {
      OmegaPiLh own(s.lh);  // one likelihood per thread over the same records
      for (int repeat = 0; repeat < 20; ++repeat) got[t] = own.calcLogLh(params[t]);
      // The mean of the fast and the literal value brings both paths into one comparison. An error
      // in just one of them appears at half its size.
      got[t] = 0.5 * (got[t] + own.calcLogLhLiteral(params[t]));
    });
  for (auto& th : threads) th.join();
  for (size_t t = 0; t < params.size(); ++t) EXPECT_NEAR(got[t], expected[t], 1e-9 * std::fabs(expected[t]));
}

// Ten data events and an MC list left empty. The call sits in a function of its own so that the
// death test can run it as a single statement.
void likelihoodWithoutMc() {
  EventList data, mc;
  fillPhaseSpace(data, 10, 600., 1);
  boost::shared_ptr<const OmegaPiEventList> events(new OmegaPiEventList(data, mc, 1, 600));
  OmegaPiLh lh(events, omegaPiStates(1));
}

TEST(LikelihoodDeathTest, EmptyMcSampleIsAnAlert) {
  // The pattern accepts any line number, so edits to the source file do not break the test.
  EXPECT_ALERT_EXIT(likelihoodWithoutMc(), "ALERT: /OmegaPiLh.cc:[0-9]+: the MC sample is empty");
}

// Angular distributions of single waves against their closed forms.
//
// For one coupling (J, L) of a group with projection M, averaging the
// intensity over the decay directions uses the orthogonality of the spin-1
// D functions, <D^1*_{lw lg} D^1_{lw' lg}> = delta_{lw lw'} / 3, and the
// decay coefficients <1 0; 1 lg | 1 lg>^2 = 1/2:
//
//   <I>(theta_omega) = w (2L+1) r^2 sum_lw <L 0; 1 lw | J lw>^2 |d^J_{M lw}(theta_omega)|^2
//
// with w = 2 for the M = 0 groups (two photon helicities times weight 2 times
// 1/2) and w = 1 per sign of M for the triplet |M| = 1 group.  Averaging over
// the production directions instead, <|D^J_{M lw}|^2> = 1/(2J+1):
//
//   <I>(theta_pi) = (3w/2) (2L+1)/(2J+1) r^2 sum_lg sum_lw <L 0; 1 lw | J lw>^2 |d^1_{lw lg}(theta_pi)|^2
//
// where the average over the decay azimuth removes the interference of
// different omega helicities.  The averages are done by Gauss-Legendre
// quadrature in cos theta and a uniform grid in phi, exact for these
// trigonometric polynomials.
class SingleWaveTest : public QuietLog {
protected:
  // Events built directly in the pbar p rest frame: the omega at
  // (thetaW, phiW), the decay pi0 at (thetaP, phiP) in the omega helicity frame.
  static Event* eventAt(double thetaW, double phiW, double thetaP, double phiP) {
    const double sqrtS = 2.2;
    const double mW = sourceTreeMasses().omega, mPi = sourceTreeMasses().pi0;
    const FourMomentum cm{sqrtS, 0., 0., 0.};
    // In the rest frame of the reaction the pair leaves back to back, so the omega direction alone
    // fixes both four-vectors.
    FourMomentum omega, pi0;
    twoBodyDecay(cm, mW, mPi, std::cos(thetaW), phiW, omega, pi0);
    // Decay pi0 in the omega rest frame, helicity axes: z along the omega,
    // x in the plane of the beam axis and the omega direction.
    const double q = (mW * mW - mPi * mPi) / (2. * mW);
    const double vx = q * std::sin(thetaP) * std::cos(phiP), vy = q * std::sin(thetaP) * std::sin(phiP),
                 vz = q * std::cos(thetaP);
    const double ct = std::cos(thetaW), st = std::sin(thetaW), cp = std::cos(phiW), sp = std::sin(phiW);
    // Turns the decay momentum from helicity axes to the axes of the reaction: a rotation by
    // thetaW about y, then by phiW about z. As a check, a momentum (0, 0, q) becomes q (cp st, sp
    // st, ct), which points along the omega. The energy comes first and is not changed by the
    // rotation.
    const FourMomentum rest{std::sqrt(q * q + mPi * mPi), cp * ct * vx - sp * vy + cp * st * vz,
                            sp * ct * vx + cp * vy + sp * st * vz, -st * vx + ct * vz};
    const FourMomentum decayPi = boostFromRestFrame(rest, omega);
    return makeEvent(omega, pi0, decayPi);
  }

  struct Quadrature {
    std::vector<double> x, w;
  };
  // Eight nodes integrate polynomials in cos theta up to degree 15 exactly. The weights add up to
  // 2, the length of the interval from -1 to 1, so a mean needs a further division by 2.
  static Quadrature gaussLegendre8() {
    return {{-0.9602898564975363, -0.7966664774136267, -0.5255324099163290, -0.1834346424956498,
             0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363},
            {0.1012285362903763, 0.2223810344533745, 0.3137066458778873, 0.3626837833783620,
             0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763}};
  }
};

TEST_F(SingleWaveTest, ProductionAndDecayAnglesFollowTheClosedForms) {
  auto states = omegaPiStates(3);
  struct Wave {
    int group;  // 0 singlet, 1 triplet M = 0, 2 triplet |M| = 1
    size_t index;
  };
  // The second number is a position in the state list of the group at jmax 3. Another jmax or
  // another order of the lists would select other waves.
  const Wave waves[] = {{0, 1}, {0, 2}, {1, 1}, {2, 0}, {2, 2}};
  const Quadrature gl = gaussLegendre8();
  // Interference of two omega helicities varies with the azimuth as exp(i n phi) with |n| up to 2.
  // Eight equal steps average such terms to zero, as they would for any n that is not a multiple
  // of 8.
  const int nPhi = 8;
  const double cosValues[] = {-0.9, -0.4, 0.1, 0.6, 0.95};

  for (const Wave& wave : waves) {
    const std::vector<boost::shared_ptr<const JPCLS>> lists[3] = {states->jpclsSinglet(), states->jpclsTriplet0(),
                                                                   states->jpclsTriplet1()};
    const auto coupling = lists[wave.group][wave.index];
    fitParamVal p;
    // The maps stand in the same order as the lists above, since the group number indexes both.
    OmegaPiData::CouplingMap* maps[3] = {&p.omegaProdSinglet, &p.omegaProdTriplet0, &p.omegaProdTriplet1};
    (*maps[wave.group])[coupling] = std::make_pair(0.8, 0.);
    const int J = static_cast<int>(std::lround(static_cast<double>(coupling->J)));
    const int L = static_cast<int>(std::lround(static_cast<double>(coupling->L)));
    // The squared magnitude, 0.8 * 0.8.
    const double r2 = 0.64;
    // Both signs of M are added with w = 1 each for the |M| = 1 group; the other groups have M = 0
    // alone with w = 2.
    const std::vector<int> projections = wave.group == 2 ? std::vector<int>{1, -1} : std::vector<int>{0};
    const double w = wave.group == 2 ? 1. : 2.;

    for (double c : cosValues) {
      // Production angle fixed, decay directions averaged.
      EventList grid, dummyMc;
      const double theta = std::acos(c);
      // The events are added with cos theta in the outer loop and phi in the inner one. The
      // averaging loop below must run in the same order, because it pairs each weight with a
      // record through the running index n. The phi grid starts at -pi in steps of pi/4 and leaves
      // out +pi, which would count the direction -pi twice.
      for (size_t i = 0; i < gl.x.size(); ++i)
        for (int k = 0; k < nPhi; ++k) grid.add(eventAt(theta, 0.3, std::acos(gl.x[i]), -math::pi + 2. * math::pi * k / nPhi));
      // One MC event is enough: an empty MC sample is refused, and this test evaluates intensities
      // of data records alone.
      dummyMc.add(eventAt(0.5, 0.5, 0.5, 0.5));
      grid.rewind();
      dummyMc.rewind();
      boost::shared_ptr<const OmegaPiEventList> evPtr(new OmegaPiEventList(grid, dummyMc, 3, 600));
      const OmegaPiEventList& ev = *evPtr;
      OmegaPiLh lh(evPtr, states);
      double average = 0.;
      size_t n = 0;
      for (size_t i = 0; i < gl.x.size(); ++i)
        for (int k = 0; k < nPhi; ++k, ++n) average += gl.w[i] / 2. / nPhi * lh.calcEvtIntensity(ev.getDataVecs()[n], p);
      double expected = 0.;
      for (int M : projections)
        for (int lw = -1; lw <= 1; ++lw) {
          // The helicity cannot exceed J, so these terms do not exist. The check comes before the
          // calls, which would otherwise get a projection larger than the spin.
          if (J < std::abs(lw)) continue;
          const double cg = Clebsch(Spin(L), Spin(0), Spin(1), Spin(lw), Spin(J), Spin(lw));
          const double d = Wigner_d(Spin(J), Spin(M), Spin(lw), theta);
          // For a J = 1, L = 1 wave with M = 0, cg squared is 1/2 for lw = 1 and -1 and zero for
          // lw = 0, and d squared is sin^2(theta)/2. The sum is 2 * 3 * 0.64 * sin^2(theta)/2 =
          // 1.92 sin^2(theta), or 1.2288 at cos theta = 0.6.
          expected += w * (2 * L + 1) * r2 * cg * cg * d * d;
        }
      // The events hold their four-vectors in single precision, hence the wide 1e-5. The added 1
      // keeps the tolerance finite at angles where the expected intensity goes to zero.
      EXPECT_NEAR(average, expected, 1e-5 * (1. + expected)) << coupling->name() << " cos " << c;

      // Decay angle fixed, production directions averaged.
      EventList grid2;
      const double thetaP = std::acos(c);
      for (size_t i = 0; i < gl.x.size(); ++i)
        for (int k = 0; k < nPhi; ++k) grid2.add(eventAt(std::acos(gl.x[i]), 0.3, thetaP, -math::pi + 2. * math::pi * k / nPhi));
      grid2.rewind();
      // Building the first event list has already read through the single MC event, so its cursor
      // has to go back before it is used again.
      dummyMc.rewind();
      // This list only supplies records. The likelihood built above can evaluate them, because
      // calcEvtIntensity takes the record as an argument.
      OmegaPiEventList ev2(grid2, dummyMc, 3, 600);
      double average2 = 0.;
      n = 0;
      for (size_t i = 0; i < gl.x.size(); ++i)
        for (int k = 0; k < nPhi; ++k, ++n) average2 += gl.w[i] / 2. / nPhi * lh.calcEvtIntensity(ev2.getDataVecs()[n], p);
      double expected2 = 0.;
      for (size_t m = 0; m < projections.size(); ++m)
        for (int lg : {-1, 1})
          for (int lw = -1; lw <= 1; ++lw) {
            if (J < std::abs(lw)) continue;
            const double cg = Clebsch(Spin(L), Spin(0), Spin(1), Spin(lw), Spin(J), Spin(lw));
            const double d = Wigner_d(Spin(1), Spin(lw), Spin(lg), thetaP);
            // For the same J = 1, L = 1 wave the factor before cg is 3 * 3/3 * 0.64 = 1.92 and the
            // sums give (1 + cos^2)/2, so the result is 0.96 (1 + cos^2), or 1.3056 at cos theta =
            // 0.6. Averaged over cos theta, this and the production formula both give 1.28.
            expected2 += (3. * w / 2.) * (2 * L + 1) / (2. * J + 1.) * r2 * cg * cg * d * d;
          }
      EXPECT_NEAR(average2, expected2, 1e-5 * (1. + expected2)) << coupling->name() << " cos " << c;
    }
  }
}

}  // namespace
