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
#include "Examples/pbarpToOmegaPi/core/OmegaPiHist.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#ifdef EVOFIT_WITH_MIGRAD
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#endif

#include "GAsioTCPClient.hpp"
#include "GAsioTCPConsumer.hpp"
#include "GBrokerEA.hpp"
#include "GEvolutionaryAlgorithm.hpp"
#include "GIndividualBroker.hpp"
#include "GLogHook.hpp"
#include "GMultiThreadedEA.hpp"
#include "GRandomFactory.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/lexical_cast.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <functional>
#include <string>
#include <vector>

using namespace Gem::GenEvA;

namespace {

// The macro is written under a temporary name and renamed when the run has
// ended, so that a run that is killed leaves no complete-looking result.C.
struct ProgressFile {
  std::string name, partName;
  std::ofstream stream;
  bool finished = false;
  explicit ProgressFile(const std::string& fileName) : name(fileName), partName(fileName + ".part") {
    std::remove(name.c_str());
    stream.open(partName.c_str(), std::ios::out | std::ios::trunc);
    if (!stream.good()) {
      LogAlert << "could not open " << partName << " for writing" << endmsg;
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
  bool finish() {
    finished = true;
    stream.close();
    if (stream.fail() || std::rename(partName.c_str(), name.c_str()) != 0) {
      LogError << "could not write " << name << endmsg;
      return false;
    }
    return true;
  }
};

FitReport evofitReport(const GOmegaPiConfig& cfg, const OmegaPiAnalysis& analysis, const FitParameterLayout& layout,
                       double bestFitness, const std::vector<double>& values, unsigned long long evaluations) {
  FitReport report;
  report.fitter = "evofit";
  report.jmax = cfg.jMax;
  report.pbarmom = cfg.pbarMom;
  report.nData = analysis.events->getDataVecs().size();
  report.nMc = analysis.events->getMcVecs().size();
  report.seed = static_cast<unsigned int>(cfg.seed);
  report.errorSource = "none: the evolutionary algorithm gives no errors (set migradPolish = true for them)";
  report.values = values;
  report.errors.assign(layout.size(), 0.);
  report.starts.push_back(FitStartRecord{1, true, false, bestFitness, 0., static_cast<int>(evaluations), values});
  report.best = 0;
  return report;
}

// What went over the wire, per frame kind.
void logNetworkStatistics(const GAsioTCPConsumer& gatc) {
  const consumerStatistics s = gatc.getStatistics();
  const brokerStatistics b = GINDIVIDUALBROKER->getStatistics();
  auto mean = [](std::uint64_t bytes, std::uint64_t frames) { return frames ? bytes / frames : 0; };
  LogInfo << "network: " << s.authenticatedPeers << " clients, " << s.droppedPeers << " dropped; "
          << s.prototypeFrames << " full archives of " << mean(s.prototypeBytes, s.prototypeFrames) << " bytes, "
          << s.workFrames << " hand-overs of " << mean(s.workBytes, s.workFrames) << " bytes, " << s.resultFrames
          << " results of " << mean(s.resultBytes, s.resultFrames) << " bytes on average; " << b.requeuedLost
          << " individuals handed to another client after their client was lost, " << b.requeuedTimeout
          << " after a time-out" << endmsg;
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

// A networked client: it builds nothing and reads no file; every individual
// arrives with its likelihood, events and couplings.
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

}  // namespace

int main(int argc, char** argv) {
  // --- options ---
  std::string configFile;
  boost::uint16_t parallelizationMode = 1;
  bool serverMode = false;
  std::string ip;
  unsigned short port = 10000;
  serializationMode serMode = TEXTSERIALIZATION;
  if (!parseCommandLine(argc, argv, configFile, parallelizationMode, serverMode, ip, port, serMode)) return 1;
  GOmegaPiConfig cfg;
  if (!parseConfigFile(configFile, cfg)) return 1;
  Gem::Util::setLogSink(&logGenevaMessage);
#ifndef EVOFIT_WITH_MIGRAD
  if (cfg.migradPolish) {
    LogError << "migradPolish is not available in this build (evofit was built without Migrad)" << endmsg;
    return 1;
  }
#endif

  // --- random numbers and logger ---
  GRANDOMFACTORY->setNProducerThreads(cfg.nProducerThreads);
  GRANDOMFACTORY->setArraySize(cfg.arraySize);
  GRANDOMFACTORY->setSeed(cfg.seed);
  ErrLogger::instance()->setLevel(
      static_cast<log4cpp::Priority::PriorityLevel>(logLevelOfErrLogMode(cfg.errLogMode)));
  if (parallelizationMode == 2 && !serverMode) return runClient(ip, port, cfg);

  // --- the analysis road ---
  LogInfo << "Maximum spin content: " << cfg.jMax << endmsg;
  LogInfo << "pbar momentum: " << cfg.pbarMom << endmsg;
  const char* sourcePath = std::getenv("CMAKE_SOURCE_DIR");
  if (sourcePath == nullptr) {
    LogAlert << "CMAKE_SOURCE_DIR is not set: it names the tree with the particle table and the event files"
             << endmsg;
    exit(1);
  }
  OmegaPiSetup setup;
  setup.sourcePath = sourcePath;
  setup.jMax = cfg.jMax;
  setup.pbarMom = cfg.pbarMom;
  if (!omegaPiDataFiles(setup.sourcePath, cfg.pbarMom, setup.files)) {
    LogAlert << "data for pbarMom= " << unsupportedMomentumText(cfg.pbarMom) << endmsg;
    exit(1);
  }
  const OmegaPiAnalysis analysis = loadAnalysis(setup);
  const boost::shared_ptr<const OmegaPiEventList>& theOmegaPiEventPtr = analysis.events;
  const boost::shared_ptr<const pbarpToOmegaPi0States>& pbarpToOmegaPi0StatesPtr = analysis.couplings;

  try {
    // The first parent builds the amplitude basis; the others share it.
    std::vector<boost::shared_ptr<GOmegaPiIndividual> > parentIndividuals;
    for (std::size_t i = 0; i < cfg.nParents; ++i) {
      boost::shared_ptr<GOmegaPiIndividual> individual(
          i == 0 ? new GOmegaPiIndividual(theOmegaPiEventPtr, pbarpToOmegaPi0StatesPtr)
                 : new GOmegaPiIndividual(parentIndividuals.front()->getOmegaPiLhPtr()));
      individual->setProcessingCycles(cfg.processingCycles);
      parentIndividuals.push_back(individual);
    }

    ProgressFile resultSummary("./result.C");
    ProgressFile resultCsv("./result.csv");
    boost::shared_ptr<optimizationMonitor> om(
        new optimizationMonitor(cfg.nParents, resultSummary.stream, resultCsv.stream));

    boost::shared_ptr<GEvolutionaryAlgorithm> pop_ptr;
    boost::shared_ptr<GAsioTCPConsumer> gatc;
    if (parallelizationMode == 0) {
      pop_ptr.reset(new GEvolutionaryAlgorithm());
    } else if (parallelizationMode == 2) {
      // The server breeds; its clients evaluate.  An address given with
      // --ip narrows where a server with a secret listens (all interfaces
      // otherwise); without a secret it listens on the loopback only.
      const std::string listenAddress = ip == defaultServerHost() ? std::string() : ip;
      gatc.reset(new GAsioTCPConsumer(port, 0, listenAddress, evofitCredentials()));
      gatc->setSerializationMode(serMode);
      GINDIVIDUALBROKER->enrol(gatc);
      boost::shared_ptr<GBrokerEA> broker(new GBrokerEA());
      broker->setWaitFactor(cfg.waitFactor);
      pop_ptr = broker;
    } else {
      boost::shared_ptr<GMultiThreadedEA> threaded(new GMultiThreadedEA());
      threaded->setNThreads(static_cast<boost::uint8_t>(cfg.nEvaluationThreads));
      LogInfo << "evaluation threads: " << threaded->getNEffectiveThreads() << endmsg;
      // The evaluation threads are the parallel level: each likelihood runs
      // serially on its thread.
      GOmegaPiIndividual::setSerialLikelihood(true);
      pop_ptr = threaded;
    }
    for (const auto& individual : parentIndividuals) pop_ptr->push_back(individual);

    pop_ptr->setPopulationSize(cfg.populationSize, cfg.nParents);
    pop_ptr->setMaxIteration(cfg.maxIterations);
    pop_ptr->setMaxTime(boost::posix_time::minutes(cfg.maxMinutes));
    pop_ptr->setReportIteration(cfg.reportIteration);
    pop_ptr->setRecombinationMethod(cfg.rScheme);
    pop_ptr->setSortingScheme(cfg.smode);
    GEvolutionaryAlgorithm::infoFunction monitor =
        std::bind(&optimizationMonitor::informationFunction, om, std::placeholders::_1, std::placeholders::_2);
    // On the server, the rate of the breeding generations apart from the
    // parents' evaluation, which also carries the clients' start-up.
    std::chrono::steady_clock::time_point parentsDone;
    unsigned long long parentEvaluations = 0;
    if (gatc) {
      monitor = [monitor, &parentsDone, &parentEvaluations](const infoMode& im, GEvolutionaryAlgorithm* ea) {
        if (im == INFOINIT) {
          parentsDone = std::chrono::steady_clock::now();
          parentEvaluations = GINDIVIDUALBROKER->getStatistics().accepted;
        }
        monitor(im, ea);
      };
    }
    pop_ptr->registerInfoFunction(monitor);

    const auto startTime = std::chrono::steady_clock::now();
    const unsigned long long evaluationsBefore = GOmegaPiIndividual::evaluationCount();
    pop_ptr->optimize(0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    // The server's individuals are evaluated by the clients.
    const unsigned long long evaluations =
        gatc ? GINDIVIDUALBROKER->getStatistics().accepted : GOmegaPiIndividual::evaluationCount() - evaluationsBefore;
    resultSummary.finish();
    resultCsv.finish();
    LogInfo << "evolution: " << pop_ptr->getIteration() << " iterations, " << evaluations << " evaluations in "
            << seconds << " s (" << (seconds > 0. ? evaluations / seconds : 0.) << " evaluations/s)" << endmsg;
    if (gatc) {
      const double breeding = std::chrono::duration<double>(std::chrono::steady_clock::now() - parentsDone).count();
      LogInfo << "evolution after the parents' evaluation (" << parentEvaluations << " evaluations with the "
              << "clients' start-up, " << (seconds - breeding) << " s): " << (evaluations - parentEvaluations)
              << " evaluations in " << breeding << " s ("
              << (breeding > 0. ? (evaluations - parentEvaluations) / breeding : 0.) << " evaluations/s)" << endmsg;
      logNetworkStatistics(*gatc);
    }

    boost::shared_ptr<GOmegaPiIndividual> bestIndividual_ptr = pop_ptr->getBestIndividual<GOmegaPiIndividual>();
    OmegaPiData::fitParamVal finalFitParm;
    bestIndividual_ptr->getFitParams(finalFitParm);
    boost::shared_ptr<OmegaPiLh> finalOmegaPiLh = bestIndividual_ptr->getOmegaPiLhPtr();
    const FitParameterLayout layout(*pbarpToOmegaPi0StatesPtr);
    const double bestFitness = bestIndividual_ptr->fitness();
    FitReport report =
        evofitReport(cfg, analysis, layout, bestFitness, bestIndividual_ptr->parameterValues(), evaluations);

#ifdef EVOFIT_WITH_MIGRAD
    if (cfg.migradPolish) {
      // Migrad from the best individual; its minimum and Hesse errors are the result.
      GOmegaPiIndividual::setSerialLikelihood(false);
      ROOT::Minuit2::MOmegaPiFcn fcn(finalOmegaPiLh);
      ROOT::Minuit2::MnUserParameters upar;
      fcn.setMnUsrParams(upar);
      const std::vector<double> start = bestIndividual_ptr->parameterValues();
      for (unsigned int i = 0; i < start.size(); ++i) upar.SetValue(i, start[i]);
      std::vector<GradfitStart> polish{migradWithRetry(fcn, upar, 2)};
      // As in gradfit: on without parameter limits to a true minimum, and the
      // errors of a Hesse there with every parameter free.
      continueWithoutLimits(fcn, polish.front());
      const FitErrors errors = fitErrors(fcn, polish.front());
      FitFileInfo info{cfg.jMax, cfg.pbarMom, report.nData, report.nMc, report.seed};
      FitReport migrad = gradfitReport(fcn, polish, 0, info, errors);
      LogInfo << "migradPolish: evolution best " << bestFitness << ", Migrad minimum "
              << polish.front().resultFval() << (polish.front().resultValid() ? " (valid)" : " (invalid)")
              << endmsg;
      migrad.fitter = "evofit";
      migrad.starts.insert(migrad.starts.begin(), report.starts.front());
      migrad.best = 1;
      migrad.errorSource += " (Migrad from the best individual)";
      report = migrad;
      finalFitParm = fcn.layout().toFitParamVal(report.values);
    }
#endif

    // The fit fractions over the full phase space (with errors where the
    // result has a covariance), as gradfit reports them.
    report.fractions = fitFractions(layout, phaseSpaceIntegrals(layout), report.values, report.covariance);
    logFitSummary(layout, report);
    const std::string stem = "./OmegaPi0Fit_jmax" + std::to_string(cfg.jMax) + "_mom" + std::to_string(cfg.pbarMom);
    std::vector<std::string> notWritten;
    if (writeFitJson(stem + ".json", layout, report)) {
      LogInfo << "fit result written to " << stem << ".json" << endmsg;
    } else {
      notWritten.push_back(stem + ".json");
    }
    {
      OmegaPiHist theHistogrammer(finalOmegaPiLh, finalFitParm);
      theHistogrammer.addWaveProjections(*finalOmegaPiLh, finalFitParm);
      theHistogrammer.addFitFractions(report.fractions);
      if (theHistogrammer.writeAndClose()) {
        LogInfo << "histograms written to " << stem << ".root" << endmsg;
      } else {
        notWritten.push_back(stem + ".root");
      }
    }
    if (!notWritten.empty()) {
      LogError << unwrittenFilesText(notWritten) << endmsg;
      return 1;
    }
  } catch (const Gem::GenEvA::geneva_error_condition& e) {
    LogAlert << "the evolutionary algorithm cannot run with these settings: " << e.what() << endmsg;
    return 1;
  }
  LogInfo << "Done ...\n" << endmsg;
  return 0;
}
