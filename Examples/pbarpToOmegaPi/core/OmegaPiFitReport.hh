#ifndef OMEGAPI_OMEGAPIFITREPORT_HH
#define OMEGAPI_OMEGAPIFITREPORT_HH

// The result of a fit as a physicist reads it, whichever minimiser found it:
// the summary in the log and ./OmegaPi0Fit_jmax<j>_mom<p>.json.  The values,
// errors and covariance follow the parameter layout.

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Utils/ErrValue.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiQuotedIntervals.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiBootstrap.hh"

#include "Examples/pbarpToOmegaPi/core/OmegaPiEventWeights.hh"
#include "Utils/JsonWriter.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"

#include <string>
#include <vector>

// One start (gradfit) or run (evofit) of the minimiser: the minimum of its
// bounded fit and, where the fit went on without limits, the continued one.
struct FitStartRecord {
  unsigned int number = 1;
  bool valid = false;
  bool retried = false;
  double fmin = 0.;
  double edm = 0.;
  int calls = 0;
  std::vector<double> values{};
  // False for a minimum that has no EDM (the evolution's): the EDM is then
  // not reported.
  bool hasEdm = true;
  // Where the start point came from (evofit: "evolution", "parent 2 of
  // epoch 3"); empty for gradfit's starts.
  std::string origin{};

  bool continued = false;
  bool continuedValid = false;
  double continuedFmin = 0.;
  double continuedEdm = 0.;
  int continuedCalls = 0;
  std::vector<double> continuedValues{};
  std::vector<std::string> continuedInvalidReasons{};
  // Newton steps on the exact Hessian at the end of the continuation: their
  // Hessian passes and the Newton decrement g^T H^-1 g where they ended
  // (infinite without a positive-definite Hessian there).
  bool continuedNewton = false;
  int continuedHessians = 0;
  double continuedDecrement = 0.;

  // What the start found: the continued minimum where there is one.
  bool resultValid() const { return continued ? continuedValid : valid; }
  double resultFmin() const { return continued ? continuedFmin : fmin; }
  double resultEdm() const { return continued ? continuedEdm : edm; }
  int totalCalls() const { return calls + (continued ? continuedCalls : 0); }
};

// A parameter the fit does not determine, as a profile likelihood showed.
struct UndeterminedParameter {
  size_t index;        // in the parameter layout
  std::string reason;  // "magnitude compatible with 0", "profile flat over the phase circle"
  double rise;         // largest rise of the profile found, in units of Up
};

// The profile of one fit parameter: the others refitted at each value.
struct ParameterProfile {
  std::string parameter;
  std::vector<double> values, rise;  // the parameter and the rise of the function above the minimum
  std::vector<bool> valid;           // the refit at that value converged
};

// The confidence contour of two parameters (the others refitted): where the
// function has risen by Up.
struct ParameterContour {
  std::string x, y;
  std::vector<std::pair<double, double>> points;  // in order around the minimum
  bool valid = false;                             // every point found
};

// A start whose minimum lies within a few Up of the best one, with its J^PC
// fractions: near-degenerate solutions that the errors of the best one do
// not show.
struct NearMinimum {
  unsigned int start = 0;
  double fmin = 0., rise = 0.;  // its minimum and the distance to the best one
  bool valid = false;
  std::vector<FractionTerm> waves;  // fractions without errors
};

// One epoch of the evolution: from its (re)start to its stall or the end of
// the run.
struct EvolutionEpochRecord {
  unsigned int firstIteration = 0;
  unsigned int lastIteration = 0;
  double fmin = 0.;
  bool stalled = false;  // it ended on the stall test
};

// What evofit's evolutionary algorithm did (absent in gradfit's results).
struct EvolutionSummary {
  bool present = false;
  unsigned int iterations = 0;
  unsigned long long evaluations = 0;
  double fmin = 0.;           // the best fitness the evolution found
  std::vector<double> values;  // its parameters
  // The stall test of the epoch that found the best: no improvement by more
  // than stallTolerance in stallGenerations generations.
  bool converged = false;
  unsigned int stallGenerations = 0;  // 0: no stall test
  double stallTolerance = 0.;
  unsigned int maxRestarts = 0;
  double nicheRadius = 0.;
  std::vector<EvolutionEpochRecord> epochs;
  // Epochs whose best lies within stallTolerance of the best of all.
  unsigned int epochsAtBest = 0;
  // The run's last epoch ended on the stall test (not at the iteration or
  // time limit).
  bool endedOnStall = false;
  // The stall test's verdict in words for the summary ("" for none).
  std::string stallVerdict;
};

