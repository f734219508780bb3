// evofit: partial-wave fit of pbar p -> omega pi0, omega -> pi0 gamma, with
// an evolutionary algorithm, serially, with several evaluation threads, or
// networked: one server (-p 2 -s) that breeds and any number of clients
// (-p 2) that evaluate the individuals it sends them.
#include "ErrLogger/ErrLogger.hh"
#include "Examples/evoPbarpToOmegaPi/EvofitCredentials.hh"
#include "Examples/evoPbarpToOmegaPi/GOmegaPiIndividual.hh"
#include "Examples/evoPbarpToOmegaPi/GOmegaPiOptions.hh"
#include "Examples/evoPbarpToOmegaPi/optimizationMonitor.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitOutput.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#ifdef EVOFIT_WITH_MIGRAD
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitParabolaCheck.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitSandwich.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Examples/evoPbarpToOmegaPi/MigradEpochPolish.hh"
#endif

#include "GAsioTCPClient.hpp"
#include "GAsioTCPConsumer.hpp"
#include "GBrokerEA.hpp"
#include "GClaimCheck.hpp"
#include "GEvolutionaryAlgorithm.hpp"
#include "GIndividualBroker.hpp"
#include "GLogHook.hpp"
#include "GMultiThreadedEA.hpp"
#include "GRandomFactory.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/lexical_cast.hpp>

#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <functional>
#include <iomanip>
#include <limits>
#include <sstream>
#include <iostream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace Gem::GenEvA;

