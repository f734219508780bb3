/*
 * Runs Newton's minimiser on the exact Hessian and writes the outcome into a start of the fit.
 * Each run wraps the likelihood function in a Hessian-providing one, minimises with strategy 1 and
 * the shared tolerance, and reads its counts and decrement from the minimiser afterwards. A start
 * can be fitted here from its first parameters, continued without limits, or polished from a
 * minimum it already holds; the polish needs the continued value and call count to be set
 * beforehand. A profile point needs the lowest value alone and keeps no record.
 */
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitNewton.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiHessianFcn.hh"
#include "Minuit2/MnNewton.h"
#include "Minuit2/MnStrategy.h"

#include <cmath>
#include <sstream>

using ROOT::Minuit2::FunctionMinimum;
using ROOT::Minuit2::MnNewton;
using ROOT::Minuit2::MnStrategy;
using ROOT::Minuit2::MnUserParameters;
using ROOT::Minuit2::MOmegaPiFcn;
using ROOT::Minuit2::MOmegaPiHessianFcn;

// The match is exact and case-sensitive; on any other word the caller's minimizer keeps its old
// value.
bool startMinimizerFromWord(const std::string& word, StartMinimizer& minimizer) {
  if (word == "migrad") minimizer = StartMinimizer::migrad;
  else if (word == "newton") minimizer = StartMinimizer::newton;
  else return false;
  return true;
}

const char* startMinimizerWord(StartMinimizer minimizer) {
  return minimizer == StartMinimizer::newton ? "newton" : "migrad";
}

namespace {

// Migrad's tolerance, as the Migrad runs of the fit sequence.
const double tolerance = 0.1;

// Overwrites the counts instead of adding to them, so it must run after the minimisation and
// before counts of an earlier run are added.
void recordNewton(const MnNewton& newton, NewtonRecord& record) {
  record.used = true;
  record.hessians = static_cast<int>(newton.NumOfHessianCalls());
  record.values = static_cast<int>(newton.NumOfValueCalls());
  record.gradients = static_cast<int>(newton.NumOfGradientCalls());
  record.migradCalls = static_cast<int>(newton.NumOfMigradCalls());
  record.converged = newton.Converged();
  record.decrement = newton.Decrement();
}

}  // namespace

GradfitStart newtonStart(const MOmegaPiFcn& fcn, const MnUserParameters& upar, unsigned int number) {
  LogInfo << "start newton " << endmsg;
  const MOmegaPiHessianFcn hessianFcn(fcn);
  MnNewton newton(hessianFcn, upar, MnStrategy(1));
  const FunctionMinimum min = newton(0, tolerance);
  GradfitStart start{number, false, min, min.NFcn()};
  recordNewton(newton, start.newton);
  return start;
}

// Hands back the function value alone; whether the minimum was valid and how many calls it took
// are dropped.
double newtonProfileMinimum(const MOmegaPiFcn& fcn, const MnUserParameters& p) {
  const MOmegaPiHessianFcn hessianFcn(fcn);
  MnNewton newton(hessianFcn, p, MnStrategy(1));
  return newton(0, tolerance).Fval();
}

