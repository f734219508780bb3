// The fit's continuation without parameter limits: a bounded Migrad can stop
// on a phase limit or on the magnitude limit 0 with the likelihood still
// falling beyond it; going on with free parameters must reach the minimum
// behind the limit, and the result must be mapped back onto magnitudes >= 0
// and phases in (-pi, pi].
#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Examples/pbarpToOmegaPi/testing/FiniteDifferenceHessian.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiFileSamples.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiGenerator.hh"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnStrategy.h"
#include "Utils/MathUtils.hh"
#include "Utils/testing/ScopedTempDir.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace omegapi_test;
using ROOT::Minuit2::MOmegaPiFcn;
using ROOT::Minuit2::MnUserParameters;

namespace {

// jmax 1 layout: S {J1L0 mag, J1L2 mag, J1L2 phi}, T0 {J1L1 mag}, T1 {J1L1 mag}.
TEST(CanonicalParameters, NegativeMagnitudesBecomePhaseShiftsAndPhasesWrap) {
  const FitParameterLayout layout(*omegaPiStates(1));
  ASSERT_EQ(layout.size(), 5u);
  struct Case {
    const char* what;
    std::vector<double> in, out;
  };
  const double pi = math::pi;
  const Case cases[] = {
      {"unchanged", {0.5, 0.3, 1.0, 0.4, 0.2}, {0.5, 0.3, 1.0, 0.4, 0.2}},
      {"negative magnitude", {0.5, -0.3, 1.0, 0.4, 0.2}, {0.5, 0.3, 1.0 - pi, 0.4, 0.2}},
      {"negative first magnitude shifts the group", {-0.5, 0.3, 1.0, 0.4, 0.2}, {0.5, 0.3, 1.0 - pi, 0.4, 0.2}},
      {"both negative", {-0.5, -0.3, 1.0, 0.4, 0.2}, {0.5, 0.3, 1.0, 0.4, 0.2}},
      {"phase beyond pi", {0.5, 0.3, 3.5, 0.4, 0.2}, {0.5, 0.3, 3.5 - 2. * pi, 0.4, 0.2}},
      {"phase many turns off", {0.5, 0.3, -1.0 - 6. * pi, 0.4, 0.2}, {0.5, 0.3, -1.0, 0.4, 0.2}},
      {"phase -pi becomes pi", {0.5, 0.3, -pi, 0.4, 0.2}, {0.5, 0.3, pi, 0.4, 0.2}},
      {"single coupling groups", {0.5, 0.3, 1.0, -0.4, -0.2}, {0.5, 0.3, 1.0, 0.4, 0.2}},
  };
  for (const Case& c : cases) {
    const std::vector<double> got = canonicalParameters(layout, c.in);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.out[i], 1e-12) << c.what << ", parameter " << i;
  }
}

// A generated sample (jmax 2) read back through event files, as gradfit reads
// it, and the truth in the parameter layout.
class Continuation : public testing::Test {
protected:
  static void SetUpTestSuite() {
    ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
    auto states = omegaPiStates(2);
    layout = new FitParameterLayout(*states);
    // S: J1L0, J1L2 (+phi); T0: J1L1; T1: J1L1, J2L1 (+phi), J2L3 (+phi).
    const std::vector<double> truth = {0.5, 0.3, 1.0, 0.5, 0.5, 0.45, -3.0, 0.35, 1.0};
    SampleSpec spec;
    spec.jmax = 2;
    spec.nData = 3000;
    spec.nMc = 30000;
    spec.seed = 4711;
    const GeneratedSamples samples = generateSamples(spec, states, layout->toFitParamVal(truth));
    const boost::shared_ptr<const OmegaPiEventList> events = eventsThroughFiles(samples, 2, "gradfitContinuation");
    lh = new boost::shared_ptr<OmegaPiLh>(new OmegaPiLh(events, states));
    scaledTruth = new std::vector<double>(layout->toVector(samples.truth));
  }
  static void TearDownTestSuite() {
    delete lh;
    delete layout;
    delete scaledTruth;
    ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  }

  static MnUserParameters startAt(const MOmegaPiFcn& fcn, const std::vector<double>& values) {
    MnUserParameters upar;
    fcn.setMnUsrParams(upar);
    for (unsigned int i = 0; i < upar.Size(); ++i) upar.SetValue(i, values[i]);
    return upar;
  }

