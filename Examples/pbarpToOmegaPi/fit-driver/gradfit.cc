// gradfit: partial-wave fit of pbar p -> omega pi0, omega -> pi0 gamma, with
// Migrad.
#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitRunConfig.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiGradientFcn.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiHist.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "Minuit2/MnUserParameters.h"
#include "Utils/ThreadPool.hh"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <iostream>
#include <random>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
  if (gradfitHelpRequested(argc, argv)) {
    LogInfo << gradfitHelpText() << endmsg;
    return 0;
  }
  const auto startTime = std::chrono::steady_clock::now();
  const GradfitRunConfig config = settleGradfitRunConfig(argc, argv);
  const unsigned int jMax = config.jMax;
  const unsigned int pbarMom = config.pbarMom;
  ThreadPool::instance().setThreads(config.threads);
  LogInfo << "likelihood sums on " << ThreadPool::instance().threads() << " threads" << endmsg;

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

  const ROOT::Minuit2::MOmegaPiGradientFcn gradientFcn(mOmegaPiFcn);
  if (config.gradient && !gradientFcn.analyticGradient()) {
    LogWarn << "this Minuit2 takes no user gradient: Migrad differentiates numerically" << endmsg;
  }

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
    const ROOT::Minuit2::FunctionMinimum& m = starts.back().minimum;
    LogInfo << "start " << s << " of " << config.nStarts << ": " << (m.IsValid() ? "valid" : "invalid")
            << ", minimum = " << m.Fval() << ", calls = " << starts.back().calls << endmsg;
  }
  LogInfo << "Migrad starts took " << std::chrono::duration<double>(std::chrono::steady_clock::now() - fitStart).count()
          << " s" << endmsg;
  const size_t best = bestStart(starts);
  const ROOT::Minuit2::FunctionMinimum& min = starts[best].minimum;
  const FitErrors errors = fitErrors(mOmegaPiFcn, min);
  logFitSummary(mOmegaPiFcn, starts[best], starts.size(), errors);

  const std::string stem = "./OmegaPi0Fit_jmax" + std::to_string(jMax) + "_mom" + std::to_string(pbarMom);
  FitFileInfo info{jMax, pbarMom, theOmegaPiEventPtr->getDataVecs().size(), theOmegaPiEventPtr->getMcVecs().size(),
                   config.seed};
  if (writeFitJson(stem + ".json", mOmegaPiFcn, starts, best, info, errors)) {
    LogInfo << "fit result written to " << stem << ".json" << endmsg;
  }

  // Result histograms, written when the histogrammer goes out of scope.
  ROOT::Minuit2::MnUserParameters finalUsrParameters = min.UserParameters();
  std::vector<double> finalParamVec = finalUsrParameters.Params();
  OmegaPiData::fitParamVal finalFitParams;
  mOmegaPiFcn.setFitParamVal(finalFitParams, finalParamVec);
  {
    OmegaPiHist theHistogrammer(theOmegaLhPtr, finalFitParams);
  }
  LogInfo << "histograms written to " << stem << ".root" << endmsg;
  return 0;
}
