// Unit tests of the Minuit2 layer: transformations, linear algebra, the
// Hessian, Migrad's outcomes and the user classes. Agreement with real
// Minuit2 is in IminuitComparisonTest.cc.

#include "TestFunctions.h"

#include "Minuit2/FCNBase.h"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnHesse.h"
#include "Minuit2/MnMatrix.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnPrint.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameterState.h"
#include "Minuit2/MnUserParameters.h"
#include "Minuit2/MnUserTransformation.h"

#include "ErrorUpdator.h"
#include "MnLineSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

using namespace ROOT::Minuit2;
using namespace minuit2test;

namespace {

const double kPi = 3.141592653589793;

// ---------------------------------------------------------------- transformation

MnUserTransformation OneParameter(double value, double lower, double upper)
{
   // A bound that is not finite means no limit on that side, so the four combinations reach the
   // sine, lower, upper and identity mappings.
   MnUserParameters upar;
   upar.Add("p", value, 0.1);
   if (std::isfinite(lower) && std::isfinite(upper))
      upar.SetLimits("p", lower, upper);
   else if (std::isfinite(lower))
      upar.SetLowerLimit("p", lower);
   else if (std::isfinite(upper))
      upar.SetUpperLimit("p", upper);
   return MnUserTransformation(upar);
}

struct TrafoCase {
   const char* what;
   double value, lower, upper;
};

class TransformationRoundTrip : public ::testing::TestWithParam<TrafoCase> {};

TEST_P(TransformationRoundTrip, StartValueSurvivesAndDerivativeMatches)
{
   const TrafoCase c = GetParam();
   const MnUserTransformation t = OneParameter(c.value, c.lower, c.upper);
   const double v = t.Ext2int(0, c.value);
   // Allows a few units in the last place; the exact round trip is demanded for one value in the
   // next test.
   EXPECT_DOUBLE_EQ(t.Int2ext(0, v), c.value) << c.what;
   const double h = 1e-6;
   const double numeric = (t.Int2ext(0, v + h) - t.Int2ext(0, v - h)) / (2 * h);
   // The bound is relative for slopes above one and absolute below. For limits -5 and 5 at -1.2
   // the slope is 5 cos(v) = 4.85.
   EXPECT_NEAR(t.DInt2Ext(0, v), numeric, 1e-6 * std::max(1., std::fabs(numeric))) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Minuit2, TransformationRoundTrip,
                         ::testing::Values(TrafoCase{"sine", -1.2, -5., 5.}, TrafoCase{"sine phase", 0.3, -kPi, kPi},
                                           TrafoCase{"sine magnitude", 0.5, 0., 1.},
                                           TrafoCase{"lower", 3.7, 1., kNoLimit},
                                           TrafoCase{"upper", -0.25, -kNoLimit, 2.5},
                                           TrafoCase{"none", 42., -kNoLimit, kNoLimit}),
                         [](const ::testing::TestParamInfo<TrafoCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so "sine phase" becomes "sine_phase".
                           std::string name = info.param.what;
                           for (char& ch : name)
                              if (ch == ' ') ch = '_';
                           return name;
                         });

TEST(Transformation, LongDoubleKeepsTheStartValueExactly)
{
   // in double arithmetic -1.2 comes back as -1.2000000000000002
   const MnUserTransformation t = OneParameter(-1.2, -5., 5.);
   // The internal value is asin(2 * (-1.2 + 5) / 10 - 1) = asin(-0.24).
   EXPECT_EQ(t.Ext2int(0, -1.2), -0.24236585103896321);
   // EXPECT_EQ rather than a tolerance: an error in the last bit would make the fit start at a
   // slightly different point from the one the user gave.
   EXPECT_EQ(t.Int2ext(0, t.Ext2int(0, -1.2)), -1.2);
}

TEST(Transformation, StartsOnOrBeyondLimits)
{
   const double eps2 = MnMachinePrecision().Eps2();
   // both limits: 8 sqrt(eps2) inside the nearest limit in internal units
   const MnUserTransformation sine = OneParameter(5., -5., 5.);
   // asin(1) is the limit itself, where the slope of the sine vanishes and the parameter could no
   // longer move; hence the start a little inside.
   EXPECT_NEAR(sine.Ext2int(0, 5.), std::asin(1.) - 8. * std::sqrt(eps2), 1e-15);
   // A start beyond the lower limit is treated like one on it, at the same internal distance with
   // the opposite sign.
   EXPECT_NEAR(sine.Ext2int(0, -7.), -(std::asin(1.) - 8. * std::sqrt(eps2)), 1e-15);
   // lower limit only: on the limit, or mirrored when more than 2 below it
   const MnUserTransformation low = OneParameter(1., 1., kNoLimit);
   // 0.5 is less than 2 below the limit 1, so it is put on the limit, which is the internal value
   // 0.
   EXPECT_EQ(low.Ext2int(0, 0.5), 0.);
   // -3 is 4 below the limit and comes back as 3, inside the allowed range.
   EXPECT_NEAR(low.Int2ext(0, low.Ext2int(0, -3.)), 2. * 1. - (-3.) - 2., 1e-12);
}

TEST(Transformation, ErrorIsMeanOfTheTwoImagesAndCappedForLargeSigma)
{
   const MnUserTransformation t = OneParameter(0.5, 0., 1.);
   const double v = 0.2;
   const double up = t.Int2ext(0, v + 0.1) - t.Int2ext(0, v), dn = t.Int2ext(0, v - 0.1) - t.Int2ext(0, v);
   // The sine is curved, so the two images differ: 0.0484 up and 0.0494 down at v = 0.2, giving a
   // mean of 0.0489.
   EXPECT_DOUBLE_EQ(t.Int2extError(0, v, 0.1), 0.5 * (std::fabs(up) + std::fabs(dn)));
   // sigma > 1 on a doubly bounded parameter: the upper image is the full range
   const double dn2 = t.Int2ext(0, v - 1.5) - t.Int2ext(0, v);
   // The 1 is the width of the range [0, 1]. With |dn2| = 0.581 the error is 0.791, instead of an
   // image that would turn back as the sine passes its top.
   EXPECT_DOUBLE_EQ(t.Int2extError(0, v, 1.5), 0.5 * (1. + std::fabs(dn2)));
}

// ---------------------------------------------------------------- linear algebra

MnSymMatrix Matrix(const std::vector<std::vector<double>>& rows)
{
   // The loops write both (i, j) and (j, i), so the rows have to be square and symmetric for the
   // matrix to hold what was written down.
   MnSymMatrix m(static_cast<unsigned int>(rows.size()));
   for (unsigned int i = 0; i < rows.size(); ++i)
      for (unsigned int j = 0; j < rows.size(); ++j) m(i, j) = rows[i][j];
   return m;
}

TEST(MnMatrix, InverseTimesMatrixIsIdentity)
{
   const MnSymMatrix a = Matrix({{4., 1.8, 0.6, 0.2}, {1.8, 2., 0.9, 0.3}, {0.6, 0.9, 1.5, 0.7}, {0.2, 0.3, 0.7, 1.}});
   // Invert works in place, so a copy is inverted and the original is kept for the product.
   MnSymMatrix inv = a;
   ASSERT_TRUE(Invert(inv));
   for (unsigned int i = 0; i < 4; ++i)
      for (unsigned int j = 0; j < 4; ++j) {
         double s = 0.;
         for (unsigned int k = 0; k < 4; ++k) s += a(i, k) * inv(k, j);
         EXPECT_NEAR(s, i == j ? 1. : 0., 1e-13);
      }
   // A negative diagonal element cannot belong to a positive-definite matrix; Invert has to report
   // this through its return value.
   MnSymMatrix neg = Matrix({{-1., 0.}, {0., 1.}});
   EXPECT_FALSE(Invert(neg));
}

TEST(MnMatrix, ProductAndSimilarityMatchPlainSums)
{
   const MnSymMatrix a = Matrix({{2., -1., 0.5}, {-1., 3., 0.25}, {0.5, 0.25, 1.}});
   const std::vector<double> v = {1., -2., 0.5};
   std::vector<double> out(3);
   MatVec(a, v, out);
   EXPECT_DOUBLE_EQ(out[0], 2. + 2. + 0.25);
   EXPECT_DOUBLE_EQ(out[1], -1. - 6. + 0.125);
   EXPECT_DOUBLE_EQ(out[2], 0.5 - 0.5 + 0.5);
   // v^T A v from the row sums above: 4.25 * 1 + 6.875 * 2 + 0.5 * 0.5 = 18.25.
   EXPECT_DOUBLE_EQ(Similarity(a, v), Dot(v, out));
}

TEST(MnMatrix, EigenvaluesOfKnownMatrix)
{
   // eigenvalues 1, 3 of [[2,1],[1,2]] and 2 on the separate block
   const std::vector<double> ev = Eigenvalues(Matrix({{2., 1., 0.}, {1., 2., 0.}, {0., 0., 2.}}));
   // The eigenvalues come back in ascending order, so the 2 of the separate block lands between 1
   // and 3. Other tests take element 0 as the smallest.
   EXPECT_NEAR(ev[0], 1., 1e-14);
   EXPECT_NEAR(ev[1], 2., 1e-14);
   EXPECT_NEAR(ev[2], 3., 1e-14);
}

TEST(MnMatrix, EigenvaluesOfDenseMatrixWithKnownSpectrum)
{
   // H diag(lambda) H with the Householder reflector H = 1 - 2 u u^T / u^T u:
   // a full matrix whose spectrum spans 1e-7 .. 1e3
   const std::vector<double> lambda = {1e3, -2.5, 1e-7, 0.3, 7., 1e-3, 40.};
   const unsigned int n = static_cast<unsigned int>(lambda.size());
   std::vector<double> u(n);
   double uu = 0.;
   for (unsigned int i = 0; i < n; ++i) {
      // None of the seven components is zero, so the reflector mixes every row with every other
      // and the matrix has no block structure to help the solver.
      u[i] = 1. + 0.37 * i - 0.05 * i * i;
      uu += u[i] * u[i];
   }
   MnSymMatrix a(n);
   for (unsigned int i = 0; i < n; ++i)
      for (unsigned int j = 0; j < n; ++j) {
         double s = 0.;
         for (unsigned int k = 0; k < n; ++k) {
            const double hik = (i == k ? 1. : 0.) - 2. * u[i] * u[k] / uu;
            const double hjk = (j == k ? 1. : 0.) - 2. * u[j] * u[k] / uu;
            // H is symmetric and its own inverse, so H diag(lambda) H is a similarity
            // transformation and keeps the eigenvalues lambda.
            s += hik * lambda[k] * hjk;
         }
         a(i, j) = s;
      }
   std::vector<double> sorted = lambda;
   // Puts the input, which is deliberately out of order, into the ascending order of the result.
   std::sort(sorted.begin(), sorted.end());
   // Minuit's stopping rule (1e-6 of the largest |d| + |e|) leaves errors of
   // order (1e-6 * 1e3)^2 / gap; a tiny precision resolves everything
   const std::vector<double> coarse = Eigenvalues(a);
   const std::vector<double> fine = Eigenvalues(a, 1e-15);
   for (unsigned int i = 0; i < n; ++i) {
      EXPECT_NEAR(coarse[i], sorted[i], 1e-6) << i;
      // Rounding alone is of order 1e-16 * 1e3 = 1e-13, so this absolute bound is within reach
      // even for the eigenvalue 1e-7.
      EXPECT_NEAR(fine[i], sorted[i], 1e-11) << i;
   }
}

TEST(MnPosDef, IndefiniteMatrixIsMadePositiveDefinite)
{
   const MnMachinePrecision prec;
   // The eigenvalues are -1 and 3: both diagonal elements are positive, so only an eigenvalue test
   // can discover that the matrix is indefinite.
   const MinimumError indefinite(Matrix({{1., 2.}, {2., 1.}}), 0.);
   const MinimumError fixed = MnPosDef(indefinite, prec);
   EXPECT_TRUE(fixed.IsMadePosDef());
   // Element 0 is the smallest eigenvalue; if it is positive, they all are.
   EXPECT_GT(Eigenvalues(fixed.InvHessian)[0], 0.);
   // Here the eigenvalues are 1 and 3, so no correction is needed and the Dcovar of 0.3 has to
   // pass through unchanged.
   const MinimumError fine = MnPosDef(MinimumError(Matrix({{2., 1.}, {1., 2.}}), 0.3), prec);
   EXPECT_TRUE(fine.IsPosDef());
   EXPECT_EQ(fine.Dcovar, 0.3);
}

TEST(MnLineSearch, AtMostElevenCallsPerSearch)
{
   // phi(lambda) = -lambda - 0.1 lambda^2 + exp(lambda - wall): concave up to
   // a wall far out, so the search keeps stepping out and cutting back until
   // its budget ends. Minuit counts from one and stops at twelve.
   MnUserParameters upar;
   upar.Add("x", 0., 0.1);
   // The single parameter has no limits, so internal and external values agree; with start 0 and
   // step 1, lambda is x itself.
   const MnUserTransformation trafo(upar);
   for (double wall : {50., 300., 900.}) {
      // The cap at 700 keeps exp finite, as a double overflows just above 709 and the search may
      // step far beyond the wall.
      const auto phi = [wall](double l) { return -l - 0.1 * l * l + std::exp(std::min(l - wall, 700.)); };
      FunctionFcn fcn([&phi](const std::vector<double>& x) { return phi(x[0]); }, 1.);
      const MnFcn mfcn(fcn, trafo);
      // The start value comes from phi directly and is not counted by fcn. The slope passed in is
      // the derivative at 0, -1 + exp(-wall).
      const MnParabolaPoint best = MnLineSearch()(mfcn, {0.}, phi(0.), {1.}, -1. + std::exp(-wall), MnMachinePrecision());
      EXPECT_EQ(fcn.Calls(), 11) << wall;
      EXPECT_GT(best.X, 0.8 * wall) << wall;
      // The result has to be a point that was really evaluated, not the predicted minimum of a
      // fitted parabola, whose value would differ from phi.
      EXPECT_EQ(best.Y, phi(best.X)) << wall;
   }
}

TEST(DavidonErrorUpdator, RecoversInverseHessianOfQuadratic)
{
   // Exact line searches on f = x^T A x / 2 with n steps give V = A^-1.
   const MnSymMatrix a = Matrix({{3., 1.}, {1., 2.}});
   // The identity is the usual start of a variable metric method; Dcovar = 1 says that nothing is
   // known about the covariance yet.
   MinimumError err(Matrix({{1., 0.}, {0., 1.}}), 1.);
   DavidonErrorUpdator upd;
   std::vector<double> x = {1., 1.}, g(2);
   MatVec(a, x, g);
   for (int k = 0; k < 2; ++k) {
      std::vector<double> s(2), as(2);
      MatVec(err.InvHessian, g, s);
      for (double& v : s) v = -v;
      MatVec(a, s, as);
      // The exact minimum along s solves g.s + lambda s.As = 0. In the first step g = (4, 3) and s
      // = (-4, -3), so lambda = 25 / 90 = 0.278.
      const double lambda = -Dot(g, s) / Dot(s, as);
      std::vector<double> x1 = {x[0] + lambda * s[0], x[1] + lambda * s[1]}, g1(2);
      MatVec(a, x1, g1);
      // The update needs the points and gradients at both ends of the step, so x and g may only be
      // moved forward afterwards.
      upd.Update(err, x, g, x1, g1);
      x = x1;
      g = g1;
   }
   MnSymMatrix inv = a;
   ASSERT_TRUE(Invert(inv));
   // The expected inverse is {{0.4, -0.2}, {-0.2, 0.6}}, reached after two steps because the
   // problem has two dimensions.
   for (unsigned int i = 0; i < 2; ++i)
      for (unsigned int j = 0; j < 2; ++j) EXPECT_NEAR(err.InvHessian(i, j), inv(i, j), 1e-12);
   EXPECT_GT(err.Dcovar, 0.);
   EXPECT_LE(err.Dcovar, 1.);
}

// ---------------------------------------------------------------- fits

// chi2 of a correlated Gaussian: exact covariance known
class CorrelatedChi2 : public FCNBase {
public:
   // The function is multiplied by the same factor that Up() returns, so the ratio that sets the
   // errors, and with it the exact covariance, is the same for any up.
   explicit CorrelatedChi2(double up = 1.) : fUp(up) {}
   double operator()(const std::vector<double>& p) const override
   {
      ++calls;
      lastPar = p;
      const double dx = (p[0] - 1.) / 0.5, dy = (p[1] + 2.) / 2.;
      return (dx * dx + dy * dy - 2. * kRho * dx * dy) / (1. - kRho * kRho) * fUp;
   }
   double Up() const override { return fUp; }
   static constexpr double kRho = 0.6;
   // Mutable because the call operator is const in the FCNBase interface; the tests compare this
   // count with the one the minimiser reports.
   mutable int calls = 0;
   // The last full vector received, which shows whether fixed parameters reach the function.
   mutable std::vector<double> lastPar;

private:
   double fUp;
};

TEST(MnMigrad, QuadraticGivesExactCovarianceAtEveryStrategy)
{
   for (unsigned int strategy : {1u, 2u})
      for (double up : {1., 0.5}) {
         // A new function for each combination starts the counter at zero; a shared one would
         // break the comparisons with NFcn below.
         CorrelatedChi2 fcn(up);
         MnUserParameters upar;
         upar.Add("x", 0., 0.1);
         upar.Add("y", 0., 0.1);
         MnMigrad migrad(fcn, upar, MnStrategy(strategy));
         const FunctionMinimum min = migrad(0, 0.1);
         ASSERT_TRUE(min.IsValid());
         EXPECT_TRUE(min.HasAccurateCovar());
         const MnUserParameterState& st = min.UserState();
         EXPECT_NEAR(st.Value("x"), 1., 1e-3);
         EXPECT_NEAR(st.Value(1), -2., 1e-3);
         // f is scaled with Up, so the covariance is that of the Gaussian
         EXPECT_NEAR(st.Error("x"), 0.5, 1e-4);
         EXPECT_NEAR(st.Error(1), 2., 1e-3);
         ASSERT_TRUE(st.HasCovariance());
         // The exact covariance is 0.6 * 0.5 * 2 = 0.6.
         EXPECT_NEAR(st.Covariance()(0, 1), CorrelatedChi2::kRho * 0.5 * 2., 1e-3);
         // Status 3 stands for a full accurate covariance; a matrix forced positive-definite would
         // give 2.
         EXPECT_EQ(st.CovarianceStatus(), 3);
         EXPECT_EQ(min.NFcn(), fcn.calls);
         EXPECT_EQ(migrad.NumOfCalls(), static_cast<unsigned int>(fcn.calls));
      }
}

TEST(MnMigrad, FixedParameterStaysAndIsPassedToTheFunction)
{
   CorrelatedChi2 fcn;
   MnUserParameters upar;
   upar.Add("x", 0., 0.1);
   // y is held 2.5 above its mean of -2, so x should settle at 1 + 0.6 * 0.5 / 2 * 2.5 = 1.375
   // rather than at 1.
   upar.Add("y", 0.5, 0.1);
   upar.Fix("y");
   const FunctionMinimum min = MnMigrad(fcn, upar)(0, 0.1);
   ASSERT_TRUE(min.IsValid());
   EXPECT_EQ(fcn.lastPar.size(), 2u);
   // The function receives the full external vector, in which the fixed value keeps its place.
   EXPECT_EQ(fcn.lastPar[1], 0.5);
   EXPECT_EQ(min.UserParameters().Value("y"), 0.5);
   // conditional minimum of x for y = 0.5
   EXPECT_NEAR(min.UserParameters().Value("x"), 1. + CorrelatedChi2::kRho * 0.5 / 2. * 2.5, 1e-3);
   // The covariance covers the variable parameters only, so its row numbers stop matching the
   // external indices once something is fixed.
   EXPECT_EQ(min.UserCovariance().Nrow(), 1u);
   EXPECT_EQ(min.UserState().VariableParameters(), 1u);
}

TEST(MnMigrad, MinimumBeyondOneSidedLimitSitsOnTheLimit)
{
   // sigma = 1 at the limit: v = 0, the error is sqrt(1 + 1) - 1
   const Problem p{"beyond", [](const std::vector<double>& x) { return (x[0] + 1.) * (x[0] + 1.); },
                   {{"a", 1., 0.1, 0., kNoLimit}}, 1.};
   FunctionFcn fcn(p.f, p.errorDef);
   const FunctionMinimum min = MnMigrad(fcn, UserParameters(p))(0, 0.1);
   ASSERT_TRUE(min.IsValid());
   // With a = sqrt(v^2 + 1) - 1 the function becomes v^2 + 1. That is an ordinary minimum at v =
   // 0, so the fit is valid although the external slope at the limit is not zero.
   EXPECT_NEAR(min.UserParameters().Value(0), 0., 1e-6);
   // Both images of v = 0 plus or minus 1 lie at sqrt(2) - 1 = 0.414, so their mean is the same
   // number.
   EXPECT_NEAR(min.UserParameters().Error(0), std::sqrt(2.) - 1., 1e-3);
}

TEST(MnMigrad, CallLimitMakesTheMinimumInvalid)
{
   const Problem& p = ReferenceProblem("rosenbrock");
   for (unsigned int strategy : {0u, 1u, 2u}) {
      FunctionFcn fcn(p.f, p.errorDef);
      const FunctionMinimum min = MnMigrad(fcn, UserParameters(p), MnStrategy(strategy))(30, 0.1);
      EXPECT_FALSE(min.IsValid());
      EXPECT_TRUE(min.HasReachedCallLimit());
      // The reported count is the number of calls really made, not the limit, so it may exceed 30.
      EXPECT_GE(min.NFcn(), 30);
      EXPECT_LT(min.NFcn(), 30 + 40); // checked once per iteration only
   }
}

// A likelihood that is NaN everywhere (one event with an overflowing
// four-vector) is no minimum, whatever the steps did.
TEST(MnMigrad, NonFiniteFunctionValueIsNeverAValidMinimum)
{
   // Comparisons with NaN are false, so a convergence test written as "edm not above the goal"
   // could accept such a fit; validity needs its own check for finite values.
   const double nan = std::nan("");
   const double inf = std::numeric_limits<double>::infinity();
   struct Case {
      const char* name;
      std::function<double(const std::vector<double>&)> f;
   };
   const Case cases[] = {
      {"nan everywhere", [nan](const std::vector<double>&) { return nan; }},
      {"inf everywhere", [inf](const std::vector<double>&) { return inf; }},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      FunctionFcn fcn(c.f, 0.5);
      // Covers a single parameter, a few and many, because the number of derivative calls and
      // matrix steps depends on it.
      for (unsigned int n : {1u, 3u, 10u}) {
         MnUserParameters upar;
         for (unsigned int i = 0; i < n; ++i)
            upar.Add("p" + std::to_string(i), 0.5, 0.1, 0., 1.);
         for (unsigned int strategy : {1u, 2u}) {
            const FunctionMinimum min = MnMigrad(fcn, upar, MnStrategy(strategy))(0, 0.1);
            EXPECT_FALSE(min.IsValid()) << n << " parameters, strategy " << strategy;
            // Tells a user that the value itself is the reason, which IsValid alone does not.
            EXPECT_FALSE(min.HasFiniteValue());
            // the retry of the fit program, from the result state
            EXPECT_FALSE(MnMigrad(fcn, min.UserState(), MnStrategy(2))(0, 0.1).IsValid());
         }
      }
   }
   FunctionFcn everywhere(cases[0].f, 0.5);
   MnUserParameters upar;
   for (unsigned int i = 0; i < 3; ++i)
      upar.Add("p" + std::to_string(i), 0.5, 0.1, 0., 1.);
   const FunctionMinimum min = MnMigrad(everywhere, upar)(0, 0.1);
   EXPECT_FALSE(min.IsValid());
   std::ostringstream printed;
   printed << min;
   // The printed text must name the cause too, as a log may be all that remains of a failed fit.
   EXPECT_NE(printed.str().find("Function value or Edm is not finite"), std::string::npos) << printed.str();
}

TEST(MnMigrad, SecondRunFromTheResultStateUsesItsCovariance)
{
   // the retry of the fit program: strategy 2 from the user state of a minimum
   const Problem& p = ReferenceProblem("gaussian_nll");
   FunctionFcn fcn(p.f, p.errorDef);
   // Strategy 1 supplies the minimum and the covariance that the second fit starts from.
   const FunctionMinimum first = MnMigrad(fcn, UserParameters(p), MnStrategy(1))(0, 0.1);
   ASSERT_TRUE(first.IsValid());
   // Passing the user state, not just the parameters, hands over the covariance, so the seed need
   // not build its own. NFcn counts one fit at a time although both share fcn.
   const FunctionMinimum second = MnMigrad(fcn, first.UserState(), MnStrategy(2))(0, 0.1);
   ASSERT_TRUE(second.IsValid());
   EXPECT_NEAR(second.Fval(), first.Fval(), 1e-6);
   for (unsigned int i = 0; i < 2; ++i)
      EXPECT_NEAR(second.UserParameters().Error(i), first.UserParameters().Error(i),
                  0.01 * first.UserParameters().Error(i));
   // no seed Hessian: gradient + Hessian + few iterations
   EXPECT_LT(second.NFcn(), first.NFcn());
}

TEST(MnMigrad, FastFiniteDifferencesEqualTheFullTransformation)
{
   for (const char* name : {"bounded40", "rosenbrock_limited", "start_near_limit"}) {
      const Problem& p = ReferenceProblem(name);
      for (unsigned int strategy : {0u, 1u, 2u}) {
         // Two separate objects, so that neither fit adds to the call count of the other.
         FunctionFcn fast(p.f, p.errorDef), literal(p.f, p.errorDef);
         MnMigrad a(fast, UserParameters(p), MnStrategy(strategy));
         MnMigrad b(literal, UserParameters(p), MnStrategy(strategy));
         // Turns the shortcut off, so b transforms the full parameter vector for each difference
         // point while a keeps its default.
         b.SetUseCenterCache(false);
         const FunctionMinimum ma = a(0, 0.1), mb = b(0, 0.1);
         // Exact comparisons: the shortcut is meant to reproduce the same arithmetic, and a
         // deviation in the last bit could send later iterations along another path.
         EXPECT_EQ(ma.Fval(), mb.Fval()) << name;
         EXPECT_EQ(ma.NFcn(), mb.NFcn()) << name;
         EXPECT_EQ(ma.UserParameters().Params(), mb.UserParameters().Params()) << name;
         EXPECT_EQ(ma.UserParameters().Errors(), mb.UserParameters().Errors()) << name;
      }
   }
}

TEST(MnMigrad, AllParametersFixedEvaluatesOnce)
{
   CorrelatedChi2 fcn;
   MnUserParameters upar;
   upar.Add("x", 1., 0.1);
   // Added without an error, this parameter is a constant and does not vary, even though only x is
   // fixed explicitly.
   upar.Add("c", -2.);
   upar.Fix("x");
   const FunctionMinimum min = MnMigrad(fcn, upar)(0, 0.1);
   EXPECT_EQ(fcn.calls, 1);
   // (1, -2) is the mean of the Gaussian, where both pulls are exactly zero, so the equality is
   // safe in floating point.
   EXPECT_EQ(min.Fval(), 0.);
   EXPECT_TRUE(min.IsValid());
}

TEST(MnMigrad, ManyBoundedParametersConverge)
{
   const Problem p = BoundedManyParameters(50);
   FunctionFcn fcn(p.f, p.errorDef);
   const FunctionMinimum min = MnMigrad(fcn, UserParameters(p), MnStrategy(1))(0, 0.1);
   EXPECT_TRUE(min.IsValid());
   // 0.002 * 0.1 * 0.5 = 1e-4 is the goal made from tolerance and Up; the factor 10 is the margin
   // within which a minimum still counts as converged.
   EXPECT_LT(min.Edm(), 0.002 * 0.1 * 0.5 * 10);
   for (unsigned int i = 0; i < 50; ++i) {
      const MinuitParameter& par = min.UserParameters().Parameter(i);
      // Strict on both sides: a parameter sitting on a limit would have a vanishing internal slope
      // there and could look converged without being so.
      EXPECT_GT(par.Value(), par.LowerLimit());
      EXPECT_LT(par.Value(), par.UpperLimit());
      EXPECT_GT(par.Error(), 0.);
   }
}

// ---------------------------------------------------------------- Hesse

TEST(MnHesse, PositiveDefiniteThresholdOfTheHessian)
{
   // (x+y)^2 + c (x-y)^2: forced positive-definite for c <= 8e-7, not for
   // c >= 1.2e-6 (the threshold 1e-6 measured on Minuit2)
   for (double c : {8e-7, 1.2e-6}) {
      const Problem p{"nearly_singular",
                      [c](const std::vector<double>& x) {
                         // Along the two diagonals the second derivatives are in the ratio c to 1,
                         // so c is directly the relative size of the smallest eigenvalue that the
                         // threshold is compared with.
                         return (x[0] + x[1]) * (x[0] + x[1]) + c * (x[0] - x[1]) * (x[0] - x[1]);
                      },
                      {{"x", 0., 0.1}, {"y", 0., 0.1}},
                      1.};
      FunctionFcn fcn(p.f, p.errorDef);
      // Run straight from the start values, which are already the minimum (0, 0), so no fit
      // influences the matrix.
      const MnUserParameterState st = MnHesse()(fcn, UserParameters(p));
      const bool forced = c < 1e-6;
      EXPECT_EQ(st.CovarianceStatus(), forced ? 2 : 3) << c;
      EXPECT_EQ(st.HasMadePosDefCovar(), forced) << c;
      EXPECT_EQ(st.HasPosDefCovar(), !forced) << c;
      EXPECT_EQ(st.HasAccurateCovar(), !forced) << c;
      EXPECT_EQ(st.IsAccurate(), !forced) << c;
      // Forcing the matrix positive-definite is a correction and not a failure: the state remains
      // valid but is no longer accurate.
      EXPECT_FALSE(st.HesseFailed()) << c;
      EXPECT_TRUE(st.IsValid()) << c;
   }
}

TEST(MnHesse, StateWithoutSecondDerivativeReportsTheFailure)
{
   const Problem& p = ReferenceProblem("flat_direction");
   FunctionFcn fcn(p.f, p.errorDef);
   const MnUserParameterState st = MnHesse()(fcn, UserParameters(p));
   EXPECT_TRUE(st.HesseFailed());
   EXPECT_FALSE(st.IsValid());
   EXPECT_FALSE(st.HasPosDefCovar());
   EXPECT_FALSE(st.HasMadePosDefCovar());
   EXPECT_FALSE(st.HasAccurateCovar());
   // 0 marks a covariance that could not be calculated; a state with no variable parameters gives
   // -1 instead.
   EXPECT_EQ(st.CovarianceStatus(), 0);
   EXPECT_EQ(static_cast<int>(st.NFcn()), fcn.Calls());
}

TEST(MnHesse, ZeroSecondDerivativeFails)
{
   const Problem& p = ReferenceProblem("flat_direction");
   FunctionFcn fcn(p.f, p.errorDef);
   // Strategy 0 lets the fit finish valid, so a later loss of validity can only come from MnHesse.
   FunctionMinimum min = MnMigrad(fcn, UserParameters(p), MnStrategy(0))(0, 0.1);
   ASSERT_TRUE(min.IsValid()); // no Hessian at strategy 0
   // This overload changes the minimum in place, so a minimum that was valid before the call can
   // be invalid after it.
   MnHesse()(fcn, min);
   EXPECT_TRUE(min.HesseFailed());
   EXPECT_FALSE(min.IsValid());
   EXPECT_EQ(min.UserParameters().Error(1), 0.);
   // The calls of MnHesse are added to those of the fit, and the sum has to match the function's
   // own counter.
   EXPECT_EQ(min.NFcn(), fcn.Calls());
}

TEST(MnHesse, AllParametersFixedLeavesTheMinimumAlone)
{
   FunctionFcn fcn([](const std::vector<double>& x) { return x[0] * x[0]; }, 1.);
   MnUserParameters upar;
   upar.Add("x", 1., 0.1);
   upar.Fix("x");
   FunctionMinimum min = MnMigrad(fcn, upar)(0, 0.1);
   MnHesse()(fcn, min);
   EXPECT_TRUE(min.IsValid());
   EXPECT_FALSE(min.HasCovariance());
   // Still the single evaluation made by Migrad: without variable parameters there is nothing to
   // differentiate.
   EXPECT_EQ(min.NFcn(), 1);
   // The overload for parameters returns a new state and leaves upar untouched.
   const MnUserParameterState st = MnHesse()(fcn, upar);
   EXPECT_TRUE(st.IsValid());
   EXPECT_EQ(st.CovarianceStatus(), -1);
   EXPECT_EQ(st.Value(0), 1.);
}

// ---------------------------------------------------------------- user classes

TEST(MnUserParameters, NamesIndicesAndLimits)
{
   MnUserParameters upar;
   EXPECT_TRUE(upar.Add("mag", 0.5, 0.1, 1., 0.)); // limits in either order
   // A name already in use is refused through the return value, without an exception, and the
   // first definition remains.
   EXPECT_FALSE(upar.Add("mag", 0.1, 0.1));
   // Equal limits leave no range to map, so the parameter is refused.
   EXPECT_FALSE(upar.Add("bad", 0.1, 0.1, 1., 1.));
   EXPECT_TRUE(upar.Add("phi", 0., 0.1, -kPi, kPi));
   // Index 1 shows that the two refused additions took up no place.
   EXPECT_EQ(upar.Index("phi"), 1u);
   EXPECT_EQ(upar.Parameter(0).LowerLimit(), 0.);
   EXPECT_EQ(upar.Parameter(0).UpperLimit(), 1.);
   EXPECT_THROW(upar.Index("nope"), std::out_of_range);
   upar.SetValue("mag", 3.); // kept inside the limits
   // 3 lies above the upper limit and is set to that limit, 1, which Params then returns too.
   EXPECT_EQ(upar.Value("mag"), 1.);
   EXPECT_EQ(upar.Params(), (std::vector<double>{1., 0.}));
   upar.Fix(0);
   EXPECT_EQ(upar.VariableParameters(), 1u);
   upar.Release("mag");
   EXPECT_EQ(upar.VariableParameters(), 2u);
}

TEST(MnUserParameterState, FixLeavesTheCovarianceWithTheParameterHeldFixed)
{
   CorrelatedChi2 fcn;
   MnUserParameters upar;
   upar.Add("x", 0., 0.1);
   upar.Add("y", 0., 0.1);
   // The state is copied out of a temporary minimum, so the changes below affect this copy alone.
   MnUserParameterState st = MnMigrad(fcn, upar)(0, 0.1).UserState();
   ASSERT_TRUE(st.HasCovariance());
   // Both variances are read before the fixing, because Fix replaces the matrices.
   const double cyy = st.Covariance()(1, 1);
   const double intyy = st.IntCovariance()(1, 1);
   st.Fix("x");
   EXPECT_EQ(st.VariableParameters(), 1u);
   EXPECT_EQ(st.Covariance().Nrow(), 1u);
   // conditional variance of y at fixed x: (1 - rho^2) sigma_y^2, not the sub-matrix
   const double rho2 = CorrelatedChi2::kRho * CorrelatedChi2::kRho;
   // With rho = 0.6 the factor is 0.64, so a variance of about 4 drops to about 2.56; simply
   // deleting the row of x would have left 4.
   EXPECT_NEAR(st.Covariance()(0, 0), (1. - rho2) * cyy, 1e-9 * cyy);
   EXPECT_NEAR(st.IntCovariance()(0, 0), (1. - rho2) * intyy, 1e-9 * intyy);
   st.Release("x");
   // The reduced matrix holds nothing about x any more, so after the release the covariance is
   // dropped rather than filled with invented values.
   EXPECT_FALSE(st.HasCovariance());
   EXPECT_EQ(st.IntParameters().size(), 2u);
}

// ---------------------------------------------------------------- printing

TEST(MnPrint, MinimumAndStateShowTheUsualFields)
{
   const Problem& p = ReferenceProblem("pushed_against_limit");
   FunctionFcn fcn(p.f, p.errorDef);
   const FunctionMinimum min = MnMigrad(fcn, UserParameters(p))(0, 0.1);
   std::ostringstream os;
   os << min;
   // Only key words are searched for, so the layout and the numbers may change without breaking
   // the test.
   for (const char* field : {"Valid", "Function calls", "Minimum value", "Edm", "External parameters", "limited"})
      EXPECT_NE(os.str().find(field), std::string::npos) << field;
   std::ostringstream os2;
   os2 << min.UserState() << min.UserParameters() << min.UserCovariance();
   EXPECT_NE(os2.str().find("CovarianceStatus"), std::string::npos);
   EXPECT_NE(os2.str().find("correlations"), std::string::npos);

   FunctionFcn fcn2(ReferenceProblem("rosenbrock").f, 1.);
   // Twenty calls are too few for this function, so the printout has to explain why the minimum is
   // invalid.
   const FunctionMinimum bad = MnMigrad(fcn2, UserParameters(ReferenceProblem("rosenbrock")))(20, 0.1);
   std::ostringstream os3;
   os3 << bad;
   EXPECT_NE(os3.str().find("Reached call limit"), std::string::npos);
}

} // namespace
