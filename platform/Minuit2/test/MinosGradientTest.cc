// Unit tests of MINOS and of Migrad with a user gradient against analytic
// results: profile crossings of known functions, the flags of each way a
// crossing search can end, the chain rule through the limit
// transformations and the start-point check of the gradient. Agreement
// with real Minuit2 is in IminuitMinosGradientTest.cc.

#include "TestFunctions.h"
#include "TestGradients.h"

#include "Minuit2/FCNBase.h"
#include "Minuit2/FCNGradientBase.h"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MinosError.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnMinos.h"
#include "Minuit2/MnPrint.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameters.h"
#include "Minuit2/MnUserTransformation.h"

#include "AnalyticalGradientCalculator.h"
#include "MnCovarianceSqueeze.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ROOT::Minuit2;
using namespace minuit2test;

namespace {

/// Root of f(x) = target between a and b (f(a) and f(b) on either side).
double Bisect(const std::function<double(double)>& f, double target, double a, double b)
{
   // The slope's direction is read from the end points, so falling branches work too. On the left
   // side of the Poisson curve f falls from 0.5 to 3; a midpoint value below target then lies
   // beyond the root, the comparison yields false and b moves in.
   const bool rising = f(b) > f(a);
   // 200 halvings go far past the resolution of a double; once a and b are neighbours, further
   // passes only reassign one of them, so no tolerance test is needed.
   for (int i = 0; i < 200; ++i) {
      const double m = 0.5 * (a + b);
      ((f(m) < target) == rising ? a : b) = m;
   }
   return 0.5 * (a + b);
}

// chi2 of a correlated Gaussian, sigma_x = 0.5, sigma_y = 2, rho = 0.6; Up
// can differ from 1 to ask for other confidence levels
constexpr double kRho = 0.6;
// The minimum is 0 at (1, -2). With dx held, the best dy is kRho * dx, which leaves exactly dx^2:
// for dx = 1, dy = 0.6 the value is (1 + 0.36 - 0.72) / 0.64 = 1. So Up = 1 is crossed at one
// sigma of either parameter.
double CorrelatedGaussianChi2(const std::vector<double>& p)
{
   const double dx = (p[0] - 1.) / 0.5, dy = (p[1] + 2.) / 2.;
   return (dx * dx + dy * dy - 2. * kRho * dx * dy) / (1. - kRho * kRho);
}

// The start (0, 0) is two sigma from the mean in x and one in y, where the chi2 above is 7.4 /
// 0.64 = 11.56, so the fit has real work to do.
MnUserParameters TwoFreeParameters()
{
   MnUserParameters upar;
   upar.Add("x", 0., 0.1);
   upar.Add("y", 0., 0.1);
   return upar;
}

// ---------------------------------------------------------------- MINOS

TEST(MnMinos, QuadraticProfileGivesTheParabolicErrorsAndMovesTheOthersAlongTheCorrelation)
{
   FunctionFcn fcn(CorrelatedGaussianChi2, 1.);
   // The first argument is the call limit, 0 selecting the default, and the second the tolerance.
   // The tests below follow the same pattern.
   const FunctionMinimum min = MnMigrad(fcn, TwoFreeParameters())(0, 0.1);
   ASSERT_TRUE(min.IsValid());
   const MnMinos minos(fcn, min);
   for (unsigned int par : {0u, 1u}) {
      const double sigma = par == 0 ? 0.5 : 2.;
      const MinosError me = minos.Minos(par);
      ASSERT_TRUE(me.IsValid());
      EXPECT_NEAR(me.Lower(), -sigma, 1e-3 * sigma);
      EXPECT_NEAR(me.Upper(), sigma, 1e-3 * sigma);
      // Exact equality is intended: the function is deterministic, so repeating a search must
      // visit the same points and return the same bits.
      EXPECT_EQ(minos(par), me());
      EXPECT_EQ(minos.Upper(par), me.Upper()); // one side alone: the same search
      EXPECT_EQ(minos.Lower(par), me.Lower());

      // the other parameter re-minimised at the scanned value: its
      // conditional mean, rho sigma_other / sigma per unit of shift
      const unsigned int other = 1 - par;
      const double sigmaOther = other == 0 ? 0.5 : 2.;
      for (const MnUserParameterState* st : {&me.UpperState(), &me.LowerState()}) {
         // The state at a crossing comes from a fit with the scanned parameter held, and it stays
         // marked as fixed there.
         EXPECT_TRUE(st->Parameter(par).IsFixed());
         const double shift = st->Value(par) - min.UserState().Value(par);
         // For par = 0 the slope is 0.6 * 2 / 0.5 = 2.4, so the upper crossing at a shift of 0.5
         // moves y by 1.2.
         const double expected = min.UserState().Value(other) + kRho * sigmaOther / sigma * shift;
         // Looser than the bound on the crossing itself: near its conditional minimum the function
         // is flat in the other parameter, so that position is less sharply determined than the
         // function value.
         EXPECT_NEAR(st->Value(other), expected, 1e-2 * sigmaOther);
      }
   }
}

TEST(MnMinos, PoissonIntervalIsAsymmetricAsTheExactLikelihoodRatio)
{
   // -ln L of n = 3 counts, mean lambda >= 0
   auto nll = [](double lam) { return lam - 3. * std::log(lam); };
   // Up is 0.5 because the function is -ln L, not chi2: a rise of 0.5 corresponds to one sigma.
   FunctionFcn fcn([&](const std::vector<double>& p) { return nll(p[0]); }, 0.5);
   MnUserParameters upar;
   upar.Add("lambda", 2., 0.1);
   // The logarithm is undefined below zero, so the limit keeps trial points out of that region.
   upar.SetLowerLimit("lambda", 0.);
   const FunctionMinimum min = MnMigrad(fcn, upar)(0, 0.1);
   ASSERT_TRUE(min.IsValid());
   const double v = min.UserState().Value(0), sigma = min.UserState().Error(0);
   // The derivative 1 - 3 / lambda vanishes at 3, so the exact minimum is known and the reference
   // does not depend on the fit.
   const double aim = nll(3.) + 0.5;
   // Each bracket has one end at the minimum, below aim = 0.204, and the other above it: nll(0.5)
   // = 2.58 and nll(10) = 3.09. The roots are about 1.58 and 5.08.
   const double lo = Bisect(nll, aim, 0.5, 3.), hi = Bisect(nll, aim, 3., 10.);
   const MinosError me = MnMinos(fcn, min).Minos(0);
   ASSERT_TRUE(me.IsValid());
   EXPECT_NEAR(v + me.Lower(), lo, 0.01 * sigma);
   EXPECT_NEAR(v + me.Upper(), hi, 0.01 * sigma);
   // The exact distances are about 2.08 up and 1.42 down, a ratio near 1.47; a search that merely
   // returned the parabolic error would give 1.
   EXPECT_GT(me.Upper(), -me.Lower() * 1.3); // clearly not parabolic
}

TEST(MnMinos, FirstStepCutAtALimitStillReportsTheCrossing)
{
   // the parabolic error exceeds the distance to the limits; the crossing
   // x^2 + 3 x^4 = fmin + 1 lies inside them
   auto f = [](double x) { return x * x + 3. * x * x * x * x; };
   FunctionFcn fcn([&](const std::vector<double>& p) { return f(p[0]); }, 1.);
   MnUserParameters upar;
   // Without limits, the curvature 2 at x = 0 and Up = 1 give a parabolic error of 1, already more
   // than the 0.8 available. The quartic term brings the true crossing in to x^2 = (sqrt(13) - 1)
   // / 6, or x = 0.659.
   upar.Add("x", 0.3, 0.1, -0.8, 0.8);
   const FunctionMinimum min = MnMigrad(fcn, upar)(0, 0.1);
   ASSERT_TRUE(min.IsValid());
   const double v = min.UserState().Value(0), sigma = min.UserState().Error(0);
   // Precondition of the whole test: if sigma fitted inside the limit, the first step would not be
   // cut and the case would go untested.
   ASSERT_GT(sigma, 0.8 - v);
   const double aim = min.Fval() + 1.;
   const MinosError me = MnMinos(fcn, min).Minos(0);
   ASSERT_TRUE(me.IsValid());
   // The flag stands for a search that ends at the limit without a crossing. Here f(0.8) = 1.87
   // exceeds the aim, so a first step that touches the limit must not set it.
   EXPECT_FALSE(me.AtUpperLimit());
   EXPECT_NEAR(v + me.Upper(), Bisect(f, aim, 0., 0.8), 0.01);
   EXPECT_NEAR(v + me.Lower(), Bisect(f, aim, -0.8, 0.), 0.01);
   EXPECT_LT(v + me.Upper(), 0.8);
}

TEST(MnMinos, LargerUpOfTheFunctionGivesWiderErrors)
{
   // a minimum made with Up = 1, errors for Up = 4 (two sigma)
   FunctionFcn fit(CorrelatedGaussianChi2, 1.);
   const FunctionMinimum min = MnMigrad(fit, TwoFreeParameters())(0, 0.1);
   // The function values are those of the first object and only Up differs, so the minimum stays
   // correct while its stored errors still belong to Up = 1. The search has to take Up from the
   // function given to MnMinos.
   FunctionFcn twoSigma(CorrelatedGaussianChi2, 4.);
   const MinosError me = MnMinos(twoSigma, min).Minos(1);
   ASSERT_TRUE(me.IsValid());
   // Parameter 1 has sigma 2 and chi2 grows as the square of the distance, so a rise of 4 is
   // reached at 2 * 2 = 4.
   EXPECT_NEAR(me.Lower(), -4., 4e-3);
   EXPECT_NEAR(me.Upper(), 4., 4e-3);
}

TEST(MnMinos, CallLimitOfTheInnerFitsMakesBothSidesInvalid)
{
   FunctionFcn fcn(CorrelatedGaussianChi2, 1.);
   const FunctionMinimum min = MnMigrad(fcn, TwoFreeParameters())(0, 0.1);
   // The second argument limits the function calls; three are too few for the search, while the
   // outer fit above ran without this limit.
   const MinosError me = MnMinos(fcn, min).Minos(0, 3);
   EXPECT_FALSE(me.IsValid());
   EXPECT_TRUE(me.AtLowerMaxFcn());
   EXPECT_TRUE(me.AtUpperMaxFcn());
   // The flags name the reason for a failure, so running out of calls must not also raise the
   // others.
   EXPECT_FALSE(me.LowerNewMin() || me.UpperNewMin() || me.AtLowerLimit() || me.AtUpperLimit());
   // no crossing: the parabolic error is reported
   EXPECT_EQ(me.Lower(), -min.UserState().Error(0));
   EXPECT_EQ(me.Upper(), min.UserState().Error(0));
}

TEST(MnMinos, LowerMinimumOnTheWayIsFlaggedWithItsState)
{
   // a narrow, deeper dip one parabolic error above the local minimum at 0
   FunctionFcn fcn([](const std::vector<double>& p) {
      const double x = p[0], d = (x - 1.) / 0.1;
      // At x = 0 the dip contributes 3 exp(-100), far below rounding, so the fit sees x^2 with
      // sigma 1. The first upward step then lands near x = 1, where the function is 1 - 3 = -2.
      return x * x - 3. * std::exp(-d * d);
   }, 1.);
   MnUserParameters upar;
   upar.Add("x", 0., 0.1);
   const FunctionMinimum min = MnMigrad(fcn, upar)(0, 0.1);
   ASSERT_TRUE(min.IsValid());
   // Makes sure Migrad stayed in the local minimum; had it found the dip, there would be nothing
   // lower left to flag.
   ASSERT_NEAR(min.UserState().Value(0), 0., 1e-3);
   const MinosError me = MnMinos(fcn, min).Minos(0);
   EXPECT_TRUE(me.UpperNewMin());
   EXPECT_FALSE(me.UpperValid());
   EXPECT_LT(me.UpperState().Fval(), min.Fval() - 1.); // where a refit should start
   // The two sides are judged separately: the new minimum above does not spoil the ordinary
   // crossing at -1 below.
   EXPECT_TRUE(me.LowerValid());
   EXPECT_NEAR(me.Lower(), -1., 0.01);
   // With no crossing on this side the value falls back to the parabolic error, so it is only
   // usable together with the validity flag.
   EXPECT_NEAR(me.Upper(), min.UserState().Error(0), 1e-12);
}

TEST(MnMinos, NothingIsSearchedFromAnInvalidMinimumOrForAFixedParameter)
{
   FunctionFcn fcn(CorrelatedGaussianChi2, 1.);
   // Five calls cannot finish a fit of two parameters, which yields an invalid minimum on purpose.
   const FunctionMinimum stopped = MnMigrad(fcn, TwoFreeParameters())(5, 0.1);
   ASSERT_FALSE(stopped.IsValid());
   MnUserParameters upar = TwoFreeParameters();
   upar.Fix("x");
   const FunctionMinimum fixedX = MnMigrad(fcn, upar)(0, 0.1);
   ASSERT_TRUE(fixedX.IsValid());
   // Read after both fits and before the searches, which run when the list in the loop header is
   // built; the count at the end must be unchanged.
   const int calls = fcn.Calls();
   for (const MinosError& me : {MnMinos(fcn, stopped).Minos(0), MnMinos(fcn, fixedX).Minos(0)}) {
      EXPECT_FALSE(me.LowerValid() || me.UpperValid());
      EXPECT_EQ(me.NFcn(), 0u);
   }
   EXPECT_EQ(fcn.Calls(), calls);
}

TEST(MnMinos, InnerFitsDoNotCallTheUserGradient)
{
   const Problem& p = ReferenceProblem("correlated_quadratic");
   GradientFcn fcn(p.f, ReferenceGradient(p.name), p.errorDef);
   const FunctionMinimum min = MnMigrad(fcn, UserParameters(p))(0, 0.1);
   ASSERT_TRUE(min.IsValid());
   // The gradient calls of Migrad itself are taken as the baseline, so a later difference could
   // only come from MINOS.
   const int gradients = fcn.GradientCalls();
   const MinosError me = MnMinos(fcn, min).Minos(2);
   // Without this check, a search refused at once would also leave the gradient count unchanged.
   EXPECT_TRUE(me.IsValid());
   EXPECT_EQ(fcn.GradientCalls(), gradients);
}

// ---------------------------------------------------------------- covariance at fixed parameters

TEST(MnCovarianceSqueeze, InverseOfTheReducedHessianAndItsFallback)
{
   // 3 x 3 covariance with known inverse
   MnUserCovariance cov(3);
   const double c[3][3] = {{2., 0.6, 0.2}, {0.6, 1., 0.3}, {0.2, 0.3, 0.5}};
   for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = i; j < 3; ++j) cov.Set(i, j, c[i][j]);
   // fixing parameter 1: cov_reduced = C_rr - C_r1 C_1r / C_11 (Schur complement)
   const MnUserCovariance sq = SqueezeCovariance(cov, 1);
   ASSERT_EQ(sq.Nrow(), 2u);
   // Maps an index of the reduced matrix to the original one, since row 1 is gone.
   const unsigned int keep[2] = {0, 2};
   for (unsigned int a = 0; a < 2; ++a)
      for (unsigned int b = 0; b < 2; ++b) {
         const unsigned int i = keep[a], j = keep[b];
         // With C_11 = 1 the expected elements are 2 - 0.36 = 1.64, 0.2 - 0.18 = 0.02 and 0.5 -
         // 0.09 = 0.41.
         EXPECT_NEAR(sq(a, b), c[i][j] - c[i][1] * c[1][j] / c[1][1], 1e-12);
      }
   // singular: the diagonal is kept
   MnUserCovariance singular(2);
   singular.Set(0, 0, 1.);
   singular.Set(1, 1, 1.);
   singular.Set(0, 1, 1.);
   const MnUserCovariance kept = SqueezeCovariance(singular, 0);
   ASSERT_EQ(kept.Nrow(), 1u);
   // The Schur complement would give 1 - 1 = 0, a variance of zero; the fallback keeps the
   // original 1.
   EXPECT_EQ(kept(0, 0), 1.);
}

