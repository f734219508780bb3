#include "Utils/RandomBits.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Minuit2/MnHesse.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameterState.h"

#include <cmath>

using ROOT::Minuit2::FunctionMinimum;
using ROOT::Minuit2::MnMigrad;
using ROOT::Minuit2::MnHesse;
using ROOT::Minuit2::MnStrategy;
using ROOT::Minuit2::MnUserParameterState;
using ROOT::Minuit2::MnUserParameters;
using ROOT::Minuit2::MOmegaPiFcn;


namespace {
// MnMigrad picks the numerical or the user gradient by the static type of fcn.
template <class Fcn>
GradfitStart migradWithRetryOn(const Fcn& fcn, const MnUserParameters& upar, unsigned int number) {
  LogInfo << "start migrad " << endmsg;
  MnMigrad migrad(fcn, upar, MnStrategy(1));
  FunctionMinimum min = migrad(0, 0.1);
  bool retried = false;
  int calls = min.NFcn();
  if (!min.IsValid()) {
    LogInfo << "FM is invalid, try with strategy = 2." << endmsg;
    MnMigrad migrad2(fcn, min.UserState(), MnStrategy(2));
    min = migrad2(0, 0.1);
    retried = true;
    calls += min.NFcn();
  }
  return GradfitStart{number, retried, min, calls};
}
}  // namespace

GradfitStart migradWithRetry(const MOmegaPiFcn& fcn, const MnUserParameters& upar, unsigned int number) {
  return migradWithRetryOn(fcn, upar, number);
}

GradfitStart migradWithRetry(const ROOT::Minuit2::MOmegaPiGradientFcn& fcn, const MnUserParameters& upar,
                             unsigned int number) {
  return migradWithRetryOn(fcn, upar, number);
}

MnUserParameters randomStartPoint(const MnUserParameters& upar, std::mt19937_64& rng) {
  MnUserParameters start = upar;
  for (unsigned int i = 0; i < upar.Size(); ++i) {
    const auto& p = upar.Parameter(i);
    if (p.IsFixed() || !p.HasLowerLimit() || !p.HasUpperLimit()) continue;
    start.SetValue(i, p.LowerLimit() + (p.UpperLimit() - p.LowerLimit()) * randombits::uniform53(rng));
  }
  return start;
}

size_t bestStart(const std::vector<GradfitStart>& starts) {
  size_t best = 0;
  for (size_t i = 1; i < starts.size(); ++i) {
    const FunctionMinimum& a = starts[i].minimum;
    const FunctionMinimum& b = starts[best].minimum;
    const bool better = (a.IsValid() != b.IsValid()) ? a.IsValid() : a.Fval() < b.Fval();
    if (better) best = i;
  }
  return best;
}

FitErrors fitErrors(const MOmegaPiFcn& fcn, const FunctionMinimum& minimum) {
  MnUserParameters free = minimum.UserParameters();
  for (unsigned int i = 0; i < free.Size(); ++i) {
    const std::string& name = free.Parameter(i).GetName();
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "phi") == 0) {
      free.RemoveLimits(i);
      // A step of at most half a radian: a phase error from near a limit can
      // be far larger than the period.
      free.SetError(i, std::min(free.Parameter(i).Error(), 0.5));
    }
  }
  const MnUserParameterState state = MnHesse(MnStrategy(1))(fcn, free);
  if (state.IsValid() && state.HasCovariance()) return FitErrors{state, true};
  return FitErrors{minimum.UserState(), false};
}

std::vector<FittedCoupling> fittedCouplings(const MOmegaPiFcn& fcn, const FunctionMinimum& minimum) {
  return fittedCouplings(fcn, minimum.UserState());
}

std::vector<FittedCoupling> fittedCouplings(const MOmegaPiFcn& fcn, const MnUserParameterState& state) {
  std::vector<FittedCoupling> result;
  for (const ReportedCoupling& c : reportedCouplings(fcn.layout(), state.Params(), state.Errors())) {
    result.push_back(FittedCoupling{c.coupling->name, FitParameterLayout::groupSuffix(c.coupling->group),
                                    c.magnitude, c.magnitudeError, c.phase, c.phaseError, c.phaseFixed});
  }
  return result;
}

FitReport gradfitReport(const MOmegaPiFcn& fcn, const std::vector<GradfitStart>& starts, size_t best,
                        const FitFileInfo& info, const FitErrors& errors) {
  FitReport report;
  report.fitter = "gradfit";
  report.jmax = info.jmax;
  report.pbarmom = info.pbarmom;
  report.nData = info.nData;
  report.nMc = info.nMc;
  report.seed = info.seed;
  report.errorDef = fcn.Up();
  report.best = best;
  for (const GradfitStart& s : starts) {
    report.starts.push_back(FitStartRecord{s.number, s.minimum.IsValid(), s.retried, s.minimum.Fval(),
                                           s.minimum.Edm(), s.calls, s.minimum.UserParameters().Params()});
  }
  const FunctionMinimum& m = starts.at(best).minimum;
  if (m.HasReachedCallLimit()) report.invalidReasons.push_back("call limit reached");
  if (m.IsAboveMaxEdm()) report.invalidReasons.push_back("EDM above maximum");
  if (m.HesseFailed()) report.invalidReasons.push_back("Hesse failed");
  if (m.HasMadePosDefCovar()) report.invalidReasons.push_back("covariance forced positive-definite");
  report.errorsFromFreePhaseHesse = errors.periodicPhases;
  report.errorSource = errors.periodicPhases ? "from Hesse with the phases free of their limits"
                                             : "from Migrad (Hesse with free phases failed)";
  report.values = errors.state.Params();
  report.errors = errors.state.Errors();
  if (errors.state.HasCovariance()) {
    const auto& cov = errors.state.Covariance();
    for (unsigned int r = 0; r < cov.Nrow(); ++r) {
      std::vector<double> row;
      for (unsigned int c = 0; c < cov.Nrow(); ++c) row.push_back(cov(r, c));
      report.covariance.push_back(row);
    }
  }
  return report;
}

void logFitSummary(const MOmegaPiFcn& fcn, const GradfitStart& best, size_t nStarts, const FitErrors& errors) {
  // The summary names only the best start; the others enter as their count.
  std::vector<GradfitStart> starts(nStarts, best);
  logFitSummary(fcn.layout(), gradfitReport(fcn, starts, 0, FitFileInfo{}, errors));
}

bool writeFitJson(const std::string& fileName, const MOmegaPiFcn& fcn, const std::vector<GradfitStart>& starts,
                  size_t best, const FitFileInfo& info, const FitErrors& errors) {
  return writeFitJson(fileName, fcn.layout(), gradfitReport(fcn, starts, best, info, errors));
}
