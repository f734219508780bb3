/*
 * Defines the minimisation problems as plain functions of a parameter vector, each paired with
 * start values, steps, optional limits and an error definition. MakeProblems gathers them into one
 * list, which ReferenceProblems builds on first use and ReferenceProblem searches by name.
 * UserParameters turns a problem's parameter specs into Minuit2 parameters. The functions index
 * the vector by position, so the order of the specs must match the order in which a function reads
 * its arguments. Start values, constants and the generated sample are all fixed, so results repeat
 * from run to run.
 */
#include "TestFunctions.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace minuit2test {

namespace {

// Minimum 0 at (1, 1), at the end of a curved valley along y = x^2.
double Rosenbrock(const std::vector<double>& p)
{
   const double x = p[0], y = p[1];
   return (1. - x) * (1. - x) + 100. * (y - x * x) * (y - x * x);
}

// All three residuals vanish at (3, 0.5), for example a = 1.5 - 3 + 1.5 = 0, so the minimum value
// is 0.
double Beale(const std::vector<double>& p)
{
   const double x = p[0], y = p[1];
   const double a = 1.5 - x + x * y;
   const double b = 2.25 - x + x * y * y;
   const double c = 2.625 - x + x * y * y * y;
   return a * a + b * b + c * c;
}

// The minimum is 0 at the origin. The terms in c and d are quartic and add no curvature there, so
// the Hessian at the minimum has rank 2 out of 4.
double PowellSingular(const std::vector<double>& p)
{
   const double a = p[0] + 10. * p[1];
   const double b = p[2] - p[3];
   const double c = p[1] - 2. * p[2];
   const double d = p[0] - p[3];
   return a * a + 5. * b * b + c * c * c * c + 10. * d * d * d * d;
}

double Wood(const std::vector<double>& p)
{
   const double x1 = p[0], x2 = p[1], x3 = p[2], x4 = p[3];
   return 100. * (x2 - x1 * x1) * (x2 - x1 * x1) + (1. - x1) * (1. - x1) + 90. * (x4 - x3 * x3) * (x4 - x3 * x3) +
          (1. - x3) * (1. - x3) + 10.1 * ((x2 - 1.) * (x2 - 1.) + (x4 - 1.) * (x4 - 1.)) +
          19.8 * (x2 - 1.) * (x4 - 1.);
}

// chi2 = d^T A d with a fixed, strongly correlated positive-definite A
double CorrelatedQuadratic(const std::vector<double>& p)
{
   // GaussianNll and this function have counterparts in TestGradients.cc; mu and a are written out
   // again there and must be changed in both places.
   static const double mu[4] = {1., -2., 0.5, 3.};
   static const double a[4][4] = {{4.0, 1.8, 0.6, 0.2}, {1.8, 2.0, 0.9, 0.3}, {0.6, 0.9, 1.5, 0.7}, {0.2, 0.3, 0.7, 1.0}};
   double d[4];
   for (int i = 0; i < 4; ++i) d[i] = p[i] - mu[i];
   double s = 0.;
   for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) s += d[i] * a[i][j] * d[j];
   return s;
}

double GaussianNll(const std::vector<double>& p)
{
   // Generated once, on the first call; later calls only read it.
   static const std::vector<double> sample = GaussianSample();
   const double mu = p[0], sigma = p[1];
   double s = 0.;
   for (double x : sample) {
      const double z = (x - mu) / sigma;
      // Needs sigma > 0 for the logarithm. The constant 0.5 log(2 pi) per point is left out, which
      // shifts the value but not the minimum or the errors.
      s += 0.5 * z * z + std::log(sigma);
   }
   return s;
}

// Two equal minima at (1, 0) and (-1, 0). The listed start x = 0.1 has negative curvature, 12 *
// 0.01 - 4 = -3.88.
double DoubleWell(const std::vector<double>& p)
{
   const double x = p[0], y = p[1];
   return (x * x - 1.) * (x * x - 1.) + y * y;
}

