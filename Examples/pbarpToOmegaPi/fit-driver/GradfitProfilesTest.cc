// Profile likelihoods of the fit fractions: the reparametrisation holds the
// fraction exactly, and the interval ends are where an independent fit with
// the fraction held by a stiff penalty rises by Up; the profile and the
// contour of parameters lie where refits say they do.
#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitProfiles.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiFileSamples.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiGenerator.hh"
#include "Minuit2/MnMigrad.h"
#include "Utils/testing/ScopedTempDir.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace omegapi_test;
using ROOT::Minuit2::MOmegaPiFcn;

namespace {

// One sample is generated and fitted once for the whole suite, because the fit is the costly part.
// The results sit in static members that the tests only read, so the tests do not depend on their
// order.
class Profiles : public testing::Test {
protected:
  static void SetUpTestSuite() {
    ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
    auto states = omegaPiStates(2);
    layout = new FitParameterLayout(*states);
    const std::vector<double> truth = {0.5, 0.3, 1.0, 0.5, 0.5, 0.45, -3.0, 0.35, 1.0};
    SampleSpec spec;
    spec.jmax = 2;
    spec.nData = 2000;
    spec.nMc = 10000;
    // The fixed seed gives each run the same sample, so that the numerical tolerances of the tests
    // are met or missed reproducibly.
    spec.seed = 99;
    const GeneratedSamples samples = generateSamples(spec, states, layout->toFitParamVal(truth));
    const boost::shared_ptr<const OmegaPiEventList> events = eventsThroughFiles(samples, 2, "gradfitProfiles");
    fcn = new MOmegaPiFcn(boost::shared_ptr<OmegaPiLh>(new OmegaPiLh(events, states)));
    ROOT::Minuit2::MnUserParameters upar;
    fcn->setMnUsrParams(upar);
    // The order matters: the continuation without limits changes start, and the errors, values and
    // fmin are taken only afterwards, so that they all belong to the same minimum. Rises measured
    // from the earlier, limited fit could come out negative.
    GradfitStart start = migradWithRetry(*fcn, upar, 1);
    continueWithoutLimits(*fcn, start);
    const FitErrors errors = fitErrors(*fcn, start);
    values = new std::vector<double>(start.resultValues());
    errorsOf = new std::vector<double>(errors.state.Errors());
    fmin = start.resultFval();
    // Minuit's covariance counts the free parameters only, so copying it by layout index relies on
    // no parameter being held in this fit.
    std::vector<std::vector<double>> cov(layout->size(), std::vector<double>(layout->size(), 0.));
    for (unsigned int i = 0; i < layout->size(); ++i)
      for (unsigned int j = 0; j < layout->size(); ++j) cov[i][j] = errors.state.Covariance()(i, j);
    fractions = new FitFractions(fitFractions(*layout, phaseSpaceIntegrals(*layout), *values, cov));
  }
  static void TearDownTestSuite() {
    delete fcn;
    delete layout;
    delete values;
    delete errorsOf;
    delete fractions;
    // The logger is one shared instance, so the level set for this suite would otherwise carry
    // over to later ones.
    ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  }

  // One flag per coupling in layout order, the form in which FixedFractionFcn expects its wave
  // argument.
  static std::vector<bool> members(const std::string& wave) {
    std::vector<bool> m;
    for (const FitCoupling& c : layout->couplings()) m.push_back(waveName(*c.state) == wave);
    return m;
  }
  // The covariance is left empty because only the value is read. An unknown name gives NAN, which
  // makes any EXPECT_NEAR on it fail.
  static double fractionOf(const std::string& wave, const std::vector<double>& par) {
    for (const FractionTerm& t : fitFractions(*layout, phaseSpaceIntegrals(*layout), par, {}).waves)
      if (t.name == wave) return t.value;
    return NAN;
  }