void newtonPolish(const MOmegaPiFcn& fcn, GradfitStart& start, const MnUserParameters& free) {
  const MOmegaPiHessianFcn hessianFcn(fcn);
  MnNewton newton(hessianFcn, free, MnStrategy(1));
  // Without the takeover, a run that gets stuck shows up as not converged, which the choice below
  // depends on.
  newton.SetMigradTakesOver(false);
  // From a minimum the exact Hessian at every step converges fastest.
  newton.SetMaxUpdates(0);
  FunctionMinimum min = newton(0, tolerance);
  const double up = fcn.Up();
  // Compared while start still holds the old minimum. With a goal of 1e-6 and Up 0.5, the value
  // must drop by more than 5e-7 to count as lower. The finiteness test also keeps out minus
  // infinity, which would pass the comparison.
  const bool lower = std::isfinite(min.Fval()) && min.Fval() < start.continuedFval - newton.DecrementGoal() * up;
  if (!newton.Converged() && lower) {
    // Downhill of Migrad's minimum but no positive-definite end: Newton
    // with Migrad taking over where it must, from that lower point.
    const int calls = min.NFcn();
    MnNewton further(hessianFcn, min.UserState(), MnStrategy(1));
    min = further(0, tolerance);
    // Carries the first run's calls along, so that the sum added to continuedCalls covers both
    // runs.
    min.SetNFcn(min.NFcn() + calls);
    recordNewton(further, start.continuedNewton);
    start.continuedNewton.hessians += static_cast<int>(newton.NumOfHessianCalls());
    start.continuedNewton.values += static_cast<int>(newton.NumOfValueCalls());
    start.continuedNewton.gradients += static_cast<int>(newton.NumOfGradientCalls());
  } else {
    recordNewton(newton, start.continuedNewton);
  }
  start.continuedCalls += min.NFcn();
  // The old minimum, errors and verdict stay, but the calls and the Newton record are already
  // updated. A converged run passes even when its value is not lower.
  if (!newton.Converged() && !lower && !start.continuedNewton.converged) return;
  start.continuedValid = min.IsValid() && std::isfinite(min.Fval());
  start.continuedFval = min.Fval();
  start.continuedEdm = min.Edm();
  start.continuedValues = canonicalParameters(fcn.layout(), min.UserParameters().Params());
  start.continuedErrors = min.UserParameters().Errors();
  // Reasons left from the earlier minimum would otherwise be mixed with those of the new one.
  start.continuedInvalidReasons.clear();
  if (min.HasReachedCallLimit()) start.continuedInvalidReasons.push_back("call limit reached");
  if (min.IsAboveMaxEdm()) start.continuedInvalidReasons.push_back("EDM above maximum");
  if (!min.HasPosDefCovar()) start.continuedInvalidReasons.push_back("Hessian not positive-definite");
}

// Replaces the continued result outright: the call count is set here, where newtonPolish adds to
// it.
void newtonContinuation(const MOmegaPiFcn& fcn, GradfitStart& start, const MnUserParameters& free) {
  const MOmegaPiHessianFcn hessianFcn(fcn);
  MnNewton newton(hessianFcn, free, MnStrategy(1));
  const FunctionMinimum min = newton(0, tolerance);
  start.continued = true;
  start.continuedValid = min.IsValid() && std::isfinite(min.Fval());
  start.continuedFval = min.Fval();
  start.continuedEdm = min.Edm();
  start.continuedCalls = min.NFcn();
  start.continuedValues = canonicalParameters(fcn.layout(), min.UserParameters().Params());
  start.continuedErrors = min.UserParameters().Errors();
  recordNewton(newton, start.continuedNewton);
  start.continuedInvalidReasons.clear();
  if (!std::isfinite(min.Fval())) start.continuedInvalidReasons.push_back("function value not finite");
  if (min.HasReachedCallLimit()) start.continuedInvalidReasons.push_back("call limit reached");
  if (min.IsAboveMaxEdm()) start.continuedInvalidReasons.push_back("EDM above maximum");
  if (min.HesseFailed()) start.continuedInvalidReasons.push_back("Hesse failed");
  if (min.HasMadePosDefCovar()) start.continuedInvalidReasons.push_back("covariance forced positive-definite");
  // A covariance forced positive-definite has its own reason above, so it is excluded here to
  // avoid a second entry for it.
  if (!min.HasCovariance() || (!min.HasPosDefCovar() && !min.HasMadePosDefCovar()))
    start.continuedInvalidReasons.push_back("Hessian not positive-definite");
}

// The decrement is printed in units of up: 1.5e-9 with up 0.5 reads "3e-09 Up". An infinite or NaN
// decrement is put into words instead, and zero value or Migrad calls are left out.
std::string newtonSummary(const NewtonRecord& record, double up) {
  if (!record.used) return "";
  std::ostringstream out;
  out << " (Newton: " << record.hessians << " Hessian passes, " << record.gradients << " gradient calls";
  if (record.values > 0) out << ", " << record.values << " value calls";
  if (record.migradCalls > 0) out << ", Migrad took over for " << record.migradCalls << " calls";
  if (std::isfinite(record.decrement)) out << ", decrement " << record.decrement / up << " Up";
  else out << ", Hessian not positive-definite at the end";
  out << ")";
  return out.str();
}
