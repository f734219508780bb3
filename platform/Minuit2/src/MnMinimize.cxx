/*
 * Tries Migrad first and, when its minimum is invalid, runs Simplex from the same starting state
 * and then Migrad again from the point Simplex reached. The runs share one call budget, so a later
 * run gets only what is left.
 */
#include "Minuit2/MnMinimize.h"

#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnSimplex.h"

namespace ROOT {
namespace Minuit2 {

namespace {

MnMigrad MakeMigrad(const FCNBase& fcn, const FCNGradientBase* grad, const MnUserParameterState& st,
                    const MnStrategy& strategy)
{
   return grad ? MnMigrad(*grad, st, strategy) : MnMigrad(fcn, st, strategy);
}

} // namespace

FunctionMinimum MnMinimize::Minimize(unsigned int maxfcn, double tolerance)
{
   const unsigned int n = fState.VariableParameters();
   if (maxfcn == 0) maxfcn = 200 + 100 * n + 5 * n * n;
   MnMigrad migrad = MakeMigrad(fFCN, fGradFCN, fState, fStrategy);
   FunctionMinimum first = migrad(maxfcn, tolerance);
   if (first.IsValid()) return first;

   unsigned int used = static_cast<unsigned int>(first.NFcn());
   if (used >= maxfcn) return first;
   MnSimplex simplex(fFCN, fState, fStrategy);
   const FunctionMinimum rough = simplex(maxfcn - used, tolerance);
   used += static_cast<unsigned int>(rough.NFcn());
   // Returning here keeps maxfcn - used from being 0, a value Migrad replaces with its default
   // budget, or from wrapping around.
   if (used >= maxfcn) {
      FunctionMinimum out = rough;
      out.SetNFcn(static_cast<int>(used));
      return out;
   }
   MnMigrad again = MakeMigrad(fFCN, fGradFCN, rough.UserState(), fStrategy);
   FunctionMinimum second = again(maxfcn - used, tolerance);
   // second.NFcn() covers the last run alone, so the earlier calls are added.
   second.SetNFcn(static_cast<int>(used) + second.NFcn());
   return second;
}

} // namespace Minuit2
} // namespace ROOT