// A fit of weighted events: what the weights add up to and the errors
// beside the sandwich covariance the report's own errors then are.
struct WeightedFitErrors {
  bool present = false;
  EventWeightSummary summary;
  bool sandwich = false;  // the report's covariance is H^-1 D H^-1
  // The inverse-Hessian covariance and its errors (not asymptotically right
  // with weights), for comparison.
  std::vector<std::vector<double>> naiveCovariance;
  std::vector<double> naiveErrors;
  bool minosScaled = false;  // MINOS errors times the sandwich-to-naive error ratio
  bool profilesScaled = false;  // profile intervals and rises rescaled by that ratio
  // Parameters at a fold of the likelihood (every event's score 0): naive
  // error, out of the sandwich.
  std::vector<size_t> folded;
  // Negative-weight events where the fitted intensity nearly vanishes.
  size_t negativeAtVanishingIntensity = 0;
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
  std::vector<std::string> invalidReasons;  // of the bounded fit of the best start
  std::string errorSource;        // where the errors come from, for the summary
  bool errorsFromFreePhaseHesse = false;
  bool errorsFromAllFreeHesse = false;
  bool errorsFromExactHessian = false;  // the likelihood's second derivatives, not Hesse's differences
  std::string hesseStatus;        // accurate, forced positive-definite, approximate, failed
  double conditionNumber = 0.;    // of the correlation matrix
  std::vector<std::string> leastConstrained;  // parameters of its least constrained direction
  // Left without an error (NaN) and out of the covariance (zero rows); the
  // other errors are those with these held fixed.
  std::vector<UndeterminedParameter> undetermined;
  // Phases the profile determines that have no usable curvature at the
  // minimum (where the two reflection images of their group merge): also
  // held fixed, without an error; MINOS or a profile scan gives theirs.
  std::vector<size_t> withoutCurvature;
  std::vector<double> values, errors;
  std::vector<std::vector<double>> covariance;  // empty when there is none
  WeightedFitErrors weighted;
  // MINOS errors per parameter (empty when not asked for): value, upper and
  // lower error, whether both crossings were found, what limited a side.
  std::vector<ErrValue> minos;
  std::vector<bool> minosValid;
  std::vector<std::string> minosFlags;
  // The rise of a refit at each end (in units of the function, NaN where
  // none was made), and the magnitudes whose profile stays below Up down to 0.
  std::vector<double> minosLowerRise, minosUpperRise;
  std::vector<bool> minosReachesZero;
  // The parabola check of every error and the interval to quote (empty
  // when not made).
  std::vector<QuotedInterval> quoted;
  // Toy samples drawn from the fitted model and fitted (requested 0: none).
  BootstrapSummary bootstrap;
  std::vector<FitStartRecord> starts;
  FitFractions fractions;  // of the best start; empty when not computed
  // Profiles of the least constrained parameters (empty unless asked for).
  std::vector<ParameterProfile> parameterProfiles;
  std::vector<ParameterContour> contours;

  // False in the intermediate results written while starts are still to
  // come: a run that is killed keeps the best it found so far.
  bool completed = true;
  // What each event file gave (empty when unknown).
  std::vector<EventFileRecord> inputFiles;
  // What "valid" tests: empty for Migrad's verdict, else its name (evofit
  // without a polish: "stall test", valid meaning converged).
  std::string validityTest;
  EvolutionSummary evolution;
  // Whether the test of undetermined phases ran (an evolution without a
  // polish has no minimum to test): where it did not, the JSON says null.
  bool undeterminedTested = true;
  // What chose the wave set (jmax scan, wave selection, significance of a
  // wave), as it goes into the JSON result; null when nothing did.
  jsonio::Json whichWaves;

  const FitStartRecord& bestStart() const { return starts.at(best); }
  // Valid as the minimiser says, and with a finite function value (and EDM,
  // where there is one).
  bool bestIsValid() const;
};

// What a result says about its run besides the fit: the sample, the seed,
// the event files and whether the run is complete.
struct FitFileInfo {
  unsigned int jmax = 0;
  unsigned int pbarmom = 0;
  size_t nData = 0;
  size_t nMc = 0;
  unsigned int seed = 0;
  std::vector<EventFileRecord> inputFiles{};
  bool completed = true;  // false for the intermediate results between starts
  std::string fitter = "gradfit";  // the program that fits
};

// The sample of the fitted event kinematics and the seed (no event files).
FitFileInfo fitFileInfo(const OmegaPiEventList& events, unsigned int seed);

// A report of the fitter ("gradfit" or "evofit") that holds the run's
// information and nothing fitted yet.
FitReport fitReportHeader(const std::string& fitter, const FitFileInfo& info);

// One coupling of the result with its quantum numbers.
struct ReportedCoupling {
  const FitCoupling* coupling;
  double magnitude, magnitudeError;
  double phase, phaseError;
  bool phaseFixed;
};
std::vector<ReportedCoupling> reportedCouplings(const FitParameterLayout& layout, const std::vector<double>& values,
                                                const std::vector<double>& errors);

// How far above the best minimum, in units of Up, the summary and the JSON
// list other starts' minima.
constexpr double nearMinimumRise = 5.;

// The starts within maxRise of the best start's minimum (the best one
// first, then by minimum), with their J^PC fractions.
std::vector<NearMinimum> nearMinima(const FitParameterLayout& layout, const FitReport& report, double maxRise);

// The fit fractions as rows of the summary.
std::string fractionTable(const FitFractions& fractions);
// The fit fractions as the JSON result holds them.
jsonio::Json fractionsJson(const FitFractions& fractions);
// The profiles of fractions, as the JSON result's "fitFractions.profiles".
jsonio::Json profilesJson(const std::vector<FractionProfile>& profiles);

// The summary as one INFO message.
void logFitSummary(const FitParameterLayout& layout, const FitReport& report);

// The text of the closing ERROR of a run whose result files could not all
// be written.
std::string unwrittenFilesText(const std::vector<std::string>& notWritten);

// The report as the JSON result file holds it.
jsonio::Json fitReportJson(const FitParameterLayout& layout, const FitReport& report);

// The report as JSON; false (and an ERROR naming the file) when it cannot be
// written, in which case an older file of that name is left as it was.
bool writeFitJson(const std::string& fileName, const FitParameterLayout& layout, const FitReport& report);
// The "weights" section of the JSON of a weighted fit.
jsonio::Json weightedFitJson(const FitReport& report);

#endif
