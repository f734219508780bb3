/*
 * Turns the report of a fit into the summary in the log and into the JSON result file. Both
 * outputs read the same FitReport, whose values, errors and covariance follow the order of the
 * layout's parameters, and both go through reportedCouplings, nearMinima and fractionAmbiguities,
 * so they agree on couplings, competing minima and warnings. A NaN error stands for "no error",
 * and a NaN errorDef for a result without errors. A report begins with fitReportHeader; its starts
 * and results have to be filled in before logFitSummary or writeFitJson, since both begin by
 * asking for the best start.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFractionAmbiguity.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Utils/JsonWriter.hh"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

// Pairs each coupling with its entries in values and errors through the indices of the layout. The
// result keeps pointers to the layout's couplings, so the layout must outlive it. A vector shorter
// than the layout makes at() throw.
std::vector<ReportedCoupling> reportedCouplings(const FitParameterLayout& layout, const std::vector<double>& values,
                                                const std::vector<double>& errors) {
  std::vector<ReportedCoupling> result;
  for (const FitCoupling& c : layout.couplings()) {
    // A negative phaseIndex marks a phase that is no fit parameter: it is reported as 0 with error
    // 0. The sign has to be tested before the casts below, which would turn it into a huge index.
    ReportedCoupling r{&c, values.at(c.magnitudeIndex), errors.at(c.magnitudeIndex), 0., 0., c.phaseIndex < 0};
    if (!r.phaseFixed) {
      r.phase = values.at(static_cast<size_t>(c.phaseIndex));
      r.phaseError = errors.at(static_cast<size_t>(c.phaseIndex));
    }
    result.push_back(r);
  }
  return result;
}

namespace {

// Writes nothing for an empty list, not even the heading, so callers can pass each list without a
// check.
void fractionRows(std::ostream& out, const char* heading, const std::vector<FractionTerm>& terms,
                  bool byLabel = false) {
  if (terms.empty()) return;
  out << "  " << heading << "\n";
  for (const FractionTerm& t : terms) {
    char value[64];
    // Without a covariance the error is NaN and the value stands alone. With one, 0.25 and 0.01
    // give "  0.25000 +-  0.01000", 21 characters that fit the column of 24.
    if (std::isnan(t.error))
      std::snprintf(value, sizeof value, "%9.5f", t.value);
    else
      std::snprintf(value, sizeof value, "%9.5f +- %8.5f", t.value, t.error);
    out << "    " << std::left << std::setw(36) << (byLabel ? t.label : t.name) << std::right << std::setw(24) << value << "\n";
  }
}

}  // namespace

// Collects the starts whose minimum lies at most maxRise above that of the best start and computes
// the J^PC fractions of each from its own parameter values. With maxRise 1.5 and a best minimum of
// -100, a start at -99 is kept (rise 1) and one at -98 is dropped (rise 2).
std::vector<NearMinimum> nearMinima(const FitParameterLayout& layout, const FitReport& report, double maxRise) {
  std::vector<NearMinimum> result;
  if (report.starts.empty()) return result;
  const double best = report.bestStart().resultFmin();
  const AmplitudeIntegrals integrals = phaseSpaceIntegrals(layout);
  for (size_t i = 0; i < report.starts.size(); ++i) {
    const FitStartRecord& s = report.starts[i];
    const double rise = s.resultFmin() - best;
    // A start that was continued without limits is represented by the values of the continuation,
    // not by those of its bounded fit.
    const std::vector<double>& values = s.continued ? s.continuedValues : s.values;
    // Written as a negated comparison so that a NaN rise, or a NaN maxRise from a result without
    // errors, drops the start; this also keeps NaN out of the sort below. The size test drops
    // starts without a full set of values, which fitFractions needs in layout order.
    if (!(rise <= maxRise) || values.size() != layout.size()) continue;
    NearMinimum m{s.number, s.resultFmin(), rise, s.resultValid(), {}};
    // The empty covariance leaves the errors of these fractions NaN; only their values are used in
    // the table and in the JSON.
    m.waves = fitFractions(layout, integrals, values, {}).waves;
    result.push_back(m);
  }
  // The best start comes first whatever the values of the others, as a start with a lower minimum
  // has a negative rise and is kept too. The rest follow by rising minimum, and equal ones stay in
  // the order of the starts.
  std::stable_sort(result.begin(), result.end(), [&](const NearMinimum& a, const NearMinimum& b) {
    const bool aBest = a.start == report.bestStart().number, bBest = b.start == report.bestStart().number;
    if (aBest != bBest) return aBest;
    return a.fmin < b.fmin;
  });
  return result;
}

namespace {

// The starts near the best one as rows of the summary (none with one start).
std::string nearMinimaTable(const std::vector<NearMinimum>& near, double errorDef) {
  // The best start is itself in the list, so a single row would compare it with nothing.
  if (near.size() < 2) return "";
  std::ostringstream out;
  out << "  starts within " << nearMinimumRise << " Up of the best minimum, with their J^PC fractions:\n";
  out << "    start        rise/Up  valid";
  // The first row supplies the headings for all rows, which works because nearMinima computes
  // every row from the same layout. The width of 10 has to match the format of the values below.
  for (const FractionTerm& t : near.front().waves) out << std::setw(10) << t.name;
  out << "\n";
  for (const NearMinimum& m : near) {
    char head[64];
    // The rise is shown in units of the error definition: a rise of 0.75 at an errorDef of 0.5
    // reads 1.5000.
    std::snprintf(head, sizeof head, "    %5u %14.4f  %-5s", m.start, m.rise / errorDef, m.valid ? "yes" : "no");
    out << head;
    for (const FractionTerm& t : m.waves) {
      char v[32];
      std::snprintf(v, sizeof v, "%10.4f", t.value);
      out << v;
    }
    out << "\n";
  }
  return out.str();
}

// The profile intervals of the fractions as rows of the summary.
std::string profileTable(const std::vector<FractionProfile>& profiles, double errorDef) {
  if (profiles.empty()) return "";
  std::ostringstream out;
  out << "  J^PC fractions from the profile likelihood (the fraction fixed, all else refitted; a rise of " << errorDef
      << "):\n";
  for (const FractionProfile& p : profiles) {
    char line[200];
    std::snprintf(line, sizeof line, "    %-10s %9.5f  interval [%8.5f, %8.5f]  (linear +- %8.5f)", p.name.c_str(),
                  p.value, p.lower, p.upper, p.linearError);
    out << line;
    // An empty flag means that this end is where the profile rose by the full amount, so only ends
    // that need a caveat get a remark.
    if (!p.lowerFlag.empty()) out << "  lower: " << p.lowerFlag;
    if (!p.upperFlag.empty()) out << "  upper: " << p.upperFlag;
    out << "\n";
  }
  return out.str();
}

}  // namespace

// The groups are the one list shown by label, because their names are only suffixes.
std::string fractionTable(const FitFractions& f) {
  std::ostringstream out;
  out << "  fit fractions of the acceptance-corrected intensity (" << f.integralSource << "):\n";
  fractionRows(out, "J^PC (all its couplings)", f.waves);
  fractionRows(out, "interference of J^PC", f.waveInterferences);
  fractionRows(out, "coupling groups", f.groups, true);
  fractionRows(out, "couplings", f.couplings);
  fractionRows(out, "interference of couplings", f.couplingInterferences);
  return out.str();
}

// Asks for more than the fitter's own verdict: a minimum or an EDM that is NaN or infinite makes
// the result invalid. A fitter that gives no EDM is not held to one.
bool FitReport::bestIsValid() const {
  const FitStartRecord& m = bestStart();
  return m.resultValid() && std::isfinite(m.resultFmin()) && (!m.hasEdm || std::isfinite(m.resultEdm()));
}

namespace {
// The parameter is an index in layout order. Callers rule out a fixed phase first, since its
// negative index would be cast to a huge number.
bool isUndetermined(const FitReport& report, size_t parameter) {
  for (const UndeterminedParameter& u : report.undetermined)
    if (u.index == parameter) return true;
  return false;
}

// "value +- error", or the value and a dash when there is no error.
std::string valueWithError(double value, double error) {
  char text[64];
  if (std::isnan(error))
    std::snprintf(text, sizeof text, "%9.5f       \u2014    ", value);
  else
    std::snprintf(text, sizeof text, "%9.5f +- %8.5f", value, error);
  return text;
}

}  // namespace

// Builds the whole summary in one stream and logs it as a single message, so the tables stay
// together. Sections without content add nothing.
void logFitSummary(const FitParameterLayout& layout, const FitReport& report) {
  const FitStartRecord& m = report.bestStart();
  const bool valid = report.bestIsValid();
  std::ostringstream out;
  // With no validityTest the verdict is about a valid or invalid minimum. Otherwise the named test
  // is credited, and the origin, where there is one, replaces the start number. Both wordings rest
  // on the same bestIsValid().
  if (report.validityTest.empty()) {
    out << "\nFit result (start " << m.number << " of " << report.starts.size()
        << "): " << (valid ? "valid" : "invalid") << " minimum\n";
  } else {
    out << "\nFit result (" << (m.origin.empty() ? "start " + std::to_string(m.number) : m.origin)
        << "): " << (valid ? "converged" : "not converged") << " by the " << report.validityTest << "\n";
  }
  if (!layout.waveSet().all()) {
    out << "  waves fitted: " << waveSetText(layout.waveSet()) << " (" << layout.couplings().size()
        << " couplings; left out, fixed at 0: " << layout.excludedCouplings().size() << ")\n";
  }
  // The choice of waves on weighted data carries its caveat into the summary.
  if (report.whichWaves.is_object())
    for (const auto& section : report.whichWaves.items())
      if (section.value().is_object() && section.value().value("weighted", false))
        out << "  which waves (" << section.key() << "): " << section.value().value("weightedCaveat", std::string())
            << "\n";
  for (const EventFileRecord& f : report.inputFiles) {
    out << "  " << f.sample << ": " << f.events << " events from " << f.file;
    if (f.stoppedEarly) out << " (reading stopped early: " << f.reason << ")";
    out << "\n";
  }
  // Six digits would hide small differences of a large minimum: 12345.678912 prints as 12345.7,
  // but with ten digits as 12345.67891. The precision stays set on the stream, so it is put back
  // to 6 for the numbers that follow.
  out << "  minimum = " << std::setprecision(10) << m.resultFmin() << std::setprecision(6);
  if (m.hasEdm) out << "   EDM = " << m.resultEdm();
  out << "   calls = " << m.totalCalls() << "\n";
  if (m.continued) {
    out << "  continued without parameter limits from the bounded fit's " << (m.valid ? "valid" : "invalid")
        << " minimum " << std::setprecision(10) << m.fmin << std::setprecision(6) << "\n";
  }
  if (!report.evolution.stallVerdict.empty()) out << "  " << report.evolution.stallVerdict << "\n";
  if (std::isnan(report.errorDef))
    out << "  no errors: " << report.errorSource << "\n";
  else
    out << "  errors for a change of " << report.errorDef << " (decimal log likelihood), " << report.errorSource
        << "\n";
  if (!report.hesseStatus.empty()) {
    out << (report.errorsFromExactHessian ? "  covariance (no Hesse needed): " : "  Hesse: ") << report.hesseStatus;
    if (report.conditionNumber > 0.) out << ", condition number of the correlation matrix " << report.conditionNumber;
    out << "\n";
  }
  // Reasons are given only when no separate test judged the result. For a continued start they are
  // those of the continuation, because the reported minimum is the continued one.
  if (!valid && report.validityTest.empty()) {
    out << "  reasons:";
    for (const std::string& reason : m.continued ? m.continuedInvalidReasons : report.invalidReasons)
      out << " " << reason << ";";
    out << "\n";
  }
  out << "  " << std::left << std::setw(18) << "coupling" << std::right << std::setw(24) << "magnitude"
      << std::setw(28) << "phase [rad]" << "\n";
  for (const ReportedCoupling& c : reportedCouplings(layout, report.values, report.errors)) {
    // A NaN error of a result without errors is a dash; of one with errors,
    // a phase that the fit does not determine.
    const bool noErrors = std::isnan(report.errorDef);
    const std::string mag = valueWithError(c.magnitude, c.magnitudeError);
    char phase[64];
    // The fixed case has to come first: it has no valid phaseIndex to look up. After it, a NaN
    // error in a result with errors is put into words, "undetermined" if the parameter is on the
    // report's list and "no curvature" if not; what remains is printed with its error or a dash.
    if (c.phaseFixed)
      std::snprintf(phase, sizeof phase, "%9.5f   (fixed)    ", 0.);
    else if (std::isnan(c.phaseError) && !noErrors)
      std::snprintf(phase, sizeof phase, "%9.5f %-12s", c.phase,
                    isUndetermined(report, static_cast<size_t>(c.coupling->phaseIndex)) ? "undetermined" : "no curvature");
    else
      std::snprintf(phase, sizeof phase, "%s", valueWithError(c.phase, c.phaseError).c_str());
    out << "  " << std::left << std::setw(18) << c.coupling->name << std::right << std::setw(24) << mag
        << std::setw(28) << phase << "\n";
  }
  for (const UndeterminedParameter& u : report.undetermined) {
    char line[200];
    std::snprintf(line, sizeof line, "  %s undetermined: %s (the profile likelihood rises by at most %.2f Up); "
                  "the other errors hold it fixed\n", layout.parameters().at(u.index).name.c_str(), u.reason.c_str(),
                  u.rise);
    out << line;
  }
  for (size_t p : report.withoutCurvature) {
    out << "  " << layout.parameters().at(p).name
        << ": no usable curvature at the minimum (where a group's two reflection images come together the "
           "likelihood is flat between them); held fixed for the other errors, its own error needs MINOS or a "
           "profile scan\n";
  }
  if (!report.minos.empty()) {
    out << "  MINOS errors (profile likelihood, a rise of " << report.errorDef << "):\n";
    const std::vector<FitParameter>& parameters = layout.parameters();
    // Entry i belongs to parameter i of the layout, and minosValid and minosFlags are read without
    // a size check, so both must be at least as long as minos. The lower error is stored as a
    // positive number and gets its minus sign from the format.
    for (size_t i = 0; i < report.minos.size() && i < parameters.size(); ++i) {
      char line[160];
      std::snprintf(line, sizeof line, "  %-22s %10.5f  +%8.5f  -%8.5f", parameters[i].name.c_str(),
                    report.minos[i].mean(), report.minos[i].plusErr(), report.minos[i].minusErr());
      out << line;
      if (!report.minosValid[i]) out << "   (invalid)";
      if (!report.minosFlags[i].empty()) out << "   " << report.minosFlags[i];
      out << "\n";
    }
  }
  out << quotedIntervalTable(layout, report.quoted);
  if (!report.fractions.empty()) out << fractionTable(report.fractions);
  out << profileTable(report.fractions.profiles, report.errorDef);
  // With a NaN errorDef the limit is NaN as well, no start passes it and the table vanishes, so no
  // separate check for a result without errors is needed here.
  out << nearMinimaTable(nearMinima(layout, report, nearMinimumRise * report.errorDef), report.errorDef);
  for (const FractionAmbiguity& a : fractionAmbiguities(layout, report))
    out << "  WARNING: " << fractionAmbiguityText(a) << "\n";
  out << bootstrapTable(report.bootstrap);
  LogInfo << out.str() << endmsg;
}

namespace {

using jsonio::Json;
using jsonio::number;

// JSON has no literal for NaN or infinity, both of which can occur in errors and covariances, so
// the entries go through jsonio::number instead of being stored directly.
jsonio::Json numbers(const std::vector<double>& values) {
  jsonio::Json list = jsonio::Json::array();
  for (double v : values) list.push_back(jsonio::number(v));
  return list;
}

// Rounds instead of truncating, so that a value stored as 1.9999999 gives 2 and not 1. It suits
// only whole quantum numbers such as the J, L and S of a coupling; one half would become 1.
int integral(const Spin& s) { return static_cast<int>(std::lround(static_cast<double>(s))); }

// Keeps the order of the terms. Their gradients are not written, so errors of combined fractions
// cannot be worked out from this list alone.
Json fractionList(const std::vector<FractionTerm>& terms) {
  Json list = Json::array();
  for (const FractionTerm& t : terms) {
    Json e;
    e["name"] = t.name;
    e["label"] = t.label;
    e["fraction"] = number(t.value);
    e["error"] = number(t.error);
    list.push_back(e);
  }
  return list;
}

}  // namespace

// Here lower and upper are the ends of the interval as fractions, not distances from the value.
// Each point of the curve is a pair of the fraction and the rise there.
Json profilesJson(const std::vector<FractionProfile>& profiles) {
  Json list = Json::array();
  for (const FractionProfile& p : profiles) {
    Json e;
    e["name"] = p.name;
    e["label"] = p.label;
    e["fraction"] = number(p.value);
    e["linearError"] = number(p.linearError);
    e["lower"] = number(p.lower);
    e["upper"] = number(p.upper);
    e["lowerFlag"] = p.lowerFlag;
    e["upperFlag"] = p.upperFlag;
    e["lowerRise"] = number(p.lowerRise);
    e["upperRise"] = number(p.upperRise);
    Json curve = Json::array();
    for (const auto& [f, rise] : p.curve) curve.push_back(Json::array({number(f), number(rise)}));
    e["curve"] = curve;
    e["nfcn"] = p.calls;
    list.push_back(e);
  }
  return list;
}

namespace {

jsonio::Json evolutionJson(const EvolutionSummary& e) {
  using jsonio::Json;
  using jsonio::number;
  Json j;
  j["iterations"] = e.iterations;
  j["evaluations"] = e.evaluations;
  j["fmin"] = number(e.fmin);
  j["values"] = numbers(e.values);
  // This key is written whatever the settings, while "stalled" below repeats it only if the stall
  // test was on. With stallGenerations at 0 a reader finds true or false here and null there.
  j["converged"] = e.converged;
  // the stall test's verdict on the epoch that found the best, and on the
  // run's last epoch; null where the test is off
  j["stalled"] = e.stallGenerations > 0 ? Json(e.converged) : Json(nullptr);
  j["lastEpochStalled"] = e.stallGenerations > 0 ? Json(e.endedOnStall) : Json(nullptr);
  j["stallGenerations"] = e.stallGenerations;
  j["stallTolerance"] = number(e.stallTolerance);
  j["maxRestarts"] = e.maxRestarts;
  j["nicheRadius"] = number(e.nicheRadius);
  j["epochsAtBest"] = e.epochsAtBest;
  Json epochs = Json::array();
  for (const EvolutionEpochRecord& r : e.epochs) {
    Json x;
    x["firstIteration"] = r.firstIteration;
    x["lastIteration"] = r.lastIteration;
    x["fmin"] = number(r.fmin);
    x["stalled"] = r.stalled;
    epochs.push_back(x);
  }
  j["epochs"] = epochs;
  return j;
}

}  // namespace

jsonio::Json fractionsJson(const FitFractions& f) {
  jsonio::Json j;
  j["integrals"] = f.integralSource;
  j["intensity"] = jsonio::number(f.intensity);
  j["waves"] = fractionList(f.waves);
  j["waveInterferences"] = fractionList(f.waveInterferences);
  j["groups"] = fractionList(f.groups);
  j["couplings"] = fractionList(f.couplings);
  j["couplingInterferences"] = fractionList(f.couplingInterferences);
  // The key is absent when no profiles were computed, so a reader has to test for it.
  if (!f.profiles.empty()) j["profiles"] = profilesJson(f.profiles);
  return j;
}

// Builds the complete JSON document. Parts that were not asked for, such as MINOS errors, contours
// or the bootstrap, have no key at all. Results of a test that could not run are null instead, so
// that an empty list can mean that the test ran and found nothing.
jsonio::Json fitReportJson(const FitParameterLayout& layout, const FitReport& report) {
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
  // Written only for a restricted set of waves; a missing "waveSet" key therefore means that all
  // waves were fitted.
  if (!layout.waveSet().all()) {
    jsonio::Json waves;
    waves["text"] = waveSetText(layout.waveSet());
    waves["waves"] = layout.waveSet().waves;
    waves["exclude"] = layout.waveSet().exclude;
    std::vector<std::string> fitted;
    for (const FitCoupling& c : layout.couplings()) fitted.push_back(c.name);
    waves["fitted"] = fitted;
    waves["excluded"] = layout.excludedCouplings();
    j["waveSet"] = waves;
  }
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
  if (!report.validityTest.empty()) best["validity"] = report.validityTest;
  if (!m.origin.empty()) best["from"] = m.origin;
  best["fmin"] = number(m.resultFmin());
  // Null tells a fitter that gives no EDM apart from one that reached an EDM of 0.
  best["edm"] = m.hasEdm ? number(m.resultEdm()) : Json();
  best["nfcn"] = m.totalCalls();
  best["continued"] = m.continued;
  // The bounded keys describe the fit within the parameter limits, while "fmin" and "valid" above
  // describe the result finally reported. For a continued start the two can differ.
  best["boundedFmin"] = number(m.fmin);
  best["boundedValid"] = m.valid;
  best["errorsFromFreePhaseHesse"] = report.errorsFromFreePhaseHesse;
  best["errorsFromAllFreeHesse"] = report.errorsFromAllFreeHesse;
  best["errorsFromExactHessian"] = report.errorsFromExactHessian;
  // Without a covariance (an evolution without a polish) there is no Hesse
  // and no condition number to claim.
  const bool hasHesse = !report.hesseStatus.empty();
  best["hesseStatus"] = hasHesse ? Json(report.hesseStatus) : Json();
  // A condition number that is not positive counts as not available and becomes null.
  best["conditionNumber"] = hasHesse && report.conditionNumber > 0. ? number(report.conditionNumber) : Json();
  Json weak = Json::array();
  for (const std::string& name : report.leastConstrained) weak.push_back(name);
  best["leastConstrained"] = weak;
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
    // A fixed phase is false with or without the test. A free phase is true or false only if the
    // test ran; otherwise the next line replaces the answer by null.
    e["phaseUndetermined"] = !c.phaseFixed && isUndetermined(report, static_cast<size_t>(c.coupling->phaseIndex));
    if (!c.phaseFixed && !report.undeterminedTested) e["phaseUndetermined"] = nullptr;  // no test ran
    couplings.push_back(e);
  }
  best["couplings"] = couplings;
  Json undetermined = Json::array();
  for (const UndeterminedParameter& u : report.undetermined) {
    Json e;
    e["parameter"] = layout.parameters().at(u.index).name;
    e["reason"] = u.reason;
    e["profileRiseInUp"] = number(u.rise);
    undetermined.push_back(e);
  }
  best["undetermined"] = report.undeterminedTested ? undetermined : Json(nullptr);
  Json flat = Json::array();
  for (size_t p : report.withoutCurvature) flat.push_back(layout.parameters().at(p).name);
  best["withoutCurvature"] = report.undeterminedTested ? flat : Json(nullptr);
  // These names also label the rows and columns of the covariance and the entries of each start's
  // values, all of which are in layout order.
  Json names = Json::array();
  for (const FitParameter& p : layout.parameters()) names.push_back(p.name);
  best["parameters"] = names;
  Json covariance = Json::array();
  for (const std::vector<double>& row : report.covariance) covariance.push_back(numbers(row));
  best["covariance"] = covariance;
  if (!report.minos.empty()) {
    Json minos = Json::array();
    for (size_t i = 0; i < report.minos.size(); ++i) {
      Json e;
      e["parameter"] = layout.parameters().at(i).name;
      e["value"] = number(report.minos[i].mean());
      // These are signed distances from the value, unlike the interval ends of the fraction
      // profiles. A mean of 1.20 with errors 0.05 and 0.03 gives upper 0.05 and lower -0.03, that
      // is the interval from 1.17 to 1.25.
      e["upper"] = number(report.minos[i].plusErr());
      e["lower"] = number(-report.minos[i].minusErr());
      e["valid"] = static_cast<bool>(report.minosValid[i]);
      e["flags"] = report.minosFlags[i];
      // the refitted rise at each end (null where none was made)
      if (i < report.minosLowerRise.size()) e["lowerRise"] = number(report.minosLowerRise[i]);
      if (i < report.minosUpperRise.size()) e["upperRise"] = number(report.minosUpperRise[i]);
      if (i < report.minosReachesZero.size()) e["reachesZero"] = static_cast<bool>(report.minosReachesZero[i]);
      minos.push_back(e);
    }
    best["minos"] = minos;
  }
  if (report.weighted.present) j["weights"] = weightedFitJson(report);
  if (!report.quoted.empty()) best["parabolaCheck"] = quotedIntervalsJson(layout, report.quoted);
  // This stores a copy of best, so anything meant for that section has to be added before this
  // line.
  j["best"] = best;
  if (report.bootstrap.requested > 0) j["bootstrap"] = bootstrapJson(report.bootstrap);
  Json starts = Json::array();
  for (const FitStartRecord& s : report.starts) {
    Json e;
    e["start"] = s.number;
    if (!s.origin.empty()) e["from"] = s.origin;
    // The same finiteness rule as in bestIsValid(), but applied to the bounded fit. The entry of a
    // continued best start can therefore say false while the "best" section says true; its
    // continuation has keys of its own below.
    e["valid"] = s.valid && std::isfinite(s.fmin) && (!s.hasEdm || std::isfinite(s.edm));
    e["retried"] = s.retried;
    e["fmin"] = number(s.fmin);
    e["edm"] = s.hasEdm ? number(s.edm) : Json();
    e["nfcn"] = s.calls;
    e["values"] = numbers(s.values);
    if (s.continued) {
      e["continuedValid"] = s.continuedValid;
      e["continuedFmin"] = number(s.continuedFmin);
      e["continuedEdm"] = number(s.continuedEdm);
      e["continuedNfcn"] = s.continuedCalls;
      e["continuedValues"] = numbers(s.continuedValues);
      if (s.continuedNewton) {
        e["continuedHessianPasses"] = s.continuedHessians;
        e["continuedNewtonDecrement"] = number(s.continuedDecrement);
      }
    }
    starts.push_back(e);
  }
  j["starts"] = starts;
  if (report.evolution.present) j["evolution"] = evolutionJson(report.evolution);
  if (!report.whichWaves.is_null()) j["whichWaves"] = report.whichWaves;
  if (!report.fractions.empty()) j["fitFractions"] = fractionsJson(report.fractions);
  if (!report.parameterProfiles.empty()) {
    Json list = Json::array();
    for (const ParameterProfile& p : report.parameterProfiles) {
      Json e;
      e["parameter"] = p.parameter;
      e["values"] = numbers(p.values);
      e["rise"] = numbers(p.rise);
      Json valid = Json::array();
      for (bool v : p.valid) valid.push_back(v);
      e["valid"] = valid;
      list.push_back(e);
    }
    j["parameterProfiles"] = list;
  }
  if (!report.contours.empty()) {
    Json list = Json::array();
    for (const ParameterContour& c : report.contours) {
      Json e;
      e["x"] = c.x;
      e["y"] = c.y;
      e["valid"] = c.valid;
      Json points = Json::array();
      for (const auto& [x, y] : c.points) points.push_back(Json::array({number(x), number(y)}));
      e["points"] = points;
      list.push_back(e);
    }
    j["contours"] = list;
  }
  // Near-degenerate minima: the starts within a few Up of the best one.
  if (!report.fractions.empty() && report.starts.size() > 1) {
    Json list = Json::array();
    for (const NearMinimum& m : nearMinima(layout, report, nearMinimumRise * report.errorDef)) {
      Json e;
      e["start"] = m.start;
      e["fmin"] = number(m.fmin);
      e["rise"] = number(m.rise);
      e["valid"] = m.valid;
      Json waves = Json::array();
      for (const FractionTerm& t : m.waves) {
        Json w;
        w["name"] = t.name;
        w["label"] = t.label;
        w["fraction"] = number(t.value);
        waves.push_back(w);
      }
      e["waves"] = waves;
      list.push_back(e);
    }
    j["nearMinima"] = list;
  }
  // J^PC fractions that differ by more than their errors at equally good minima.
  // (null where no test could run: one start, or no errors)
  Json ambiguities = Json::array();
  // The comparison is negated so that a NaN errorDef, and not just 0, counts as having no errors.
  // Null then says that nothing was tested, while an empty list says that no ambiguity was found.
  if (report.starts.size() < 2 || report.fractions.empty() || !(report.errorDef > 0.)) ambiguities = nullptr;
  for (const FractionAmbiguity& a : fractionAmbiguities(layout, report)) {
    Json e;
    e["name"] = a.name;
    e["label"] = a.label;
    e["fraction"] = number(a.best);
    e["error"] = number(a.error);
    e["low"] = number(a.low);
    e["high"] = number(a.high);
    e["lowStart"] = a.lowStart;
    e["highStart"] = a.highStart;
    e["starts"] = a.starts;
    e["text"] = fractionAmbiguityText(a);
    ambiguities.push_back(e);
  }
  j["fractionAmbiguities"] = ambiguities;
  return j;
}

// The document is built and formatted before the write is called, so an exception from a report
// that does not match its layout leaves the file untouched. A failed write is logged here and
// passed on as false, for the caller to name the file in its closing message.
bool writeFitJson(const std::string& fileName, const FitParameterLayout& layout, const FitReport& report) {
  std::string error;
  if (!jsonio::writeFileAtomically(fileName, jsonio::format(fitReportJson(layout, report)), error)) {
    LogError << "could not write the fit result file " << fileName << ": " << error << endmsg;
    return false;
  }
  return true;
}

// Takes the run's settings and event counts from the event list. completed and inputFiles are not
// passed here; a caller that knows them sets them before fitReportHeader copies them into the
// report.
FitFileInfo fitFileInfo(const OmegaPiEventList& events, unsigned int seed) {
  return FitFileInfo{events.jMax(), events.pbarMom(), events.nData(), events.nMc(), seed};
}

FitReport fitReportHeader(const std::string& fitter, const FitFileInfo& info) {
  FitReport report;
  report.fitter = fitter;
  report.jmax = info.jmax;
  report.pbarmom = info.pbarmom;
  report.nData = info.nData;
  report.nMc = info.nMc;
  report.seed = info.seed;
  report.completed = info.completed;
  report.inputFiles = info.inputFiles;
  return report;
}

// Joins the names with " and ": a.json and a.root give "the fit ended, but a.json and a.root could
// not be written". The list must not be empty, or the sentence has no subject; writeFitResults
// returns before this call in that case.
std::string unwrittenFilesText(const std::vector<std::string>& notWritten) {
  std::string names;
  for (const std::string& name : notWritten) names += (names.empty() ? "" : " and ") + name;
  return "the fit ended, but " + names + " could not be written (an older file of that name is left as it was)";
}
