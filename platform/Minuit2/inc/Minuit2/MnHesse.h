#ifndef ROOT_Minuit2_MnHesse
#define ROOT_Minuit2_MnHesse

#include "Minuit2/FCNBase.h"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MinimumState.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameterState.h"
#include "Minuit2/MnUserParameters.h"

namespace ROOT {
namespace Minuit2 {

class MnFcn;

/// Full numerical second derivatives at a point, inverted to the covariance.
/// A function with a user gradient (FCNGradientBase) is taken as it is: the
/// derivatives stay numerical, and a state whose gradient came from the user
/// (Migrad at strategy 0) first gets a numerical gradient for its steps.
class MnHesse {
public:
   MnHesse() : fStrategy(1) {}
   explicit MnHesse(unsigned int stra) : fStrategy(stra) {}
   explicit MnHesse(const MnStrategy& stra) : fStrategy(stra) {}

   /// maxcalls = 0 means 200 + 100 n + 5 n^2.
   MnUserParameterState operator()(const FCNBase& fcn, const MnUserParameters& par, unsigned int maxcalls = 0) const;
   MnUserParameterState operator()(const FCNBase& fcn, const MnUserParameterState& st, unsigned int maxcalls = 0) const;
   /// Recomputes the covariance of a minimum in place.
   void operator()(const FCNBase& fcn, FunctionMinimum& min, unsigned int maxcalls = 0) const;

   /// The core: Hessian of st (with its gradient triple) through the counted
   /// function; maxcalls is compared with the function's total call count.
   MinimumState operator()(const MnFcn& mfcn, const MinimumState& st, unsigned int maxcalls = 0) const;

   const MnStrategy& Strategy() const { return fStrategy; }

private:
   MnStrategy fStrategy;
};

} // namespace Minuit2
} // namespace ROOT

#endif
