// gradfit: partial-wave fit of pbar p -> omega pi0, omega -> pi0 gamma, with
// Migrad.
#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitOutput.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLikelihoodFactory.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitBootstrap.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitMinosEnds.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitParabolaCheck.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitProfiles.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitRunConfig.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitSandwich.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitSequence.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiDistributedJobs.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWaveFits.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWhichWaves.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Utils/ThreadPool.hh"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <cmath>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Uses the steady clock, so a change of the system time during a long fit does not distort the
// result.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (gradfitHelpRequested(argc, argv)) {
    LogInfo << gradfitHelpText() << endmsg;
    return 0;
  }
  // A capped file size then makes a write fail (and be reported) instead of
  // killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  const auto startTime = std::chrono::steady_clock::now();
  // Under mpirun (in a build with MPI) one fit over every process.
  const std::unique_ptr<OmegaPiLikelihoodFactory> likelihoods = likelihoodFactory(argc, argv);

  // --- configure ---
  const GradfitRunConfig config = settleGradfitRunConfig(argc, argv);
  ThreadPool::instance().setThreads(likelihoods->threads(config.threads));
  LogInfo << "likelihood sums on " << ThreadPool::instance().threads() << " threads" << endmsg;

  // --- set up ---
  const OmegaPiAnalysis analysis = loadAnalysis(likelihoods->share(config.setup));
  const boost::shared_ptr<OmegaPiLh> likelihood = likelihoods->likelihood(analysis);
  // The toy fits of -lrtoys, which every process of an MPI run can run.
  setDistributedJobRunner(lrToyJobs);
  if (!likelihoods->fitsHere()) return likelihoods->serve();
  const OmegaPiEventList& events = *analysis.events;
  LogInfo << "events read and prepared in " << secondsSince(startTime) << " s: " << events.nData() << " data and "
          << events.nMc() << " MC events" << endmsg;
  likelihood->omegaPi0States()->print(std::cout);
  std::cout.flush();

  // --- which waves ---
  // (the fits side by side on the thread pool unless the likelihood is
  // spread over processes)
  const WhichWaves which = whichWaves(config, likelihood, !likelihoods->distributed());

  // --- fit ---
  const ROOT::Minuit2::MOmegaPiFcn fcn(likelihood, which.fitted);
  FitFileInfo info = fitFileInfo(events, config.seed);
  info.inputFiles = analysis.inputFiles;
  requireStartsFitMemory(config.nStarts, fcn.layout().size());
  std::vector<GradfitStart> starts = migradStarts(fcn, config.nStarts, config.gradient, info,
                                                 config.newton ? StartMinimizer::newton : StartMinimizer::migrad);

  // --- report ---
  FitReport report = reportBestStart(fcn, starts, config, info, analysis.weights, which.json);
  OmegaPiData::fitParamVal bestParams;
  fcn.setFitParamVal(bestParams, starts[report.best].resultValues());

  // --- write ---
  return writeFitResults(fcn.layout(), report, likelihood, bestParams) ? 0 : 1;
}
