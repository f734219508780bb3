/*
 * Turns the user's external derivatives into a gradient for the free internal coordinates, and
 * checks that gradient against numerical differences. The calculator transforms the point, calls
 * the user once and applies the chain rule. CheckUserGradient takes that result, borrows starting
 * curvatures and steps from InitialGradient, then refines a central difference for one coordinate
 * at a time. A mismatch is reported and returned as false, not thrown.
 */
#include "AnalyticalGradientCalculator.h"
#include "Minuit2/MnPrint.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ROOT {
namespace Minuit2 {

FunctionGradient AnalyticalGradientCalculator::operator()(const std::vector<double>& x) const
{
   fTrafo.Transform(x, fExt);
   ++fNumCall;
   const std::vector<double> gext = fFcn.Gradient(fExt);
   // The user must supply an entry for fixed and constant parameters too, because the loop below
   // picks by external index. With three parameters and the second one fixed, three entries are
   // needed and g takes entries 0 and 2.
   if (gext.size() != fTrafo.NParameters())
      throw std::length_error("FCNGradientBase::Gradient returned " + std::to_string(gext.size()) +
                              " derivatives for " + std::to_string(fTrafo.NParameters()) + " parameters");
   const unsigned int n = static_cast<unsigned int>(x.size());
   FunctionGradient g(n);
   for (unsigned int i = 0; i < n; ++i) {
      const double ge = gext[fTrafo.ExtOfInt(i)];
      // For example, dp/dv = 0.5 and an external derivative of 4 give an internal derivative of 2.
      g.Grad[i] = fTrafo.HasLimits(i) ? fTrafo.DInt2Ext(i, x[i]) * ge : ge;
   }
   g.Analytical = true;
   return g;
}

void AnalyticalGradientCalculator::operator()(const std::vector<double>& x, double, FunctionGradient& grad) const
{
   // Replaces the whole object, so a G2 or Gstep left by an earlier numerical gradient is not
   // kept.
   grad = (*this)(x);
}

bool CheckUserGradient(const MnFcn& mfcn, const AnalyticalGradientCalculator& agc, const std::vector<double>& x,
                       double f0)
{
   const MnUserTransformation& trafo = mfcn.Trafo();
   const MnMachinePrecision& prec = trafo.Precision();
   const double eps = prec.Eps(), eps2 = prec.Eps2();
   const FunctionGradient user = agc(x);
   // The user gradient carries no curvature or step sizes, so the search below starts from those
   // estimated from the parameter errors.
   const FunctionGradient start = InitialGradient(trafo, x, mfcn.Up());
   const double dfmin = 4. * eps2 * (std::fabs(f0) + mfcn.Up());
   const unsigned int ncycle = MnStrategy(2).HessianGradientNCycles();

   bool good = true;
   mfcn.SetCenter(x);
   for (unsigned int i = 0; i < x.size(); ++i) {
      const double xtf = x[i];
      const double dmin = 4. * eps2 * (xtf + eps2);
      const double epspri = eps2 + std::fabs(user.Grad[i] * eps2);
      // The step at which the curvature term changes the function by about dfmin, so that the
      // difference stands out from rounding. epspri keeps the denominator positive when G2 is
      // zero.
      const double optstp = std::sqrt(dfmin / (std::fabs(start.G2[i]) + epspri));
      double d = std::min(0.2 * std::fabs(start.Gstep[i]), optstp);
      if (d < dmin) d = dmin;
      // The first comparison is against the user's own value. With user 10.2 and a first estimate
      // of 10 the change is 0.02, the loop ends with delta at least 0.2, and the difference of 0.2
      // passes.
      double grd = user.Grad[i];
      double chgold = 10000.;
      double delta = 0.;
      for (unsigned int j = 0; j < ncycle; ++j) {
         const double fs1 = mfcn.AtCoordinate(i, xtf + d);
         const double fs2 = mfcn.AtCoordinate(i, xtf - d);
         const double grdold = grd;
         const double grdnew = (fs1 - fs2) / (2. * d);
         const double dgmin = eps * (std::fabs(fs1) + std::fabs(fs2)) / d;
         delta = std::max(dgmin, std::fabs(grdold - grdnew));
         if (grdnew == 0.) break;
         const double change = std::fabs((grdold - grdnew) / grdnew);
         // From the third cycle on, a growing change means that rounding has taken over; grd then
         // keeps the previous, better estimate.
         if (change > chgold && j > 1) break;
         chgold = change;
         grd = grdnew;
         if (change < 0.05) break;
         if (std::fabs(grdold - grdnew) < dgmin) break;
         if (d < dmin) break;
         d *= 0.2;
      }
      if (std::fabs(grd - user.Grad[i]) > delta) {
         const unsigned int e = trafo.ExtOfInt(i);
         const std::string msg = "gradient discrepancy of external parameter " + std::to_string(e) + " (" +
                                 trafo.Parameter(e).GetName() + ") too large: user " + std::to_string(user.Grad[i]) +
                                 ", numerical " + std::to_string(grd) + " (internal coordinates)";
         MnPrint::Warn("CheckUserGradient", msg.c_str());
         good = false;
      }
   }
   if (!good)
      MnPrint::Error("CheckUserGradient", "the user gradient disagrees with the numerical one; the fit goes on with "
                                         "the user gradient (override CheckGradient() to skip this check)");
   return good;
}

} // namespace Minuit2
} // namespace ROOT