  static FitParameterLayout* layout;
  static MOmegaPiFcn* fcn;
  static std::vector<double>* values;
  static std::vector<double>* errorsOf;
  static double fmin;
  static FitFractions* fractions;
};
FitParameterLayout* Profiles::layout = nullptr;
MOmegaPiFcn* Profiles::fcn = nullptr;
std::vector<double>* Profiles::values = nullptr;
std::vector<double>* Profiles::errorsOf = nullptr;
double Profiles::fmin = 0.;
FitFractions* Profiles::fractions = nullptr;

// The fraction is recomputed by fitFractions, not by the formula that made the scale, so an error
// in s would show. The function values are compared exactly, since operator() does nothing but
// evaluate fcn at the scaled point.
TEST_F(Profiles, ReparametrisationHoldsTheFraction) {
  for (const FractionTerm& t : fractions->waves)
    for (double f : {0.01, 0.3, 0.75}) {
      const FixedFractionFcn fixed(*fcn, *layout, members(t.name), f);
      const std::vector<double> p = fixed.scaled(*values);
      ASSERT_EQ(p.size(), values->size());
      EXPECT_NEAR(fractionOf(t.name, p), f, 1e-12) << t.name;
      EXPECT_EQ(fixed(*values), (*fcn)(p));
    }
  // a J^PC without intensity cannot be scaled to a fraction
  std::vector<double> none = *values;
  const std::vector<bool> w = members(fractions->waves.front().name);
  // With all its magnitudes at 0 the J^PC has no intensity, and no finite s could reach the
  // fraction 0.5.
  for (size_t k = 0; k < w.size(); ++k)
    if (w[k]) none[layout->couplings()[k].magnitudeIndex] = 0.;
  EXPECT_TRUE(FixedFractionFcn(*fcn, *layout, w, 0.5).scaled(none).empty());
}

// The function with the fraction held near f by a penalty, minimised over
// every parameter without limits; the penalty stiffens in steps, each fit
// starting where the softer one ended.
double penaltyProfile(const MOmegaPiFcn& fcn, const std::string& wave, double f, const std::vector<double>& start,
                      const std::vector<double>& errors, double (*fractionOf)(const std::string&,
                                                                               const std::vector<double>&)) {
  // The fraction function comes in as a pointer because fractionOf is a protected member of the
  // fixture, out of reach for this free function.
  struct Penalty : ROOT::Minuit2::FCNBase {
    const MOmegaPiFcn* fcn;
    std::string wave;
    double f, width = 0.1;
    double (*fraction)(const std::string&, const std::vector<double>&);
    double operator()(const std::vector<double>& p) const override {
      // A fraction one width away from f costs 1, two widths cost 4.
      const double d = (fraction(wave, p) - f) / width;
      return (*fcn)(p) + d * d;
    }
    double Up() const override { return fcn->Up(); }
  } penalty;
  penalty.fcn = &fcn;
  penalty.wave = wave;
  penalty.f = f;
  penalty.fraction = fractionOf;
  std::vector<double> x = start;
  // The offset left in the fraction is about slope * width^2 / 2: for a slope of 20 it is 0.1 at
  // width 0.1, but 1e-9 at width 1e-5. Starting at the stiffest width would give Migrad a very
  // narrow valley far from its start.
  for (double width : {1e-1, 1e-2, 1e-3, 1e-4, 1e-5}) {
    penalty.width = width;
    ROOT::Minuit2::MnUserParameters upar;
    for (size_t i = 0; i < x.size(); ++i) upar.Add("p" + std::to_string(i), x[i], errors[i] > 0 ? errors[i] : 0.05);
    x = ROOT::Minuit2::MnMigrad(penalty, upar, ROOT::Minuit2::MnStrategy(2))(0, 0.01).UserParameters().Params();
  }
  // The function without the penalty, so that the remaining d * d does not count as a rise.
  return fcn(x);
}

// The gradient of the fixed-fraction function (chain rule through the
// scale) against central differences of its values.
TEST_F(Profiles, FixedFractionGradientIsTheDerivativeOfItsValues) {
  const FractionTerm& term = fractions->waves.front();
  std::vector<bool> wave;
  for (const FitCoupling& c : layout->couplings()) wave.push_back(waveName(*c.state) == term.name);
  const FixedFractionFcn fixed(*fcn, *layout, wave, 0.3);
  const FixedFractionGradientFcn withGradient(fixed, *fcn);
  std::vector<double> x = *values;
  // Shifts the parameters by -0.01, 0 and +0.01 in turn, so that the comparison is made away from
  // the fitted point, at magnitudes and phases that have both moved.
  for (size_t i = 0; i < x.size(); ++i) x[i] += 0.01 * (static_cast<double>(i % 3) - 1.);
  const std::vector<double> g = withGradient.Gradient(x);
  ASSERT_EQ(g.size(), x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double h = 1e-5;
    std::vector<double> up = x, down = x;
    up[i] += h;
    down[i] -= h;
    const double numeric = (fixed(up) - fixed(down)) / (2. * h);
    // The tolerance is relative for derivatives above 1 and absolute below, where a relative one
    // would ask more than the differences can give.
    EXPECT_NEAR(g[i], numeric, 1e-5 * std::max(1., std::fabs(numeric))) << layout->parameters()[i].name;
  }
}

// Checks the intervals in two ways: against the linear errors, where for an error of 0.02 the full
// width must lie between 0.03 and 0.05, and against penaltyProfile, which shares neither the scale
// s nor the fixed magnitude with the profile.
TEST_F(Profiles, IntervalEndsAreWhereThePenalisedFitRisesByUp) {
  const std::vector<FractionProfile> profiles =
      fractionProfiles(*fcn, *layout, *values, *errorsOf, fmin, *fractions);
  ASSERT_EQ(profiles.size(), fractions->waves.size());
  const double up = fcn->Up();
  for (const FractionProfile& p : profiles) {
    std::printf("%s: %.5f in [%.5f, %.5f] (linear +- %.5f)  %s %s  %d calls\n", p.name.c_str(), p.value, p.lower,
                p.upper, p.linearError, p.lowerFlag.c_str(), p.upperFlag.c_str(), p.calls);
    EXPECT_EQ(p.lowerFlag, "") << p.name;
    EXPECT_EQ(p.upperFlag, "") << p.name;
    EXPECT_LT(p.lower, p.value);
    EXPECT_GT(p.upper, p.value);
    // a well-measured sample: not far from the linear errors
    EXPECT_NEAR(p.upper - p.lower, 2. * p.linearError, 0.5 * p.linearError) << p.name;
    // the rise kept at each end is Up within 1 %, and an independent
    // profile (a penalty on the fraction) agrees
    EXPECT_NEAR(p.lowerRise, up, profileEndTolerance * up) << p.name;
    EXPECT_NEAR(p.upperRise, up, profileEndTolerance * up) << p.name;
    for (double end : {p.lower, p.upper}) {
      const double rise = penaltyProfile(*fcn, p.name, end, *values, *errorsOf, fractionOf) - fmin;
      std::printf("  %s at %.5f: penalised refit rise %.4f Up\n", p.name.c_str(), end, rise / up);
      // Wider than profileEndTolerance, because the end itself may already be 1 % off Up and the
      // penalised refit adds its own inaccuracy.
      EXPECT_NEAR(rise, up, 0.02 * up) << p.name << " at " << end;
    }
    // the curve: sorted, through the minimum, rising away from it
    ASSERT_GE(p.curve.size(), 5u);
    // The strict comparison also rejects a fraction that was entered twice.
    for (size_t i = 1; i < p.curve.size(); ++i) EXPECT_LT(p.curve[i - 1].first, p.curve[i].first);
    for (const auto& [f, rise] : p.curve) {
      EXPECT_GT(rise, -0.01 * up) << p.name << " at " << f;
      // Leaves out the minimum, which stands in the curve with rise exactly 0; each other point
      // must lie above it.
      if (std::fabs(f - p.value) > 1e-9) {
        EXPECT_GT(rise, 0.) << p.name << " at " << f;
      }
    }
  }
}

TEST_F(Profiles, ParameterProfileHasItsMinimumAtTheFit) {
  const size_t parameter = 4;  // a triplet |M| = 1 magnitude
  // Seven points over six errors lie one error apart, so index 3 is the fitted value and indices 0
  // and 6 are three errors away.
  const ParameterProfile p = parameterProfile(*fcn, *layout, *values, *errorsOf, fmin, parameter, 7);
  EXPECT_EQ(p.parameter, layout->parameters()[parameter].name);
  ASSERT_EQ(p.values.size(), 7u);
  EXPECT_NEAR(p.values[3], (*values)[parameter], 1e-12);
  EXPECT_NEAR(p.rise[3], 0., 0.01 * fcn->Up());
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_TRUE(p.valid[i]);
    // A parabola rises by t^2 Up at t errors, that is Up for the two neighbours of the fit. Asking
    // for half of it leaves room for a profile that is not parabolic.
    if (i != 3) {
      EXPECT_GT(p.rise[i], 0.5 * fcn->Up()) << "two and more errors away";
    }
  }
  // three errors away the parabola says 9 Up; the profile is of that order
  EXPECT_NEAR(p.rise.front() / fcn->Up(), 9., 4.);
}

}  // namespace

