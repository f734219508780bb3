/*
 * Supplies hand-derived gradients for problems defined in TestFunctions.cc, looked up by the same
 * problem names. Each function returns the derivatives in parameter order, taken with respect to
 * the parameters as the problem function sees them, with no account of limits. Constants are
 * repeated rather than shared, so a change to a function there needs the same change here; only
 * the Gaussian sample comes from a common source.
 */
#include "TestGradients.h"

#include <cmath>
#include <map>
#include <stdexcept>

namespace minuit2test {

namespace {

// At the start (-1.2, 1), y - x^2 = -0.44 and the result is (-215.6, -88).
std::vector<double> RosenbrockGradient(const std::vector<double>& p)
{
   const double x = p[0], y = p[1];
   return {-2. * (1. - x) - 400. * x * (y - x * x), 200. * (y - x * x)};
}

std::vector<double> BealeGradient(const std::vector<double>& p)
{
   const double x = p[0], y = p[1];
   const double a = 1.5 - x + x * y;
   const double b = 2.25 - x + x * y * y;
   const double c = 2.625 - x + x * y * y * y;
   // Chain rule over the three residuals. At the start (1, 1) the first component is 0 and the
   // second 3 + 9 + 15.75 = 27.75.
   return {2. * a * (y - 1.) + 2. * b * (y * y - 1.) + 2. * c * (y * y * y - 1.),
           2. * a * x + 4. * b * x * y + 6. * c * x * y * y};
}

std::vector<double> PowellSingularGradient(const std::vector<double>& p)
{
   const double a = p[0] + 10. * p[1];
   const double b = p[2] - p[3];
   const double c = p[1] - 2. * p[2];
   const double d = p[0] - p[3];
   return {2. * a + 40. * d * d * d, 20. * a + 4. * c * c * c, 10. * b - 8. * c * c * c, -10. * b - 40. * d * d * d};
}

std::vector<double> WoodGradient(const std::vector<double>& p)
{
   const double x1 = p[0], x2 = p[1], x3 = p[2], x4 = p[3];
   // The 19.8 cross term makes the x2 and x4 components depend on each other.
   return {-400. * x1 * (x2 - x1 * x1) - 2. * (1. - x1), 200. * (x2 - x1 * x1) + 20.2 * (x2 - 1.) + 19.8 * (x4 - 1.),
           -360. * x3 * (x4 - x3 * x3) - 2. * (1. - x3), 180. * (x4 - x3 * x3) + 20.2 * (x4 - 1.) + 19.8 * (x2 - 1.)};
}

std::vector<double> CorrelatedQuadraticGradient(const std::vector<double>& p)
{
   static const double mu[4] = {1., -2., 0.5, 3.};
   static const double a[4][4] = {{4.0, 1.8, 0.6, 0.2}, {1.8, 2.0, 0.9, 0.3}, {0.6, 0.9, 1.5, 0.7}, {0.2, 0.3, 0.7, 1.0}};
   std::vector<double> g(4, 0.);
   for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) g[i] += 2. * a[i][j] * (p[j] - mu[j]);
   return g;
}

std::vector<double> GaussianNllGradient(const std::vector<double>& p)
{
   static const std::vector<double> sample = GaussianSample();
   const double mu = p[0], sigma = p[1];
   double gmu = 0., gsigma = 0.;
   for (double x : sample) {
      const double z = (x - mu) / sigma;
      gmu -= z / sigma;
      // Both sums vanish when mu is the sample mean and sigma the root mean square deviation, with
      // divisor 200.
      gsigma += (1. - z * z) / sigma;
   }
   return {gmu, gsigma};
}

std::vector<double> DoubleWellGradient(const std::vector<double>& p)
{
   return {4. * p[0] * (p[0] * p[0] - 1.), 2. * p[1]};
}

std::vector<double> PushedAgainstLimitGradient(const std::vector<double>& p)
{
   const double dx = (p[0] - 2.) / 0.5, dy = (p[1] - 1.) / 0.3;
   // The outer divisions are the inner derivatives of dx and dy. At the limited minimum (1.5,
   // 1.075) the y component is 0 but the x component stays at -3.75.
   return {(2. * dx + 0.5 * dy) / 0.5, (2. * dy + 0.5 * dx) / 0.3};
}

std::vector<double> StartNearLimitGradient(const std::vector<double>& p)
{
   const double dx = (p[0] - 0.05) / 0.2, dy = p[1] - 3.;
   return {(2. * dx + 0.3 * dy) / 0.2, 2. * dy + 0.3 * dx};
}

std::vector<double> FlatDirectionGradient(const std::vector<double>& p) { return {2. * (p[0] - 1.), 0.}; }

GradientFunction BoundedGradient(unsigned int n)
{
   return [n](const std::vector<double>& x) {
      // Contributions are accumulated, because step i also writes the coupling part of g[i + 1]
      // before that element's own turn; plain assignment would lose it.
      std::vector<double> g(n, 0.);
      for (unsigned int i = 0; i < n; ++i) {
         const double t = static_cast<double>(i) / static_cast<double>(n);
         if (i % 2 == 0)
            g[i] += (x[i] - (0.05 + 0.9 * t)) / 0.01;
         else
            g[i] += 20. * std::sin(x[i] - (-2.5 + 5. * t));
         if (i + 1 < n) {
            g[i] += 0.3 * (x[i + 1] - 0.1);
            g[i + 1] += 0.3 * (x[i] - 0.2);
         }
      }
      return g;
   };
}

} // namespace

// The keys must match the names given in MakeProblems. A problem without an entry, such as
// narrow_valley, throws even though ReferenceProblem finds it.
GradientFunction ReferenceGradient(const std::string& name)
{
   static const std::map<std::string, GradientFunction> gradients = {
      {"rosenbrock", RosenbrockGradient},
      {"rosenbrock_limited", RosenbrockGradient},
      {"beale", BealeGradient},
      {"powell_singular", PowellSingularGradient},
      {"wood", WoodGradient},
      {"correlated_quadratic", CorrelatedQuadraticGradient},
      {"gaussian_nll", GaussianNllGradient},
      {"double_well", DoubleWellGradient},
      {"pushed_against_limit", PushedAgainstLimitGradient},
      {"start_near_limit", StartNearLimitGradient},
      {"flat_direction", FlatDirectionGradient},
      {"bounded40", BoundedGradient(40)},
   };
   const auto it = gradients.find(name);
   if (it == gradients.end()) throw std::out_of_range("no gradient for test problem " + name);
   return it->second;
}

} // namespace minuit2test