// ---------------------------------------------------------------- user gradient

struct ChainRuleCase {
   const char* name;
   // An infinite bound means no limit on that side; the test body chooses the setter from which
   // bounds are finite.
   double lower, upper, value;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const ChainRuleCase& c, std::ostream* os) { *os << c.name; }

class AnalyticalGradientChainRule : public ::testing::TestWithParam<ChainRuleCase> {};

TEST_P(AnalyticalGradientChainRule, EqualsTheDerivativeInInternalCoordinates)
{
   const ChainRuleCase& c = GetParam();
   // p0 transformed as the case says, p1 free, p2 fixed (its derivative is ignored)
   auto f = [](const std::vector<double>& p) { return std::sin(p[0]) * p[1] + p[0] * p[0] * p[2] + p[1] * p[1]; };
   GradientFcn fcn(f, [](const std::vector<double>& p) -> std::vector<double> {
      // The user gradient has one entry for each external parameter, the fixed p2 included; the
      // calculator has to drop that entry and scale the others.
      return {std::cos(p[0]) * p[1] + 2. * p[0] * p[2], std::sin(p[0]) + 2. * p[1], p[0] * p[0]};
   }, 1.);
   MnUserParameters upar;
   upar.Add("p0", c.value, 0.1);
   if (std::isfinite(c.lower) && std::isfinite(c.upper))
      upar.SetLimits("p0", c.lower, c.upper);
   else if (std::isfinite(c.lower))
      upar.SetLowerLimit("p0", c.lower);
   else if (std::isfinite(c.upper))
      upar.SetUpperLimit("p0", c.upper);
   upar.Add("p1", 0.7, 0.1);
   upar.Add("p2", 1.3, 0.1);
   upar.Fix("p2");
   // Built only after the limits and the fixing are set, because they decide which internal
   // coordinates exist.
   const MnUserTransformation trafo(upar);
   const AnalyticalGradientCalculator agc(fcn, trafo);
   const std::vector<double> x = trafo.InitialInternal();
   const FunctionGradient g = agc(x);
   EXPECT_TRUE(g.Analytical);
   ASSERT_EQ(g.Grad.size(), 2u);
   std::vector<double> ext(3);
   auto fInternal = [&](std::vector<double> xi) {
      trafo.Transform(xi, ext);
      return f(ext);
   };
   for (unsigned int i = 0; i < 2; ++i) {
      const double h = 1e-5;
      std::vector<double> xp = x, xm = x;
      xp[i] += h;
      xm[i] -= h;
      // For the case "both", p0 = 0.5 + 1.5 sin(v), so the external derivative is multiplied by
      // 1.5 cos(v) = 1.497. With h = 1e-5 truncation is of order 1e-10, well under the bound.
      EXPECT_NEAR(g.Grad[i], (fInternal(xp) - fInternal(xm)) / (2. * h), 1e-7) << i;
      // A user gradient carries no second derivatives, and zero marks them as not provided.
      EXPECT_EQ(g.G2[i], 0.);
   }
   EXPECT_EQ(agc.NumOfCalls(), 1);
}