// the unconstrained minimum (2, 1) lies beyond the upper limit of x
double PushedAgainstLimit(const std::vector<double>& p)
{
   // With x held at its limit 1.5, dx = -1 and the coupling moves the best dy to 0.25, so y ends
   // at 1.075 instead of 1.
   const double dx = (p[0] - 2.) / 0.5, dy = (p[1] - 1.) / 0.3;
   return dx * dx + dy * dy + 0.5 * dx * dy;
}

// x starts just above its lower limit with the minimum close to it; the
// minimum of y lies beyond its upper limit
double StartNearLimit(const std::vector<double>& p)
{
   // With y held at its limit 2.5, dy = -0.5 and the best dx is 0.075, which puts x at 0.065.
   const double dx = (p[0] - 0.05) / 0.2, dy = p[1] - 3.;
   return dx * dx + dy * dy + 0.3 * dx * dy;
}

// y does not enter: its second derivative is zero and the Hessian fails
double FlatDirection(const std::vector<double>& p) { return (p[0] - 1.) * (p[0] - 1.); }

// ---- ill-conditioned problems for Hesse

constexpr unsigned int kN17 = 17;

// The matrix enters the quadratic form directly, so sigma[i] is the one-unit width of parameter i
// with the others held fixed, not its full error.
struct Quadratic17 {
   double sigma[kN17], mu[kN17], a[kN17][kN17];
   Quadratic17()
   {
      double s = 0.01;
      for (unsigned int i = 0; i < kN17; ++i) {
         sigma[i] = s;
         s *= 1.5;
         mu[i] = 0.1 * i - 0.5;
      }
      // Kac-Murdock-Szego correlations 0.95^|i-j| between widths spanning
      // 0.01 .. 6.6: condition number about 1.2e7
      for (unsigned int i = 0; i < kN17; ++i)
         for (unsigned int j = 0; j < kN17; ++j) {
            double r = 1.;
            // The larger index comes first because the unsigned difference would otherwise wrap
            // round. Indices 5 and 2 give 0.95^3 = 0.857; the diagonal skips the loop and keeps 1.
            for (unsigned int k = 0; k < (i > j ? i - j : j - i); ++k) r *= 0.95;
            a[i][j] = r / (sigma[i] * sigma[j]);
         }
   }
};

const Quadratic17& Q17()
{
   static const Quadratic17 q;
   return q;
}

// correlated quadratic plus a quartic term that bends the finite differences
double Quadratic17Quartic(const std::vector<double>& p)
{
   const Quadratic17& q = Q17();
   double d[kN17];
   for (unsigned int i = 0; i < kN17; ++i) d[i] = p[i] - q.mu[i];
   double s = 0.;
   for (unsigned int i = 0; i < kN17; ++i)
      for (unsigned int j = 0; j < kN17; ++j) s += d[i] * q.a[i][j] * d[j];
   for (unsigned int i = 0; i < kN17; ++i) {
      const double t = d[i] / q.sigma[i];
      // Value and second derivatives of this term vanish at mu, so neither the minimum nor its
      // Hessian changes. One sigma away it adds 0.05.
      s += 0.05 * t * t * t * t;
   }
   return s;
}

// Rosenbrock's valley a hundred times narrower: condition number 2.5e5
double NarrowValley(const std::vector<double>& p)
{
   const double x = p[0], y = p[1];
   return (1. - x) * (1. - x) + 1e4 * (y - x * x) * (y - x * x);
}

// straight-line chi2 with the abscissae far from zero: intercept and slope
// correlated to -0.99995, condition number 1.4e7
double LineFarOffset(const std::vector<double>& p)
{
   static const double noise[10] = {0.05, -0.12, 0.08, 0.01, -0.07, 0.11, -0.03, 0.06, -0.09, 0.02};
   double s = 0.;
   for (int k = 0; k < 10; ++k) {
      const double x = 100. + k;
      // The fixed noise moves the best fit slightly off the generating line, to an intercept of
      // about 2.065 and a slope of about 0.4994, and leaves a minimum above zero.
      const double r = (2. + 0.5 * x + noise[k] - p[0] - p[1] * x) / 0.1;
      s += r * r;
   }
   return s;
}

