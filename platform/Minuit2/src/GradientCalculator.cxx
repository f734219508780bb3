/*
 * Supplies first derivatives, second derivatives and step sizes in internal coordinates.
 * InitialGradient guesses them from the parameter errors without calling the user function, and
 * Numerical2PGradientCalculator refines such a guess, or an earlier result, with two-point
 * differences. The gradient object is therefore input as well as output: its G2 and Gstep choose
 * the first step of the next refinement.
 */
#include "GradientCalculator.h"

#include <algorithm>
#include <cmath>

namespace ROOT {
namespace Minuit2 {

FunctionGradient InitialGradient(const MnUserTransformation& trafo, const std::vector<double>& x, double up)
{
   const unsigned int n = static_cast<unsigned int>(x.size());
   const double eps2 = trafo.Precision().Eps2();
   FunctionGradient g(n);
   for (unsigned int i = 0; i < n; ++i) {
      const unsigned int e = trafo.ExtOfInt(i);
      const MinuitParameter& par = trafo.Parameter(e);
      const double var = x[i];
      const double werr = par.Error();
      const double sav = trafo.Int2ext(i, var);
      double sav2 = sav + werr;
      // Clipped so that Ext2int gets a value inside the limits; the side that is cut then
      // contributes a shorter distance to dirin.
      if (par.HasUpperLimit() && sav2 > par.UpperLimit()) sav2 = par.UpperLimit();
      const double var2 = trafo.Ext2int(e, sav2);
      const double vplu = var2 - var;
      sav2 = sav - werr;
      if (par.HasLowerLimit() && sav2 < par.LowerLimit()) sav2 = par.LowerLimit();
      const double var3 = trafo.Ext2int(e, sav2);
      const double vmin = var3 - var;
      // A floor that stays positive even at var = 0, so a zero parameter error cannot lead to a
      // division by zero in g2.
      const double gsmin = 8. * eps2 * (std::fabs(var) + eps2);
      const double dirin = std::max(0.5 * (std::fabs(vplu) + std::fabs(vmin)), gsmin);
      // Curvature of a parabola that rises by up at distance dirin. For an unlimited parameter
      // with error 0.1 and up = 1, g2 is 200, the gradient 20 and the step 0.01.
      const double g2 = 2.0 * up / (dirin * dirin);
      double gstep = std::max(gsmin, 0.1 * dirin);
      if (par.HasLimits()) gstep = std::min(gstep, 0.5);
      g.Grad[i] = g2 * dirin;
      g.G2[i] = g2;
      g.Gstep[i] = gstep;
   }
   return g;
}

void Numerical2PGradientCalculator::operator()(const std::vector<double>& x, double f0, FunctionGradient& grad) const
{
   const MnUserTransformation& trafo = fFcn.Trafo();
   const double eps2 = trafo.Precision().Eps2();
   const double eps = trafo.Precision().Eps();
   const double dfmin = 8. * eps2 * (std::fabs(f0) + fFcn.Up());
   const double vrysml = 8. * eps * eps;
   const unsigned int ncycle = fStrategy.GradientNCycles();
   const double stepTol = fStrategy.GradientStepTolerance();
   const double gradTol = fStrategy.GradientTolerance();

   fFcn.SetCenter(x);
   const unsigned int n = static_cast<unsigned int>(x.size());
   for (unsigned int i = 0; i < n; ++i) {
      const double xtf = x[i];
      const double epspri = eps2 + std::fabs(grad.Grad[i] * eps2);
      const bool limited = trafo.HasLimits(i);
      // Zero makes the relative step change 1 in the first cycle, so a tolerance below 1 cannot
      // end the loop before a difference is taken.
      double stepb4 = 0.;
      for (unsigned int j = 0; j < ncycle; ++j) {
         const double optstp = std::sqrt(dfmin / (std::fabs(grad.G2[i]) + epspri));
         // The order of the bounds matters: the rounding floor comes last and wins over the caps,
         // so step stays nonzero even if Gstep is 0. With optstp = 0.001 and Gstep = 0.05 the step
         // is 0.005.
         double step = std::max(optstp, std::fabs(0.1 * grad.Gstep[i]));
         if (limited) step = std::min(step, 0.5);
         step = std::min(step, 10. * std::fabs(grad.Gstep[i]));
         step = std::max(step, std::max(vrysml, 8. * std::fabs(eps2 * xtf)));
         if (std::fabs((step - stepb4) / step) < stepTol) break;
         grad.Gstep[i] = step;
         stepb4 = step;
         const double fs1 = fFcn.AtCoordinate(i, xtf + step);
         const double fs2 = fFcn.AtCoordinate(i, xtf - step);
         const double grdb4 = grad.Grad[i];
         grad.Grad[i] = 0.5 * (fs1 - fs2) / step;
         // f0 must be the function value at x itself, which saves a third call. For f = x^2 at x =
         // 1 with step 0.1, the values 1.21 and 0.81 give Grad = 2 and G2 = 2.
         grad.G2[i] = (fs1 + fs2 - 2. * f0) / step / step;
         // The dfmin / step term keeps this relative test usable near a minimum, where the
         // derivative itself tends to zero.
         if (std::fabs(grdb4 - grad.Grad[i]) / (std::fabs(grad.Grad[i]) + dfmin / step) < gradTol) break;
      }
   }
}

} // namespace Minuit2
} // namespace ROOT