  // Gradient of the likelihood times the errors: how much it still falls
  // over one standard deviation of each parameter.
  static double largestSlopeOverOneSigma(const MOmegaPiFcn& fcn, const std::vector<double>& x,
                                         const std::vector<double>& errors) {
    double largest = 0.;
    for (size_t i = 0; i < x.size(); ++i) {
      const double h = 1e-5;
      std::vector<double> up = x, down = x;
      up[i] += h;
      down[i] -= h;
      largest = std::max(largest, std::fabs((fcn(up) - fcn(down)) / (2. * h)) * errors[i]);
    }
    return largest;
  }

  static void expectCanonical(const std::vector<double>& values) {
    for (const FitParameter& p : layout->parameters()) {
      const double v = values[static_cast<size_t>(&p - &layout->parameters()[0])];
      if (p.isPhase) {
        EXPECT_GT(v, -math::pi) << p.name;
        EXPECT_LE(v, math::pi) << p.name;
      } else {
        EXPECT_GE(v, 0.) << p.name;
      }
    }
  }

  static FitParameterLayout* layout;
  static boost::shared_ptr<OmegaPiLh>* lh;
  static std::vector<double>* scaledTruth;
};
FitParameterLayout* Continuation::layout = nullptr;
boost::shared_ptr<OmegaPiLh>* Continuation::lh = nullptr;
std::vector<double>* Continuation::scaledTruth = nullptr;

TEST_F(Continuation, GoesThroughAPhaseLimitToTheMinimumBehindIt) {
  MOmegaPiFcn fcn(*lh);
  // The T1 J2L1 phase of the truth is -3.0, i.e. 3.28 seen from +pi; from
  // 2.9 the bounded fit runs into the limit +pi.
  std::vector<double> start = *scaledTruth;
  start[6] = 2.9;
  GradfitStart s = migradWithRetry(fcn, startAt(fcn, start), 1);
  ASSERT_GT(std::fabs(s.minimum.UserParameters().Value(6)), math::pi - 0.02)
      << "the bounded fit should stop on the phase limit";
  continueWithoutLimits(fcn, s);
  ASSERT_TRUE(s.continued);
  EXPECT_TRUE(s.continuedValid);
  EXPECT_LT(s.continuedFval, s.minimum.Fval() - 1e-3);
  EXPECT_NEAR(s.continuedFval, fcn(s.continuedValues), 1e-9);
  expectCanonical(s.continuedValues);
  EXPECT_LT(s.continuedValues[6], -2.8);  // the minimum behind the limit, back in (-pi, pi]

  const FitErrors errors = fitErrors(fcn, s);
  EXPECT_TRUE(errors.allFree);
  EXPECT_EQ(errors.covarianceStatus, 3) << covarianceStatusText(errors.covarianceStatus);
  // Each error against an independent Hesse of the same likelihood at the
  // same point (central differences, steps of a tenth of an error).
  std::vector<double> steps;
  for (double e : errors.state.Errors()) steps.push_back(0.1 * e);
  const std::vector<double> reference =
      finiteDifferenceErrors([&](const std::vector<double>& x) { return fcn(x); }, s.continuedValues, steps, fcn.Up());
  for (size_t i = 0; i < reference.size(); ++i)
    EXPECT_NEAR(errors.state.Error(i), reference[i], 0.1 * reference[i]) << layout->parameters()[i].name;
  EXPECT_GT(errors.conditionNumber, 1.);
  // Over one standard deviation the likelihood still falls by Up and more
  // at the bounded minimum, at the continued one by no more than Migrad's
  // tolerance lets it.
  const double slopeThere = largestSlopeOverOneSigma(fcn, s.minimum.UserParameters().Params(), errors.state.Errors());
  const double slopeHere = largestSlopeOverOneSigma(fcn, s.continuedValues, errors.state.Errors());
  EXPECT_GT(slopeThere, fcn.Up());
  EXPECT_LT(slopeHere, 0.05 * fcn.Up());

  // The start's result ranks by the continued minimum.
  std::vector<GradfitStart> starts{migradWithRetry(fcn, startAt(fcn, *scaledTruth), 1), s};
  continueWithoutLimits(fcn, starts[0]);
  EXPECT_NEAR(starts[0].continuedFval, s.continuedFval, 1e-4);
}

