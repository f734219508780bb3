/*
 * Turns a parameter point into a full fit report: startAtPoint wraps it as a start that is already
 * minimised, and errorsAtPoint passes this through the error calculation, the report and the
 * sandwich covariance, in that order because each stage takes what the one before it made.
 */
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitPointErrors.hh"

#include "Examples/pbarpToOmegaPi/fit-driver/GradfitSandwich.hh"

#include "Minuit2/MinimumState.h"
#include "Minuit2/MnUserTransformation.h"

#include <cmath>

using ROOT::Minuit2::MOmegaPiFcn;

GradfitStart startAtPoint(const MOmegaPiFcn& fcn, const std::vector<double>& values) {
  const FitParameterLayout& layout = fcn.layout();
  // Hesse's first steps, where the exact Hessian is not positive-definite,
  // as Migrad's errors would give them: sqrt(2 Up / H_ii).
  const size_t n = layout.size();
  double value = 0.;
  std::vector<double> gradient, hessian;
  fcn.omegaPiLh()->calcLogLhGradientAndHessian(layout, values, value, gradient, hessian);
  ROOT::Minuit2::MnUserParameters free;
  std::vector<double> steps;
  for (size_t i = 0; i < n; ++i) {
    const FitParameter& p = layout.parameters()[i];
    const double curvature = hessian[i * n + i];
    // For H_ii = 4 and Up = 0.5 the step is sqrt(2 * 0.5 / 4) = 0.5. A zero, negative or NaN
    // curvature has no usable root, so the layout's own step is taken.
    const double step = curvature > 0. ? std::sqrt(2. * fcn.Up() / curvature) : p.step;
    free.Add(p.name, values[i], step);
    steps.push_back(step);
  }
  ROOT::Minuit2::MinimumState state;
  state.X = values;
  state.Fval = fcn(values);
  state.NFcn = 1;
  ROOT::Minuit2::FunctionMinimum minimum(state, ROOT::Minuit2::MnUserTransformation(free), fcn.Up());
  GradfitStart start{1, false, minimum, 1};
  start.continued = true;
  // A NaN or infinite function value only marks the result as not valid; the start is returned all
  // the same.
  start.continuedValid = std::isfinite(state.Fval);
  start.continuedFval = state.Fval;
  start.continuedValues = values;
  start.continuedErrors = steps;
  return start;
}

FitReport errorsAtPoint(const MOmegaPiFcn& fcn, const std::vector<double>& values, const FitFileInfo& info,
                        const EventWeightSummary& weights) {
  const GradfitStart start = startAtPoint(fcn, values);
  const FitErrors errors = fitErrors(fcn, start, true);
  FitReport report = gradfitReport(fcn, {start}, 0, info, errors);
  useSandwichCovariance(fcn, weights, report);
  return report;
}
