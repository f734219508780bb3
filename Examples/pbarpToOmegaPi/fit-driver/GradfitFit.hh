#ifndef OMEGAPI_GRADFITFIT_HH
#define OMEGAPI_GRADFITFIT_HH

// gradfit's fit sequence: Migrad with strategy 1 and one retry with
// strategy 2, repeated from several start points, and the result as a
// summary in the log and as a JSON file.

#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiGradientFcn.hh"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnUserParameterState.h"
#include "Minuit2/MnUserParameters.h"

#include <random>
#include <string>
#include <vector>

struct GradfitStart {
  unsigned int number;  // counted from 1; start 1 is the fixed start point
  bool retried;         // the strategy-1 minimum was invalid
  ROOT::Minuit2::FunctionMinimum minimum;
  int calls;            // function calls of both Migrad runs
};

// Migrad with strategy 1, maximal calls 0 (Minuit's default) and tolerance
// 0.1; when its minimum is not valid, once more with strategy 2 from that
// minimum's state.
GradfitStart migradWithRetry(const ROOT::Minuit2::MOmegaPiFcn& fcn, const ROOT::Minuit2::MnUserParameters& upar,
                             unsigned int number);
// The same with the likelihood's exact gradient.
GradfitStart migradWithRetry(const ROOT::Minuit2::MOmegaPiGradientFcn& fcn,
                             const ROOT::Minuit2::MnUserParameters& upar, unsigned int number);

// The parameters of upar with values drawn uniformly within their limits.
ROOT::Minuit2::MnUserParameters randomStartPoint(const ROOT::Minuit2::MnUserParameters& upar, std::mt19937_64& rng);

// The best valid start, or the best one when none is valid.
size_t bestStart(const std::vector<GradfitStart>& starts);

// The errors of a fit result.  The likelihood is periodic in the phases, but
// Migrad sees them through the sine transformation of their [-pi, pi] limits:
// near a limit that transformation is nearly flat, and the errors Migrad
// reports, of that phase and through the correlations of every other
// parameter, can be many times too large.  So the errors come from a Hesse
// at the minimum with the phases free of their limits (the magnitudes keep
// theirs); Migrad's own errors only when that Hesse fails.
struct FitErrors {
  ROOT::Minuit2::MnUserParameterState state;  // the minimum's values, the errors and covariance
  bool periodicPhases;                        // from the Hesse with free phases
};
FitErrors fitErrors(const ROOT::Minuit2::MOmegaPiFcn& fcn, const ROOT::Minuit2::FunctionMinimum& minimum);

// One coupling of the fit result.
struct FittedCoupling {
  std::string name;  // JPCLS name with the group suffix
  std::string group;
  double magnitude, magnitudeError;
  double phase, phaseError;
  bool phaseFixed;
};
std::vector<FittedCoupling> fittedCouplings(const ROOT::Minuit2::MOmegaPiFcn& fcn,
                                            const ROOT::Minuit2::MnUserParameterState& state);
// With the errors Migrad reports.
std::vector<FittedCoupling> fittedCouplings(const ROOT::Minuit2::MOmegaPiFcn& fcn,
                                            const ROOT::Minuit2::FunctionMinimum& minimum);

// The summary a physicist reads after the fit, as INFO lines.
void logFitSummary(const ROOT::Minuit2::MOmegaPiFcn& fcn, const GradfitStart& best, size_t nStarts,
                   const FitErrors& errors);

struct FitFileInfo {
  unsigned int jmax = 0;
  unsigned int pbarmom = 0;
  size_t nData = 0;
  size_t nMc = 0;
  unsigned int seed = 0;
};

// The minimiser-neutral report of the starts, best one first in the summary.
FitReport gradfitReport(const ROOT::Minuit2::MOmegaPiFcn& fcn, const std::vector<GradfitStart>& starts, size_t best,
                        const FitFileInfo& info, const FitErrors& errors);

// The same content, with every start and the covariance matrix, as JSON.
// False (and an ERROR naming the file) when it cannot be written.
bool writeFitJson(const std::string& fileName, const ROOT::Minuit2::MOmegaPiFcn& fcn,
                  const std::vector<GradfitStart>& starts, size_t best, const FitFileInfo& info,
                  const FitErrors& errors);

#endif
