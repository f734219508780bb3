// Newton steps on the likelihood's exact Hessian at the end of every start:
// the polish of Migrad's minimum ends at a positive-definite Hessian with
// the Newton decrement below 1e-6 Up (checked with finite differences of
// the likelihood itself), goes on downhill from a point Migrad would call
// done, and -minimizer newton reaches Migrad's minimum.
#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitNewton.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Examples/pbarpToOmegaPi/testing/FiniteDifferenceHessian.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiFileSamples.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiGenerator.hh"
#include "Utils/testing/ScopedTempDir.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace omegapi_test;
using ROOT::Minuit2::MnUserParameters;
using ROOT::Minuit2::MOmegaPiFcn;
using ROOT::Minuit2::MOmegaPiGradientFcn;

namespace {

// A generated sample (jmax 2, every coupling present) read back through
// event files, as gradfit reads it.
class NewtonSteps : public testing::Test {
protected:
  static void SetUpTestSuite() {
    ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
    auto states = omegaPiStates(2);
    const FitParameterLayout layout(*states);
    const std::vector<double> truth = {0.5, 0.3, 1.0, 0.5, 0.5, 0.45, -2.0, 0.35, 1.0};
    SampleSpec spec;
    spec.jmax = 2;
    spec.nData = 3000;
    spec.nMc = 30000;
    spec.seed = 4713;
    const GeneratedSamples samples = generateSamples(spec, states, layout.toFitParamVal(truth));
    const boost::shared_ptr<const OmegaPiEventList> events = eventsThroughFiles(samples, 2, "gradfitNewton");
    lh = new boost::shared_ptr<OmegaPiLh>(new OmegaPiLh(events, states));
  }
  static void TearDownTestSuite() {
    delete lh;
    ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  }

  static MnUserParameters startPoint(const MOmegaPiFcn& fcn) {
    MnUserParameters upar;
    fcn.setMnUsrParams(upar);
    return upar;
  }

  // g^T H^-1 g of the likelihood at x from central differences alone.
  static double finiteDifferenceDecrement(const MOmegaPiFcn& fcn, const std::vector<double>& x) {
    const std::vector<double> steps(x.size(), 1e-3);
    auto f = [&](const std::vector<double>& y) { return fcn(y); };
    const auto h = finiteDifferenceHessian(f, x, steps);
    const auto inv = inverted(h);
    std::vector<double> g(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      std::vector<double> up = x, down = x;
      up[i] += 1e-5;
      down[i] -= 1e-5;
      g[i] = (fcn(up) - fcn(down)) / 2e-5;
    }
    double d = 0.;
    for (size_t i = 0; i < x.size(); ++i)
      for (size_t j = 0; j < x.size(); ++j) d += g[i] * inv[i][j] * g[j];
    return d;
  }

