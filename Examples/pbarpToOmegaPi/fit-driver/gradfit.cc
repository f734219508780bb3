// gradfit: partial-wave fit of pbar p -> omega pi0, omega -> pi0 gamma, with
// Migrad.
#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitRunConfig.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiGradientFcn.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiHist.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "Minuit2/MnUserParameters.h"
#include "Utils/ThreadPool.hh"
#ifdef PWA_WITH_MPI
#include "Examples/pbarpToOmegaPi/mpi/MpiLikelihood.hh"
#endif

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
  if (gradfitHelpRequested(argc, argv)) {
    LogInfo << gradfitHelpText() << endmsg;
    return 0;
  }
  // A capped file size then makes a write fail (and be reported) instead of
  // killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  const auto startTime = std::chrono::steady_clock::now();
#ifdef PWA_WITH_MPI
  // Under mpirun: one fit over every rank (null otherwise).
  const std::unique_ptr<MpiRun> mpi = MpiRun::start(argc, argv);
#endif
  const GradfitRunConfig config = settleGradfitRunConfig(argc, argv);
  const unsigned int jMax = config.jMax;
  const unsigned int pbarMom = config.pbarMom;
#ifdef PWA_WITH_MPI
  ThreadPool::instance().setThreads(mpi ? mpi->threadsPerRank(config.threads) : config.threads);
#else
  ThreadPool::instance().setThreads(config.threads);
#endif
  LogInfo << "likelihood sums on " << ThreadPool::instance().threads() << " threads" << endmsg;

  OmegaPiSetup setup;
  setup.sourcePath = config.theSourcePath;
  setup.files = OmegaPiDataFiles{config.piomegaDatFile, config.piomegaMcFile};
  setup.jMax = jMax;
  setup.pbarMom = pbarMom;
#ifdef PWA_WITH_MPI
  if (mpi) mpi->shareOut(setup);
#endif
  const OmegaPiAnalysis analysis = loadAnalysis(setup);
#ifdef PWA_WITH_MPI
  // Each rank sums its own block of the events; rank 0 fits, the others
  // serve its evaluations.
  boost::shared_ptr<OmegaPiLh> theOmegaLhPtr =
      mpi ? mpi->likelihood(analysis) : boost::shared_ptr<OmegaPiLh>(new OmegaPiLh(analysis.events, analysis.couplings));
  if (mpi && !mpi->isRoot()) return mpi->serve();
#else
  boost::shared_ptr<OmegaPiLh> theOmegaLhPtr(new OmegaPiLh(analysis.events, analysis.couplings));
