// Trust-region Newton on exact Hessians: the minima of Migrad, the
// decrement at the end, the error matrix of the quadratic form, limits seen
// through their transformations, and Migrad taking over where the Hessian
// is singular.

#include "Minuit2/FCNHessianBase.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnNewton.h"
#include "Minuit2/MnUserParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace ROOT::Minuit2;

namespace {

using Vec = std::vector<double>;

// A function with hand-written derivatives, counting its evaluations.
struct Problem {
   std::string name;
   std::function<double(const Vec&)> f;
   std::function<Vec(const Vec&)> g;
   std::function<Vec(const Vec&)> h; // row-major
   Vec start;
   Vec step;
   double fmin; // the known minimum
};

void PrintTo(const Problem& p, std::ostream* os) { *os << p.name; }

class HessianFcn : public FCNHessianBase {
public:
   explicit HessianFcn(const Problem& p, double up = 1.) : fP(p), fUp(up) {}
   double operator()(const Vec& x) const override
   {
      ++fValues;
      return fP.f(x);
   }
   Vec Gradient(const Vec& x) const override
   {
      ++fGradients;
      return fP.g(x);
   }
   void ValueGradientHessian(const Vec& x, double& f, Vec& g, Vec& h) const override
   {
      ++fHessians;
      f = fP.f(x);
      g = fP.g(x);
      h = fP.h(x);
   }
   void ValueAndGradient(const Vec& x, double& f, Vec& g) const override
   {
      ++fGradients;
      f = fP.f(x);
      g = fP.g(x);
   }
   double Up() const override { return fUp; }
   bool CheckGradient() const override { return false; }

   mutable int fValues = 0, fGradients = 0, fHessians = 0;

private:
   const Problem& fP;
   double fUp;
};

MnUserParameters Parameters(const Problem& p)
{
   MnUserParameters par;
   for (size_t i = 0; i < p.start.size(); ++i) par.Add("x" + std::to_string(i), p.start[i], p.step[i]);
   return par;
}

// f = 1/2 (x - m)^T A (x - m) + 3 with a correlated A.
const double qa[3][3] = {{4., 1.2, -0.5}, {1.2, 2., 0.3}, {-0.5, 0.3, 1.}};
const Vec qm = {1., -2., 0.5};

Problem Quadratic()
{
   Problem p;
   p.name = "quadratic";
   p.f = [](const Vec& x) {
      double s = 0.;
      for (int i = 0; i < 3; ++i)
         for (int j = 0; j < 3; ++j) s += 0.5 * (x[i] - qm[i]) * qa[i][j] * (x[j] - qm[j]);
      return s + 3.;
   };
   p.g = [](const Vec& x) {
      Vec g(3, 0.);
      for (int i = 0; i < 3; ++i)
         for (int j = 0; j < 3; ++j) g[i] += qa[i][j] * (x[j] - qm[j]);
      return g;
   };
   p.h = [](const Vec&) {
      Vec h(9);
      for (int i = 0; i < 3; ++i)
         for (int j = 0; j < 3; ++j) h[i * 3 + j] = qa[i][j];
      return h;
   };
   p.start = {10., 5., -7.};
   p.step = {0.1, 0.1, 0.1};
   p.fmin = 3.;
   return p;
}

Problem Rosenbrock()
{
   Problem p;
   p.name = "rosenbrock";
   p.f = [](const Vec& x) { return 100. * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1. - x[0], 2); };
   p.g = [](const Vec& x) {
      return Vec{-400. * x[0] * (x[1] - x[0] * x[0]) - 2. * (1. - x[0]), 200. * (x[1] - x[0] * x[0])};
   };
   p.h = [](const Vec& x) {
      return Vec{1200. * x[0] * x[0] - 400. * x[1] + 2., -400. * x[0], -400. * x[0], 200.};
   };
   p.start = {-1.2, 1.};
   p.step = {0.1, 0.1};
   p.fmin = 0.;
   return p;
}

