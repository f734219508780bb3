#ifndef OMEGAPI_GRADFITSANDWICH_HH
#define OMEGAPI_GRADFITSANDWICH_HH

// Errors of a fit of weighted events.  The inverse Hessian of a weighted
// likelihood is not the covariance of its estimates (with sideband or sWeight
// subtraction it is generally too small, with weights above 1 too large);
// the sandwich V = H^-1 D H^-1, H the exact Hessian of the weighted
// likelihood, D = sum_i w_i^2 g_i g_i^T with g_i the gradient of event i's
// term, is asymptotically right (Langenbruch, Eur. Phys. J. C 82 (2022) 393).

#include <vector>

#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"

// V = H^-1 D H^-1 over the parameters `rows` (row-major n x n matrices H
// and D; the other rows and columns of V are 0); false when H restricted to
// rows cannot be inverted.
bool sandwichCovariance(const std::vector<double>& hessian, const std::vector<double>& scores, size_t n,
                        const std::vector<size_t>& rows, std::vector<std::vector<double>>& covariance);

// For a likelihood of weighted events: the report's covariance and errors
// become the sandwich at its values, over the parameters that have errors;
// the covariance it had is kept as the naive one; MINOS errors are scaled by
// the ratio of the sandwich error to the naive one.  WARNs name negative-weight
// events where the fitted intensity nearly vanishes.  Without weights the
// report stays as it is.
void useSandwichCovariance(const ROOT::Minuit2::MOmegaPiFcn& fcn, const EventWeightSummary& weights, FitReport& report);

// The profiles of a fit with sandwich errors, as profiles of the weighted
// likelihood rescaled by the ratio r of the sandwich to the naive error of
// their quantity: the J^PC fraction intervals widened about the value by r
// (kept within [0, 1], the rises at the moved ends not refitted: NaN) and
// every rise of the curves divided by r^2.  The contours are left as they
// are.  Nothing without a sandwich.
void scaleProfilesBySandwich(const FitParameterLayout& layout, FitReport& report);

#endif
