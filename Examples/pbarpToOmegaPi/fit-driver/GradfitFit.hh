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
#include "Utils/ErrValue.hh"

#include <random>
#include <string>
#include <vector>

// What Newton's minimiser (MnNewton) did in a fit: its Hessian passes,
// value calls and the calls of Migrad where it took over, and whether it
// ended at a positive-definite Hessian with the Newton decrement g^T H^-1 g
// below 1e-6 Up.
struct NewtonRecord {
  bool used = false;
  int hessians = 0;
  int values = 0;
  int gradients = 0;
  int migradCalls = 0;
  bool converged = false;
  double decrement = 0.;
};

// The minimiser of the bounded fit of each start: Migrad (the default) or
// Newton's on the exact Hessian (-minimizer newton).
enum class StartMinimizer { migrad, newton };

struct GradfitStart {
  unsigned int number;  // counted from 1; start 1 is the fixed start point
  bool retried;         // the strategy-1 minimum was invalid
  ROOT::Minuit2::FunctionMinimum minimum;
  int calls;            // function calls of both Migrad runs

  // The minimum continued from that end point with the phases unbounded and
  // the magnitudes free to pass through 0 (continueWithoutLimits), mapped
  // back to magnitudes >= 0 and phases in (-pi, pi].
  bool continued = false;
  bool continuedValid = false;
  double continuedFval = 0.;
  double continuedEdm = 0.;
  int continuedCalls = 0;
  std::vector<double> continuedValues{};
  std::vector<double> continuedErrors{};  // Migrad's, without limits
  std::vector<std::string> continuedInvalidReasons{};
  // Newton's minimiser: of the continuation, and of the bounded fit with
  // -minimizer newton.
  NewtonRecord continuedNewton{};
  NewtonRecord newton{};

