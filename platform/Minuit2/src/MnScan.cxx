/*
 * Evaluates the function on a grid along one parameter. Scan keeps the other parameters at their
 * values, Profile minimises over them again at each grid point, and Minimize uses such grids for a
 * crude search, one variable parameter after another. All three take their grid from Points, in
 * external units. Scan and Profile work on copies and leave fState as it was.
 */
#include "Minuit2/MnScan.h"

#include "Minuit2/MnFcn.h"
#include "Minuit2/MnMigrad.h"

#include "GradientCalculator.h"

#include <algorithm>
#include <stdexcept>

namespace ROOT {
namespace Minuit2 {

MnScan::MnScan(const FCNBase& fcn, const MnUserParameterState& state, const MnStrategy& stra)
   : MnApplication(fcn, state, stra)
{
}

MnScan::MnScan(const FCNBase& fcn, const FunctionMinimum& min, const MnStrategy& stra)
   : MnScan(fcn, min.UserState(), stra)
{
}

std::vector<double> MnScan::Points(unsigned int par, unsigned int npoints, double low, double high) const
{
   if (par >= fState.MinuitParameters().size()) throw std::out_of_range("MnScan: no such parameter");
   // Both bounds at 0 ask for the default range, value +- 2 errors cut at the limits: value 1,
   // error 0.5 and lower limit 0.5 give [0.5, 2], and 4 points are then 0.5, 1, 1.5, 2. A range
   // given explicitly isn't cut.
   if (low == 0. && high == 0.) {
      const MinuitParameter& p = fState.Parameter(par);
      low = p.Value() - 2. * p.Error();
      high = p.Value() + 2. * p.Error();
      if (p.HasLowerLimit()) low = std::max(low, p.LowerLimit());
      if (p.HasUpperLimit()) high = std::min(high, p.UpperLimit());
   }
   std::vector<double> x;
   if (npoints == 0) return x;
   if (npoints == 1) return {0.5 * (low + high)};
   // the same points as numpy's linspace: low + i*step, the last one exactly high
   const double step = (high - low) / (npoints - 1);
   for (unsigned int i = 0; i + 1 < npoints; ++i) x.push_back(low + i * step);
   // Added on its own so that rounding in i * step can't miss the end of the range.
   x.push_back(high);
   return x;
}

std::vector<std::pair<double, double>> MnScan::Scan(unsigned int par, unsigned int npoints, double low,
                                                    double high) const
{
   std::vector<double> values = fState.Params();
   std::vector<std::pair<double, double>> result;
   // Points rejects a bad index before the loop body writes values[par]. The vector holds all
   // external values, fixed parameters included.
   for (double x : Points(par, npoints, low, high)) {
      values[par] = x;
      result.emplace_back(x, fFCN(values));
   }
   return result;
}

std::vector<MnProfilePoint> MnScan::Profile(unsigned int par, unsigned int npoints, double low, double high,
                                            unsigned int maxcalls, double toler) const
{
   std::vector<MnProfilePoint> result;
   MnUserParameterState state = fState;
   // Once fixed, the parameter has no internal coordinate, so SetValue in the loop changes its
   // external value only and Migrad can't move it.
   state.Fix(par);
   for (double x : Points(par, npoints, low, high)) {
      state.SetValue(par, x);
      // Only par changes between the points, so each fit starts from the original values of the
      // others and not from the neighbouring result. A failed fit is recorded too, with its
      // validity.
      MnMigrad migrad(fFCN, state, fStrategy);
      const FunctionMinimum min = migrad(maxcalls, toler);
      result.push_back({x, min.Fval(), min.IsValid(), static_cast<unsigned int>(min.NFcn()), min.UserState()});
   }
   return result;
}

// The tolerance is ignored, as the search has no convergence test; it ends with the grids or at
// the call limit.
FunctionMinimum MnScan::Minimize(unsigned int maxfcn, double)
{
   const unsigned int n = fState.VariableParameters();
   // For n = 2 the default is 200 + 200 + 20 = 420 calls.
   if (maxfcn == 0) maxfcn = 200 + 100 * n + 5 * n * n;
   const MnUserTransformation trafo = fState.Trafo();
   MnFcn mfcn(fFCN, trafo);
   std::vector<double> best = fState.IntParameters();
   double fbest = mfcn(best);
   MinimumState seed;
   seed.X = best;
   seed.Fval = fbest;
   seed.Gradient = FunctionGradient(n);
   seed.NFcn = mfcn.NumOfCalls();

   MnUserParameterState at = fState;
   for (unsigned int i = 0; i < n && mfcn.NumOfCalls() < static_cast<int>(maxfcn); ++i) {
      const unsigned int e = trafo.ExtOfInt(i);
      for (unsigned int k = 0; k < i; ++k) at.SetValue(trafo.ExtOfInt(k), trafo.Int2ext(k, best[k]));
      const MnScan along(fFCN, at, fStrategy);
      // The grid is centred on the starting value: 41 points over 4 errors are a tenth of an error
      // apart, unless a limit cuts the range.
      for (double x : along.Points(e, 41, 0., 0.)) {
         if (mfcn.NumOfCalls() >= static_cast<int>(maxfcn)) break;
         // Starts from the best point so far, so gains along earlier parameters are kept. The
         // strict comparison below lets the earlier point win a tie.
         std::vector<double> trial = best;
         trial[i] = trafo.Ext2int(e, x);
         const double f = mfcn(trial);
         if (f < fbest) {
            fbest = f;
            best = trial;
         }
      }
   }
   // errors as they were: the diagonal matrix of the user steps (not accurate)
   const FunctionGradient steps = InitialGradient(trafo, best, fFCN.Up());
   MnSymMatrix v(n);
   // The inverse of the second derivatives that belong to the user's step sizes; the scan itself
   // contributes nothing to the errors.
   for (unsigned int i = 0; i < n; ++i) v(i, i) = 1. / steps.G2[i];
   MinimumState st = seed;
   st.X = best;
   st.Fval = fbest;
   st.NFcn = mfcn.NumOfCalls();
   st.Error = MinimumError(v, 1.);
   FunctionMinimum min(seed, trafo, fFCN.Up());
   // A scan that finishes exactly on its last permitted call is also marked as having reached the
   // limit.
   if (mfcn.NumOfCalls() >= static_cast<int>(maxfcn))
      min.Add(st, FunctionMinimum::MnReachedCallLimit);
   else
      min.Add(st);
   min.SetNFcn(mfcn.NumOfCalls());
   return min;
}

} // namespace Minuit2
} // namespace ROOT