TEST_F(Continuation, MovesAMagnitudeOffTheLimitZero) {
  MOmegaPiFcn fcn(*lh);
  // From this random start (the second of seed 1) the bounded fit ends,
  // valid, with the singlet J1L2 magnitude on its limit 0, far above the
  // global minimum: with the coupling's phase opposite to where the data
  // want it, growing the magnitude makes the likelihood worse.
  MnUserParameters upar;
  fcn.setMnUsrParams(upar);
  std::mt19937_64 rng(1);
  randomStartPoint(upar, rng);
  GradfitStart s = migradWithRetry(fcn, randomStartPoint(upar, rng), 2);
  ASSERT_TRUE(s.minimum.IsValid());
  ASSERT_LT(s.minimum.UserParameters().Value(1), 1e-6) << "the bounded fit should stop on the magnitude limit 0";
  continueWithoutLimits(fcn, s);
  EXPECT_TRUE(s.continuedValid);
  EXPECT_LT(s.continuedFval, s.minimum.Fval() - 1e-3);
  expectCanonical(s.continuedValues);
  EXPECT_GT(s.continuedValues[1], 0.1);
  // The same minimum as from the truth.
  GradfitStart fromTruth = migradWithRetry(fcn, startAt(fcn, *scaledTruth), 1);
  continueWithoutLimits(fcn, fromTruth);
  EXPECT_NEAR(s.continuedFval, fromTruth.continuedFval, 1e-4);
  const FitErrors errors = fitErrors(fcn, s);
  EXPECT_LT(largestSlopeOverOneSigma(fcn, s.continuedValues, errors.state.Errors()), 0.05 * fcn.Up());
}

}  // namespace

namespace {

// MINOS against the profile likelihood itself: with a parameter fixed at the
// end of its MINOS interval and every other one refitted (no limits), the
// likelihood lies Up above the minimum.
TEST_F(Continuation, MinosIntervalsEndWhereTheProfileRisesByUp) {
  MOmegaPiFcn fcn(*lh);
  GradfitStart s = migradWithRetry(fcn, startAt(fcn, *scaledTruth), 1);
  continueWithoutLimits(fcn, s);
  const MinosResult minos = minosErrors(fcn, s);
  ASSERT_EQ(minos.errors.size(), layout->size());
  EXPECT_EQ(minos.newMinima, 0);
  const FitErrors hesse = fitErrors(fcn, s);
  // every end was refitted: its rise is Up within 1 %, or it is a limit (a
  // magnitude's 0, a phase's reflection image) with the profile below Up
  ASSERT_EQ(minos.lowerRise.size(), layout->size());
  for (size_t p = 0; p < layout->size(); ++p) {
    const std::string& name = layout->parameters()[p].name;
    const bool magnitude = !layout->parameters()[p].isPhase;
    EXPECT_GE(minos.errors[p].mean() - minos.errors[p].minusErr(), magnitude ? 0. : -1e9) << name;
    for (double rise : {minos.lowerRise[p], minos.upperRise[p]}) {
      if (minos.valid[p] && std::fabs(rise / fcn.Up() - 1.) > 0.01) {
        EXPECT_LT(rise / fcn.Up(), 1.) << name;
        EXPECT_TRUE(minos.flags[p].find("reflection") != std::string::npos ||
                    minos.flags[p].find("reaches zero") != std::string::npos)
            << name << ": " << minos.flags[p];
      }
    }
    if (!minos.valid[p]) EXPECT_NE(minos.flags[p], "") << name;
  }
  for (unsigned int p : {0u, 2u, 6u, 8u}) {
    const std::string& name = layout->parameters()[p].name;
    ASSERT_TRUE(minos.valid[p]) << name;
    EXPECT_NEAR(minos.errors[p].mean(), s.continuedValues[p], 1e-3) << name;
    // Near a parabola MINOS and Hesse agree.
    EXPECT_NEAR(minos.errors[p].plusErr(), hesse.state.Error(p), 0.3 * hesse.state.Error(p)) << name;
    for (double end : {minos.errors[p].mean() + minos.errors[p].plusErr(),
                       minos.errors[p].mean() - minos.errors[p].minusErr()}) {
      MnUserParameters profile;
      fcn.setMnUsrParams(profile);
      for (unsigned int i = 0; i < profile.Size(); ++i) {
        profile.RemoveLimits(i);
        profile.SetValue(i, s.continuedValues[i]);
        profile.SetError(i, std::min(hesse.state.Error(i), 0.3));
      }
      profile.SetValue(p, end);
      profile.Fix(p);
      const GradfitStart refit = migradWithRetry(fcn, profile, 0);
      const double rise = refit.minimum.Fval() - s.continuedFval;
      // A phase's interval may end where its group's two reflection images
      // meet before the profile has risen by Up.
      double lo = 0., hi = 0.;
      const bool atImage = imageHalfCircle(*layout, p, s.continuedValues[p], lo, hi) &&
                           (std::fabs(end - lo) < 1e-6 || std::fabs(end - hi) < 1e-6);
      if (atImage) {
        EXPECT_EQ(minos.flags[p], "at the other reflection image") << name;
        EXPECT_LT(rise / fcn.Up(), 1.02) << name << " at " << end;
      } else {
        EXPECT_NEAR(rise / fcn.Up(), 1., 0.02) << name << " at " << end;
      }
    }
  }
}

}  // namespace

