#ifndef ROOT_Minuit2_AnalyticalGradientCalculator
#define ROOT_Minuit2_AnalyticalGradientCalculator

#include "Minuit2/FCNGradientBase.h"
#include "Minuit2/MinimumState.h"
#include "Minuit2/MnFcn.h"
#include "Minuit2/MnUserTransformation.h"

#include "GradientCalculator.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// The user's gradient in internal coordinates: one Gradient call at the
/// external image of x, each entry of a limited parameter times dp/dv at x
/// (chain rule; exact for a gradient). G2 and Gstep are left zero.
class AnalyticalGradientCalculator : public GradientCalculator {
public:
   AnalyticalGradientCalculator(const FCNGradientBase& fcn, const MnUserTransformation& trafo)
      : fFcn(fcn), fTrafo(trafo), fExt(trafo.NParameters())
   {
   }

   FunctionGradient operator()(const std::vector<double>& x) const;
   /// The same; f0 and the previous gradient are not needed.
   void operator()(const std::vector<double>& x, double f0, FunctionGradient& grad) const override;

   bool CheckGradient() const { return fFcn.CheckGradient(); }
   /// Gradient calls made through this calculator.
   int NumOfCalls() const { return fNumCall; }

private:
   const FCNGradientBase& fFcn;
   const MnUserTransformation& fTrafo;
   mutable std::vector<double> fExt;
   mutable int fNumCall = 0;
};

/// Compares the user gradient at x (f(x) = f0) with central differences
/// refined until they settle (up to 6 halvings by 5 of the step), parameter
/// by parameter, and warns for each one where they differ by more than the
/// numerical estimate's own uncertainty. Costs 2 to 12 calls per parameter.
/// Returns true when all agree.
bool CheckUserGradient(const MnFcn& mfcn, const AnalyticalGradientCalculator& agc, const std::vector<double>& x,
                       double f0);

} // namespace Minuit2
} // namespace ROOT

#endif
