/*
 * Turns the finished Migrad starts into one report on the best of them. The steps share that
 * FitReport and build on each other: MINOS may still move the minimum, so errors are taken after
 * it; the sandwich replaces the covariance before the fit fractions propagate it; the profiles
 * need the fractions and are rescaled once they exist. The summary is logged near the end,
 * followed by warnings about a doubtful covariance or minimum. Changing the order would mix
 * numbers from different minima or different covariances.
 */
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitSequence.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitOutput.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitBootstrap.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitMinosEnds.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitParabolaCheck.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitProfiles.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitSandwich.hh"

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The profile likelihood of every J^PC fraction and of the least
// constrained parameter, and the contour of the two most correlated
// parameters, at the best start's result.
void addProfiles(const ROOT::Minuit2::MOmegaPiFcn& fcn, FitReport& report,
                 const std::vector<std::vector<double>>& otherMinima) {
  const auto start = std::chrono::steady_clock::now();
  const FitParameterLayout& layout = fcn.layout();
  const double fmin = report.bestStart().resultFmin();
  LogInfo << "profile likelihood of the J^PC fit fractions" << endmsg;
  // Takes report.fractions as input, so the caller must have filled them before. For weighted
  // events report.errors already holds the sandwich errors at this point.
  report.fractions.profiles =
      fractionProfiles(fcn, layout, report.values, report.errors, fmin, report.fractions, otherMinima);
  if (!report.leastConstrained.empty()) {
    const std::vector<FitParameter>& parameters = layout.parameters();
    // leastConstrained holds names, while the profile needs the index in the layout, hence the
    // search. The first name alone is profiled.
    for (size_t i = 0; i < parameters.size(); ++i)
      if (parameters[i].name == report.leastConstrained.front()) {
        LogInfo << "profile likelihood of " << parameters[i].name << ", the least constrained parameter" << endmsg;
        report.parameterProfiles.push_back(parameterProfile(fcn, layout, report.values, report.errors, fmin, i));
      }
  }
  // The contour of the two most correlated parameters.
  const size_t n = report.covariance.size();
  // n is no valid index and stands for "no pair found"; the test of py below relies on it.
  size_t px = n, py = n;
  double largest = 0.;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      const double d = report.covariance[i][i] * report.covariance[j][j];
      // Parameters without an error have a zero on the diagonal, for which no correlation exists.
      // The negated test also drops NaN.
      if (!(d > 0.)) continue;
      // A covariance of 0.006 with variances 0.01 and 0.0064 gives 0.006 / 0.008 = 0.75. The
      // absolute value lets a strong anti-correlation count as much.
      const double rho = std::fabs(report.covariance[i][j]) / std::sqrt(d);
      // Strictly greater: among equal pairs the first stays, and if nothing is correlated no
      // contour is drawn.
      if (rho > largest) {
        largest = rho;
        px = i;
        py = j;
      }
    }
  if (py < n) {
    LogInfo << "contour of " << layout.parameters()[px].name << " and " << layout.parameters()[py].name
            << ", the most correlated parameters" << endmsg;
    report.contours.push_back(parameterContour(fcn, layout, report.values, report.errors, px, py));
  }
  LogInfo << "profiles took " << secondsSince(start) << " s" << endmsg;
}

}  // namespace

