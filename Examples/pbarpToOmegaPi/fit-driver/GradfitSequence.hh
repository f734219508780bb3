#ifndef OMEGAPI_GRADFITSEQUENCE_HH
#define OMEGAPI_GRADFITSEQUENCE_HH

// What gradfit does after its Migrad starts, for the program and for the
// Python module alike: MINOS (asked for), the errors of the best start, the
// fit fractions, the profiles (asked for), the summary and its warnings.

#include "Examples/pbarpToOmegaPi/core/OmegaPiEventWeights.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitRunConfig.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"

#include <vector>

// The errors and fit fractions of the best start, the summary and what the
// user should know about the result.  MINOS may move the best start on to a
// lower minimum.  With event weights (weights), the covariance is the
// sandwich one (GradfitSandwich); whichWaves (null: none) goes into the
// report as it is.
FitReport reportBestStart(const ROOT::Minuit2::MOmegaPiFcn& fcn, std::vector<GradfitStart>& starts,
                          const GradfitRunConfig& config, const FitFileInfo& info, const EventWeightSummary& weights,
                          const jsonio::Json& whichWaves);

#endif
