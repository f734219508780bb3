#include "Minuit2/MnHesse.h"
#include "Minuit2/MnFcn.h"
#include "Minuit2/MnPrint.h"

#include "ErrorUpdator.h"
#include "GradientCalculator.h"

#include <algorithm>
#include <cmath>

namespace ROOT {
namespace Minuit2 {

namespace {

unsigned int DefaultMaxCalls(unsigned int n) { return 200 + 100 * n + 5 * n * n; }

/// V = diag(1/g2) as far as g2 allows: what HESSE returns when it fails.
MnSymMatrix DiagonalFallback(const std::vector<double>& g2, double eps2)
{
   const unsigned int n = static_cast<unsigned int>(g2.size());
   MnSymMatrix v(n);
   for (unsigned int j = 0; j < n; ++j) {
      const double tmp = g2[j] < eps2 ? 1. : 1. / g2[j];
      v(j, j) = tmp < eps2 ? 1. : tmp;
   }
   return v;
}

MinimumState Failed(const MinimumState& st, const std::vector<double>& g2, double eps2, MinimumError::Status why,
                    int nfcn)
{
   MinimumState out = st;
   out.Error = MinimumError(DiagonalFallback(g2, eps2), why);
   out.NFcn = nfcn;
   return out;
}

/// Refines the first derivatives with the Hessian's step sizes
/// (strategy >= 1); g2 is kept.
void RefineGradient(const MnFcn& mfcn, const MnStrategy& strategy, const std::vector<double>& x, double fval,
                    std::vector<double>& grd, const std::vector<double>& g2, std::vector<double>& gst)
{
   const MnMachinePrecision& prec = mfcn.Trafo().Precision();
   const double eps = prec.Eps(), eps2 = prec.Eps2();
   const double dfmin = 4. * eps2 * (std::fabs(fval) + mfcn.Up());
   const unsigned int ncycle = strategy.HessianGradientNCycles();
   mfcn.SetCenter(x);
   for (unsigned int i = 0; i < x.size(); ++i) {
      const double xtf = x[i];
      const double dmin = 4. * eps2 * (xtf + eps2); // signed, as Minuit has it
      const double epspri = eps2 + std::fabs(grd[i] * eps2);
      const double optstp = std::sqrt(dfmin / (std::fabs(g2[i]) + epspri));
      double d = 0.2 * std::fabs(gst[i]);
      if (d > optstp) d = optstp;
      if (d < dmin) d = dmin;
      double chgold = 10000.;
      for (unsigned int j = 0; j < ncycle; ++j) {
         const double fs1 = mfcn.AtCoordinate(i, xtf + d);
         const double fs2 = mfcn.AtCoordinate(i, xtf - d);
         const double grdold = grd[i];
         const double grdnew = (fs1 - fs2) / (2. * d);
         const double dgmin = eps * (std::fabs(fs1) + std::fabs(fs2)) / d;
         if (grdnew == 0.) break;
         const double change = std::fabs((grdold - grdnew) / grdnew);
         if (change > chgold && j > 1) break;
         chgold = change;
         grd[i] = grdnew;
         gst[i] = d;
         if (change < 0.05) break;
         if (std::fabs(grdold - grdnew) < dgmin) break;
         if (d < dmin) break;
         d *= 0.2;
      }
   }
}

} // namespace

MinimumState MnHesse::operator()(const MnFcn& mfcn, const MinimumState& st, unsigned int maxcalls) const
{
   const MnUserTransformation& trafo = mfcn.Trafo();
   const MnMachinePrecision& prec = trafo.Precision();
   const double eps2 = prec.Eps2();
   const unsigned int n = st.Size();
   if (n == 0) return st; // all parameters fixed: nothing to derive
   if (maxcalls == 0) maxcalls = DefaultMaxCalls(n);

   std::vector<double> x = st.X;
   const double amin = mfcn(x);
   const double aimsag = std::sqrt(eps2) * (std::fabs(amin) + mfcn.Up());

   // a user gradient carries no second derivatives or steps: start from a
   // numerical gradient
   FunctionGradient start = st.Gradient;
   if (start.Analytical) {
      start = InitialGradient(trafo, x, mfcn.Up());
      Numerical2PGradientCalculator(mfcn, fStrategy)(x, st.Fval, start);
      start.Grad = st.Gradient.Grad;
   }
   std::vector<double> g2 = start.G2;
   std::vector<double> gst = start.Gstep;
   std::vector<double> grd = start.Grad;
   std::vector<double> dirin = start.Gstep;
   std::vector<double> yy(n, 0.);
   MnSymMatrix vhmat(n);

   // diagonal elements
   mfcn.SetCenter(x);
   for (unsigned int i = 0; i < n; ++i) {
      const double xtf = x[i];
      const bool limited = trafo.HasLimits(i);
      const double dmin = 8. * eps2 * (std::fabs(xtf) + eps2);
      double d = std::max(std::fabs(gst[i]), dmin);
      for (unsigned int icyc = 0; icyc < fStrategy.HessianNCycles(); ++icyc) {
         double sag = 0., fs1 = 0., fs2 = 0.;
         bool found = false;
         for (unsigned int multpy = 0; multpy < 5; ++multpy) {
            fs1 = mfcn.AtCoordinate(i, xtf + d);
            fs2 = mfcn.AtCoordinate(i, xtf - d);
            sag = 0.5 * (fs1 + fs2 - 2. * amin);
            if (sag != 0.) {
               found = true;
               break;
            }
            if (limited) {
               if (d > 0.5) break;
               d *= 10.;
               if (d > 0.5) d = 0.51;
               continue;
            }
            d *= 10.;
         }
         if (!found) {
            MnPrint::Warn("MnHesse", "2nd derivative zero for a parameter; returning a diagonal matrix");
            return Failed(st, g2, eps2, MinimumError::MnHesseFailed, mfcn.NumOfCalls());
         }
         const double g2bfor = g2[i];
         g2[i] = 2. * sag / (d * d);
         grd[i] = (fs1 - fs2) / (2. * d);
         gst[i] = d;
         dirin[i] = d;
         yy[i] = fs1;
         const double dlast = d;
         d = std::sqrt(2. * aimsag / std::fabs(g2[i]));
         if (limited) d = std::min(0.5, d);
         if (d < dmin) d = dmin;
         if (std::fabs((d - dlast) / d) < fStrategy.HessianStepTolerance()) break;
         if (std::fabs((g2[i] - g2bfor) / g2[i]) < fStrategy.HessianG2Tolerance()) break;
         d = std::min(d, 10. * dlast);
         d = std::max(d, 0.1 * dlast);
      }
      vhmat(i, i) = g2[i];
      if (static_cast<unsigned int>(mfcn.NumOfCalls()) > maxcalls) {
         MnPrint::Warn("MnHesse", "maximum number of calls reached; returning a diagonal matrix");
         return Failed(st, g2, eps2, MinimumError::MnReachedCallLimit, mfcn.NumOfCalls());
      }
   }

   if (fStrategy.Strategy() > 0) RefineGradient(mfcn, fStrategy, x, st.Fval, grd, g2, gst);

   // off-diagonal elements: forward differences reusing the diagonal probes.
   // Minuit steps the working point by +d and back by -d, which need not
   // return it exactly; the probes follow that point, ulp for ulp.
   std::vector<double> xw = x;
   mfcn.SetCenter(xw);
   bool centerMoved = false;
   std::vector<double> xplus(n), pplus(n); // shifted coordinates and their images
   auto shift = [&](unsigned int k) {
      xplus[k] = xw[k] + dirin[k];
      pplus[k] = trafo.Int2ext(k, xplus[k]);
   };
   auto stepBack = [&](unsigned int k) {
      const double back = xplus[k] - dirin[k];
      if (back == xw[k]) return;
      xw[k] = back;
      shift(k);
      centerMoved = true;
   };
   for (unsigned int i = 0; i < n; ++i) shift(i);
   for (unsigned int i = 0; i < n; ++i) {
      for (unsigned int j = i + 1; j < n; ++j) {
         if (centerMoved) {
            mfcn.SetCenter(xw);
            centerMoved = false;
         }
         const double fs1 = mfcn.AtCoordinates(i, xplus[i], pplus[i], j, xplus[j], pplus[j]);
         const double elem = (fs1 + amin - yy[i] - yy[j]) / (dirin[i] * dirin[j]);
         vhmat(i, j) = elem;
         vhmat(j, i) = elem;
         stepBack(j);
      }
      stepBack(i);
   }

   const MinimumError pd = MnPosDef(MinimumError(vhmat, 1.), prec);
   MnSymMatrix v = pd.InvHessian;
   if (!Invert(v)) {
      MnPrint::Warn("MnHesse", "matrix inversion fails; returning a diagonal matrix");
      return Failed(st, g2, eps2, MinimumError::MnInvertFailed, mfcn.NumOfCalls());
   }

   MinimumState out;
   out.X = st.X;
   out.Fval = st.Fval;
   out.Gradient.Grad = grd;
   out.Gradient.G2 = g2;
   out.Gradient.Gstep = gst;
   out.Error = pd.IsMadePosDef() ? MinimumError(v, MinimumError::MnMadePosDef) : MinimumError(v, 0.);
   out.Edm = EstimateEdm(grd, v);
   out.NFcn = mfcn.NumOfCalls();
   return out;
}

MnUserParameterState MnHesse::operator()(const FCNBase& fcn, const MnUserParameters& par, unsigned int maxcalls) const
{
   return (*this)(fcn, MnUserParameterState(par), maxcalls);
}

MnUserParameterState MnHesse::operator()(const FCNBase& fcn, const MnUserParameterState& state,
                                         unsigned int maxcalls) const
{
   if (state.VariableParameters() == 0) return state;
   // The first steps are those of the numerical gradient. (iminuit's hesse()
   // on a state starts them at their floor instead; the cycles then stop as
   // soon as two second derivatives agree, at steps whose sag is about 1e-11
   // of a likelihood near -600, and on the partial-wave fits the mixed terms
   // from such steps leave the covariance several times too small.)
   const MnUserTransformation trafo = state.Trafo();
   MnFcn mfcn(fcn, trafo);
   MinimumState st;
   st.X = state.IntParameters();
   st.Fval = mfcn(st.X);
   st.Gradient = InitialGradient(trafo, st.X, fcn.Up());
   Numerical2PGradientCalculator(mfcn, fStrategy)(st.X, st.Fval, st.Gradient);
   st.Error = MinimumError(MnSymMatrix(st.Size()), 1.);
   st.Edm = state.Edm();
   st.NFcn = static_cast<int>(state.NFcn());
   MinimumState res = (*this)(mfcn, st, maxcalls);
   res.NFcn = static_cast<int>(state.NFcn()) + mfcn.NumOfCalls();
   return MnUserParameterState(res, fcn.Up(), trafo);
}

void MnHesse::operator()(const FCNBase& fcn, FunctionMinimum& min, unsigned int maxcalls) const
{
   // The current errors set the first steps where numerical derivatives start
   // afresh; the call limit applies to the calls of this Hesse alone, so that
   // a minimum stopped by Migrad's limit still gets its errors.
   const MnUserTransformation trafo(min.UserState().Parameters());
   MnFcn mfcn(fcn, trafo);
   MinimumState st = (*this)(mfcn, min.State(), maxcalls);
   const int nfcn = min.NFcn() + mfcn.NumOfCalls();
   st.NFcn = nfcn;
   // The minimum is judged anew by the new state: its edm may now be above
   // the limit, or Hesse itself may have run out of calls; otherwise the
   // flags of the minimisation no longer apply.
   if (st.Edm > 10. * min.EdmGoal())
      min.Add(st, FunctionMinimum::MnAboveMaxEdm);
   else if (st.Error.HasReachedCallLimit())
      min.Add(st, FunctionMinimum::MnReachedCallLimit);
   else if (st.Error.IsAvailable())
      min.Add(st);
   min.SetNFcn(nfcn);
}

} // namespace Minuit2
} // namespace ROOT