namespace {

// The macro and the table are written under a temporary name of their own
// (name.part.XXXXXX, unique to the run) and renamed over the older file when
// the run has ended: a killed run leaves the older files as they were and no
// complete-looking new one, and two runs in one folder never write into the
// same file.
struct ProgressFile {
  std::string name, partName;
  std::ofstream stream;
  bool finished = false;
  explicit ProgressFile(const std::string& fileName) : name(fileName) {
    std::string pattern = fileName + ".part.XXXXXX";
    const int fd = mkstemp(&pattern[0]);
    if (fd >= 0) {
      close(fd);
      partName = pattern;
      stream.open(partName.c_str(), std::ios::out | std::ios::trunc);
    }
    if (fd < 0 || !stream.good()) {
      LogAlert << "could not open a temporary file " << fileName << ".part.* for writing: " << std::strerror(errno)
               << endmsg;
      if (fd >= 0) std::remove(partName.c_str());
      exit(1);
    }
  }
  // A run that stops with an error leaves no partial file either.
  ~ProgressFile() {
    if (!finished) {
      stream.close();
      std::remove(partName.c_str());
    }
  }
  // False (the older file left as it was, no temporary file left) when a
  // write failed or the rename did.
  bool finish() {
    finished = true;
    stream.close();
    if (stream.fail() || std::rename(partName.c_str(), name.c_str()) != 0) {
      std::remove(partName.c_str());
      return false;
    }
    return true;
  }
};

// What the evolution did, for the report.
EvolutionSummary evolutionSummary(const GEvolutionaryAlgorithm& ea, const GOmegaPiConfig& cfg,
                                  GOmegaPiIndividual& best, unsigned long long evaluations) {
  EvolutionSummary e;
  e.present = true;
  e.iterations = ea.getIteration() - ea.getStartIteration() + 1;
  e.evaluations = evaluations;
  e.fmin = best.fitness();
  e.values = best.parameterValues();
  e.stallGenerations = cfg.stallGenerations;
  e.stallTolerance = cfg.stallTolerance;
  e.maxRestarts = cfg.maxRestarts;
  e.nicheRadius = cfg.nicheRadius;
  for (const GEvolutionaryAlgorithm::epochRecord& r : ea.getEpochs()) {
    e.epochs.push_back(EvolutionEpochRecord{r.firstIteration, r.lastIteration, r.bestFitness, r.stalled});
    // The epoch that found the best: whether its search had come to rest.
    if (r.bestFitness == e.fmin) e.converged = e.converged || r.stalled;
    if (r.bestFitness <= e.fmin + cfg.stallTolerance) ++e.epochsAtBest;
  }
  e.endedOnStall = ea.endedOnStall();
  std::ostringstream verdict;
  verdict << "stall test: ";
  if (cfg.stallGenerations == 0)
    verdict << "off (stallGenerations = 0)";
  else
    verdict << "the epoch that found the best " << (e.converged ? "stalled" : "did not stall") << ", the last epoch "
            << (e.endedOnStall ? "stalled" : "stopped at the iteration or time limit");
  e.stallVerdict = verdict.str();
  return e;
}

// The evolution's result without a polish: its best individual, no errors
// (the evolution has no covariance), no EDM, no test of undetermined phases,
// and not "valid": only a Migrad minimum is (the stall test's verdict is the
// evolution's "stalled").  A point where the evolution stopped may lie well
// above the minimum of its basin.
FitReport evofitReport(const OmegaPiAnalysis& analysis, const GOmegaPiConfig& cfg, const FitParameterLayout& layout,
                       const EvolutionSummary& evolution) {
  FitFileInfo info = fitFileInfo(*analysis.events, static_cast<unsigned int>(cfg.seed));
  info.inputFiles = analysis.inputFiles;
  FitReport report = fitReportHeader("evofit", info);
  const double none = std::numeric_limits<double>::quiet_NaN();
  report.errorDef = none;
  report.errorSource = "the evolutionary algorithm has no covariance (migradPolish = true gives Migrad's minima "
                       "with Hesse errors)";
  report.values = evolution.values;
  report.errors.assign(layout.size(), none);
  report.validityTest = "Migrad polish, which is off (migradPolish = false)";
  report.undeterminedTested = false;
  FitStartRecord r;
  r.number = 1;
  r.origin = "evolution";
  r.valid = false;
  r.fmin = evolution.fmin;
  r.hasEdm = false;
  r.edm = none;
  r.calls = static_cast<int>(std::min<unsigned long long>(evolution.evaluations, std::numeric_limits<int>::max()));
  r.values = evolution.values;
  report.starts.push_back(r);
  report.best = 0;
  report.evolution = evolution;
  return report;
}

// What went over the wire, per frame kind.
void logNetworkStatistics(const GAsioTCPConsumer& gatc) {
  const consumerStatistics s = gatc.getStatistics();
  const brokerStatistics b = GINDIVIDUALBROKER->getStatistics();
  auto mean = [](std::uint64_t bytes, std::uint64_t frames) { return frames ? bytes / frames : 0; };
  const std::uint64_t later = s.generationBytes + s.workBytes + s.resultBytes;
  LogInfo << "network: " << s.authenticatedPeers << " clients, " << s.droppedPeers << " dropped; "
          << s.prototypeFrames << " full archives of " << mean(s.prototypeBytes, s.prototypeFrames) << " bytes, "
          << s.generationFrames << " generations of " << mean(s.generationBytes, s.generationFrames) << " bytes, "
          << s.workFrames << " batches of " << (s.workFrames ? double(s.workItems) / s.workFrames : 0.)
          << " individuals, " << s.resultFrames << " answers; " << mean(later, b.accepted)
          << " bytes per evaluation after the full archive; " << b.requeuedLost
          << " individuals handed to another client after their client was lost, " << b.requeuedTimeout
          << " after a time-out, " << b.refused << " returned parameters refused" << endmsg;
  LogInfo << "network: " << claimCheckSummary(b) << endmsg;
}

// The library's messages in the program's log: its warnings (a refused or
// dropped client, a client that gives up) as WARN, the rest as INFO.  They
// are flushed at once: a server or client runs for long, often with its
// output in a file that others watch.
void logGenevaMessage(Gem::Util::logLevel level, const std::string& message) {
  if (level == Gem::Util::logLevel::WARN)
    LogWarn << message << endmsg;
  else
    LogInfo << message << endmsg;
  std::cout.flush();
}

const std::chrono::steady_clock::time_point programStart = std::chrono::steady_clock::now();

double programSecondsAt(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(t - programStart).count();
}

// A networked client: it builds nothing and reads no input file; the first
// individual arrives with its likelihood (the data basis rows and MC sums,
// or all event records) and couplings, the others as parents and children.
int runClient(const std::string& ip, unsigned short port, const GOmegaPiConfig& cfg) {
  const std::string portString = boost::lexical_cast<std::string>(port);
  GAsioTCPClient client(ip, portString, evofitCredentials());
  client.setMaxStalls(0);
  client.setMaxConnectionAttempts(100);
  client.returnResultIfUnsuccessful(cfg.returnRegardless);
  const auto startTime = std::chrono::steady_clock::now();
  const bool completed = client.run();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
  const unsigned long long evaluations = GOmegaPiIndividual::evaluationCount();
  const double evaluating = GOmegaPiIndividual::evaluationSeconds();
  if (evaluations > 0) {
    // From the first evaluation on: the time besides the evaluations is what
    // each hand-over costs (waiting for the server included).
    const double working = seconds - GOmegaPiIndividual::firstEvaluationSeconds() + programSecondsAt(startTime);
    LogInfo << "client: first evaluation " << GOmegaPiIndividual::firstEvaluationSeconds()
            << " s after the program started (full archive received and decoded); then " << evaluations
            << " evaluations in " << working << " s, " << evaluating << " s of them evaluating ("
            << 1e6 * evaluating / evaluations << " us per evaluation, "
            << 1e6 * (working - evaluating) / evaluations << " us per hand-over besides)" << endmsg;
  }
  if (!completed) {
    LogAlert << "the client stops without a completed run (server " << ip << ":" << portString
             << "; the reason is in the warning above)" << endmsg;
    return 1;
  }
  LogInfo << "Done ...\n" << endmsg;
  return 0;
}

// Reads the options and sets up the random numbers and the logger; false
// when the program has to end (with exit status 1).
bool configure(int argc, char** argv, GOmegaPiCommandLine& commandLine, GOmegaPiConfig& cfg) {
  if (!parseCommandLine(argc, argv, commandLine)) return false;
  // A client needs no configuration file: what it evaluates comes from the
  // server.  Without the default file it runs with the defaults.
  const bool defaultFile = commandLine.configFile == GOmegaPiCommandLine().configFile;
  if (commandLine.isClient() && defaultFile && !std::ifstream(commandLine.configFile).good()) {
    LogInfo << "client without " << commandLine.configFile
            << ": the defaults apply (the server sends what is evaluated)" << endmsg;
  } else if (!parseConfigFile(commandLine.configFile, cfg)) {
    return false;
  }
  // A secret that cannot be read ends a networked run before anything is
  // loaded or connected.
  if (commandLine.parallelizationMode == 2) {
    wire::secretInfo secret;
    std::string error;
    if (!loadEvofitSecret(secret, error)) {
      LogError << error << endmsg;
      return false;
    }
  }
  Gem::Util::setLogSink(&logGenevaMessage);
#ifndef EVOFIT_WITH_MIGRAD
  if (cfg.migradPolish) {
    LogError << "migradPolish is not available in this build (evofit was built without Migrad)" << endmsg;
    return false;
  }
#endif
  GRANDOMFACTORY->setNProducerThreads(cfg.nProducerThreads);
  GRANDOMFACTORY->setArraySize(cfg.arraySize);
  GRANDOMFACTORY->setSeed(cfg.seed);
  ErrLogger::instance()->setLevel(
      static_cast<log4cpp::Priority::PriorityLevel>(logLevelOfErrLogMode(cfg.errLogMode)));
  return true;
}

// The algorithm of the parallelization mode: serial, multi-threaded, or a
// networked server with its consumer.
boost::shared_ptr<GEvolutionaryAlgorithm> makeAlgorithm(const GOmegaPiCommandLine& commandLine,
                                                        const GOmegaPiConfig& cfg,
                                                        boost::shared_ptr<GAsioTCPConsumer>& gatc) {
  if (commandLine.parallelizationMode == 0) return boost::shared_ptr<GEvolutionaryAlgorithm>(new GEvolutionaryAlgorithm());
  if (commandLine.parallelizationMode == 2) {
    // The server selects; its clients breed and evaluate.  An address given with
    // --ip narrows where a server with a secret listens (all interfaces
    // otherwise); without a secret it listens on the loopback only.
    const std::string listenAddress = commandLine.ip == defaultServerHost() ? std::string() : commandLine.ip;
    // One network thread: it only moves small frames, and more of them
    // contend with the selection for the server's core at every generation.
    gatc.reset(new GAsioTCPConsumer(commandLine.port, 1, listenAddress, evofitCredentials()));
    gatc->setSerializationMode(commandLine.serMode);
    // Clients evaluate on the data basis rows and the MC sums alone, unless
    // the full archive of the analysis objects is asked for.
    GOmegaPiIndividual::setCompactArchives(!cfg.fullArchive);
    GINDIVIDUALBROKER->enrol(gatc);
    boost::shared_ptr<GBrokerEA> broker(new GBrokerEA());
    broker->setWaitFactor(cfg.waitFactor);
    broker->setBatchSize(cfg.batchSize);
    return broker;
  }
  boost::shared_ptr<GMultiThreadedEA> threaded(new GMultiThreadedEA());
  threaded->setNThreads(static_cast<boost::uint8_t>(cfg.nEvaluationThreads));
  LogInfo << "evaluation threads: " << threaded->getNEffectiveThreads() << endmsg;
  // The evaluation threads are the parallel level: each likelihood runs
  // serially on its thread.
  GOmegaPiIndividual::setSerialLikelihood(true);
  return threaded;
}

// The evolution and what it leaves: the population in its algorithm, the
// progress files, the best individual and the evaluations it took.  Its
// parts live until the results are written.
struct Evolution {
  std::vector<boost::shared_ptr<GOmegaPiIndividual> > parents;
  std::unique_ptr<ProgressFile> resultSummary, resultCsv;
  boost::shared_ptr<optimizationMonitor> monitor;
  boost::shared_ptr<GEvolutionaryAlgorithm> algorithm;
  boost::shared_ptr<GAsioTCPConsumer> consumer;  // networked server only
  // On the server: when the parents' evaluation ended, and its evaluations.
  std::chrono::steady_clock::time_point parentsDone;
  unsigned long long parentEvaluations = 0;
  unsigned long long evaluations = 0;
  boost::shared_ptr<GOmegaPiIndividual> best;
  std::vector<std::string> unwritten;  // progress files that could not be written
#ifdef EVOFIT_WITH_MIGRAD
  boost::shared_ptr<MigradEpochPolish> epochPolish;  // the global search's local minimiser
#endif
};

// Bytes of a population of populationSize individuals with nParameters
// parameters each: every individual holds its parameters, their bounds and
// adaptors, and a likelihood that shares the events; the algorithm keeps
// about as many again while it breeds.
double populationBytes(std::size_t populationSize, std::size_t nParameters) {
  const double perIndividual = 2048. + 512. * double(nParameters);
  return 2. * double(populationSize) * perIndividual;
}

// Refuses a population that does not fit into the machine's memory, before
// any of it is allocated.
void requirePopulationFitsMemory(const GOmegaPiConfig& cfg, std::size_t nParameters) {
  const double needed = populationBytes(cfg.populationSize, nParameters);
  const double physical = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE));
  if (physical > 0. && needed > 0.5 * physical) {
    LogAlert << "populationSize = " << cfg.populationSize << " needs about " << needed / 1e9 << " GB of memory ("
             << populationBytes(1, nParameters) / 2. << " bytes per individual of " << nParameters
             << " parameters, twice over while breeding), more than half of the " << physical / 1e9
             << " GB of this machine: ask for a smaller population" << endmsg;
    exit(1);
  }
}