namespace {

// Each contour point is checked on its own: both parameters are fixed there, the others are
// refitted from the fit's values, and the rise above fmin must be Up within 3 %. This tests where
// the points lie, not how evenly they cover the contour.
TEST_F(Profiles, ContourPointsLieWhereTheProfileRisesByUp) {
  const size_t px = 0, py = 1;  // the singlet magnitudes
  const ParameterContour c = parameterContour(*fcn, *layout, *values, *errorsOf, px, py, 8);
  EXPECT_EQ(c.x, layout->parameters()[px].name);
  EXPECT_EQ(c.y, layout->parameters()[py].name);
  // Asserted before the points are used, since parameterContour returns none when its own minimum
  // fails.
  ASSERT_TRUE(c.valid);
  ASSERT_EQ(c.points.size(), 8u);
  for (const auto& [x, y] : c.points) {
    ROOT::Minuit2::MnUserParameters upar;
    for (size_t i = 0; i < values->size(); ++i) upar.Add("p" + std::to_string(i), (*values)[i], (*errorsOf)[i]);
    upar.SetValue(static_cast<unsigned int>(px), x);
    upar.SetValue(static_cast<unsigned int>(py), y);
    upar.Fix(static_cast<unsigned int>(px));
    upar.Fix(static_cast<unsigned int>(py));
    const double f = ROOT::Minuit2::MnMigrad(*fcn, upar, ROOT::Minuit2::MnStrategy(1))(0, 0.01).Fval();
    EXPECT_NEAR(f - fmin, fcn->Up(), 0.03 * fcn->Up()) << "(" << x << ", " << y << ")";
  }
}

}  // namespace
