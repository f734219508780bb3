#ifndef ROOT_Minuit2_MinosError
#define ROOT_Minuit2_MinosError

#include "Minuit2/MnCross.h"

#include <algorithm>
#include <utility>

namespace ROOT {
namespace Minuit2 {

/// The asymmetric (MINOS) error of one parameter: the distances from the
/// minimum to where the profile of the function rises by Up, below and above.
///
/// A valid side gives the crossing; a side that reached a parameter limit
/// first gives the distance to that limit (AtLowerLimit/AtUpperLimit, still
/// valid). An invalid side (call limit, a lower minimum found on the way,
/// or a failed search) reports the parabolic error instead; check the flags
/// before quoting it. LowerNewMin/UpperNewMin mean the minimum was not the
/// global one: LowerState()/UpperState() then hold the lower point, to
/// restart the fit from.
class MinosError {
public:
   MinosError() = default;
   MinosError(unsigned int par, double min, const MnCross& low, const MnCross& up)
      : fParameter(par), fMinParValue(min), fLower(low), fUpper(up)
   {
   }

   /// Signed distance to the lower crossing (negative).
   double Lower() const
   {
      if (AtLowerLimit()) return LowerState().Parameter(fParameter).LowerLimit() - fMinParValue;
      const double sigma = ParabolicError(fLower);
      if (!LowerValid()) return -sigma;
      // The scan started at most at the limit: the crossing lies
      // (1 + a) first steps away, with the first step cut at the limit.
      double step = sigma;
      const MinuitParameter& p = LowerState().Parameter(fParameter);
      if (p.HasLowerLimit()) step = std::min(step, fMinParValue - p.LowerLimit());
      return -step * (1. + fLower.Value());
   }

   /// Distance to the upper crossing (positive).
   double Upper() const
   {
      if (AtUpperLimit()) return UpperState().Parameter(fParameter).UpperLimit() - fMinParValue;
      const double sigma = ParabolicError(fUpper);
      if (!UpperValid()) return sigma;
      double step = sigma;
      const MinuitParameter& p = UpperState().Parameter(fParameter);
      if (p.HasUpperLimit()) step = std::min(step, p.UpperLimit() - fMinParValue);
      return step * (1. + fUpper.Value());
   }

   std::pair<double, double> operator()() const { return {Lower(), Upper()}; }

   unsigned int Parameter() const { return fParameter; }
   const MnCross& LowerCross() const { return fLower; }
   const MnCross& UpperCross() const { return fUpper; }
   const MnUserParameterState& LowerState() const { return fLower.State(); }
   const MnUserParameterState& UpperState() const { return fUpper.State(); }

   bool IsValid() const { return fLower.IsValid() && fUpper.IsValid(); }
   bool LowerValid() const { return fLower.IsValid(); }
   bool UpperValid() const { return fUpper.IsValid(); }
   bool AtLowerLimit() const { return fLower.AtLimit(); }
   bool AtUpperLimit() const { return fUpper.AtLimit(); }
   bool AtLowerMaxFcn() const { return fLower.AtMaxFcn(); }
   bool AtUpperMaxFcn() const { return fUpper.AtMaxFcn(); }
   bool LowerNewMin() const { return fLower.NewMinimum(); }
   bool UpperNewMin() const { return fUpper.NewMinimum(); }
   /// Function calls of both crossing searches.
   unsigned int NFcn() const { return fUpper.NFcn() + fLower.NFcn(); }
   /// The parameter's value at the minimum.
   double Min() const { return fMinParValue; }

private:
   /// The parameter's error at the minimum, kept in the state of the scan
   /// (0 for a side that was never run).
   double ParabolicError(const MnCross& c) const
   {
      const MnUserParameterState& st = c.State();
      return fParameter < st.MinuitParameters().size() ? st.Error(fParameter) : 0.;
   }

   unsigned int fParameter = 0;
   double fMinParValue = 0.;
   MnCross fLower;
   MnCross fUpper;
};

} // namespace Minuit2
} // namespace ROOT

#endif