// A double well in x: the start on the ridge x = 0 has a zero gradient and
// a negative curvature, which the trust region has to follow.
Problem Saddle()
{
   Problem p;
   p.name = "saddle";
   p.f = [](const Vec& x) { return std::pow(x[0], 4) - 2. * x[0] * x[0] + x[1] * x[1] + 0.5 * x[0] * x[1]; };
   p.g = [](const Vec& x) { return Vec{4. * std::pow(x[0], 3) - 4. * x[0] + 0.5 * x[1], 2. * x[1] + 0.5 * x[0]}; };
   p.h = [](const Vec& x) { return Vec{12. * x[0] * x[0] - 4., 0.5, 0.5, 2.}; };
   p.start = {0., 0.};
   p.step = {0.1, 0.1};
   // Minimum at x1 = -x0 / 4, 4 x0^3 - 4 x0 - x0 / 8 = 0.
   const double x0 = std::sqrt(1. + 1. / 32.);
   p.fmin = std::pow(x0, 4) - 2. * x0 * x0 + x0 * x0 / 16. - x0 * x0 / 8.;
   return p;
}

// exp and a quartic: a start far from the minimum with a Hessian that
// changes by orders of magnitude on the way.
Problem Steep()
{
   Problem p;
   p.name = "steep";
   p.f = [](const Vec& x) { return std::exp(x[0]) - 2. * x[0] + std::pow(x[1] - x[0], 4) + 0.1 * x[1] * x[1]; };
   p.g = [](const Vec& x) {
      const double d = std::pow(x[1] - x[0], 3);
      return Vec{std::exp(x[0]) - 2. - 4. * d, 4. * d + 0.2 * x[1]};
   };
   p.h = [](const Vec& x) {
      const double d2 = 12. * std::pow(x[1] - x[0], 2);
      return Vec{std::exp(x[0]) + d2, -d2, -d2, d2 + 0.2};
   };
   p.start = {6., -4.};
   p.step = {0.5, 0.5};
   p.fmin = NAN; // from Migrad
   return p;
}

double Decrement(const HessianFcn& fcn, const Vec& x)
{
   // g^T H^-1 g in two dimensions or three, by Gauss elimination.
   double f = 0.;
   Vec g, h;
   fcn.ValueGradientHessian(x, f, g, h);
   const size_t n = g.size();
   Vec a = h, b = g;
   for (size_t k = 0; k < n; ++k)
      for (size_t i = k + 1; i < n; ++i) {
         const double r = a[i * n + k] / a[k * n + k];
         for (size_t j = k; j < n; ++j) a[i * n + j] -= r * a[k * n + j];
         b[i] -= r * b[k];
      }
   Vec y(n);
   for (size_t i = n; i-- > 0;) {
      double s = b[i];
      for (size_t j = i + 1; j < n; ++j) s -= a[i * n + j] * y[j];
      y[i] = s / a[i * n + i];
   }
   double d = 0.;
   for (size_t i = 0; i < n; ++i) d += g[i] * y[i];
   return d;
}

} // namespace

class MnNewtonProblems : public ::testing::TestWithParam<Problem> {};

