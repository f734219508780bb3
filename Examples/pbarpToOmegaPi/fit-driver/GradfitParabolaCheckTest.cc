// The parabola check and the profile intervals against an independent
// profile: Migrad with numerical derivatives and strategy 2, no seeded
// matrix, from the minimum and from perturbed points, the lowest taken.
#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitParabolaCheck.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiFileSamples.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiGenerator.hh"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnStrategy.h"
#include "Utils/MathUtils.hh"
#include "Utils/RandomBits.hh"
#include "Utils/testing/ScopedTempDir.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace omegapi_test;
using ROOT::Minuit2::MOmegaPiFcn;
using ROOT::Minuit2::MnUserParameters;

namespace {

// One fit, made once for the suite, is shared by all tests through static members, since the three
// starts and the error computation are too costly to repeat. The tests only read it. Each builds
// its own ProfileRefitter from minimum() and fmin() and holds the result against
// independentRise().
class ParabolaCheck : public testing::Test {
protected:
  static void SetUpTestSuite() {
    ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
    auto states = omegaPiStates(2);
    // S: J1L0, J1L2 (+phi); T0: J1L1; T1: J1L1, J2L1 (+phi), J2L3 (+phi): a
    // phase near pi and a small magnitude, where the parabola misleads.
    const FitParameterLayout layout(*states);
    // In the order of the states above, a phase following its magnitude: 0.5; 0.3 with 3.0; 0.5;
    // 0.5; 0.45 with -3.0; 0.02 with 0.05.
    const std::vector<double> truth = {0.5, 0.3, 3.0, 0.5, 0.5, 0.45, -3.0, 0.02, 0.05};
    SampleSpec spec;
    spec.jmax = 2;
    spec.nData = 1000;
    spec.nMc = 10000;
    spec.seed = 97;
    const GeneratedSamples samples = generateSamples(spec, states, layout.toFitParamVal(truth));
    const boost::shared_ptr<const OmegaPiEventList> events = eventsThroughFiles(samples, 2, "gradfitParabolaCheck");
    lh = new boost::shared_ptr<OmegaPiLh>(new OmegaPiLh(events, states));
    fcn = new MOmegaPiFcn(*lh);
    const ROOT::Minuit2::MOmegaPiGradientFcn gradient(*fcn);
    MnUserParameters upar;
    fcn->setMnUsrParams(upar);
    std::mt19937_64 rng(3);
    starts = new std::vector<GradfitStart>;
    for (unsigned int s = 1; s <= 3; ++s) {
      // Only starts 2 and 3 draw from rng; start 1 uses the parameters as setMnUsrParams left
      // them.
      starts->push_back(migradWithRetry(gradient, s == 1 ? upar : randomStartPoint(upar, rng), s));
      continueWithoutLimits(*fcn, starts->back(), &gradient);
    }
    // An index into starts, so minimum() and fmin() hold only while that vector stays as it is.
    best = bestStart(*starts);
    errors = new FitErrors(fitErrors(*fcn, (*starts)[best], true));
  }
  static void TearDownTestSuite() {
    // Released in the reverse order of creation, so nothing outlives what it was built from.
    delete errors;
    delete starts;
    delete fcn;
    delete lh;
    // The log level belongs to the whole process and would otherwise stay at WARN for later
    // suites.
    ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  }

  static std::vector<double> minimum() { return (*starts)[best].resultValues(); }
  static double fmin() { return (*starts)[best].resultFval(); }