// The clients' fitness values are not taken on trust for the result: the
// server evaluates the parents of the last generation itself, says where a
// client's value differs from its own, and takes the best by its own values.
boost::shared_ptr<GOmegaPiIndividual> reevaluatedBest(const GEvolutionaryAlgorithm& ea, std::size_t nParents) {
  boost::shared_ptr<GOmegaPiIndividual> best;
  double bestFitness = std::numeric_limits<double>::quiet_NaN();
  std::size_t differing = 0;
  const std::size_t n = std::min(nParents, ea.size());
  for (std::size_t p = 0; p < n; ++p) {
    const boost::shared_ptr<GOmegaPiIndividual> reported = ea.individual_cast<GOmegaPiIndividual>(p);
    bool dirty = false;
    const double clientValue = reported->getCurrentFitness(dirty);
    boost::shared_ptr<GOmegaPiIndividual> own(new GOmegaPiIndividual(*reported));
    own->setDirtyFlag();
    const double ownValue = own->fitness();
    const bool same = ownValue == clientValue || std::fabs(ownValue - clientValue) <= 1e-9 * std::max(1., std::fabs(ownValue));
    if (!same) {
      ++differing;
      LogWarn << "parent " << p << " of the last generation: the fitness from the client is " << clientValue
              << ", the server's own evaluation gives " << ownValue << "; the server's value is used" << endmsg;
    }
    if (!best || GIndividual::isBetter(ownValue, bestFitness, ea.getMaximize())) {
      best = own;
      bestFitness = ownValue;
    }
  }
  LogInfo << "the server evaluated the " << n << " parents of the last generation itself: "
          << (differing ? std::to_string(differing) + " of them differ from the clients' values"
                        : std::string("the same values as the clients'"))
          << endmsg;
  return best;
}