INSTANTIATE_TEST_SUITE_P(Minuit2, AnalyticalGradientChainRule,
                         ::testing::Values(ChainRuleCase{"free", -kNoLimit, kNoLimit, 0.4},
                                           ChainRuleCase{"both", -1., 2., 0.4},
                                           ChainRuleCase{"lower", 0.1, kNoLimit, 0.4},
                                           ChainRuleCase{"upper", -kNoLimit, 1., 0.4}),
                         [](const ::testing::TestParamInfo<ChainRuleCase>& info) { return info.param.name; });

TEST(MnMigradWithGradient, GradientOfTheWrongLengthIsRefused)
{
   GradientFcn fcn(CorrelatedGaussianChi2, [](const std::vector<double>&) { return std::vector<double>(1, 0.); }, 1.);
   // Construction is expected to succeed; the length is only known once the gradient is called, so
   // the exception belongs to the fit.
   MnMigrad migrad(fcn, TwoFreeParameters());
   EXPECT_THROW(migrad(0, 0.1), std::length_error);
}

TEST(MnMigradWithGradient, PlainFunctionReferenceSelectsNumericalDerivatives)
{
   GradientFcn fcn(CorrelatedGaussianChi2, [](const std::vector<double>&) { return std::vector<double>(2, 0.); }, 1.);
   // The static type of the argument selects the MnMigrad constructor, so the same object seen as
   // FCNBase loses its gradient.
   const FCNBase& plain = fcn;
   MnMigrad migrad(plain, TwoFreeParameters());
   EXPECT_FALSE(migrad.UseAnalyticalGradient());
   EXPECT_TRUE(migrad(0, 0.1).IsValid()); // the (wrong) gradient is never used
   EXPECT_EQ(fcn.GradientCalls(), 0);
}