TEST_P(MnNewtonProblems, ReachesMigradsMinimumWithTheDecrementBelowItsGoal)
{
   const Problem& p = GetParam();
   const HessianFcn fcn(p);
   MnNewton newton(fcn, Parameters(p));
   const FunctionMinimum min = newton();
   ASSERT_TRUE(min.IsValid()) << p.name;
   EXPECT_TRUE(newton.Converged());
   EXPECT_FALSE(newton.UsedMigrad()) << p.name;
   EXPECT_LT(newton.Decrement(), 1e-6 * fcn.Up());
   EXPECT_NEAR(min.Edm(), 0.5 * newton.Decrement(), 1e-18);
   EXPECT_TRUE(min.HasAccurateCovar());

   const HessianFcn migradFcn(p);
   const FunctionMinimum reference = MnMigrad(static_cast<const FCNGradientBase&>(migradFcn), Parameters(p))();
   ASSERT_TRUE(reference.IsValid());
   // The same minimum, never a higher one.
   EXPECT_LE(min.Fval(), reference.Fval() + 1e-10) << p.name;
   EXPECT_NEAR(min.Fval(), reference.Fval(), 1e-4 * fcn.Up()) << p.name;
   if (std::isfinite(p.fmin)) {
      EXPECT_NEAR(min.Fval(), p.fmin, 1e-6 * fcn.Up());
   }
   // Counts: every evaluation is one of the three kinds.
   EXPECT_EQ(min.NFcn(), fcn.fValues + fcn.fGradients + fcn.fHessians);
   EXPECT_EQ(static_cast<int>(newton.NumOfHessianCalls()), fcn.fHessians);
   EXPECT_EQ(static_cast<int>(newton.NumOfValueCalls()), fcn.fValues);
   EXPECT_EQ(static_cast<int>(newton.NumOfGradientCalls()), fcn.fGradients);
   EXPECT_LT(fcn.fHessians, 40) << p.name;
   // The decrement of the end point, computed here from the user's
   // derivatives.
   EXPECT_LT(Decrement(fcn, min.UserParameters().Params()), 1.01e-6);
}

INSTANTIATE_TEST_SUITE_P(Problems, MnNewtonProblems, ::testing::Values(Quadratic(), Rosenbrock(), Saddle(), Steep()),
                         [](const ::testing::TestParamInfo<Problem>& info) { return info.param.name; });

TEST(MnNewton, QuadraticInOneHessianStepWithCovarianceTwiceUpTimesTheInverse)
{
   const Problem p = Quadratic();
   const double up = 0.5;
   const HessianFcn fcn(p, up);
   MnNewton newton(fcn, Parameters(p));
   const FunctionMinimum min = newton();
   ASSERT_TRUE(min.IsValid());
   // One Newton step from the start lands on the minimum: the Hessian
   // there and at the start, one gradient call between.
   EXPECT_EQ(newton.NumOfHessianCalls(), 2u);
   EXPECT_EQ(newton.NumOfGradientCalls(), 1u);
   for (unsigned int i = 0; i < 3; ++i) EXPECT_NEAR(min.UserParameters().Value(i), qm[i], 1e-12);
   // A^-1 by cofactors, covariance 2 Up A^-1 = A^-1 here.
   const double det = qa[0][0] * (qa[1][1] * qa[2][2] - qa[1][2] * qa[2][1]) -
                      qa[0][1] * (qa[1][0] * qa[2][2] - qa[1][2] * qa[2][0]) +
                      qa[0][2] * (qa[1][0] * qa[2][1] - qa[1][1] * qa[2][0]);
   const double inv00 = (qa[1][1] * qa[2][2] - qa[1][2] * qa[2][1]) / det;
   const double inv01 = -(qa[0][1] * qa[2][2] - qa[0][2] * qa[2][1]) / det;
   const double inv22 = (qa[0][0] * qa[1][1] - qa[0][1] * qa[1][0]) / det;
   EXPECT_NEAR(min.UserCovariance()(0, 0), 2. * up * inv00, 1e-12);
   EXPECT_NEAR(min.UserCovariance()(0, 1), 2. * up * inv01, 1e-12);
   EXPECT_NEAR(min.UserCovariance()(2, 2), 2. * up * inv22, 1e-12);
   EXPECT_NEAR(min.UserParameters().Error(0), std::sqrt(2. * up * inv00), 1e-12);
}

