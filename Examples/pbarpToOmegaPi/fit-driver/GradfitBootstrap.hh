#ifndef OMEGAPI_GRADFITBOOTSTRAP_HH
#define OMEGAPI_GRADFITBOOTSTRAP_HH

// gradfit -bootstrap N: toy samples of the data's size drawn from the fitted
// model (OmegaPiToySampler: MC events in proportion to the fitted
// intensity), each fitted as the data were (the same starts,
// errors and parabola check), the toys on the thread pool (each toy's
// likelihood sums then run on its own thread).  Every toy's result is
// appended to a results file as it is done; a run started again with the
// same data, fit and seed goes on from the toys in it.

#include "Examples/pbarpToOmegaPi/core/OmegaPiBootstrap.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiToySample.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Minuit2/MnUserParameters.h"

#include <string>
#include <vector>

struct FitReport;

struct BootstrapSettings {
  unsigned int toys = 0;
  unsigned int nStarts = 1;
  unsigned int seed = 1;  // of the start points (as the data fit's) and of the toys
  bool gradient = true;
  bool parabolaCheck = true;
  std::string file;  // the results file, one JSON line per toy after a header
};

// The seed of toy number `toy` of a run seeded with `seed`.
uint64_t toySeed(uint64_t seed, uint64_t toy);

// The fit of one toy of `nEvents` events drawn from `model` with seed
// toySeed(settings.seed, toy), from startPoints; its fractions in the order
// of waveNames.
BootstrapToyRecord fitToy(const OmegaPiLh& fitted, const OmegaPiToySampler& sampler,
                          const OmegaPiToySampler::Model& model, size_t nEvents, unsigned int toy,
                          const BootstrapSettings& settings,
                          const std::vector<ROOT::Minuit2::MnUserParameters>& startPoints,
                          const std::vector<std::string>& waveNames);

// The toys at the report's result, summarised into report.bootstrap; false
// (with a WARN) when no toys can be drawn here.
bool addBootstrap(const ROOT::Minuit2::MOmegaPiFcn& fcn, const BootstrapSettings& settings, FitReport& report);

#endif