  static boost::shared_ptr<OmegaPiLh>* lh;
};
boost::shared_ptr<OmegaPiLh>* NewtonSteps::lh = nullptr;

TEST_F(NewtonSteps, MigradsMinimumIsPolishedToTheDecrementGoal) {
  const MOmegaPiFcn fcn(*lh);
  const MOmegaPiGradientFcn gradientFcn(fcn);
  GradfitStart s = migradWithRetry(gradientFcn, startPoint(fcn), 1);
  continueWithoutLimits(fcn, s, &gradientFcn);
  ASSERT_TRUE(s.continuedValid);
  ASSERT_TRUE(s.continuedNewton.used);
  EXPECT_TRUE(s.continuedNewton.converged);
  EXPECT_LT(s.continuedNewton.decrement, 1e-6 * fcn.Up());
  EXPECT_GE(s.continuedNewton.hessians, 1);
  EXPECT_NEAR(s.continuedFval, fcn(s.continuedValues), 1e-9);
  // Finite differences resolve g^T H^-1 g to about 1e-6 here.
  EXPECT_LT(finiteDifferenceDecrement(fcn, s.continuedValues), 2e-5 * fcn.Up());
  // The errors are those of the exact Hessian at that point.
  ROOT::Minuit2::MnUserParameterState exact;
  ASSERT_TRUE(exactHessianState(fcn, s.continuedValues, exact));
  for (unsigned int i = 0; i < exact.Parameters().Size(); ++i)
    EXPECT_NEAR(s.continuedErrors[i], exact.Error(i), 1e-3 * exact.Error(i)) << i;
}

TEST_F(NewtonSteps, APointMigradWouldCallDoneGoesOnDownhill) {
  // Migrad's minimum moved along the flattest direction of the Hessian
  // until the likelihood is 0.004 above it, and handed to the polish as a
  // "valid" continued minimum, as Migrad can end in a flat valley when its
  // approximate matrix underestimates the distance to the minimum there.
  const MOmegaPiFcn fcn(*lh);
  const MOmegaPiGradientFcn gradientFcn(fcn);
  GradfitStart s = migradWithRetry(gradientFcn, startPoint(fcn), 1);
  continueWithoutLimits(fcn, s, &gradientFcn);
  ASSERT_TRUE(s.continuedNewton.converged);
  const std::vector<double> minimum = s.continuedValues;
  const double fmin = s.continuedFval;
  std::vector<double> hessian;
  ROOT::Minuit2::MnUserParameterState exact;
  ASSERT_TRUE(exactHessianState(fcn, minimum, exact, &hessian));
  const size_t n = minimum.size();
  // The flattest direction: the eigenvector of H's lowest eigenvalue, by
  // inverse iteration with the covariance.
  std::vector<double> dir(n, 1.);
  for (int it = 0; it < 50; ++it) {
    std::vector<double> next(n, 0.);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) next[i] += exact.Covariance()(i, j) * dir[j];
    double norm = 0.;
    for (double v : next) norm += v * v;
    for (size_t i = 0; i < n; ++i) dir[i] = next[i] / std::sqrt(norm);
  }
  double curvature = 0.;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) curvature += dir[i] * hessian[i * n + j] * dir[j];
  const double t = std::sqrt(2. * 0.004 / curvature);
  std::vector<double> off = minimum;
  for (size_t i = 0; i < n; ++i) off[i] += t * dir[i];
  ASSERT_NEAR(fcn(off) - fmin, 0.004, 0.001);

  GradfitStart early = s;
  early.continuedValues = off;
  early.continuedFval = fcn(off);
  early.continuedValid = true;
  MnUserParameters free;
  for (size_t i = 0; i < n; ++i) free.Add(fcn.layout().parameters()[i].name, off[i], s.continuedErrors[i]);
  newtonPolish(fcn, early, free);
  EXPECT_TRUE(early.continuedValid);
  EXPECT_TRUE(early.continuedNewton.converged);
  EXPECT_NEAR(early.continuedFval, fmin, 1e-6 * fcn.Up());
  EXPECT_LT(early.continuedNewton.decrement, 1e-6 * fcn.Up());
}

TEST_F(NewtonSteps, NewtonForTheWholeFitReachesMigradsMinimum) {
  const MOmegaPiFcn fcn(*lh);
  const MOmegaPiGradientFcn gradientFcn(fcn);
  GradfitStart migrad = migradWithRetry(gradientFcn, startPoint(fcn), 1);
  continueWithoutLimits(fcn, migrad, &gradientFcn);
  GradfitStart newton = newtonStart(fcn, startPoint(fcn), 1);
  EXPECT_TRUE(newton.newton.used);
  EXPECT_TRUE(newton.minimum.IsValid());
  continueWithoutLimits(fcn, newton, &gradientFcn);
  ASSERT_TRUE(newton.continuedValid);
  EXPECT_TRUE(newton.continuedNewton.converged);
  EXPECT_LT(newton.continuedNewton.decrement, 1e-6 * fcn.Up());
  EXPECT_NEAR(newton.continuedFval, migrad.continuedFval, 1e-4 * fcn.Up());
  // Its calls count value calls, gradient calls and Hessian passes alike.
  EXPECT_EQ(newton.calls, newton.newton.hessians + newton.newton.gradients + newton.newton.values +
                              newton.newton.migradCalls);
  EXPECT_LT(newton.newton.hessians + newton.continuedNewton.hessians, 80);
}

TEST(NewtonSummary, WordsOfTheLogLine) {
  NewtonRecord r;
  EXPECT_EQ(newtonSummary(r, 0.5), "");
  r.used = true;
  r.hessians = 6;
  r.gradients = 9;
  r.decrement = 1.5e-9;
  EXPECT_EQ(newtonSummary(r, 0.5), " (Newton: 6 Hessian passes, 9 gradient calls, decrement 3e-09 Up)");
  r.values = 2;
  r.migradCalls = 40;
  r.decrement = HUGE_VAL;
  EXPECT_EQ(newtonSummary(r, 0.5),
            " (Newton: 6 Hessian passes, 9 gradient calls, 2 value calls, Migrad took over for 40 calls, Hessian not positive-definite "
            "at the end)");
}

}  // namespace
