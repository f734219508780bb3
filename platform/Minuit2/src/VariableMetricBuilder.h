#ifndef ROOT_Minuit2_VariableMetricBuilder
#define ROOT_Minuit2_VariableMetricBuilder

#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MinimumState.h"
#include "Minuit2/MnFcn.h"
#include "Minuit2/MnStrategy.h"

#include "GradientCalculator.h"

namespace ROOT {
namespace Minuit2 {

/// The Migrad iterations from a seed: Newton step with V, line search, new
/// gradient, Davidon update, until the corrected edm is below 0.002 * edmGoal;
/// then the Hessian (strategy 2, or 1 if V is not converged) and, if its edm
/// is too large, more iterations from there.
FunctionMinimum VariableMetricMinimum(const MnFcn& mfcn, const GradientCalculator& gc,
                                      const MinimumState& seed, const MnStrategy& strategy, unsigned int maxfcn,
                                      double edmGoal);

} // namespace Minuit2
} // namespace ROOT

#endif