struct GradientCheckCase {
   const char* name;
   std::vector<double> factor; // the user gradient is the exact one times these
   bool warns;
};

void PrintTo(const GradientCheckCase& c, std::ostream* os) { *os << c.name; }

class StartPointGradientCheck : public ::testing::TestWithParam<GradientCheckCase> {};

TEST_P(StartPointGradientCheck, WarnsOnDisagreementAndFitsOn)
{
   const GradientCheckCase& c = GetParam();
   // f = (x - mu)^T A (x - mu), A = [[2, 0.5], [0.5, 1]], mu = (1, -2)
   auto f = [](const std::vector<double>& p) {
      const double a = p[0] - 1., b = p[1] + 2.;
      return 2. * a * a + a * b + b * b;
   };
   auto grad = [&c](const std::vector<double>& p) {
      const double a = p[0] - 1., b = p[1] + 2.;
      // At the start (0, 0), a = -1 and b = 2, so the exact gradient is (-2, 3). The scaled case
      // returns (-3, 4.5) and the wrong sign case (2, 3).
      return std::vector<double>{c.factor[0] * (4. * a + b), c.factor[1] * (a + 2. * b)};
   };
   // The last argument switches the start-point check on; everything else is equal, so differences
   // between the two fits come from the check.
   GradientFcn unchecked(f, grad, 1., false), checked(f, grad, 1., true);
   const FunctionMinimum plain = MnMigrad(unchecked, TwoFreeParameters())(0, 0.1);
   ::testing::internal::CaptureStderr();
   const FunctionMinimum min = MnMigrad(checked, TwoFreeParameters())(0, 0.1);
   // Ends the capture as well as returning the text, so it must come before the assertions that
   // may print.
   const std::string log = ::testing::internal::GetCapturedStderr();

   EXPECT_EQ(log.find("CheckUserGradient") != std::string::npos, c.warns) << log;
   EXPECT_TRUE(min.IsValid());
   // the check only adds calls before the seed: the fit itself is the same
   EXPECT_EQ(min.Fval(), plain.Fval());
   EXPECT_EQ(checked.GradientCalls(), unchecked.GradientCalls() + 1);
   const int extra = min.NFcn() - plain.NFcn();
   // The numerical gradient of the check needs at least two points for each of the two parameters,
   // and the upper bound allows twelve for each.
   EXPECT_GE(extra, 2 * 2);
   EXPECT_LE(extra, 12 * 2);
}

INSTANTIATE_TEST_SUITE_P(Minuit2, StartPointGradientCheck,
                         ::testing::Values(GradientCheckCase{"exact", {1., 1.}, false},
                                           GradientCheckCase{"scaled", {1.5, 1.5}, true},
                                           GradientCheckCase{"wrong_sign", {-1., 1.}, true}),
                         [](const ::testing::TestParamInfo<GradientCheckCase>& info) { return info.param.name; });

} // namespace
