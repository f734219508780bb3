/*
 * Runs steps of the fit driver for an analysis held by Python and returns their results as JSON.
 * Each public function keeps a thread scope open for its whole run and builds its own MOmegaPiFcn
 * from the analysis' likelihood and the layout of that moment. Where the caller gives a point x,
 * its size is checked against that same layout before anything is computed. An ALERT in the driver
 * leaves as AnalysisError.
 */
#include "Examples/pbarpToOmegaPi/python/PythonFit.hh"

#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitPointErrors.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitProfiles.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitSequence.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Examples/pbarpToOmegaPi/python/PythonErrors.hh"

#include <pybind11/pybind11.h>

#include <cmath>

using jsonio::Json;
using jsonio::number;
using ROOT::Minuit2::MOmegaPiFcn;

namespace {

FitFileInfo infoOf(const Analysis& a, unsigned int seed) {
  FitFileInfo info = fitFileInfo(*a.analysis().events, seed);
  info.inputFiles = a.analysis().inputFiles;
  return info;
}

Json numbers(const std::vector<double>& values) {
  Json list = Json::array();
  for (double v : values) list.push_back(number(v));
  return list;
}

}  // namespace

Json errorsAt(const Analysis& a, const std::vector<double>& x) {
  const auto scope = a.threadScope();
  return alertsAsErrors([&] {
    const MOmegaPiFcn fcn(a.likelihood(), *a.layoutNow());
    // Checked against the layout fcn works with, not the analysis' current one, which a set_waves
    // may have replaced since x was made.
    Analysis::requireLayoutSize(fcn.layout(), x);
    // The seed is 0 because the point comes from the caller and no starts are made.
    const FitReport report = errorsAtPoint(fcn, x, infoOf(a, 0), a.analysis().weights);
    const FitParameterLayout& layout = fcn.layout();
    Json j;
    j["values"] = numbers(report.values);
    j["errors"] = numbers(report.errors);
    Json covariance = Json::array();
    for (const std::vector<double>& row : report.covariance) covariance.push_back(numbers(row));
    j["covariance"] = covariance;
    j["hesseStatus"] = report.hesseStatus;
    j["conditionNumber"] = number(report.conditionNumber);
    j["leastConstrained"] = report.leastConstrained;
    Json undetermined = Json::array();
    for (const UndeterminedParameter& u : report.undetermined) {
      Json e;
      // The report knows parameters by their index in the layout, so the names must come from the
      // layout of this fcn. Both are returned here; withoutCurvature below is reduced to names.
      e["parameter"] = layout.parameters()[u.index].name;
      e["index"] = u.index;
      e["reason"] = u.reason;
      e["rise"] = number(u.rise);
      undetermined.push_back(e);
    }
    j["undetermined"] = undetermined;
    Json flat = Json::array();
    for (size_t p : report.withoutCurvature) flat.push_back(layout.parameters()[p].name);
    j["withoutCurvature"] = flat;
    j["errorSource"] = report.errorSource;
    return j;
  });
}

Json gradfitSequence(const Analysis& a, const GradfitRunConfig& config) {
  const auto scope = a.threadScope();
  return alertsAsErrors([&] {
    const MOmegaPiFcn fcn(a.likelihood(), *a.layoutNow());
    const FitFileInfo info = infoOf(a, config.seed);
    // All starts are minimised first, with the one minimiser config.newton selects;
    // reportBestStart then makes a single report from them. It gets the same info, so seed and
    // input files agree in both steps.
    std::vector<GradfitStart> starts = migradStarts(
        fcn, config.nStarts, config.gradient, info, config.newton ? StartMinimizer::newton : StartMinimizer::migrad,
        false);
    const FitReport report = reportBestStart(fcn, starts, config, info, a.analysis().weights, jsonio::Json());
    return fitReportJson(fcn.layout(), report);
  });
}

Json parameterProfileAt(const Analysis& a, const std::vector<double>& x, const std::vector<double>& errors,
                        size_t parameter, unsigned int points) {
  const auto scope = a.threadScope();
  return alertsAsErrors([&] {
    const MOmegaPiFcn fcn(a.likelihood(), *a.layoutNow());
    Analysis::requireLayoutSize(fcn.layout(), x);
    // The function is evaluated at x once more, so that the profile gets its value there along
    // with the point. points and errors are passed on unchecked by this function.
    const ParameterProfile p = parameterProfile(fcn, fcn.layout(), x, errors, fcn(x), parameter, points);
    Json j;
    j["parameter"] = p.parameter;
    j["values"] = numbers(p.values);
    j["rise"] = numbers(p.rise);
    Json valid = Json::array();
    for (bool v : p.valid) valid.push_back(v);
    j["valid"] = valid;
    return j;
  });
}

Json fractionProfileAt(const Analysis& a, const std::vector<double>& x, const std::vector<double>& errors,
                       const std::vector<std::vector<double>>& covariance, const std::string& wave) {
  const auto scope = a.threadScope();
  // One reference serves the fractions and the fcn below; otherwise a set_waves in between could
  // mix two parameter orders.
  const auto layout = a.layoutNow();
  Analysis::requireLayoutSize(*layout, x);
  FitFractions fractions = fitFractions(*layout, phaseSpaceIntegrals(*layout), x, covariance);
  std::vector<FractionTerm> chosen;
  std::string known;
  for (const FractionTerm& t : fractions.waves) {
    // Either spelling of the wave is accepted. The loop goes on after a match, because known must
    // list every name for the error message.
    if (t.name == wave || t.label == wave) chosen.push_back(t);
    known += (known.empty() ? "" : ", ") + t.name;
  }
  if (chosen.empty()) throw pybind11::value_error("no J^PC " + wave + " in this analysis (it has " + known + ")");
  // Narrowed before the profiles are made, so that only the requested wave is profiled and not all
  // of them.
  fractions.waves = chosen;
  return alertsAsErrors([&] {
    const MOmegaPiFcn fcn(a.likelihood(), *layout);
    const std::vector<FractionProfile> profiles =
        fractionProfiles(fcn, fcn.layout(), x, errors, fcn(x), fractions);
    // This also protects the [0] below from an empty list. The value_error passes through
    // alertsAsErrors unchanged, since that converts only AlertError.
    if (profiles.empty()) throw pybind11::value_error("the J^PC " + wave + " has no intensity to profile");
    // The list is reduced to its first entry, so the caller gets one profile, not an array.
    return profilesJson(profiles)[0];
  });
}