// two bounded magnitudes whose sum is known 250 times better than their
// difference, and a bounded phase coupled to one of them
double DegenerateMagnitudes(const std::vector<double>& p)
{
   const double m1 = p[0], m2 = p[1], phi = p[2];
   const double u = (m1 + m2 - 1.2) / 0.002;
   const double v = (m1 - m2 - 0.2) / 0.5;
   const double w = (phi - 1.) / 0.1;
   // All terms vanish at m1 = 0.7, m2 = 0.5, phi = 1, so the coupling tilts the errors without
   // moving the minimum.
   return 0.5 * (u * u + v * v + w * w) + 2. * (m1 - 0.7) * (phi - 1.);
}

Problem MakeQuadratic17()
{
   Problem p{"quadratic17_quartic", Quadratic17Quartic, {}, 1.};
   const Quadratic17& q = Q17();
   // Starts and steps scale with each width: x0 starts at -0.5 + 0.005 = -0.495 with step 0.001.
   for (unsigned int i = 0; i < kN17; ++i)
      p.parameters.push_back({"x" + std::to_string(i), q.mu[i] + 0.5 * q.sigma[i], 0.1 * q.sigma[i]});
   return p;
}

// Even indices are magnitudes, odd ones phases. The targets, widths and coupling are repeated in
// BoundedGradient and must agree with it.
Problem MakeBounded(unsigned int n)
{
   Problem p;
   p.name = "bounded" + std::to_string(n);
   p.errorDef = 0.5;
   const double pi = 3.141592653589793;
   for (unsigned int i = 0; i < n; ++i) {
      if (i % 2 == 0)
         p.parameters.push_back({"m" + std::to_string(i), 0.5, 0.1, 0., 1.});
      else
         p.parameters.push_back({"phi" + std::to_string(i), 0., 0.1, -pi, pi});
   }
   // magnitudes pulled to targets inside (0,1), phases to targets inside
   // (-pi,pi), neighbours coupled; some targets close to the limits
   p.f = [n](const std::vector<double>& x) {
      // n is captured by value because the function object outlives this call.
      double s = 0.;
      for (unsigned int i = 0; i < n; ++i) {
         const double t = static_cast<double>(i) / static_cast<double>(n);
         if (i % 2 == 0) {
            const double target = 0.05 + 0.9 * t;
            const double d = (x[i] - target) / 0.1;
            s += 0.5 * d * d;
         } else {
            const double target = -2.5 + 5. * t;
            s += 20. * (1. - std::cos(x[i] - target));
         }
         // The last parameter has no right-hand neighbour, and the test keeps x[i + 1] inside the
         // vector. This coupling also pulls the minimum off the targets.
         if (i + 1 < n) s += 0.3 * (x[i] - 0.2) * (x[i + 1] - 0.1);
      }
      return s;
   };
   return p;
}

