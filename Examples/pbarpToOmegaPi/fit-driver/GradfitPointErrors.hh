#ifndef OMEGAPI_GRADFITPOINTERRORS_HH
#define OMEGAPI_GRADFITPOINTERRORS_HH

// gradfit's errors at a point another minimiser found (iminuit in a Python
// session): the point is taken as a start's minimum continued without
// limits, so that the errors come by the fit's own road there, with the
// undetermined phases held and the covariance's status and condition.

#include "Examples/pbarpToOmegaPi/core/OmegaPiEventWeights.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"

#include <vector>

// A start whose result is values (unchanged: no canonical mapping), with
// the parameters' first steps as its errors and the function value there.
GradfitStart startAtPoint(const ROOT::Minuit2::MOmegaPiFcn& fcn, const std::vector<double>& values);

// The report of fitErrors at values (exact Hessian where it is
// positive-definite, else Hesse): values, errors (NaN where held),
// covariance, status, condition number, the undetermined phases; for
// weighted events the sandwich covariance, as the fit makes it.
FitReport errorsAtPoint(const ROOT::Minuit2::MOmegaPiFcn& fcn, const std::vector<double>& values,
                        const FitFileInfo& info, const EventWeightSummary& weights);

#endif