  // The independent profile at parameter i = v, in units of Up.
  static double independentRise(size_t i, double v) {
    const FitParameterLayout& layout = fcn->layout();
    // Seeded by the parameter alone, so a result doesn't depend on which tests or points ran
    // before.
    std::mt19937_64 rng(17 + i);
    double lowest = HUGE_VAL;
    for (int trial = 0; trial < 4; ++trial) {
      MnUserParameters p;
      std::vector<double> x = minimum();
      for (size_t k = 0; k < x.size(); ++k) {
        const double step = layout.parameters()[k].isPhase ? 0.2 : 0.03;
        // Trial 0 starts at the minimum itself. The step is both the spread of the perturbation
        // and Migrad's first step size.
        if (trial > 0) x[k] += step * randombits::gaussian(rng);
        p.Add(layout.parameters()[k].name, x[k], step);
      }
      // Overwrites the perturbed x[i] and must follow the loop, as the parameter has to exist
      // before it can be set and fixed.
      p.SetValue(static_cast<unsigned int>(i), v);
      p.Fix(static_cast<unsigned int>(i));
      for (const FitCoupling& c : layout.couplings())
        if (c.phaseIndex == static_cast<int>(i)) {
          // With a negative magnitude the refit would in effect sit at the phase shifted by pi,
          // not at v. A perturbed -0.01 therefore starts at 0.011; the extra 1e-3 keeps the start
          // off the limit, where Minuit's internal transformation has zero slope.
          p.SetValue(static_cast<unsigned int>(c.magnitudeIndex), std::fabs(x[c.magnitudeIndex]) + 1e-3);
          p.SetLowerLimit(static_cast<unsigned int>(c.magnitudeIndex), 0.);
        }
      // A call limit of 0 leaves the limit to Minuit; the tolerance of 0.01 is tighter than its
      // default of 0.1.
      const ROOT::Minuit2::FunctionMinimum m = ROOT::Minuit2::MnMigrad(*fcn, p, ROOT::Minuit2::MnStrategy(2))(0, 0.01);
      // Each value found with parameter i held bounds the profile from above, so the smallest is
      // the closest to it.
      lowest = std::min(lowest, m.Fval());
    }
    return (lowest - fmin()) / fcn->Up();
  }