// The wave set of the configuration (waves, exclude); a list file that
// cannot be read ends the run.
WaveSetRequest waveSetOf(const GOmegaPiConfig& cfg) {
  WaveSetRequest request;
  for (auto [text, names, option] : {std::make_tuple(&cfg.waves, &request.waves, "waves"),
                                     std::make_tuple(&cfg.exclude, &request.exclude, "exclude")}) {
    std::string error;
    if (!text->empty() && !readWaveNames(*text, *names, error)) {
      LogAlert << "the option " << option << ": " << error << endmsg;
      exit(1);
    }
  }
  return request;
}

// Breeds nParents individuals over the analysis in the algorithm of the
// parallelization mode until its stop criteria are met, and logs the rate.
std::unique_ptr<Evolution> evolve(const GOmegaPiCommandLine& commandLine, const GOmegaPiConfig& cfg,
                                  const OmegaPiAnalysis& analysis) {
  std::unique_ptr<Evolution> e(new Evolution);
  const WaveSetRequest waves = waveSetOf(cfg);
  requirePopulationFitsMemory(cfg, FitParameterLayout(*analysis.couplings, waves).size());
  // The first parent builds the amplitude basis; the others share it.
  for (std::size_t i = 0; i < cfg.nParents; ++i) {
    boost::shared_ptr<GOmegaPiIndividual> individual(
        i == 0 ? new GOmegaPiIndividual(analysis.events, analysis.couplings, waves)
               : new GOmegaPiIndividual(e->parents.front()->getOmegaPiLhPtr(), waves));
    individual->setProcessingCycles(cfg.processingCycles);
    e->parents.push_back(individual);
  }

  e->resultSummary.reset(new ProgressFile("./result.C"));
  e->resultCsv.reset(new ProgressFile("./result.csv"));
  e->monitor.reset(new optimizationMonitor(cfg.nParents, e->resultSummary->stream, e->resultCsv->stream));
  if (commandLine.parallelizationMode == 2) {
    // The clients evaluate: the server counts what comes back.
    // Counted when a generation is complete: a report written while the
    // clients work on the next one does not count their first results.
    e->monitor->setEvaluationCounter([] { return GINDIVIDUALBROKER->getStatistics().applied; },
                                     cfg.processingCycles > 1 ? "children/s back from the clients (each up to " +
                                                                    std::to_string(cfg.processingCycles) +
                                                                    " evaluations)"
                                                              : "evaluations/s");
  }

  e->algorithm = makeAlgorithm(commandLine, cfg, e->consumer);
  GEvolutionaryAlgorithm& ea = *e->algorithm;
  for (const auto& individual : e->parents) ea.push_back(individual);
  ea.setPopulationSize(cfg.populationSize, cfg.nParents);
  ea.setMaxIteration(cfg.maxIterations);
  ea.setMaxTime(boost::posix_time::minutes(cfg.maxMinutes));
  ea.setReportIteration(cfg.reportIteration);
  ea.setRecombinationMethod(cfg.rScheme);
  ea.setSortingScheme(cfg.smode);
  ea.setStallTest(cfg.stallGenerations, cfg.stallTolerance);
  ea.setMaxRestarts(cfg.maxRestarts);
  if (cfg.nicheRadius > 0.) ea.setNiching(&GOmegaPiIndividual::couplingDistance, cfg.nicheRadius);
  ea.setStallEpochs(cfg.stallEpochs);
#ifdef EVOFIT_WITH_MIGRAD
  if (cfg.migradPolish && cfg.maxRestarts > 0) {
    e->epochPolish.reset(new MigradEpochPolish(e->parents.front()->getOmegaPiLhPtr()));
    ea.setEpochPolish(e->epochPolish);
  }
#endif
  GEvolutionaryAlgorithm::infoFunction monitor = std::bind(&optimizationMonitor::informationFunction, e->monitor,
                                                           std::placeholders::_1, std::placeholders::_2);
  // On the server, the rate of the breeding generations apart from the
  // parents' evaluation, which also carries the clients' start-up.
  if (e->consumer) {
    Evolution* ev = e.get();
    monitor = [monitor, ev](const infoMode& im, GEvolutionaryAlgorithm* algorithm) {
      if (im == INFOINIT) {
        ev->parentsDone = std::chrono::steady_clock::now();
        ev->parentEvaluations = GINDIVIDUALBROKER->getStatistics().accepted;
      }
      monitor(im, algorithm);
    };
  }
  ea.registerInfoFunction(monitor);

  const auto startTime = std::chrono::steady_clock::now();
  const unsigned long long evaluationsBefore = GOmegaPiIndividual::evaluationCount();
  ea.optimize(0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
  // The server's individuals are evaluated by the clients.
  e->evaluations = e->consumer ? GINDIVIDUALBROKER->getStatistics().accepted
                               : GOmegaPiIndividual::evaluationCount() - evaluationsBefore;
  for (ProgressFile* file : {e->resultSummary.get(), e->resultCsv.get()})
    if (!file->finish()) e->unwritten.push_back(file->name);
  LogInfo << "evolution: " << ea.getIteration() << " iterations, " << e->evaluations << " evaluations in " << seconds
          << " s (" << (seconds > 0. ? e->evaluations / seconds : 0.) << " evaluations/s)" << endmsg;
  if (ea.getEpochs().size() > 1 || ea.getStallGenerations() > 0) {
    std::ostringstream epochs;
    epochs << "evolution: " << ea.getEpochs().size() << " epochs (" << ea.getEpochs().size() - 1 << " restarts), "
           << (ea.endedOnStall() ? "the last one stalled" : "the last one stopped at the iteration or time limit")
           << "; best of each:";
    for (const GEvolutionaryAlgorithm::epochRecord& r : ea.getEpochs())
      epochs << " " << std::setprecision(10) << r.bestFitness << (r.stalled ? "" : " (not stalled)");
    if (ea.searchEndedOnEpochs())
      epochs << "; the search ended after " << ea.getStallEpochs() << " epochs in a row without a new best";
    LogInfo << epochs.str() << endmsg;
  }
#ifdef EVOFIT_WITH_MIGRAD
  if (e->epochPolish) {
    std::ostringstream polish;
    polish << "evolution: " << e->epochPolish->runs() << " Migrad runs from the distinct parents of the stalled "
           << "epochs (" << e->epochPolish->calls() << " calls, " << e->epochPolish->seconds() << " s); minima:";
    for (const polishedMinimum& m : ea.getPolishedMinima())
      polish << " " << std::setprecision(10) << m.fitness << " (epoch " << m.epoch + 1 << ")";
    LogInfo << polish.str() << endmsg;
  }
#endif
  if (e->consumer) {
    const double breeding = std::chrono::duration<double>(std::chrono::steady_clock::now() - e->parentsDone).count();
    LogInfo << "evolution after the parents' evaluation (" << e->parentEvaluations << " evaluations with the "
            << "clients' start-up, " << (seconds - breeding) << " s): " << (e->evaluations - e->parentEvaluations)
            << " evaluations in " << breeding << " s ("
            << (breeding > 0. ? (e->evaluations - e->parentEvaluations) / breeding : 0.) << " evaluations/s)"
            << endmsg;
    logNetworkStatistics(*e->consumer);
  }
  // Results that are not finite numbers are failures, not evaluations: a
  // run in which no client returned one, and the server evaluated none of
  // the failed individuals itself, has evolved nothing.
  if (e->consumer && e->evaluations == 0 && GINDIVIDUALBROKER->getStatistics().settledHere == 0) {
    LogAlert << "no client returned a usable evaluation (every result failed or was not a finite number): "
             << "there is no result" << endmsg;
    exit(1);
  }
  e->best = e->consumer ? reevaluatedBest(ea, cfg.nParents) : ea.getBestIndividual<GOmegaPiIndividual>();
  // NaN ranks worst: a best individual without a finite fitness means that
  // no evaluation succeeded.
  if (!e->best || !std::isfinite(e->best->fitness())) {
    LogAlert << "no individual has a finite fitness: every evaluation failed, there is no result" << endmsg;
    exit(1);
  }
  return e;
}

// The fit result: the report with its fit fractions, the likelihood and its
// parameters of the histograms.
struct EvofitResult {
  FitReport report;
  boost::shared_ptr<OmegaPiLh> likelihood;
  OmegaPiData::fitParamVal params;
};

#ifdef EVOFIT_WITH_MIGRAD
// The start points of the polish: the parents and the best of every epoch,
// best first, each at least the niche radius (or, without niching, any
// distance) away as couplings from every earlier one, so that points of the
// same canonical values are polished once.
struct PolishStart {
  double fitness;
  std::vector<double> values;
  std::string origin;
};
std::vector<PolishStart> distinctStartPoints(const GEvolutionaryAlgorithm& ea, const FitParameterLayout& layout,
                                             double nicheRadius) {
  std::vector<PolishStart> candidates;
  for (std::size_t p = 0; p < ea.getNParents(); ++p) {
    const boost::shared_ptr<GOmegaPiIndividual> parent = ea.individual_cast<GOmegaPiIndividual>(p);
    candidates.push_back(PolishStart{parent->fitness(), parent->parameterValues(), "parent " + std::to_string(p + 1)});
  }
  const std::vector<GEvolutionaryAlgorithm::epochRecord>& epochs = ea.getEpochs();
  for (std::size_t e = 0; epochs.size() > 1 && e < epochs.size(); ++e) {
    const GOmegaPiIndividual& best = dynamic_cast<const GOmegaPiIndividual&>(*epochs[e].best);
    candidates.push_back(PolishStart{epochs[e].bestFitness, best.parameterValues(),
                                     "best of epoch " + std::to_string(e + 1)});
  }
  // The minima the global search polished at its stalls.
  for (const polishedMinimum& m : ea.getPolishedMinima())
    candidates.push_back(PolishStart{m.fitness, m.values, "minimum polished in epoch " + std::to_string(m.epoch + 1)});
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const PolishStart& a, const PolishStart& b) { return a.fitness < b.fitness; });
  std::vector<PolishStart> distinct;
  for (const PolishStart& c : candidates) {
    bool isNew = true;
    for (const PolishStart& d : distinct) {
      const double distance = layout.couplingDistance(c.values, d.values);
      if (nicheRadius > 0. ? distance < nicheRadius : distance == 0.) isNew = false;
    }
    if (isNew) distinct.push_back(c);
  }
  return distinct;
}