TEST(MnNewton, LimitsThroughTheirTransformations)
{
   // The quadratic with x0 in [-1, 0.5] (minimum on the upper limit), x1
   // >= -1 (its minimum -2 beyond) and x2 <= 3 (free inside): the same
   // minimum as Migrad's, limits respected.
   const Problem p = Quadratic();
   const HessianFcn fcn(p);
   MnUserParameters par;
   par.Add("x0", 0., 0.1, -1., 0.5);
   par.Add("x1", 0., 0.1);
   par.SetLowerLimit(1, -1.);
   par.Add("x2", 0., 0.1);
   par.SetUpperLimit(2, 3.);
   MnNewton newton(fcn, par);
   const FunctionMinimum min = newton();
   const HessianFcn migradFcn(p);
   const FunctionMinimum reference = MnMigrad(static_cast<const FCNGradientBase&>(migradFcn), par)();
   ASSERT_TRUE(reference.IsValid());
   EXPECT_LE(min.Fval(), reference.Fval() + 1e-8);
   EXPECT_NEAR(min.Fval(), reference.Fval(), 1e-4);
   EXPECT_LE(min.UserParameters().Value(0), 0.5);
   EXPECT_GE(min.UserParameters().Value(1), -1.);
   EXPECT_NEAR(min.UserParameters().Value(0), 0.5, 1e-3);
   EXPECT_NEAR(min.UserParameters().Value(1), -1., 1e-3);
}

TEST(MnNewton, InternalHessianOfTheLimitsGivesTheUnboundedCovariance)
{
   // Inside the limits the fit reaches the unbounded minimum with the
   // unbounded covariance: the chain rule through the transformations,
   // with their second derivatives, is right.
   const Problem p = Quadratic();
   const HessianFcn fcn(p);
   MnUserParameters par;
   par.Add("x0", 0., 0.1, -3., 4.);
   par.Add("x1", 0., 0.1);
   par.SetLowerLimit(1, -5.);
   par.Add("x2", 0., 0.1);
   par.SetUpperLimit(2, 3.);
   MnNewton newton(fcn, par);
   const FunctionMinimum min = newton();
   ASSERT_TRUE(min.IsValid());
   EXPECT_TRUE(newton.Converged());
   // Within what a decrement below 1e-6 leaves open.
   for (unsigned int i = 0; i < 3; ++i) EXPECT_NEAR(min.UserParameters().Value(i), qm[i], 1e-3);
   MnNewton free(fcn, Parameters(p));
   const FunctionMinimum unbounded = free();
   for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = 0; j < 3; ++j)
         EXPECT_NEAR(min.UserCovariance()(i, j), unbounded.UserCovariance()(i, j), 1e-5);
}

TEST(MnNewton, MigradTakesOverWhereTheHessianIsSingular)
{
   // f = (x + y - 1)^2 + z^2: a flat direction x - y everywhere.
   Problem p;
   p.f = [](const Vec& x) { return std::pow(x[0] + x[1] - 1., 2) + x[2] * x[2]; };
   p.g = [](const Vec& x) {
      const double d = 2. * (x[0] + x[1] - 1.);
      return Vec{d, d, 2. * x[2]};
   };
   p.h = [](const Vec&) { return Vec{2., 2., 0., 2., 2., 0., 0., 0., 2.}; };
   p.start = {3., 1., 2.};
   p.step = {0.1, 0.1, 0.1};
   const HessianFcn fcn(p);
   MnNewton newton(fcn, Parameters(p));
   const FunctionMinimum min = newton();
   EXPECT_TRUE(newton.UsedMigrad());
   EXPECT_FALSE(newton.Converged());
   EXPECT_NEAR(min.Fval(), 0., 1e-6);
   EXPECT_GT(newton.NumOfMigradCalls(), 0u);
   EXPECT_EQ(min.NFcn(), fcn.fValues + fcn.fGradients + fcn.fHessians);
}

TEST(MnNewton, CallLimitIsReportedAsSuch)
{
   const Problem p = Rosenbrock();
   const HessianFcn fcn(p);
   MnNewton newton(fcn, Parameters(p));
   const FunctionMinimum min = newton(3);
   EXPECT_FALSE(min.IsValid());
   EXPECT_TRUE(min.HasReachedCallLimit());
   EXPECT_FALSE(newton.Converged());
}

TEST(MnNewton, NonFiniteStartIsNoValidMinimum)
{
   Problem p = Quadratic();
   p.f = [](const Vec&) { return NAN; };
   const HessianFcn fcn(p);
   const FunctionMinimum min = MnNewton(fcn, Parameters(p))();
   EXPECT_FALSE(min.IsValid());
}
