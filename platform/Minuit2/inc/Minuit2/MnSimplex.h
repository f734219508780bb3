#ifndef ROOT_Minuit2_MnSimplex
#define ROOT_Minuit2_MnSimplex

#include "Minuit2/MnApplication.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// The simplex method of Nelder and Mead: no derivatives, robust far from
/// a minimum and on functions that are not smooth, slow near one. The
/// first simplex spans one error of every free parameter (internal
/// coordinates); it stops when the function values at its corners differ
/// by less than 0.002 * tolerance * Up (this spread is its EDM). The
/// errors of its minimum are the simplex's extent, an estimate only: run
/// Migrad or Hesse after it for a covariance.
class MnSimplex : public MnApplication {
public:
   MnSimplex(const FCNBase& fcn, const MnUserParameters& par, const MnStrategy& str = MnStrategy(1))
      : MnApplication(fcn, MnUserParameterState(par), str)
   {
   }
   MnSimplex(const FCNBase& fcn, const MnUserParameterState& par, const MnStrategy& str = MnStrategy(1))
      : MnApplication(fcn, par, str)
   {
   }
   MnSimplex(const FCNBase& fcn, const std::vector<double>& par, const std::vector<double>& err,
             unsigned int stra = 1)
      : MnApplication(fcn, MnUserParameterState(par, err), MnStrategy(stra))
   {
   }

   using MnApplication::operator();

protected:
   FunctionMinimum Minimize(unsigned int maxfcn, double tolerance) override;
};

/// The simplex minimisation of mfcn from the internal point x0 with first
/// steps `steps`, stopping when the corners' values differ by less than
/// edmGoal or after maxfcn calls of mfcn.
FunctionMinimum SimplexMinimum(const class MnFcn& mfcn, const std::vector<double>& x0,
                               const std::vector<double>& steps, unsigned int maxfcn, double edmGoal);

} // namespace Minuit2
} // namespace ROOT

#endif