// Migrad, continued without limits as in gradfit, from each distinct start
// point of the evolution; the best minimum is the result, with Hesse errors,
// and every start is reported as gradfit reports its starts.
FitReport polishedReport(const OmegaPiAnalysis& analysis, const GOmegaPiConfig& cfg, const Evolution& evolution,
                         const EvolutionSummary& summary, const boost::shared_ptr<OmegaPiLh>& likelihood) {
  GOmegaPiIndividual::setSerialLikelihood(false);
  const ROOT::Minuit2::MOmegaPiFcn fcn(likelihood, waveSetOf(cfg));
  const std::vector<PolishStart> points = distinctStartPoints(*evolution.algorithm, fcn.layout(), cfg.nicheRadius);
  std::vector<ROOT::Minuit2::MnUserParameters> startPoints;
  for (const PolishStart& p : points) {
    ROOT::Minuit2::MnUserParameters upar;
    fcn.setMnUsrParams(upar);
    for (unsigned int i = 0; i < p.values.size(); ++i) upar.SetValue(i, p.values[i]);
    startPoints.push_back(upar);
  }
  LogInfo << "migradPolish: Migrad from " << points.size() << " distinct start points of the evolution" << endmsg;
  FitFileInfo info = fitFileInfo(*analysis.events, static_cast<unsigned int>(cfg.seed));
  info.inputFiles = analysis.inputFiles;
  info.fitter = "evofit";
  // With the likelihood's exact gradient, as gradfit -gradient.
  std::vector<GradfitStart> starts = migradStarts(fcn, startPoints, true, info);
  const size_t best = bestStart(starts);
  const FitErrors errors = fitErrors(fcn, starts[best]);
  FitReport report = gradfitReport(fcn, starts, best, info, errors);
  useSandwichCovariance(fcn, analysis.weights, report);
  // every error checked against the profile likelihood, as gradfit does
  // (not the sandwich errors of weighted events: their profile is not the
  // weighted likelihood's)
  if (!report.covariance.empty() && !report.weighted.present) addParabolaCheck(fcn, starts, report);
  for (size_t i = 0; i < starts.size(); ++i) {
    report.starts[i].origin = points[i].origin;
    LogInfo << "migradPolish: start " << i + 1 << " from " << points[i].origin << " (fitness "
            << std::setprecision(10) << points[i].fitness << "): minimum " << starts[i].resultFval()
            << (starts[i].resultValid() ? " (valid)" : " (invalid)") << endmsg;
  }
  unsigned int atBest = 0;
  for (const GradfitStart& s : starts)
    if (s.resultFval() <= starts[best].resultFval() + 1e-3) ++atBest;
  LogInfo << "migradPolish: " << atBest << " of " << starts.size()
          << " starts end within 1e-3 of the best minimum " << std::setprecision(10) << starts[best].resultFval()
          << endmsg;
  report.errorSource += " (Migrad from " + points[best].origin + " of the evolution)";
  report.evolution = summary;
  return report;
}
#endif

