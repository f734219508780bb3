#ifndef ROOT_Minuit2_MnSeedGenerator
#define ROOT_Minuit2_MnSeedGenerator

#include "Minuit2/MinimumState.h"
#include "Minuit2/MnFcn.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameterState.h"

#include "GradientCalculator.h"

namespace ROOT {
namespace Minuit2 {

/// The first state of Migrad: value and numerical gradient at the start,
/// V = diag(1/g2) (or the state's own matrix), a line search along every
/// direction of negative curvature, and the full Hessian at strategy 2.
MinimumState GenerateSeed(const MnFcn& mfcn, const Numerical2PGradientCalculator& gc,
                          const MnUserParameterState& st, const MnStrategy& strategy);

/// Moves along each direction with g2 <= 0 until all curvatures are positive
/// (at most 2n+1 passes); resets V to diag(1/g2).
void NegativeG2LineSearch(const MnFcn& mfcn, const Numerical2PGradientCalculator& gc, MinimumState& state);

} // namespace Minuit2
} // namespace ROOT

#endif