namespace {

// The exact gradient changes the path, not the result: the same minimum and
// the same errors as with numerical derivatives.
TEST_F(Continuation, ExactGradientGivesTheSameMinimumAndErrors) {
  MOmegaPiFcn fcn(*lh);
  const ROOT::Minuit2::MOmegaPiGradientFcn gradientFcn(fcn);
  MnUserParameters upar;
  fcn.setMnUsrParams(upar);
  GradfitStart numerical = migradWithRetry(fcn, upar, 1);
  continueWithoutLimits(fcn, numerical);
  GradfitStart exact = migradWithRetry(gradientFcn, upar, 1);
  continueWithoutLimits(fcn, exact, &gradientFcn);
  ASSERT_TRUE(numerical.continuedValid);
  ASSERT_TRUE(exact.continuedValid);
  EXPECT_NEAR(numerical.continuedFval, exact.continuedFval, 1e-4);
  EXPECT_LT(exact.calls + exact.continuedCalls, numerical.calls + numerical.continuedCalls);
  const FitErrors a = fitErrors(fcn, numerical), b = fitErrors(fcn, exact);
  for (unsigned int i = 0; i < a.state.Parameters().Size(); ++i)
    EXPECT_NEAR(b.state.Error(i), a.state.Error(i), 0.02 * a.state.Error(i)) << layout->parameters()[i].name;
}

}  // namespace