#endif
  const boost::shared_ptr<const OmegaPiEventList>& theOmegaPiEventPtr = analysis.events;

  LogInfo << "events read and prepared in "
          << std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count() << " s: "
          << theOmegaPiEventPtr->getDataVecs().size() << " data and " << theOmegaPiEventPtr->getMcVecs().size()
          << " MC events" << endmsg;

  boost::shared_ptr<const pbarpToOmegaPi0States> theOmegaPi0StatesPtr = theOmegaLhPtr->omegaPi0States();
  theOmegaPi0StatesPtr->print(std::cout);
  std::cout.flush();

  // Migrad from the fixed start point, and from random points within the
  // parameter limits when more starts are asked for.
  ROOT::Minuit2::MOmegaPiFcn mOmegaPiFcn(theOmegaLhPtr);
  ROOT::Minuit2::MnUserParameters upar;
  mOmegaPiFcn.setMnUsrParams(upar);

  const std::string stem = "./OmegaPi0Fit_jmax" + std::to_string(jMax) + "_mom" + std::to_string(pbarMom);
  const std::string jsonFile = stem + ".json";
  FitFileInfo info{jMax, pbarMom, theOmegaPiEventPtr->getDataVecs().size(), theOmegaPiEventPtr->getMcVecs().size(),
                   config.seed};
  info.inputFiles = analysis.inputFiles;

  const ROOT::Minuit2::MOmegaPiGradientFcn gradientFcn(mOmegaPiFcn);

  std::mt19937_64 startRng(config.seed);
  std::vector<GradfitStart> starts;
  const auto fitStart = std::chrono::steady_clock::now();
  for (unsigned int s = 1; s <= config.nStarts; ++s) {
    const ROOT::Minuit2::MnUserParameters startPoint = (s == 1) ? upar : randomStartPoint(upar, startRng);
    if (config.gradient) {
      starts.push_back(migradWithRetry(gradientFcn, startPoint, s));
    } else {
      starts.push_back(migradWithRetry(mOmegaPiFcn, startPoint, s));
    }
    GradfitStart& start = starts.back();
    continueWithoutLimits(mOmegaPiFcn, start, config.gradient ? &gradientFcn : nullptr);
    const ROOT::Minuit2::FunctionMinimum& m = start.minimum;
    LogInfo << "start " << s << " of " << config.nStarts << ": " << (m.IsValid() ? "valid" : "invalid")
            << ", minimum = " << m.Fval() << ", calls = " << start.calls << "; continued without limits: "
            << (start.continuedValid ? "valid" : "invalid") << ", minimum = " << start.continuedFval
            << ", calls = " << start.continuedCalls << endmsg;
    // The best so far, with Migrad's errors, after every start: a run that is
    // stopped keeps what it found.
    if (config.nStarts > 1) {
      const size_t bestSoFar = bestStart(starts);
      FitFileInfo partial = info;
      partial.completed = false;
      // The continued minimum with Migrad's errors there (no Hesse yet).
      const GradfitStart& b = starts[bestSoFar];
      FitErrors migradErrors;
      migradErrors.state = ROOT::Minuit2::MnUserParameterState(b.resultValues(), b.continued ? b.continuedErrors
                                                                                       : b.minimum.UserParameters().Errors());
      migradErrors.periodicPhases = false;
      writeFitJson(jsonFile, mOmegaPiFcn, starts, bestSoFar, partial, migradErrors);
    }
  }
  LogInfo << "Migrad starts took " << std::chrono::duration<double>(std::chrono::steady_clock::now() - fitStart).count()
          << " s" << endmsg;
  const size_t best = bestStart(starts);
  MinosResult minos;
  if (config.minos) {
    LogInfo << "MINOS errors of every parameter at the best minimum" << endmsg;
    minos = minosErrors(mOmegaPiFcn, starts[best]);
  }
  const GradfitStart& bestFit = starts[best];
  const FitErrors errors = fitErrors(mOmegaPiFcn, bestFit);
  // The fit fractions over the full phase space, with the errors of the fit.
  FitReport report = gradfitReport(mOmegaPiFcn, starts, best, info, errors, config.minos ? &minos : nullptr);
  const FitParameterLayout& layout = mOmegaPiFcn.layout();
  report.fractions = fitFractions(layout, phaseSpaceIntegrals(layout), report.values, report.covariance);
  logFitSummary(layout, report);
  if (errors.covarianceStatus == 2) {
    LogWarn << "the covariance matrix was forced positive-definite: its errors are approximate" << endmsg;
  }
  if (errors.conditionNumber > 1e6 || errors.covarianceStatus == 2) {
    std::string names;
    for (const std::string& n : errors.leastConstrained) names += (names.empty() ? "" : ", ") + n;
    LogWarn << "the covariance matrix is badly conditioned (condition number " << errors.conditionNumber
            << " of the correlation matrix); least constrained direction: " << names
            << ". Errors there are unreliable; scan the profile likelihood" << endmsg;
  }
  if (config.nStarts == 1 && bestFit.continued &&
      bestFit.continuedFval < bestFit.minimum.Fval() - 1e-6) {
    LogInfo << "the fit without parameter limits went on from the bounded minimum " << bestFit.minimum.Fval()
            << " to the lower minimum " << bestFit.continuedFval
            << ": the bounded fit had stopped on a limit" << endmsg;
  }

  std::vector<std::string> notWritten;
  if (writeFitJson(jsonFile, layout, report)) {
    LogInfo << "fit result written to " << jsonFile << endmsg;
  } else {
    notWritten.push_back(jsonFile);
  }

  // Result histograms, written when the histogrammer goes out of scope.
  std::vector<double> finalParamVec = bestFit.resultValues();
  OmegaPiData::fitParamVal finalFitParams;
  mOmegaPiFcn.setFitParamVal(finalFitParams, finalParamVec);
  const std::string rootFile = OmegaPiHist::fileName(jMax, pbarMom);
  {
    OmegaPiHist theHistogrammer(theOmegaLhPtr, finalFitParams);
    theHistogrammer.addWaveProjections(*theOmegaLhPtr, finalFitParams);
    theHistogrammer.addFitFractions(report.fractions);
    if (theHistogrammer.writeAndClose()) {
      LogInfo << "histograms written to " << rootFile << endmsg;
    } else {
      notWritten.push_back(rootFile);
    }
  }

  if (config.nStarts == 1 && !report.bestIsValid()) {
    LogWarn << "the only start ended with an invalid minimum: several starts from random points "
            << "(-nstarts 10) are the remedy" << endmsg;
  }
  if (!notWritten.empty()) {
    LogError << unwrittenFilesText(notWritten) << endmsg;
    return 1;
  }
  return 0;
}
