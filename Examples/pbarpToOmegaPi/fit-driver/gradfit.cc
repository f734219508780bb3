// gradfit: partial-wave fit of pbar p -> omega pi0, omega -> pi0 gamma, with
// Migrad.
#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitRunConfig.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiHist.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "Minuit2/MnUserParameters.h"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <csignal>
#include <iostream>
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
  const GradfitRunConfig config = settleGradfitRunConfig(argc, argv);
  const unsigned int jMax = config.jMax;
  const unsigned int pbarMom = config.pbarMom;

  OmegaPiSetup setup;
  setup.sourcePath = config.theSourcePath;
  setup.files = OmegaPiDataFiles{config.piomegaDatFile, config.piomegaMcFile};
  setup.jMax = jMax;
  setup.pbarMom = pbarMom;
  const OmegaPiAnalysis analysis = loadAnalysis(setup);
  const boost::shared_ptr<const OmegaPiEventList>& theOmegaPiEventPtr = analysis.events;
  boost::shared_ptr<OmegaPiLh> theOmegaLhPtr(new OmegaPiLh(theOmegaPiEventPtr, analysis.couplings));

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

  std::mt19937_64 startRng(config.seed);
  std::vector<GradfitStart> starts;
  for (unsigned int s = 1; s <= config.nStarts; ++s) {
    const ROOT::Minuit2::MnUserParameters startPoint = (s == 1) ? upar : randomStartPoint(upar, startRng);
    starts.push_back(migradWithRetry(mOmegaPiFcn, startPoint, s));
    const ROOT::Minuit2::FunctionMinimum& m = starts.back().minimum;
    LogInfo << "start " << s << " of " << config.nStarts << ": " << (m.IsValid() ? "valid" : "invalid")
            << ", minimum = " << m.Fval() << ", calls = " << starts.back().calls << endmsg;
    // The best so far, with Migrad's errors, after every start: a run that is
    // stopped keeps what it found.
    if (config.nStarts > 1) {
      const size_t bestSoFar = bestStart(starts);
      FitFileInfo partial = info;
      partial.completed = false;
      writeFitJson(jsonFile, mOmegaPiFcn, starts, bestSoFar,
                   partial, FitErrors{starts[bestSoFar].minimum.UserState(), false});
    }
  }
  const size_t best = bestStart(starts);
  const ROOT::Minuit2::FunctionMinimum& min = starts[best].minimum;
  const FitErrors errors = fitErrors(mOmegaPiFcn, min);
  logFitSummary(mOmegaPiFcn.layout(), gradfitReport(mOmegaPiFcn, starts, best, info, errors));

  std::vector<std::string> notWritten;
  if (writeFitJson(jsonFile, mOmegaPiFcn, starts, best, info, errors)) {
    LogInfo << "fit result written to " << jsonFile << endmsg;
  } else {
    notWritten.push_back(jsonFile);
  }

  // Result histograms, written when the histogrammer goes out of scope.
  ROOT::Minuit2::MnUserParameters finalUsrParameters = min.UserParameters();
  std::vector<double> finalParamVec = finalUsrParameters.Params();
  OmegaPiData::fitParamVal finalFitParams;
  mOmegaPiFcn.setFitParamVal(finalFitParams, finalParamVec);
  const std::string rootFile = OmegaPiHist::fileName(jMax, pbarMom);
  {
    OmegaPiHist theHistogrammer(theOmegaLhPtr, finalFitParams);
    if (theHistogrammer.writeAndClose()) {
      LogInfo << "histograms written to " << rootFile << endmsg;
    } else {
      notWritten.push_back(rootFile);
    }
  }

  if (config.nStarts == 1 && !min.IsValid()) {
    LogWarn << "the only start ended with an invalid minimum: several starts from random points "
            << "(-nstarts 10) are the remedy" << endmsg;
  }
  if (!notWritten.empty()) {
    std::string names;
    for (const std::string& name : notWritten) names += (names.empty() ? "" : " and ") + name;
    LogError << "the fit ended, but " << names << " could not be written (an older file of that name is "
             << "left as it was)" << endmsg;
    return 1;
  }
  return 0;
}