  static boost::shared_ptr<OmegaPiLh>* lh;
  static MOmegaPiFcn* fcn;
  static std::vector<GradfitStart>* starts;
  static size_t best;
  static FitErrors* errors;
};
boost::shared_ptr<OmegaPiLh>* ParabolaCheck::lh = nullptr;
MOmegaPiFcn* ParabolaCheck::fcn = nullptr;
std::vector<GradfitStart>* ParabolaCheck::starts = nullptr;
size_t ParabolaCheck::best = 0;
FitErrors* ParabolaCheck::errors = nullptr;

TEST_F(ParabolaCheck, ProfilePointsAreTheLowestRefit) {
  const ProfileRefitter refitter(*fcn, minimum(), fmin());
  const std::vector<double> x = minimum();
  const std::vector<double> e = errors->state.Errors();
  for (size_t i = 0; i < x.size(); ++i) {
    // On an exact parabola these points rise by 1 Up for a phase and 1.5 squared = 2.25 Up for a
    // magnitude.
    const double v = fcn->layout().parameters()[i].isPhase ? x[i] + e[i] : x[i] + 1.5 * e[i];
    const double ours = refitter.at(i, v).rise / fcn->Up();
    const double reference = independentRise(i, v);
    // At a rise of 2.25 the allowed difference is 0.0065.
    EXPECT_NEAR(ours, reference, 2e-3 + 2e-3 * reference) << fcn->layout().parameters()[i].name << " at " << v;
  }
}

TEST_F(ParabolaCheck, QuotedIntervalsEndWhereTheProfileRisesByUp) {
  const ProfileRefitter refitter(*fcn, minimum(), fmin());
  std::vector<double> e = errors->state.Errors();
  // NaN tells parabolaCheck that the phase has no parabolic error to test.
  for (const UndeterminedPhase& u : errors->undetermined) e[u.parameter] = NAN;
  for (size_t p : errors->flatPhases) e[p] = NAN;
  const ParabolaCheckResult check = parabolaCheck(refitter, e, {});
  ASSERT_EQ(check.quoted.size(), minimum().size());
  int profiles = 0;
  for (const QuotedInterval& q : check.quoted) {
    const std::string& name = fcn->layout().parameters()[q.parameter].name;
    EXPECT_LE(q.lower, q.value) << name;
    EXPECT_GE(q.upper, q.value) << name;
    if (q.kind == "hesse") {
      // The parabolic error may be quoted only if the profile agrees with it on both sides.
      EXPECT_TRUE(parabolaHolds(q.riseBelow, q.expectedBelow) && parabolaHolds(q.riseAbove, q.expectedAbove)) << name;
      EXPECT_NEAR(q.upper - q.value, q.hesseError, 1e-12) << name;
      continue;
    }
    ASSERT_EQ(q.kind, "profile") << name;
    ++profiles;
    for (int side = 0; side < 2; ++side) {
      const std::string& flag = side == 0 ? q.lowerFlag : q.upperFlag;
      const double end = side == 0 ? q.lower : q.upper;
      const double rise = independentRise(q.parameter, end);
      // a mirrored end has the rise of the end it mirrors
      if (flag.empty() || flag.rfind("mirror", 0) == 0)
        EXPECT_NEAR(rise, 1., 0.03) << name << (side == 0 ? " lower" : " upper") << " end " << end;
      else
        EXPECT_LT(rise, 1.01) << name << " " << flag << " at " << end;
      EXPECT_EQ(flag.rfind("failed", 0), std::string::npos) << name << ": " << flag;
    }
  }
  // the small magnitude and the phase near pi are far from parabolas here
  EXPECT_GE(profiles, 2);
}

TEST_F(ParabolaCheck, APhaseGivenTheWholeCircleIsFlatOnAFinerProfile) {
  const ProfileRefitter refitter(*fcn, minimum(), fmin());
  std::vector<double> e = errors->state.Errors();
  std::vector<size_t> flagged;
  for (const UndeterminedPhase& u : errors->undetermined) {
    e[u.parameter] = NAN;
    flagged.push_back(u.parameter);
  }
  for (size_t p : errors->flatPhases) e[p] = NAN;
  const ParabolaCheckResult check = parabolaCheck(refitter, e, flagged);
  int wholeCircles = 0;
  for (const QuotedInterval& q : check.quoted) {
    const bool wasFlagged = std::find(flagged.begin(), flagged.end(), q.parameter) != flagged.end();
    bool newlyFlat = false, refuted = false;
    for (const auto& f : check.newlyFlat) newlyFlat = newlyFlat || f.first == q.parameter;
    for (const auto& r : check.refuted) refuted = refuted || r.first == q.parameter;
    // Magnitudes and phases with an ordinary interval leave here; 1e-9 absorbs rounding in a width
    // of 2 pi.
    if (q.upper - q.lower < 2. * math::pi - 1e-9) {
      // a flag stays only on a whole circle, and only an unflagged phase is newly flat
      EXPECT_FALSE(newlyFlat) << q.parameter;
      if (wasFlagged) EXPECT_TRUE(refuted) << q.parameter;
      continue;
    }
    ++wholeCircles;
    // flagged now: before, or by this check
    EXPECT_NE(wasFlagged, newlyFlat) << q.parameter;
    EXPECT_FALSE(refuted) << q.parameter;
    // 24 points round the circle, none above Up
    for (int k = 0; k < 24; ++k) {
      // Steps of 15 degrees against 11.25 in the unrefined sweep, so most of these points fall
      // between those of the sweep; k = 24 would repeat k = 0.
      const double v = q.value + k * math::pi / 12.;
      EXPECT_LT(independentRise(q.parameter, v), 1.) << fcn->layout().parameters()[q.parameter].name << " at " << v;
    }
  }
  // the phase of the small J2L3 coupling (0.03) is not determined by 2000 events
  EXPECT_GE(wholeCircles, 1);
}

}  // namespace
