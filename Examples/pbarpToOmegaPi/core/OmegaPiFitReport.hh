#ifndef OMEGAPI_OMEGAPIFITREPORT_HH
#define OMEGAPI_OMEGAPIFITREPORT_HH

// The result of a fit as a physicist reads it, whichever minimiser found it:
// the summary in the log and ./OmegaPi0Fit_jmax<j>_mom<p>.json.  The values,
// errors and covariance follow the parameter layout.

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"

#include <string>
#include <vector>

// One start (gradfit) or run (evofit) of the minimiser.
struct FitStartRecord {
  unsigned int number = 1;
  bool valid = false;
  bool retried = false;
  double fmin = 0.;
  double edm = 0.;
  int calls = 0;
  std::vector<double> values;
};

struct FitReport {
  std::string fitter = "gradfit";  // which program found the minimum
  unsigned int jmax = 0;
  unsigned int pbarmom = 0;
  size_t nData = 0;
  size_t nMc = 0;
  unsigned int seed = 0;
  double errorDef = 0.;

  // The best start.
  size_t best = 0;  // index into starts
  std::vector<std::string> invalidReasons;
  std::string errorSource;        // where the errors come from, for the summary
  bool errorsFromFreePhaseHesse = false;
  std::vector<double> values, errors;
  std::vector<std::vector<double>> covariance;  // empty when there is none
  std::vector<FitStartRecord> starts;

  // False in the intermediate results written while starts are still to
  // come: a run that is killed keeps the best it found so far.
  bool completed = true;
  // What each event file gave (empty when unknown).
  std::vector<EventFileRecord> inputFiles;

  const FitStartRecord& bestStart() const { return starts.at(best); }
  // Valid as the minimiser says, and with a finite function value.
  bool bestIsValid() const;
};

// One coupling of the result with its quantum numbers.
struct ReportedCoupling {
  const FitCoupling* coupling;
  double magnitude, magnitudeError;
  double phase, phaseError;
  bool phaseFixed;
};
std::vector<ReportedCoupling> reportedCouplings(const FitParameterLayout& layout, const std::vector<double>& values,
                                                const std::vector<double>& errors);

// The summary as one INFO message.
void logFitSummary(const FitParameterLayout& layout, const FitReport& report);

// The report as JSON; false (and an ERROR naming the file) when it cannot be
// written, in which case an older file of that name is left as it was.
bool writeFitJson(const std::string& fileName, const FitParameterLayout& layout, const FitReport& report);

#endif
