#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Minuit2/MnHesse.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameterState.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>

using ROOT::Minuit2::FunctionMinimum;
using ROOT::Minuit2::MnMigrad;
using ROOT::Minuit2::MnHesse;
using ROOT::Minuit2::MnStrategy;
using ROOT::Minuit2::MnUserParameterState;
using ROOT::Minuit2::MnUserParameters;
using ROOT::Minuit2::MOmegaPiFcn;

namespace {

double uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0); }

// Full precision, and JSON's null for what is not a number.
std::string number(double x) {
  if (!std::isfinite(x)) return "null";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", x);
  return buffer;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* validity(const FunctionMinimum& m) { return m.IsValid() ? "valid" : "invalid"; }

}  // namespace

GradfitStart migradWithRetry(const MOmegaPiFcn& fcn, const MnUserParameters& upar, unsigned int number) {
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

MnUserParameters randomStartPoint(const MnUserParameters& upar, std::mt19937_64& rng) {
  MnUserParameters start = upar;
  for (unsigned int i = 0; i < upar.Size(); ++i) {
    const auto& p = upar.Parameter(i);
    if (p.IsFixed() || !p.HasLowerLimit() || !p.HasUpperLimit()) continue;
    start.SetValue(i, p.LowerLimit() + (p.UpperLimit() - p.LowerLimit()) * uniform(rng));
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
  const MnUserParameters& par = state.Parameters();
  unsigned int index = 0;
  for (int g = 0; g < 3; ++g) {
    const auto couplings = fcn.groupCouplings(g);
    for (size_t i = 0; i < couplings.size(); ++i) {
      FittedCoupling c;
      c.name = couplings[i]->name() + MOmegaPiFcn::groupSuffix(g);
      c.group = MOmegaPiFcn::groupSuffix(g);
      c.magnitude = par.Parameter(index).Value();
      c.magnitudeError = par.Parameter(index).Error();
      ++index;
      c.phaseFixed = (i == 0);
      if (c.phaseFixed) {
        c.phase = 0.;
        c.phaseError = 0.;
      } else {
        c.phase = par.Parameter(index).Value();
        c.phaseError = par.Parameter(index).Error();
        ++index;
      }
      result.push_back(c);
    }
  }
  return result;
}

void logFitSummary(const MOmegaPiFcn& fcn, const GradfitStart& best, size_t nStarts, const FitErrors& errors) {
  const FunctionMinimum& m = best.minimum;
  std::ostringstream out;
  out << "\nFit result (start " << best.number << " of " << nStarts << "): " << validity(m) << " minimum\n";
  out << "  minimum = " << std::setprecision(10) << m.Fval() << std::setprecision(6) << "   EDM = " << m.Edm()
      << "   calls = " << best.calls << "\n  errors for a change of " << fcn.Up() << " (decimal log likelihood), "
      << (errors.periodicPhases ? "from Hesse with the phases free of their limits"
                                : "from Migrad (Hesse with free phases failed)")
      << "\n";
  if (!m.IsValid()) {
    out << "  reasons:";
    if (m.HasReachedCallLimit()) out << " call limit reached;";
    if (m.IsAboveMaxEdm()) out << " EDM above maximum;";
    if (m.HesseFailed()) out << " Hesse failed;";
    if (m.HasMadePosDefCovar()) out << " covariance forced positive-definite;";
    out << "\n";
  }
  out << "  " << std::left << std::setw(18) << "coupling" << std::right << std::setw(24) << "magnitude"
      << std::setw(28) << "phase [rad]" << "\n";
  for (const FittedCoupling& c : fittedCouplings(fcn, errors.state)) {
    char mag[64], phase[64];
    std::snprintf(mag, sizeof mag, "%9.5f +- %8.5f", c.magnitude, c.magnitudeError);
    if (c.phaseFixed)
      std::snprintf(phase, sizeof phase, "%9.5f   (fixed)    ", 0.);
    else
      std::snprintf(phase, sizeof phase, "%9.5f +- %8.5f", c.phase, c.phaseError);
    out << "  " << std::left << std::setw(18) << c.name << std::right << std::setw(24) << mag << std::setw(28) << phase
        << "\n";
  }
  LogInfo << out.str() << endmsg;
}

bool writeFitJson(const std::string& fileName, const MOmegaPiFcn& fcn, const std::vector<GradfitStart>& starts,
                  size_t best, const FitFileInfo& info, const FitErrors& errors) {
  const FunctionMinimum& m = starts.at(best).minimum;
  std::ostringstream j;
  j << "{\n";
  j << "  \"jmax\": " << info.jmax << ",\n  \"pbarmom\": " << info.pbarmom << ",\n";
  j << "  \"nData\": " << info.nData << ",\n  \"nMc\": " << info.nMc << ",\n";
  j << "  \"errorDef\": " << number(fcn.Up()) << ",\n";
  j << "  \"seed\": " << info.seed << ",\n  \"nStarts\": " << starts.size() << ",\n";
  j << "  \"best\": {\n";
  j << "    \"start\": " << starts[best].number << ",\n";
  j << "    \"valid\": " << (m.IsValid() ? "true" : "false") << ",\n";
  j << "    \"fmin\": " << number(m.Fval()) << ",\n    \"edm\": " << number(m.Edm()) << ",\n";
  j << "    \"nfcn\": " << starts[best].calls << ",\n";
  j << "    \"errorsFromFreePhaseHesse\": " << (errors.periodicPhases ? "true" : "false") << ",\n";
  j << "    \"couplings\": [\n";
  const std::vector<FittedCoupling> couplings = fittedCouplings(fcn, errors.state);
  for (size_t i = 0; i < couplings.size(); ++i) {
    const FittedCoupling& c = couplings[i];
    j << "      {\"name\": " << quoted(c.name) << ", \"group\": " << quoted(c.group)
      << ", \"magnitude\": " << number(c.magnitude) << ", \"magnitudeError\": " << number(c.magnitudeError)
      << ", \"phase\": " << number(c.phase) << ", \"phaseError\": " << number(c.phaseError)
      << ", \"phaseFixed\": " << (c.phaseFixed ? "true" : "false") << "}" << (i + 1 < couplings.size() ? "," : "")
      << "\n";
  }
  j << "    ],\n";
  const MnUserParameters& par = errors.state.Parameters();
  j << "    \"parameters\": [";
  for (unsigned int i = 0; i < par.Size(); ++i)
    j << (i ? ", " : "") << quoted(par.Parameter(i).GetName());
  j << "],\n    \"covariance\": [\n";
  const auto& cov = errors.state.Covariance();
  const unsigned int n = errors.state.HasCovariance() ? cov.Nrow() : 0;
  for (unsigned int r = 0; r < n; ++r) {
    j << "      [";
    for (unsigned int c = 0; c < n; ++c) j << (c ? ", " : "") << number(cov(r, c));
    j << "]" << (r + 1 < n ? "," : "") << "\n";
  }
  j << "    ]\n  },\n";
  j << "  \"starts\": [\n";
  for (size_t s = 0; s < starts.size(); ++s) {
    const FunctionMinimum& sm = starts[s].minimum;
    j << "    {\"start\": " << starts[s].number << ", \"valid\": " << (sm.IsValid() ? "true" : "false")
      << ", \"retried\": " << (starts[s].retried ? "true" : "false") << ", \"fmin\": " << number(sm.Fval())
      << ", \"edm\": " << number(sm.Edm()) << ", \"nfcn\": " << starts[s].calls << ", \"values\": [";
    const std::vector<double> values = sm.UserParameters().Params();
    for (size_t i = 0; i < values.size(); ++i) j << (i ? ", " : "") << number(values[i]);
    j << "]}" << (s + 1 < starts.size() ? "," : "") << "\n";
  }
  j << "  ]\n}\n";

  // Written under a temporary name and renamed, so that a reader never sees
  // a half-written file.
  const std::string temporary = fileName + ".tmp";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << j.str();
    file.close();
    if (!file) {
      LogError << "could not write the fit result file " << fileName << endmsg;
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), fileName.c_str()) != 0) {
    LogError << "could not write the fit result file " << fileName << endmsg;
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