// The errors and fit fractions of the best start, the summary and what the
// user should know about the result.  MINOS may move the best start on to a
// lower minimum.
FitReport reportBestStart(const ROOT::Minuit2::MOmegaPiFcn& fcn, std::vector<GradfitStart>& starts,
                          const GradfitRunConfig& config, const FitFileInfo& info, const EventWeightSummary& weights,
                          const jsonio::Json& whichWaves) {
  const size_t best = bestStart(starts);
  MinosResult minos;
  if (config.minos) {
    LogInfo << "MINOS errors of every parameter at the best minimum" << endmsg;
    // starts[best] is handed over to be changed: if MINOS meets a lower minimum, the start moves
    // there. The index `best` stays valid and is used for the rest of the function.
    minos = minosErrors(fcn, starts[best], otherMinima(fcn.layout(), starts, best, nearMinimumRise * fcn.Up()));
  }
  const GradfitStart& bestFit = starts[best];
  const auto errorsStart = std::chrono::steady_clock::now();
  // Must follow MINOS, or the errors would belong to a minimum the start has already left.
  const FitErrors errors = fitErrors(fcn, bestFit, config.gradient);
  LogInfo << "errors and the test of undetermined phases took " << secondsSince(errorsStart) << " s" << endmsg;
  // The fit fractions over the full phase space, with the errors of the fit.
  FitReport report = gradfitReport(fcn, starts, best, info, errors, config.minos ? &minos : nullptr);
  // Has to come before fitFractions, which propagates report.covariance into the errors of the
  // fractions. Without weights it changes nothing.
  useSandwichCovariance(fcn, weights, report);
  // The parabola check and the toys are those of a likelihood of unweighted
  // events: a weighted fit's errors are the sandwich's.
  const bool weighted = report.weighted.present;
  // Skipped without a covariance, as there is then no parabola to compare with.
  if (config.parabolaCheck && !report.covariance.empty() && !weighted) addParabolaCheck(fcn, starts, report);
  const FitParameterLayout& layout = fcn.layout();
  report.fractions = fitFractions(layout, phaseSpaceIntegrals(layout), report.values, report.covariance);
  if (config.profiles) addProfiles(fcn, report, otherMinima(layout, starts, best, nearMinimumRise * fcn.Up()));
  // Rescales what addProfiles has just written, so it cannot move up; without a sandwich it
  // returns at once.
  scaleProfilesBySandwich(layout, report);
  if (config.bootstrap > 0 && weighted)
    LogWarn << "no -bootstrap for a fit of weighted events: the toys would be unweighted samples" << endmsg;
  // The settings are passed by position, so their order must match the members of the struct they
  // fill. The output name is the stem for this spin and momentum with .bootstrap.jsonl added.
  if (config.bootstrap > 0 && !weighted)
    addBootstrap(fcn, {config.bootstrap, config.nStarts, config.seed, config.gradient, config.parabolaCheck,
                       outputStem(info.jmax, info.pbarmom) + ".bootstrap.jsonl"},
                 report);
  report.whichWaves = whichWaves;
  logFitSummary(layout, report);
  if (errors.covarianceStatus == 2) {
    LogWarn << "the covariance matrix was forced positive-definite: its errors are approximate" << endmsg;
  }
  // A forced covariance brings this second warning even with a small condition number, since its
  // least constrained direction is worth naming too.
  if (errors.conditionNumber > 1e6 || errors.covarianceStatus == 2) {
    std::string names;
    for (const std::string& n : errors.leastConstrained) names += (names.empty() ? "" : ", ") + n;
    LogWarn << "the covariance matrix is badly conditioned (condition number " << errors.conditionNumber
            << " of the correlation matrix); least constrained direction: " << names
            << ". Errors there are unreliable; scan the profile likelihood" << endmsg;
  }
  // The margin of 1e-6 keeps rounding from being reported as a lower minimum: going from 1234.5 to
  // 1234.2 is reported, a gain of 1e-7 is not. This message and the next are for a single start.
  if (config.nStarts == 1 && bestFit.continued && bestFit.continuedFval < bestFit.minimum.Fval() - 1e-6) {
    LogInfo << "the fit without parameter limits went on from the bounded minimum " << bestFit.minimum.Fval()
            << " to the lower minimum " << bestFit.continuedFval << ": the bounded fit had stopped on a limit"
            << endmsg;
  }
  if (config.nStarts == 1 && !report.bestIsValid()) {
    LogWarn << "the only start ended with an invalid minimum: several starts from random points "
            << "(-nstarts 10) are the remedy" << endmsg;
  }
  return report;
}
