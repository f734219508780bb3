/*
 * Estimates the spread of a fit's results by drawing toy samples from the fitted model and fitting
 * them again. addBootstrap prepares what the toys share, namely the start points, the sampler and
 * the model, and reads back the toys that an earlier run left in the results file. The missing
 * ones go through fitToy on the thread pool, and their records are appended to the file as they
 * finish. Old and new records are then merged by toy number and summarised into the report. The
 * file has to be read before it is rewritten, and its header decides whether its toys may be used.
 */
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitBootstrap.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitParabolaCheck.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiGradientFcn.hh"
#include "Utils/RandomBits.hh"
#include "Utils/ThreadPool.hh"

#include <log4cpp/Category.hh>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>

using ROOT::Minuit2::MnUserParameters;

namespace {

// The start points of the data fit: the fixed start, then random points
// drawn with the seed.
std::vector<MnUserParameters> startPointsOf(const ROOT::Minuit2::MOmegaPiFcn& fcn, unsigned int nStarts,
                                            unsigned int seed) {
  // The points come one after the other from a single generator, so a larger nStarts keeps the
  // earlier points and adds new ones behind them.
  MnUserParameters upar;
  fcn.setMnUsrParams(upar);
  std::mt19937_64 rng(seed);
  std::vector<MnUserParameters> points;
  for (unsigned int s = 1; s <= nStarts; ++s) points.push_back(s == 1 ? upar : randomStartPoint(upar, rng));
  return points;
}

// What identifies the toys of a results file: the fit they were drawn from.
jsonio::Json headerOf(const FitReport& report, const BootstrapSettings& settings) {
  // The number of toys is not part of the header, so a run that asks for more toys still
  // recognises its file.
  jsonio::Json h;
  jsonio::Json of;
  of["nData"] = report.nData;
  of["nMc"] = report.nMc;
  of["seed"] = settings.seed;
  of["nStarts"] = settings.nStarts;
  of["gradient"] = settings.gradient;
  of["parabolaCheck"] = settings.parabolaCheck;
  jsonio::Json values = jsonio::Json::array();
  for (double v : report.values) values.push_back(jsonio::number(v));
  of["values"] = values;
  h["bootstrapOf"] = of;
  return h;
}

// The toys already in the file when its header is that of this fit, in
// the file's order.
std::vector<BootstrapToyRecord> earlierToys(const std::string& file, const jsonio::Json& header) {
  std::vector<BootstrapToyRecord> toys;
  std::ifstream in(file);
  std::string line;
  // A file that is missing or empty is no error: there is nothing to continue, and no warning is
  // given.
  if (!in || !std::getline(in, line)) return toys;
  // Parsing without exceptions: text that is no JSON gives a discarded value, which is tested
  // next.
  const jsonio::Json first = jsonio::Json::parse(line, nullptr, false);
  if (first.is_discarded() || first != header) {
    LogWarn << file << " holds toys of another fit: they are replaced" << endmsg;
    return toys;
  }
  // If a toy number occurs twice, the first record is kept. The insertion stands last in the
  // condition below, so an unreadable line does not use up its toy's number.
  std::set<unsigned int> seen;
  while (std::getline(in, line)) {
    const jsonio::Json j = jsonio::Json::parse(line, nullptr, false);
    BootstrapToyRecord t;
    // a line cut short by a stopped run is left out (the toy is fitted again)
    if (!j.is_discarded() && toyRecordFromJson(j, t) && seen.insert(t.toy).second) toys.push_back(t);
  }
  return toys;
}

void showProgress(unsigned int done, unsigned int total, double seconds, bool terminal) {
  const int width = 30;
  // Done 7 of 20 gives 30 * 7 / 20 = 10 marks. With no toys at all the bar is full, which avoids a
  // division by zero.
  const int filled = total ? static_cast<int>(width * done / total) : width;
  if (terminal) {
    // The carriage return redraws the same line; the newline comes once, with the last toy.
    std::cerr << "\rbootstrap [" << std::string(filled, '#') << std::string(width - filled, '.') << "] " << done
              << " of " << total << " toys, " << static_cast<int>(seconds) << " s" << (done == total ? "\n" : "")
              << std::flush;
  } else if (done == total || (total >= 10 && done % (total / 10) == 0)) {
    // Reached at about every tenth of the total and at the end: for 25 toys the step is 2. Below
    // 10 toys the step would be 0, so only the end is reported.
    std::cerr << "bootstrap: " << done << " of " << total << " toys, " << static_cast<int>(seconds) << " s\n";
  }
}

}  // namespace

