// evofit: partial-wave fit of pbar p -> omega pi0, omega -> pi0 gamma, with
// an evolutionary algorithm, serially or with several evaluation threads.
#include "ErrLogger/ErrLogger.hh"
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

#include "GEvolutionaryAlgorithm.hpp"
#include "GMultiThreadedEA.hpp"
#include "GRandomFactory.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
  if (parallelizationMode == 2) {
    LogError << "networked mode (-p 2) is not available in this build yet; use -p 0 (serial) or -p 1 "
                "(multi-threaded)"
             << endmsg;
    return 1;
  }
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
    if (parallelizationMode == 0) {
      pop_ptr.reset(new GEvolutionaryAlgorithm());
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
    pop_ptr->registerInfoFunction(
        std::bind(&optimizationMonitor::informationFunction, om, std::placeholders::_1, std::placeholders::_2));

    const auto startTime = std::chrono::steady_clock::now();
    const unsigned long long evaluationsBefore = GOmegaPiIndividual::evaluationCount();
    pop_ptr->optimize(0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    const unsigned long long evaluations = GOmegaPiIndividual::evaluationCount() - evaluationsBefore;
    resultSummary.finish();
    resultCsv.finish();
    LogInfo << "evolution: " << pop_ptr->getIteration() << " iterations, " << evaluations << " evaluations in "
            << seconds << " s (" << (seconds > 0. ? evaluations / seconds : 0.) << " evaluations/s)" << endmsg;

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
