/*
 * Runs a variable-metric minimization from the application's parameter state and returns the
 * result with its call count and EDM goal. The constructors only forward to the base class;
 * Minimize builds one call-counting function object, makes a seed with it and iterates from that
 * seed. The numerical gradient, the seed and the iterations are given this same object, and the
 * budget is checked against its counter.
 */
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnFcn.h"

#include "AnalyticalGradientCalculator.h"
#include "GradientCalculator.h"
#include "MnSeedGenerator.h"
#include "VariableMetricBuilder.h"

#include <algorithm>
#include <memory>

namespace ROOT {
namespace Minuit2 {

MnMigrad::MnMigrad(const FCNBase& fcn, const MnUserParameters& par, const MnStrategy& str)
   : MnApplication(fcn, MnUserParameterState(par), str)
{
}

MnMigrad::MnMigrad(const FCNBase& fcn, const MnUserParameterState& par, const MnStrategy& str)
   : MnApplication(fcn, MnUserParameterState(par), str)
{
}

MnMigrad::MnMigrad(const FCNBase& fcn, const std::vector<double>& par, const std::vector<double>& err,
                   unsigned int stra)
   : MnApplication(fcn, MnUserParameterState(par, err), MnStrategy(stra))
{
}

MnMigrad::MnMigrad(const FCNGradientBase& fcn, const MnUserParameters& par, const MnStrategy& str)
   : MnApplication(fcn, MnUserParameterState(par), str, &fcn)
{
}

MnMigrad::MnMigrad(const FCNGradientBase& fcn, const MnUserParameterState& par, const MnStrategy& str)
   : MnApplication(fcn, MnUserParameterState(par), str, &fcn)
{
}

MnMigrad::MnMigrad(const FCNGradientBase& fcn, const std::vector<double>& par, const std::vector<double>& err,
                   unsigned int stra)
   : MnApplication(fcn, MnUserParameterState(par, err), MnStrategy(stra), &fcn)
{
}

FunctionMinimum MnMigrad::Minimize(unsigned int maxfcn, double tolerance)
{
   const unsigned int n = fState.VariableParameters();
   // Zero selects a default budget that grows with the free parameters: n = 2 gives 200 + 200 + 20
   // = 420.
   if (maxfcn == 0) maxfcn = 200 + 100 * n + 5 * n * n;
   const MnUserTransformation trafo = fState.Trafo();
   MnFcn mfcn(fFCN, trafo);
   mfcn.SetUseCenterCache(fUseCenterCache);
   const Numerical2PGradientCalculator gc(mfcn, fStrategy);
   std::unique_ptr<AnalyticalGradientCalculator> agc;
   if (fGradFCN) agc = std::make_unique<AnalyticalGradientCalculator>(*fGradFCN, trafo);
   // Without a user gradient agc stays null and the numerical calculator serves the iterations;
   // the seed receives gc in either case.
   const GradientCalculator& iterationGc = agc ? static_cast<const GradientCalculator&>(*agc) : gc;
   const double edmGoal = std::max(tolerance * fFCN.Up(), trafo.Precision().Eps2());

   FunctionMinimum min = [&]() {
      if (n == 0) {
         MinimumState st;
         st.Fval = mfcn(st.X);
         st.NFcn = mfcn.NumOfCalls();
         return FunctionMinimum(st, trafo, fFCN.Up());
      }
      const MinimumState seed = GenerateSeed(mfcn, gc, fState, fStrategy, agc.get());
      // A seed that has used up the budget is returned marked with the call limit, and no
      // iteration starts.
      if (mfcn.NumOfCalls() >= static_cast<int>(maxfcn)) {
         FunctionMinimum m(seed, trafo, fFCN.Up());
         m.Add(seed, FunctionMinimum::MnReachedCallLimit);
         return m;
      }
      return VariableMetricMinimum(mfcn, iterationGc, seed, fStrategy, maxfcn, edmGoal);
   }();
   min.SetNFcn(mfcn.NumOfCalls());
   // The iterations got the unscaled goal; the recorded one is smaller: 0.1 there becomes 0.0002
   // here.
   min.SetEdmGoal(0.002 * edmGoal);
   return min;
}

} // namespace Minuit2
} // namespace ROOT