// The names are lookup keys for ReferenceProblem and ReferenceGradient. The likelihoods use an
// error definition of 0.5, the chi2-like functions 1.
std::vector<Problem> MakeProblems()
{
   std::vector<Problem> v;
   v.push_back({"rosenbrock", Rosenbrock, {{"x", -1.2, 0.1}, {"y", 1.0, 0.1}}, 1.});
   v.push_back({"rosenbrock_limited", Rosenbrock, {{"x", -1.2, 0.1, -5., 5.}, {"y", 1.0, 0.1, -5., 5.}}, 1.});
   v.push_back({"beale", Beale, {{"x", 1., 0.1}, {"y", 1., 0.1}}, 1.});
   v.push_back({"powell_singular", PowellSingular,
                {{"x1", 3., 0.1}, {"x2", -1., 0.1}, {"x3", 0., 0.1}, {"x4", 1., 0.1}}, 1.});
   v.push_back({"wood", Wood, {{"x1", -3., 0.1}, {"x2", -1., 0.1}, {"x3", -3., 0.1}, {"x4", -1., 0.1}}, 1.});
   v.push_back({"correlated_quadratic", CorrelatedQuadratic,
                {{"a", 0., 0.5}, {"b", 0., 0.5}, {"c", 0., 0.5}, {"d", 0., 0.5}}, 1.});
   v.push_back({"gaussian_nll", GaussianNll, {{"mu", 0., 0.1}, {"sigma", 1., 0.1, 0., kNoLimit}}, 0.5});
   // the width starts just above its lower limit, far from the fitted 0.66
   v.push_back({"gaussian_nll_near_limit", GaussianNll, {{"mu", 0., 0.1}, {"sigma", 0.35, 0.1, 0.3, kNoLimit}}, 0.5});
   v.push_back({"double_well", DoubleWell, {{"x", 0.1, 0.1}, {"y", 0.5, 0.1}}, 1.});
   v.push_back({"pushed_against_limit", PushedAgainstLimit, {{"x", 0., 0.1, -1., 1.5}, {"y", 2., 0.1, 0., 5.}}, 1.});
   v.push_back({"start_near_limit", StartNearLimit,
                {{"x", 0.001, 0.01, 0., kNoLimit}, {"y", 2.4, 0.1, -kNoLimit, 2.5}}, 1.});
   v.push_back({"flat_direction", FlatDirection, {{"x", 0., 0.1}, {"y", 0.5, 0.1}}, 1.});
   v.push_back(MakeBounded(40));
   v.push_back(MakeQuadratic17());
   v.push_back({"narrow_valley", NarrowValley, {{"x", 0.8, 0.1}, {"y", 0.6, 0.1}}, 1.});
   v.push_back({"line_far_offset", LineFarOffset, {{"a", 1., 0.1}, {"b", 0.4, 0.01}}, 1.});
   const double pi = 3.141592653589793;
   v.push_back({"degenerate_magnitudes", DegenerateMagnitudes,
                {{"m1", 0.5, 0.1, 0., 2.}, {"m2", 0.5, 0.1, 0., 2.}, {"phi", 0., 0.1, -pi, pi}}, 0.5});
   return v;
}

} // namespace

std::vector<double> GaussianSample()
{
   // 64-bit LCG (Knuth's MMIX constants), 53-bit uniforms, Box-Muller
   std::uint64_t state = 12345;
   auto uniform = [&state]() {
      // Unsigned overflow is intended: it gives the reduction modulo 2^64.
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // The added half keeps the result above zero, so log(u1) below stays finite.
      return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
   };
   std::vector<double> out;
   const double pi = 3.141592653589793;
   for (int k = 0; k < 100; ++k) {
      // Separate declarators are evaluated left to right, so u1 always takes the earlier draw; the
      // sample depends on that order.
      const double u1 = uniform(), u2 = uniform();
      const double r = std::sqrt(-2. * std::log(u1));
      // Each pair of uniforms yields two values of mean 1.3 and width 0.7, 200 in all.
      out.push_back(1.3 + 0.7 * r * std::cos(2. * pi * u2));
      out.push_back(1.3 + 0.7 * r * std::sin(2. * pi * u2));
   }
   return out;
}

// An infinite bound means no limit and must not reach the two-limit Add. One-sided parameters are
// added first, since the limit setters find them by name.
ROOT::Minuit2::MnUserParameters UserParameters(const Problem& p)
{
   ROOT::Minuit2::MnUserParameters upar;
   for (const auto& s : p.parameters) {
      const bool lo = std::isfinite(s.lower), up = std::isfinite(s.upper);
      if (lo && up)
         upar.Add(s.name, s.start, s.step, s.lower, s.upper);
      else {
         upar.Add(s.name, s.start, s.step);
         if (lo) upar.SetLowerLimit(s.name, s.lower);
         if (up) upar.SetUpperLimit(s.name, s.upper);
      }
   }
   return upar;
}

const std::vector<Problem>& ReferenceProblems()
{
   static const std::vector<Problem> problems = MakeProblems();
   return problems;
}

// The reference points into the static list and stays valid after the call; an unknown name
// throws.
const Problem& ReferenceProblem(const std::string& name)
{
   for (const auto& p : ReferenceProblems())
      if (p.name == name) return p;
   throw std::out_of_range("no test problem " + name);
}

// Builds a new problem on each call; of these sizes, only n = 40 has an entry in
// ReferenceGradient.
Problem BoundedManyParameters(unsigned int n) { return MakeBounded(n); }

} // namespace minuit2test