namespace {

// A sample (jmax 2) drawn with the coupling T1 J2L3 switched off: its phase
// is not determined.  The flag must be justified by the profile likelihood,
// the other errors come from the exact Hessian with that phase held fixed
// (positive-definite, as finite differences of the likelihood say), and the
// report leaves its error out.
TEST(UndeterminedPhases, ZeroMagnitudeFlaggedByItsProfileAndHeldForTheOtherErrors) {
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  auto states = omegaPiStates(2);
  const FitParameterLayout layout(*states);
  const std::vector<double> truth = {0.5, 0.3, 1.0, 0.5, 0.5, 0.45, -3.0, 0.0, 1.0};
  SampleSpec spec;
  spec.jmax = 2;
  spec.nData = 3000;
  spec.nMc = 30000;
  spec.seed = 4712;
  const GeneratedSamples samples = generateSamples(spec, states, layout.toFitParamVal(truth));
  const boost::shared_ptr<const OmegaPiEventList> events = eventsThroughFiles(samples, 2, "gradfitUndetermined");
  boost::shared_ptr<OmegaPiLh> lh(new OmegaPiLh(events, states));
  MOmegaPiFcn fcn(lh);
  const ROOT::Minuit2::MOmegaPiGradientFcn gradientFcn(fcn);
  MnUserParameters upar;
  fcn.setMnUsrParams(upar);
  GradfitStart start = migradWithRetry(gradientFcn, upar, 1);
  continueWithoutLimits(fcn, start, &gradientFcn);
  ASSERT_TRUE(start.continuedValid);

  const FitErrors errors = fitErrors(fcn, start, true);
  ASSERT_EQ(errors.undetermined.size(), 1u);
  const UndeterminedPhase& u = errors.undetermined.front();
  EXPECT_EQ(layout.parameters()[u.parameter].name, "J2P-1C-1L3S1T1phi");
  EXPECT_EQ(u.reason, "magnitude compatible with 0");
  // The profile: magnitude fixed at 0, everything else refitted.
  const size_t m = layout.couplings().back().magnitudeIndex;
  MnUserParameters zero;
  for (size_t i = 0; i < layout.size(); ++i) zero.Add(layout.parameters()[i].name, start.continuedValues[i], 0.1);
  zero.SetValue(static_cast<unsigned int>(m), 0.);
  zero.Fix(static_cast<unsigned int>(m));
  zero.Fix(static_cast<unsigned int>(u.parameter));
  const double rise = ROOT::Minuit2::MnMigrad(gradientFcn, zero, ROOT::Minuit2::MnStrategy(1))(0, 0.1).Fval() -
                      fcn(start.continuedValues);
  EXPECT_LT(rise, fcn.Up());
  EXPECT_NEAR(u.rise, rise, 0.05 * fcn.Up());

  // The other errors: exact Hessian with the phase held, against central
  // differences of the likelihood over the other parameters.
  EXPECT_TRUE(errors.exactHessian);
  EXPECT_EQ(errors.covarianceStatus, 3);
  std::vector<size_t> others;
  for (size_t i = 0; i < layout.size(); ++i)
    if (i != u.parameter) others.push_back(i);
  auto reduced = [&](const std::vector<double>& y) {
    std::vector<double> x = start.continuedValues;
    for (size_t k = 0; k < others.size(); ++k) x[others[k]] = y[k];
    return fcn(x);
  };
  std::vector<double> y;
  for (size_t i : others) y.push_back(start.continuedValues[i]);
  const auto h = omegapi_test::finiteDifferenceHessian(reduced, y, std::vector<double>(y.size(), 1e-3));
  const auto inv = omegapi_test::inverted(h);
  for (size_t k = 0; k < others.size(); ++k) {
    const double fd = std::sqrt(2. * fcn.Up() * inv[k][k]);
    EXPECT_NEAR(errors.state.Error(static_cast<unsigned int>(others[k])), fd, 0.01 * fd)
        << layout.parameters()[others[k]].name;
  }

  const FitReport report = gradfitReport(fcn, {start}, 0, FitFileInfo{}, errors);
  ASSERT_EQ(report.undetermined.size(), 1u);
  EXPECT_EQ(report.undetermined.front().index, u.parameter);
  EXPECT_TRUE(std::isnan(report.errors[u.parameter]));
  for (size_t j = 0; j < layout.size(); ++j) EXPECT_EQ(report.covariance[u.parameter][j], 0.);
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
}

}  // namespace

namespace {

// jmax 2 layout: S {J1L0, J1L2 (+phi 2)}, T0 {J1L1}, T1 {J1L1, J2L1 (+phi 6),
// J2L3 (+phi 8)}; e = (-1)^(L-J): J1L0 and J1L2 both -1 (phi -> -phi); J1L1
// of T1 +1, J2L1 and J2L3 -1 (pi - phi).
TEST(ImageHalfCircle, BoundedWhereTheTwoReflectionImagesMeet) {
  const FitParameterLayout layout(*omegaPiStates(2));
  const double pi = math::pi;
  struct Case {
    size_t parameter;
    double value, lo, hi;
  };
  const Case cases[] = {
      {2, 1.0, 0., pi}, {2, -1.0, -pi, 0.}, {2, 4.0, pi, 2. * pi},       // phi -> -phi
      {6, 1.0, -pi / 2., pi / 2.}, {6, 2.0, pi / 2., 1.5 * pi},          // pi - phi
      {6, -2.0, -1.5 * pi, -pi / 2.}, {8, 3.0, pi / 2., 1.5 * pi},
  };
  for (const Case& c : cases) {
    double lo = 0., hi = 0.;
    ASSERT_TRUE(imageHalfCircle(layout, c.parameter, c.value, lo, hi)) << c.parameter;
    EXPECT_NEAR(lo, c.lo, 1e-12) << c.parameter << " at " << c.value;
    EXPECT_NEAR(hi, c.hi, 1e-12) << c.parameter << " at " << c.value;
  }
  double lo = 0., hi = 0.;
  EXPECT_FALSE(imageHalfCircle(layout, 0, 0.5, lo, hi));  // a magnitude
}

}  // namespace
