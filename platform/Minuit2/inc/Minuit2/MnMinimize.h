#ifndef ROOT_Minuit2_MnMinimize
#define ROOT_Minuit2_MnMinimize

#include "Minuit2/MnApplication.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// Migrad, and where its minimum is not valid, Simplex from the same start
/// followed by Migrad from the simplex's minimum. The calls of all of them
/// count towards maxfcn and NFcn().
class MnMinimize : public MnApplication {
public:
   MnMinimize(const FCNBase& fcn, const MnUserParameters& par, const MnStrategy& str = MnStrategy(1))
      : MnApplication(fcn, MnUserParameterState(par), str)
   {
   }
   MnMinimize(const FCNBase& fcn, const MnUserParameterState& par, const MnStrategy& str = MnStrategy(1))
      : MnApplication(fcn, par, str)
   {
   }
   MnMinimize(const FCNBase& fcn, const std::vector<double>& par, const std::vector<double>& err,
              unsigned int stra = 1)
      : MnApplication(fcn, MnUserParameterState(par, err), MnStrategy(stra))
   {
   }
   MnMinimize(const FCNGradientBase& fcn, const MnUserParameters& par, const MnStrategy& str = MnStrategy(1))
      : MnApplication(fcn, MnUserParameterState(par), str, &fcn)
   {
   }
   MnMinimize(const FCNGradientBase& fcn, const MnUserParameterState& par, const MnStrategy& str = MnStrategy(1))
      : MnApplication(fcn, par, str, &fcn)
   {
   }

   using MnApplication::operator();

protected:
   FunctionMinimum Minimize(unsigned int maxfcn, double tolerance) override;
};

} // namespace Minuit2
} // namespace ROOT

#endif