// Depends on the two numbers alone, so a toy is the same whichever thread fits it and in whichever
// run. The inner mixing keeps runs apart: with a bare xor, seed 1 with toy 2 and seed 3 with toy 0
// would both give 3.
uint64_t toySeed(uint64_t seed, uint64_t toy) { return randombits::mixSeed(randombits::mixSeed(seed) ^ toy); }

BootstrapToyRecord fitToy(const OmegaPiLh& fitted, const OmegaPiToySampler& sampler,
                          const OmegaPiToySampler::Model& model, size_t nEvents, unsigned int toy,
                          const BootstrapSettings& settings, const std::vector<MnUserParameters>& startPoints,
                          const std::vector<std::string>& waveNames) {
  BootstrapToyRecord record;
  record.toy = toy;
  // The toy shares the event list and the states of the data's likelihood; what differs is the
  // basis, made from the drawn MC events.
  const boost::shared_ptr<OmegaPiLh> likelihood(
      new OmegaPiLh(fitted.getEventList(), fitted.omegaPi0States(),
                    sampler.toyBasis(sampler.draw(model, nEvents, toySeed(settings.seed, toy)))));
  const ROOT::Minuit2::MOmegaPiFcn fcn(likelihood);
  const ROOT::Minuit2::MOmegaPiGradientFcn gradient(fcn);
  std::vector<GradfitStart> starts;
  for (unsigned int s = 0; s < startPoints.size(); ++s) {
    starts.push_back(settings.gradient ? migradWithRetry(gradient, startPoints[s], s + 1)
                                       : migradWithRetry(fcn, startPoints[s], s + 1));
    continueWithoutLimits(fcn, starts.back(), settings.gradient ? &gradient : nullptr);
  }
  const size_t best = bestStart(starts);
  const FitErrors errors = fitErrors(fcn, starts[best], settings.gradient);
  FitFileInfo info;
  FitReport report = gradfitReport(fcn, starts, best, info, errors);
  if (settings.parabolaCheck && !report.covariance.empty()) addParabolaCheck(fcn, starts, report);
  const FitParameterLayout& layout = fcn.layout();
  record.valid = report.bestIsValid();
  record.fmin = starts[best].resultFval();
  record.values = report.values;
  record.errors = report.errors;
  // A bound stays NAN where the error is not finite and no interval is quoted.
  record.lower.assign(layout.size(), NAN);
  record.upper.assign(layout.size(), NAN);
  for (size_t i = 0; i < layout.size() && i < record.values.size(); ++i) {
    if (std::isfinite(record.errors[i])) {
      record.lower[i] = record.values[i] - record.errors[i];
      record.upper[i] = record.values[i] + record.errors[i];
    }
  }
  // Quoted intervals replace value -+ error, so this has to follow the loop above.
  for (const QuotedInterval& q : report.quoted) {
    record.lower[q.parameter] = q.lower;
    record.upper[q.parameter] = q.upper;
  }
  const FitFractions fractions = fitFractions(layout, phaseSpaceIntegrals(layout), report.values, report.covariance);
  for (const std::string& name : waveNames) {
    // A wave without a fraction gets NAN, which keeps the entries aligned with waveNames.
    double f = NAN, e = NAN;
    for (const FractionTerm& w : fractions.waves)
      if (w.name == name) {
        f = w.value;
        e = w.error;
      }
    record.fractions.push_back(f);
    record.fractionErrors.push_back(e);
  }
  return record;
}

