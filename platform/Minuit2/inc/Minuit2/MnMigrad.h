#ifndef ROOT_Minuit2_MnMigrad
#define ROOT_Minuit2_MnMigrad

#include "Minuit2/FCNBase.h"
#include "Minuit2/MnApplication.h"
#include "Minuit2/FCNGradientBase.h"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameterState.h"
#include "Minuit2/MnUserParameters.h"

#include <string>
#include <vector>

namespace ROOT {
namespace Minuit2 {

/// Variable-metric minimisation (Migrad) of a function from user parameters
/// or a user state. Each call continues from the state of the last one.
class MnMigrad : public MnApplication {
public:
   MnMigrad(const FCNBase& fcn, const MnUserParameters& par, const MnStrategy& str = MnStrategy(1));
   MnMigrad(const FCNBase& fcn, const MnUserParameterState& par, const MnStrategy& str = MnStrategy(1));
   MnMigrad(const FCNBase& fcn, const std::vector<double>& par, const std::vector<double>& err,
            unsigned int stra = 1);

   /// With the user's gradient: each iteration takes one Gradient call
   /// instead of numerical derivatives. The seed, the Hessian and the call
   /// count (function calls only) are as without it. If fcn.CheckGradient(),
   /// the gradient is first compared with central differences at the start
   /// (a warning on disagreement; 2 to 12 more calls per parameter).
   MnMigrad(const FCNGradientBase& fcn, const MnUserParameters& par, const MnStrategy& str = MnStrategy(1));
   MnMigrad(const FCNGradientBase& fcn, const MnUserParameterState& par, const MnStrategy& str = MnStrategy(1));
   MnMigrad(const FCNGradientBase& fcn, const std::vector<double>& par, const std::vector<double>& err,
            unsigned int stra = 1);

   /// maxfcn = 0 means 200 + 100 n + 5 n^2 calls; the edm goal is 0.002 * tolerance * Up.
   using MnApplication::operator();

   /// Off: every finite-difference probe transforms the full parameter vector
   /// (reference path for tests; results are identical).
   void SetUseCenterCache(bool use) { fUseCenterCache = use; }

protected:
   FunctionMinimum Minimize(unsigned int maxfcn, double tolerance) override;

private:
   bool fUseCenterCache = true;
};

} // namespace Minuit2
} // namespace ROOT

#endif
