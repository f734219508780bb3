#ifndef ROOT_Minuit2_MnSeedGenerator
#define ROOT_Minuit2_MnSeedGenerator

#include "Minuit2/MinimumState.h"
#include "Minuit2/MnFcn.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameterState.h"

#include "AnalyticalGradientCalculator.h"
#include "GradientCalculator.h"

namespace ROOT {
namespace Minuit2 {

/// The first state of Migrad: value and numerical gradient at the start,
/// V = diag(1/g2) (or the state's own matrix), a line search along every
/// direction of negative curvature, and the full Hessian at strategy 2.
/// With checkGradient set and its CheckGradient() true, the user gradient is
/// compared with the numerical one at the start first (a warning only).
MinimumState GenerateSeed(const MnFcn& mfcn, const Numerical2PGradientCalculator& gc,
                          const MnUserParameterState& st, const MnStrategy& strategy,
                          const AnalyticalGradientCalculator* checkGradient = nullptr);

/// Moves along each direction with g2 <= 0 until all curvatures are positive
/// (at most 2n+1 passes); resets V to diag(1/g2).
void NegativeG2LineSearch(const MnFcn& mfcn, const Numerical2PGradientCalculator& gc, MinimumState& state);

} // namespace Minuit2
} // namespace ROOT

#endif