bool addBootstrap(const ROOT::Minuit2::MOmegaPiFcn& fcn, const BootstrapSettings& settings, FitReport& report) {
  const auto start = std::chrono::steady_clock::now();
  const OmegaPiLh& fitted = *fcn.omegaPiLh();
  const FitParameterLayout& layout = fcn.layout();
  report.bootstrap.requested = settings.toys;
  report.bootstrap.file = settings.file;
  // Tested before the results file is touched, so an existing file survives a refusal.
  if (fitted.basis()->nMc() == 0 || fitted.basis()->bytesPerMcEvent() == 0) {
    LogWarn << "no toy samples: they are drawn from the MC events, whose amplitudes this process does not keep "
            << "(a fit over several processes)" << endmsg;
    report.bootstrap.requested = 0;
    return false;
  }
  std::vector<std::string> waveNames;
  std::vector<double> generatedFractions;
  for (const FractionTerm& w : report.fractions.waves) {
    waveNames.push_back(w.name);
    generatedFractions.push_back(w.value);
  }
  const std::vector<MnUserParameters> startPoints = startPointsOf(fcn, settings.nStarts, settings.seed);
  const OmegaPiToySampler sampler(*fitted.omegaPi0States(), *fitted.basis());
  const OmegaPiToySampler::Model model = sampler.model(layout.toCouplings(report.values));

  const jsonio::Json header = headerOf(report, settings);
  std::map<unsigned int, BootstrapToyRecord> done;
  {
    // the file as it is to be continued: the header and the toys kept, in
    // their order
    const std::vector<BootstrapToyRecord> earlier = earlierToys(settings.file, header);
    // Opening truncates the file, so the earlier toys must be in memory by now. The block closes
    // this stream before the file is opened again for appending.
    std::ofstream out(settings.file, std::ios::trunc);
    out << header.dump() << "\n";
    for (const BootstrapToyRecord& t : earlier) {
      // Toys beyond the number asked for leave the file as well: asking for 2 where 4 are stored
      // keeps numbers 0 and 1.
      if (t.toy >= settings.toys) continue;
      done[t.toy] = t;
      out << toyRecordJson(t).dump() << "\n";
    }
    if (!out) LogWarn << "the toys' results cannot be written to " << settings.file << endmsg;
  }
  // Toys finish in any order, so a stopped run can leave gaps: with 0 and 2 done out of 4, numbers
  // 1 and 3 are fitted.
  std::vector<unsigned int> todo;
  for (unsigned int t = 0; t < settings.toys; ++t)
    if (!done.count(t)) todo.push_back(t);
  LogInfo << "bootstrap: " << settings.toys << " toys of " << report.nData << " events drawn from the fitted model ("
          << done.size() << " from " << settings.file << ", " << todo.size() << " to fit)" << endmsg;

  // Each toy evaluates hundreds of thousands of likelihood calls: their
  // INFO lines are left out while the toys run.
  log4cpp::Category& logger = ErrLogger::instance()->logger();
  const log4cpp::Priority::Value level = logger.getPriority();
  // In log4cpp a larger value means a less severe priority, so a logger already stricter than WARN
  // is left as it is.
  if (level > log4cpp::Priority::WARN) logger.setPriority(log4cpp::Priority::WARN);
  std::mutex mutex;
  std::ofstream out(settings.file, std::ios::app);
  const bool terminal = isatty(STDERR_FILENO) != 0;
  unsigned int finished = static_cast<unsigned int>(done.size());
  showProgress(finished, settings.toys, 0., terminal);
  // Sized beforehand, so that each task writes its own element without the lock.
  std::vector<BootstrapToyRecord> fittedToys(todo.size());
  ThreadPool::instance().parallelFor(todo.size(), [&](size_t k) {
    fittedToys[k] = fitToy(fitted, sampler, model, report.nData, todo[k], settings, startPoints, waveNames);
    // The lock covers the file, the counter and the progress display, not the fit. The flush after
    // a record limits what a stopped run loses.
    const std::lock_guard<std::mutex> lock(mutex);
    out << toyRecordJson(fittedToys[k]).dump() << "\n" << std::flush;
    ++finished;
    showProgress(finished, settings.toys,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), terminal);
  });
  logger.setPriority(level);
  // The map orders the records by toy number, so the summary does not depend on the order in which
  // they finished.
  for (BootstrapToyRecord& t : fittedToys) done[t.toy] = t;

  std::vector<BootstrapToyRecord> toys;
  for (auto& t : done) {
    // Done after the records were written: the file keeps the values as fitted, and toys read back
    // get the same treatment as new ones.
    toNearestImage(layout, report.values, t.second);
    toys.push_back(t.second);
  }
  // The assignment below replaces the whole summary, so the file name and the number requested
  // have to be put back afterwards.
  const std::string file = report.bootstrap.file;
  report.bootstrap = bootstrapSummary(layout, report.values, waveNames, generatedFractions, toys);
  report.bootstrap.requested = settings.toys;
  report.bootstrap.file = file;
  report.bootstrap.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  LogInfo << "bootstrap took " << report.bootstrap.seconds << " s" << endmsg;
  return true;
}
