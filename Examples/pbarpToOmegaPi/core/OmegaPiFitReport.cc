#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Utils/JsonWriter.hh"

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

std::vector<ReportedCoupling> reportedCouplings(const FitParameterLayout& layout, const std::vector<double>& values,
                                                const std::vector<double>& errors) {
  std::vector<ReportedCoupling> result;
  for (const FitCoupling& c : layout.couplings()) {
    ReportedCoupling r{&c, values.at(c.magnitudeIndex), errors.at(c.magnitudeIndex), 0., 0., c.phaseIndex < 0};
    if (!r.phaseFixed) {
      r.phase = values.at(static_cast<size_t>(c.phaseIndex));
      r.phaseError = errors.at(static_cast<size_t>(c.phaseIndex));
    }
    result.push_back(r);
  }
  return result;
}

bool FitReport::bestIsValid() const {
  const FitStartRecord& m = bestStart();
  return m.valid && std::isfinite(m.fmin) && std::isfinite(m.edm);
}

void logFitSummary(const FitParameterLayout& layout, const FitReport& report) {
  const FitStartRecord& m = report.bestStart();
  const bool valid = report.bestIsValid();
  std::ostringstream out;
  out << "\nFit result (start " << m.number << " of " << report.starts.size()
      << "): " << (valid ? "valid" : "invalid") << " minimum\n";
  for (const EventFileRecord& f : report.inputFiles) {
    out << "  " << f.sample << ": " << f.events << " events from " << f.file;
    if (f.stoppedEarly) out << " (reading stopped early: " << f.reason << ")";
    out << "\n";
  }
  out << "  minimum = " << std::setprecision(10) << m.fmin << std::setprecision(6) << "   EDM = " << m.edm
      << "   calls = " << m.calls << "\n  errors for a change of " << report.errorDef << " (decimal log likelihood), "
      << report.errorSource << "\n";
  if (!valid) {
    out << "  reasons:";
    for (const std::string& reason : report.invalidReasons) out << " " << reason << ";";
    out << "\n";
  }
  out << "  " << std::left << std::setw(18) << "coupling" << std::right << std::setw(24) << "magnitude"
      << std::setw(28) << "phase [rad]" << "\n";
  for (const ReportedCoupling& c : reportedCouplings(layout, report.values, report.errors)) {
    char mag[64], phase[64];
    std::snprintf(mag, sizeof mag, "%9.5f +- %8.5f", c.magnitude, c.magnitudeError);
    if (c.phaseFixed)
      std::snprintf(phase, sizeof phase, "%9.5f   (fixed)    ", 0.);
    else
      std::snprintf(phase, sizeof phase, "%9.5f +- %8.5f", c.phase, c.phaseError);
    out << "  " << std::left << std::setw(18) << c.coupling->name << std::right << std::setw(24) << mag
        << std::setw(28) << phase << "\n";
  }
  LogInfo << out.str() << endmsg;
}

namespace {

jsonio::Json numbers(const std::vector<double>& values) {
  jsonio::Json list = jsonio::Json::array();
  for (double v : values) list.push_back(jsonio::number(v));
  return list;
}

int integral(const Spin& s) { return static_cast<int>(std::lround(static_cast<double>(s))); }

}  // namespace

bool writeFitJson(const std::string& fileName, const FitParameterLayout& layout, const FitReport& report) {
  using jsonio::Json;
  using jsonio::number;
  const FitStartRecord& m = report.bestStart();
  Json j;
  j["fitter"] = report.fitter;
  j["jmax"] = report.jmax;
  j["pbarmom"] = report.pbarmom;
  j["nData"] = report.nData;
  j["nMc"] = report.nMc;
  j["errorDef"] = number(report.errorDef);
  j["seed"] = report.seed;
  j["nStarts"] = report.starts.size();
  j["completed"] = report.completed;
  Json files = Json::array();
  for (const EventFileRecord& f : report.inputFiles) {
    Json e;
    e["sample"] = f.sample;
    e["file"] = f.file;
    e["events"] = f.events;
    e["stoppedEarly"] = f.stoppedEarly;
    if (f.stoppedEarly) e["reason"] = f.reason;
    files.push_back(e);
  }
  j["inputFiles"] = files;
  Json best;
  best["start"] = m.number;
  best["valid"] = report.bestIsValid();
  best["fmin"] = number(m.fmin);
  best["edm"] = number(m.edm);
  best["nfcn"] = m.calls;
  best["errorsFromFreePhaseHesse"] = report.errorsFromFreePhaseHesse;
  Json couplings = Json::array();
  for (const ReportedCoupling& c : reportedCouplings(layout, report.values, report.errors)) {
    const JPCLS& s = *c.coupling->state;
    Json e;
    e["name"] = c.coupling->name;
    e["group"] = FitParameterLayout::groupSuffix(c.coupling->group);
    e["J"] = integral(s.J);
    e["P"] = s.P;
    e["C"] = s.C;
    e["L"] = integral(s.L);
    e["S"] = integral(s.S);
    e["reflection"] = c.coupling->reflection;
    e["magnitude"] = number(c.magnitude);
    e["magnitudeError"] = number(c.magnitudeError);
    e["phase"] = number(c.phase);
    e["phaseError"] = number(c.phaseError);
    e["phaseFixed"] = c.phaseFixed;
    couplings.push_back(e);
  }
  best["couplings"] = couplings;
  Json names = Json::array();
  for (const FitParameter& p : layout.parameters()) names.push_back(p.name);
  best["parameters"] = names;
  Json covariance = Json::array();
  for (const std::vector<double>& row : report.covariance) covariance.push_back(numbers(row));
  best["covariance"] = covariance;
  j["best"] = best;
  Json starts = Json::array();
  for (const FitStartRecord& s : report.starts) {
    Json e;
    e["start"] = s.number;
    e["valid"] = s.valid && std::isfinite(s.fmin) && std::isfinite(s.edm);
    e["retried"] = s.retried;
    e["fmin"] = number(s.fmin);
    e["edm"] = number(s.edm);
    e["nfcn"] = s.calls;
    e["values"] = numbers(s.values);
    starts.push_back(e);
  }
  j["starts"] = starts;

  std::string error;
  if (!jsonio::writeFileAtomically(fileName, jsonio::format(j), error)) {
    LogError << "could not write the fit result file " << fileName << ": " << error << endmsg;
    return false;
  }
  return true;
}