// The best individual's result, or with migradPolish that of Migrad from the
// distinct parents; logs the summary.
EvofitResult reportBest(const OmegaPiAnalysis& analysis, const GOmegaPiConfig& cfg, const FitParameterLayout& layout,
                        const Evolution& evolution) {
  GOmegaPiIndividual& best = *evolution.best;
  EvofitResult result;
  best.getFitParams(result.params);
  result.likelihood = best.getOmegaPiLhPtr();
  const EvolutionSummary summary = evolutionSummary(*evolution.algorithm, cfg, best, evolution.evaluations);
  result.report = evofitReport(analysis, cfg, layout, summary);
#ifdef EVOFIT_WITH_MIGRAD
  if (cfg.migradPolish) {
    result.report = polishedReport(analysis, cfg, evolution, summary, result.likelihood);
    result.params = layout.toFitParamVal(result.report.values);
  }
#endif
  // The fit fractions over the full phase space (with errors where the
  // result has a covariance), as gradfit reports them.
  FitReport& report = result.report;
  if (analysis.weights.weighted && !report.weighted.present) {
    report.weighted.present = true;
    report.weighted.summary = analysis.weights;
  }
  report.fractions = fitFractions(layout, phaseSpaceIntegrals(layout), report.values, report.covariance);
  logFitSummary(layout, report);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // A capped file size then makes a write fail (and be reported) instead of
  // killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  GOmegaPiCommandLine commandLine;
  GOmegaPiConfig cfg;
  if (!configure(argc, argv, commandLine, cfg)) return 1;
  if (commandLine.isClient()) return runClient(commandLine.ip, commandLine.port, cfg);

  OmegaPiSetup setup = omegaPiSetupFromEnvironment(cfg.jMax, cfg.pbarMom);
  setup.weights = eventWeightInputs(cfg.weights);
  const OmegaPiAnalysis analysis = loadAnalysis(setup);
  const FitParameterLayout layout(*analysis.couplings, waveSetOf(cfg));
  try {
    const std::unique_ptr<Evolution> evolution = evolve(commandLine, cfg, analysis);
    const EvofitResult result = reportBest(analysis, cfg, layout, *evolution);
    if (!writeFitResults(layout, result.report, result.likelihood, result.params, evolution->unwritten)) return 1;
  } catch (const Gem::GenEvA::geneva_error_condition& e) {
    LogAlert << "the evolutionary algorithm cannot run with these settings: " << e.what() << endmsg;
    return 1;
  }
  LogInfo << "Done ...\n" << endmsg;
  return 0;
}
