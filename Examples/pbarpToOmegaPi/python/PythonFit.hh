#ifndef OMEGAPI_PYTHONFIT_HH
#define OMEGAPI_PYTHONFIT_HH

// gradfit's fit sequence and its errors and profiles in a Python session,
// by the program's own road (GradfitFit, GradfitSequence, GradfitProfiles):
// the results are those of the program's JSON file.

#include "Examples/pbarpToOmegaPi/fit-driver/GradfitRunConfig.hh"
#include "Examples/pbarpToOmegaPi/python/PythonAnalysis.hh"
#include "Utils/JsonWriter.hh"

#include <string>
#include <vector>

// The error fields of gradfit's result at x, as JSON: "values", "errors"
// (null where a phase is held), "covariance", "hesseStatus",
// "conditionNumber", "leastConstrained", "undetermined",
// "withoutCurvature", "errorSource".
jsonio::Json errorsAt(const Analysis& a, const std::vector<double>& x);

// gradfit's whole fit (its starts, the continuation without limits, the
// errors, MINOS and profiles where config asks for them) with the JSON
// result it would write; no file is written.
jsonio::Json gradfitSequence(const Analysis& a, const GradfitRunConfig& config);

// The profile likelihood of parameter `parameter` around x (the others
// refitted without limits), from x - 3 errors to x + 3 errors in `points`
// steps; errors in layout order.
jsonio::Json parameterProfileAt(const Analysis& a, const std::vector<double>& x, const std::vector<double>& errors,
                                size_t parameter, unsigned int points);

// The profile likelihood of the J^PC fraction named wave ("1--" or
// "1^{--}") around x, with the fractions' errors from covariance.
// ValueError for a J^PC the layout does not have.
jsonio::Json fractionProfileAt(const Analysis& a, const std::vector<double>& x, const std::vector<double>& errors,
                               const std::vector<std::vector<double>>& covariance, const std::string& wave);

#endif