  // The result of the start: the continued minimum where there is one.
  bool resultValid() const { return continued ? continuedValid : minimum.IsValid(); }
  double resultFval() const { return continued ? continuedFval : minimum.Fval(); }
  std::vector<double> resultValues() const { return continued ? continuedValues : minimum.UserParameters().Params(); }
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

// A minimum on a parameter limit with a non-zero slope is no minimum of the
// likelihood: the phases are bounded to [-pi, pi] and the magnitudes to
// [0, 1], although the likelihood is periodic in the phases and a negative
// magnitude is the same coupling with its phase shifted by pi.  So Migrad
// goes on from the start's end point with every limit removed (strategy 1,
// once more with strategy 2 if that is invalid), and the result is mapped
// back onto the bounded parameters.
// With a gradient function, Migrad takes its exact gradient.  Its minimum
// is then polished by Newton steps on the likelihood's exact Hessian
// (newtonPolish) until the Newton decrement is below 1e-6 Up.  A start
// whose bounded fit was Newton's continues with Newton's minimiser alone
// (newtonContinuation).
void continueWithoutLimits(const ROOT::Minuit2::MOmegaPiFcn& fcn, GradfitStart& start,
                           const ROOT::Minuit2::MOmegaPiGradientFcn* gradient = nullptr);

// The same couplings with magnitudes >= 0 and phases in (-pi, pi]: a negative
// magnitude becomes a phase shift by pi, a negative first magnitude of a
// group a shift of the group's common phase by pi (which changes no
// intensity).
std::vector<double> canonicalParameters(const FitParameterLayout& layout, std::vector<double> values);

// The best valid start, or the best one when none is valid, by the result
// of each start (its continued minimum where there is one).
size_t bestStart(const std::vector<GradfitStart>& starts);

// The errors of a fit result.  The likelihood is periodic in the phases, but
// Migrad sees them through the sine transformation of their [-pi, pi] limits:
// near a limit that transformation is nearly flat, and the errors Migrad
// reports, of that phase and through the correlations of every other
// parameter, can be many times too large.  So the errors come from a Hesse
// at the minimum with the phases free of their limits (the magnitudes keep
// theirs); Migrad's own errors only when that Hesse fails.
// A phase the data do not determine, and the profile likelihood that shows
// it: its coupling's magnitude is compatible with 0 (fixed at 0, the others
// refitted, the likelihood rises by less than Up), or its profile over the
// phase circle (at 7 further points, magnitude >= 0) stays within Up.
struct UndeterminedPhase {
  size_t parameter;
  std::string reason;
  double rise;  // the largest rise of the profile found, in likelihood units
};

struct FitErrors {
  ROOT::Minuit2::MnUserParameterState state;  // the minimum's values, the errors and covariance
  bool periodicPhases;                        // from the Hesse with free phases
  bool allFree = false;                       // from a Hesse with no limit at all
  bool exactHessian = false;                  // from the likelihood's exact second derivatives
  // Phases no fit determines (their errors are left out, the others' errors
  // come from the Hessian with them held fixed).
  std::vector<UndeterminedPhase> undetermined;
  // Phases the profile determines but with no usable curvature at the
  // minimum (Hessian error above pi, or no positive-definite matrix with
  // them free): held fixed as well, their errors left out.
  std::vector<size_t> flatPhases;
  // Hesse's verdict on the covariance: 3 accurate, 2 forced
  // positive-definite, 1 approximate, 0 failed, -1 none.
  int covarianceStatus = -1;
  // Ratio of the largest to the smallest eigenvalue of the correlation
  // matrix (0 without covariance), and the parameters that dominate the
  // least constrained direction (the eigenvector of the largest eigenvalue).
  double conditionNumber = 0.;
  std::vector<std::string> leastConstrained;
};
FitErrors fitErrors(const ROOT::Minuit2::MOmegaPiFcn& fcn, const ROOT::Minuit2::FunctionMinimum& minimum);
// Hesse (strategy 1) at the values of par, as iminuit's hesse() makes it on
// parameters no Migrad has minimised: from a seed minimum without
// derivatives, so that the steps start at their floor and grow until two
// second derivatives agree.  On this likelihood the steps of a numerical
// gradient as a start stop the cycles at once, at steps whose forward
// differences leave the mixed terms too far off for its nearly degenerate
// directions, and the matrix is then often forced positive-definite.
ROOT::Minuit2::MnUserParameterState hesseAt(const ROOT::Minuit2::FCNBase& fcn,
                                            const ROOT::Minuit2::MnUserParameters& par);
// The errors of a start's result: at its continued minimum a Hesse with every
// parameter free (no limit transformation left); otherwise as above.  With
// exactHessian, the covariance there is 2 Up H^-1 of the likelihood's exact
// Hessian H where that is positive-definite, Hesse's otherwise.
FitErrors fitErrors(const ROOT::Minuit2::MOmegaPiFcn& fcn, const GradfitStart& start, bool exactHessian = false);
// The state of the free parameters at values with the covariance 2 Up H^-1
// of the exact Hessian H (accurate, as a Hesse that needed no forcing);
// false when H is not positive-definite.  hessian, when given, receives H.
// With held, those parameters are held fixed: the rest of the matrix is
// inverted, their rows of the covariance are zero.
bool exactHessianState(const ROOT::Minuit2::MOmegaPiFcn& fcn, const std::vector<double>& values,
                       ROOT::Minuit2::MnUserParameterState& state, std::vector<double>* hessian = nullptr,
                       const std::vector<size_t>& held = {});
// The errors with every parameter free of limits at a continued minimum, by
// the exact Hessian (exactHessian) or by Hesse, with the parameters held
// fixed.
FitErrors allFreeErrors(const ROOT::Minuit2::MOmegaPiFcn& fcn, const GradfitStart& start, bool exactHessian,
                        const std::vector<size_t>& held);
// The phases the data leave undetermined at values (a minimum), tested by
// profile fits where the errors leave room: a magnitude within two errors of
// 0, a phase error above a radian, or no accurate matrix at all.
std::vector<UndeterminedPhase> undeterminedPhases(const ROOT::Minuit2::MOmegaPiFcn& fcn,
                                                  const std::vector<double>& values,
                                                  const ROOT::Minuit2::MnUserParameterState& errors, bool gradient);

// MINOS errors of every parameter at a start's result, where the profile
// likelihood rises by Up: near the reflection images, near a zero magnitude
// and along flat directions they are the honest errors, where Hesse's
// parabola misleads.  When a crossing search finds a lower minimum, the fit
// says so (WARN), goes on from there with Migrad, takes that as the start's
// result and runs MINOS again (at most three times).
struct MinosResult {
  std::vector<ErrValue> errors;  // value, upper error, lower error (as a positive number)
  std::vector<bool> valid;  // both ends checked by a refit: at Up within 1 %, or at their limit
  std::vector<std::string> flags;  // what limited a side: limit, call limit, new minimum, reaches zero, not at Up
  // The refitted rise at each end (checkedMinosSides), and the magnitudes
  // whose lower end is 0.
  std::vector<double> lowerRise, upperRise;
  std::vector<bool> reachesZero;
  int newMinima = 0;                // restarts from a lower minimum
  int calls = 0;
};
// A phase's interval is that of the reflection image the minimum is in: the
// phase is bounded where the two images of its group meet, and a side that
// reaches that point is flagged "at the other reflection image" (the
// interval of the other image is the mirror of this one).
// otherMinima: the minima of other starts, further warm starts of the refits
// that check each end (otherMinima in GradfitMinosEnds.hh).
MinosResult minosErrors(const ROOT::Minuit2::MOmegaPiFcn& fcn, GradfitStart& start,
                        const std::vector<std::vector<double>>& otherMinima = {});
// The half circle [lo, lo + pi] of a phase parameter at value between the
// points where its group's two reflection images meet: 0 and pi for
// phi -> -phi (its reflection sign that of the group's first coupling),
// -pi/2 and pi/2 for phi -> pi - phi.  False for a parameter that is no
// phase.
bool imageHalfCircle(const FitParameterLayout& layout, size_t parameter, double value, double& lo, double& hi);

// Words for a covariance status.
const char* covarianceStatusText(int status);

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

// gradfit's starts: Migrad (migradWithRetry) from the function's start point
// and, for nStarts > 1, from random points within the parameter limits drawn
// with info.seed, each continued without limits; with the exact gradient when
// gradient is true.  Logs each start; with several starts the best so far
// (with Migrad's errors, "completed": false) is written to the JSON result
// after every start, so that a run that is stopped keeps what it found.
// With StartMinimizer::newton the bounded fit of each start is Newton's
// (newtonStart) instead of Migrad's.
std::vector<GradfitStart> migradStarts(const ROOT::Minuit2::MOmegaPiFcn& fcn, unsigned int nStarts, bool gradient,
                                       const FitFileInfo& info, StartMinimizer minimizer = StartMinimizer::migrad);
// The same from the given start points, numbered from 1 (evofit: its
// distinct parents).
std::vector<GradfitStart> migradStarts(const ROOT::Minuit2::MOmegaPiFcn& fcn,
                                       const std::vector<ROOT::Minuit2::MnUserParameters>& startPoints, bool gradient,
                                       const FitFileInfo& info, StartMinimizer minimizer = StartMinimizer::migrad);

// The minimiser-neutral report of the starts, best one first in the summary.
FitReport gradfitReport(const ROOT::Minuit2::MOmegaPiFcn& fcn, const std::vector<GradfitStart>& starts, size_t best,
                        const FitFileInfo& info, const FitErrors& errors, const MinosResult* minos = nullptr);

// The same content, with every start and the covariance matrix, as JSON.
// False (and an ERROR naming the file) when it cannot be written.
bool writeFitJson(const std::string& fileName, const ROOT::Minuit2::MOmegaPiFcn& fcn,
                  const std::vector<GradfitStart>& starts, size_t best, const FitFileInfo& info,
                  const FitErrors& errors);

#endif
