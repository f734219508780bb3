#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitNewton.hh"

#include "Utils/MathUtils.hh"
#include "Utils/RandomBits.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitOutput.hh"
#include "Minuit2/MinimumState.h"
#include "Minuit2/MnHesse.h"
#include "Minuit2/MnMatrix.h"
#include "Minuit2/MnUserTransformation.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnMinos.h"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitMinosEnds.hh"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameterState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>

using ROOT::Minuit2::FunctionMinimum;
using ROOT::Minuit2::MnMigrad;
using ROOT::Minuit2::MnHesse;
using ROOT::Minuit2::MnStrategy;
using ROOT::Minuit2::MnUserParameterState;
using ROOT::Minuit2::MnUserParameters;
using ROOT::Minuit2::MOmegaPiFcn;
using ROOT::Minuit2::MOmegaPiGradientFcn;


namespace {
// MnMigrad picks the numerical or the user gradient by the static type of fcn.
template <class Fcn>
GradfitStart migradWithRetryOn(const Fcn& fcn, const MnUserParameters& upar, unsigned int number) {
  LogInfo << "start migrad " << endmsg;
  MnMigrad migrad(fcn, upar, MnStrategy(1));
  // A call limit of 0 leaves the limit to Minuit. The tolerance 0.1 sets the EDM goal, 0.002 * 0.1
  // * Up, the same one hesseAt uses.
  FunctionMinimum min = migrad(0, 0.1);
  bool retried = false;
  // Taken before the retry replaces min, so that the total covers both attempts.
  int calls = min.NFcn();
  if (!min.IsValid()) {
    LogInfo << "FM is invalid, try with strategy = 2." << endmsg;
    // The second attempt goes on from the state where the first one ended, not from upar, so its
    // progress is kept.
    MnMigrad migrad2(fcn, min.UserState(), MnStrategy(2));
    min = migrad2(0, 0.1);
    retried = true;
    calls += min.NFcn();
  }
  GradfitStart start{number, retried, min, calls};
  return start;
}
}  // namespace

// The two overloads keep the type of fcn visible to the template: this one fits with Minuit's
// numerical gradient, the other with the gradient supplied by the function.
GradfitStart migradWithRetry(const MOmegaPiFcn& fcn, const MnUserParameters& upar, unsigned int number) {
  return migradWithRetryOn(fcn, upar, number);
}

GradfitStart migradWithRetry(const ROOT::Minuit2::MOmegaPiGradientFcn& fcn, const MnUserParameters& upar,
                             unsigned int number) {
  return migradWithRetryOn(fcn, upar, number);
}

// Draws a uniform value between the limits for each free parameter that has both; the others keep
// their value from upar. With limits 0 and 2, a draw of 0.25 gives 0.5.
MnUserParameters randomStartPoint(const MnUserParameters& upar, std::mt19937_64& rng) {
  MnUserParameters start = upar;
  for (unsigned int i = 0; i < upar.Size(); ++i) {
    const auto& p = upar.Parameter(i);
    // A skipped parameter consumes no random number, so for a given seed the points depend on
    // which parameters are bounded and on their order.
    if (p.IsFixed() || !p.HasLowerLimit() || !p.HasUpperLimit()) continue;
    start.SetValue(i, p.LowerLimit() + (p.UpperLimit() - p.LowerLimit()) * randombits::uniform53(rng));
  }
  return start;
}

namespace {

// Maps a phase to the half-open range (-pi, pi], so that one angle has one representation: 3 pi /
// 2 becomes -pi / 2, and -pi becomes pi.
double wrappedPhase(double phi) {
  phi = std::remainder(phi, 2. * math::pi);  // in [-pi, pi]
  return phi <= -math::pi ? phi + 2. * math::pi : phi;
}

// Eigenvalues (ascending) and eigenvectors (columns) of a symmetric matrix
// by cyclic Jacobi rotations: the matrices here have a few dozen rows.
void symmetricEigen(std::vector<std::vector<double>> a, std::vector<double>& values,
                    std::vector<std::vector<double>>& vectors) {
  // The matrix is passed by value because it is the work space: the rotations shrink its
  // off-diagonal elements, and its diagonal ends up holding the eigenvalues.
  const size_t n = a.size();
  vectors.assign(n, std::vector<double>(n, 0.));
  // The eigenvectors start as the unit matrix and collect the product of all rotations.
  for (size_t i = 0; i < n; ++i) vectors[i][i] = 1.;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.;
    for (size_t p = 0; p < n; ++p)
      for (size_t q = p + 1; q < n; ++q) off += a[p][q] * a[p][q];
    // The threshold is absolute, not relative to the size of the matrix. That fits the callers
    // here, which both pass matrices scaled to unit diagonal.
    if (off < 1e-30) break;
    for (size_t p = 0; p < n; ++p)
      for (size_t q = p + 1; q < n; ++q) {
        // An element that is already zero needs no rotation and would make the division for theta
        // fail.
        if (a[p][q] == 0.) continue;
        const double theta = (a[q][q] - a[p][p]) / (2. * a[p][q]);
        // The tangent of the rotation angle that zeroes a[p][q], taking the smaller of two
        // solutions, so the angle is at most 45 degrees. For a diagonal of 1, 1 and an
        // off-diagonal element of 0.5, theta is 0 and t is 1, and the rotation leaves 0.5 and 1.5
        // on the diagonal.
        const double t = (theta >= 0. ? 1. : -1.) / (std::fabs(theta) + std::sqrt(theta * theta + 1.));
        const double c = 1. / std::sqrt(t * t + 1.), sn = t * c;
        // First the columns p and q are rotated, then the rows. The second loop has to work on the
        // result of the first, since only both together keep the matrix symmetric and its
        // eigenvalues unchanged.
        for (size_t k = 0; k < n; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - sn * akq;
          a[k][q] = sn * akp + c * akq;
        }
        for (size_t k = 0; k < n; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - sn * aqk;
          a[q][k] = sn * apk + c * aqk;
        }
        // The same column rotation is applied to the vectors, so column j keeps belonging to
        // diagonal element j.
        for (size_t k = 0; k < n; ++k) {
          const double vkp = vectors[k][p], vkq = vectors[k][q];
          vectors[k][p] = c * vkp - sn * vkq;
          vectors[k][q] = sn * vkp + c * vkq;
        }
      }
  }
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // Only the indices are sorted, so that values and vector columns can be rearranged alike. The
  // callers rely on the ascending order: front() is the smallest eigenvalue, back() and the last
  // column belong to the largest.
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return a[x][x] < a[y][y]; });
  values.resize(n);
  std::vector<std::vector<double>> sorted(n, std::vector<double>(n));
  for (size_t j = 0; j < n; ++j) {
    values[j] = a[order[j]][order[j]];
    for (size_t k = 0; k < n; ++k) sorted[k][j] = vectors[k][order[j]];
  }
  vectors = sorted;
}

// The condition of the correlation matrix and its least constrained
// direction.
void conditionOf(FitErrors& errors) {
  // Without a covariance the condition number and the list of names keep their initial content.
  if (!errors.state.HasCovariance()) return;
  const auto& cov = errors.state.Covariance();
  const unsigned int n = cov.Nrow();
  if (n == 0) return;
  std::vector<std::vector<double>> corr(n, std::vector<double>(n));
  for (unsigned int i = 0; i < n; ++i)
    for (unsigned int j = 0; j < n; ++j) {
      const double d = std::sqrt(cov(i, i) * cov(j, j));
      // A parameter held fixed has a zero row in the covariance; it becomes a unit row here. That
      // adds an eigenvalue of exactly 1, which cannot widen the range, because the eigenvalues of
      // a correlation matrix average to 1.
      corr[i][j] = d > 0. ? cov(i, j) / d : (i == j ? 1. : 0.);
    }
  std::vector<double> values;
  std::vector<std::vector<double>> vectors;
  symmetricEigen(corr, values, vectors);
  // Two parameters with correlation 0.5 have the eigenvalues 0.5 and 1.5, so a condition number of
  // 3. A smallest eigenvalue of zero or below is reported as infinitely badly conditioned.
  errors.conditionNumber = values.front() > 0. ? values.back() / values.front() : HUGE_VAL;
  // Free parameters in the order of the covariance rows.
  std::vector<std::string> names;
  // Fixed parameters have no row in Minuit's covariance, so they must be skipped for names[k] to
  // match row k.
  for (unsigned int i = 0; i < errors.state.Parameters().Size(); ++i)
    if (!errors.state.Parameter(i).IsFixed()) names.push_back(errors.state.Parameter(i).GetName());
  // The last column is the direction of largest variance in units of the single errors. A
  // component above 0.3 carries more than 9 % of the unit vector's squared length, so at most
  // eleven names can be listed.
  for (unsigned int k = 0; k < n && k < names.size(); ++k)
    if (std::fabs(vectors[k][n - 1]) > 0.3) errors.leastConstrained.push_back(names[k]);
}

// The parameters of a start without any limit, at the given values, with
// first steps from the given errors: at most half a radian for a phase and
// 0.1 for a magnitude (Migrad's errors on a limit can be far off), at least
// 1e-4.
MnUserParameters unlimitedParameters(const MOmegaPiFcn& fcn, const GradfitStart& start,
                                     const std::vector<double>& values, const std::vector<double>& steps) {
  // The copy supplies names, order and fixed flags; only limits, values and steps are replaced
  // below. Both vectors therefore need one entry per parameter in the layout's order.
  MnUserParameters free = start.minimum.UserParameters();
  for (unsigned int i = 0; i < free.Size(); ++i) {
    // The new values can lie outside the old range, so the limits go before the value is set.
    free.RemoveLimits(i);
    free.SetValue(i, values[i]);
    const double cap = fcn.layout().parameters()[i].isPhase ? 0.5 : 0.1;
    // A phase error of 3 becomes a step of 0.5, a magnitude error of 0.02 is kept, and an error of
    // 0 becomes 1e-4, so that each parameter still gets a step to move with.
    free.SetError(i, std::max(std::min(steps[i], cap), 1e-4));
  }
  return free;
}

// Validity counts before the function value: a valid result beats an invalid one even when the
// invalid one is lower. The values decide only between results of equal validity.
bool betterResult(const GradfitStart& a, const GradfitStart& b) {
  return (a.resultValid() != b.resultValid()) ? a.resultValid() : a.resultFval() < b.resultFval();
}

}  // namespace

// Rewrites fitted values so that magnitudes are not negative and phases lie in (-pi, pi], without
// changing the amplitudes up to a common sign per group. It uses that a negative magnitude equals
// a positive one with the phase shifted by pi. With a first magnitude of -0.3 and a second
// coupling of 0.5 at phase 0.2, the result is 0.3 and 0.5 at 0.2 - pi = -2.94.
std::vector<double> canonicalParameters(const FitParameterLayout& layout, std::vector<double> values) {
  for (CouplingGroup g : allCouplingGroups) {
    // Set when the loop meets the group's coupling without a phase, so that coupling has to come
    // before the others of its group in the layout.
    bool flipGroup = false;
    for (const FitCoupling& c : layout.couplings()) {
      if (c.group != g) continue;
      if (c.phaseIndex < 0) {
        // The first coupling carries the group's common phase, fixed at 0.
        flipGroup = values[c.magnitudeIndex] < 0.;
        if (flipGroup) values[c.magnitudeIndex] = -values[c.magnitudeIndex];
        continue;
      }
      double& magnitude = values[c.magnitudeIndex];
      double& phase = values[static_cast<size_t>(c.phaseIndex)];
      // Flipping the first coupling reverses the sign of the whole group, so each other member has
      // to follow to keep the relative phases. If its own magnitude is negative too, the two
      // shifts add up to a full turn and cancel.
      if (flipGroup) phase += math::pi;
      if (magnitude < 0.) {
        magnitude = -magnitude;
        phase += math::pi;
      }
      phase = wrappedPhase(phase);
    }
  }
  return values;
}

void continueWithoutLimits(const MOmegaPiFcn& fcn, GradfitStart& start,
                           const ROOT::Minuit2::MOmegaPiGradientFcn* gradient) {
  const MnUserParameters& bounded = start.minimum.UserParameters();
  const MnUserParameters free = unlimitedParameters(fcn, start, bounded.Params(), bounded.Errors());
  // A bounded fit by Newton's minimiser continues with it.
  if (start.newton.used) {
    newtonContinuation(fcn, start, free);
    return;
  }
  auto migrad = [&](const auto& state, unsigned int strategy) {
    return gradient ? MnMigrad(*gradient, state, MnStrategy(strategy))(0, 0.1)
                    : MnMigrad(fcn, state, MnStrategy(strategy))(0, 0.1);
  };
  // With the exact gradient, the exact Hessian at the end point (where it is
  // positive-definite) seeds Migrad's matrix: V = H^-1 with dcovar 0.  Minuit
  // takes a user covariance C as V = C / 2 whatever Up is, so C = 2 H^-1.
  MnUserParameterState seeded(free);
  MnUserParameterState exact;
  if (gradient && exactHessianState(fcn, bounded.Params(), exact)) {
    ROOT::Minuit2::MnUserCovariance cov = exact.Covariance();
    cov.Scale(1. / fcn.Up());
    seeded = MnUserParameterState(free, cov);
  }
  FunctionMinimum min = migrad(seeded, 1);
  int calls = min.NFcn();
  if (!min.IsValid()) {
    min = migrad(min.UserState(), 2);
    calls += min.NFcn();
  }
  start.continued = true;
  start.continuedValid = min.IsValid() && std::isfinite(min.Fval());
  start.continuedFval = min.Fval();
  start.continuedEdm = min.Edm();
  start.continuedCalls = calls;
  start.continuedValues = canonicalParameters(fcn.layout(), min.UserParameters().Params());
  start.continuedErrors = min.UserParameters().Errors();
  start.continuedInvalidReasons.clear();
  if (!std::isfinite(min.Fval())) start.continuedInvalidReasons.push_back("function value not finite");
  if (min.HasReachedCallLimit()) start.continuedInvalidReasons.push_back("call limit reached");
  if (min.IsAboveMaxEdm()) start.continuedInvalidReasons.push_back("EDM above maximum");
  if (min.HesseFailed()) start.continuedInvalidReasons.push_back("Hesse failed");
  if (min.HasMadePosDefCovar()) start.continuedInvalidReasons.push_back("covariance forced positive-definite");
  // Newton steps on the exact Hessian from Migrad's minimum, until the
  // Newton decrement is below 1e-6 Up: Migrad's EDM is an estimate from its
  // own matrix and can call a flat valley done too early.
  newtonPolish(fcn, start, unlimitedParameters(fcn, start, start.continuedValues, start.continuedErrors));
}

// Ties keep the earlier start, because only a strictly better result replaces the current one. An
// empty list also yields 0, so callers need at least one start before using the index.
size_t bestStart(const std::vector<GradfitStart>& starts) {
  size_t best = 0;
  for (size_t i = 1; i < starts.size(); ++i)
    if (betterResult(starts[i], starts[best])) best = i;
  return best;
}

// Finds the half circle [lo, hi] of length pi that contains the value and holds just one of the
// two reflection images. It returns false and leaves lo and hi alone when the parameter is not the
// phase of a coupling.
bool imageHalfCircle(const FitParameterLayout& layout, size_t parameter, double value, double& lo, double& hi) {
  for (const FitCoupling& c : layout.couplings()) {
    if (c.phaseIndex != static_cast<int>(parameter)) continue;
    // The reference is the coupling of the same group that has no phase. A coupling with the same
    // reflection has its borders at multiples of pi, one with a different reflection at pi / 2
    // plus multiples of pi.
    int firstReflection = c.reflection;
    for (const FitCoupling& f : layout.couplings())
      if (f.group == c.group && f.phaseIndex < 0) firstReflection = f.reflection;
    // The images meet at 0 and pi (phi -> -phi) or at +-pi/2 (pi - phi).
    const double offset = c.reflection == firstReflection ? 0. : -math::pi / 2.;
    // For a value of 2.0, offset 0 gives [0, pi], while offset -pi / 2 gives [pi / 2, 3 pi / 2]. A
    // value of -0.3 with offset 0 gives [-pi, 0], as floor rounds down for negative numbers too.
    lo = offset + math::pi * std::floor((value - offset) / math::pi);
    hi = lo + math::pi;
    return true;
  }
  return false;
}

MinosResult minosErrors(const MOmegaPiFcn& fcn, GradfitStart& start,
                        const std::vector<std::vector<double>>& otherMinima) {
  MinosResult result;
  for (int attempt = 0;; ++attempt) {
    // Migrad at the result without limits (a few calls: it starts at the
    // minimum), whose state MINOS needs.
    const MnUserParameters free =
        unlimitedParameters(fcn, start, start.resultValues(),
                            start.continued ? start.continuedErrors : start.minimum.UserParameters().Errors());
    FunctionMinimum min = MnMigrad(fcn, free, MnStrategy(1))(0, 0.1);
    result.calls += min.NFcn();
    if (!min.IsValid()) min = MnMigrad(fcn, min.UserState(), MnStrategy(2))(0, 0.1);

    result.errors.clear();
    result.valid.clear();
    result.flags.clear();
    result.lowerRise.clear();
    result.upperRise.clear();
    result.reachesZero.clear();
    const ROOT::Minuit2::MnMinos minos(fcn, min, 1);
    bool newMinimum = false;
    std::vector<double> lower;
    for (unsigned int i = 0; i < free.Size() && !newMinimum; ++i) {
      // A phase's interval is that of its reflection image: its profile may
      // run on into the other image of its group (phi -> -phi, or pi - phi),
      // where the likelihood is the same, and such an interval would cover
      // both.  So the phase is bounded by the points where the two images
      // meet (0 and pi, or -pi/2 and pi/2), and the interval of the other
      // image is the mirror of this one.
      double lo = 0., hi = 0.;
      const bool image = imageHalfCircle(fcn.layout(), i, min.UserParameters().Value(i), lo, hi);
      FunctionMinimum bounded = min;
      if (image) {
        MnUserParameters limited = min.UserParameters();
        limited.SetLimits(i, lo, hi);
        bounded = MnMigrad(fcn, limited, MnStrategy(1))(0, 0.1);
        result.calls += bounded.NFcn();
      }
      const ROOT::Minuit2::MinosError e =
          image ? ROOT::Minuit2::MnMinos(fcn, bounded, 1).Minos(i) : minos.Minos(i);
      result.calls += e.NFcn();
      std::string flags;
      if (e.AtLowerLimit() || e.AtUpperLimit()) flags += image ? "at the other reflection image " : "at limit ";
      if (e.AtLowerMaxFcn() || e.AtUpperMaxFcn()) flags += "call limit ";
      if (e.LowerNewMin() || e.UpperNewMin()) {
        flags += "new minimum ";
        newMinimum = true;
        const ROOT::Minuit2::MnUserParameterState& there = e.LowerNewMin() ? e.LowerState() : e.UpperState();
        lower = there.Params();
        LogWarn << "MINOS found a lower minimum than the fit's (" << there.Fval() << " < " << min.Fval()
                << ") while scanning " << fcn.layout().parameters()[i].name
                << ": the fit goes on from there and MINOS starts again" << endmsg;
      }
      if (newMinimum) break;
      // Each end refitted with the parameter held there; a magnitude's side
      // towards 0 searched in [0, value] (MinosEnds).
      const FunctionMinimum& at = image ? bounded : min;
      const double inf = std::numeric_limits<double>::infinity();
      const MinosSides sides = checkedMinosSides(fcn, free, at.UserParameters().Params(), at.Fval(), i, e,
                                                 image ? lo : -inf, image ? hi : inf, otherMinima);
      result.calls += sides.calls;
      if (image && (sides.lowerAtLimit || sides.upperAtLimit) && flags.find("reflection") == std::string::npos)
        flags += "at the other reflection image ";
      flags += sides.flags;
      result.errors.push_back(ErrValue(at.UserParameters().Value(i), sides.upper, sides.lower));
      result.valid.push_back(sides.valid);
      result.flags.push_back(flags.empty() ? "" : flags.substr(0, flags.size() - 1));
      result.lowerRise.push_back(sides.lowerRise);
      result.upperRise.push_back(sides.upperRise);
      result.reachesZero.push_back(sides.reachesZero);
    }
    if (!newMinimum) {
      // The values MINOS was run at, mapped onto the bounded parameters
      // (the errors are those of the unbounded parameters there).
      const std::vector<double> canonical = canonicalParameters(fcn.layout(), min.UserParameters().Params());
      for (size_t i = 0; i < result.errors.size(); ++i) result.errors[i].mean(canonical[i]);
      return result;
    }
    ++result.newMinima;
    if (attempt == 2) {
      LogWarn << "MINOS kept finding lower minima; its errors are left out" << endmsg;
      result.errors.clear();
      return result;
    }
    // Go on from the lower point as the start's continued result.
    MnUserParameters from = free;
    for (unsigned int i = 0; i < from.Size(); ++i) from.SetValue(i, lower[i]);
    FunctionMinimum deeper = MnMigrad(fcn, from, MnStrategy(1))(0, 0.1);
    if (!deeper.IsValid()) deeper = MnMigrad(fcn, deeper.UserState(), MnStrategy(2))(0, 0.1);
    result.calls += deeper.NFcn();
    start.continued = true;
    start.continuedValid = deeper.IsValid() && std::isfinite(deeper.Fval());
    start.continuedFval = deeper.Fval();
    start.continuedEdm = deeper.Edm();
    start.continuedValues = canonicalParameters(fcn.layout(), deeper.UserParameters().Params());
    start.continuedErrors = deeper.UserParameters().Errors();
  }
}

// Turns Minuit's covariance status into the text of the report. Code 3 is the only one that the
// phase checks accept as a trusted matrix.
const char* covarianceStatusText(int status) {
  switch (status) {
    case 3: return "accurate";
    case 2: return "forced positive-definite";
    case 1: return "approximate";
    case 0: return "failed";
    default: return "not available";
  }
}

namespace {

// The state of every parameter at values with Migrad's matrix V (the inverse
// Hessian; zero rows for parameters held fixed): errors sqrt(2 Up V_ii),
// accurate, or forced positive-definite.
MnUserParameterState stateOfInverseHessian(const MOmegaPiFcn& fcn, const std::vector<double>& values, double fval,
                                           const std::vector<double>& gradient, const ROOT::Minuit2::MnSymMatrix& v,
                                           bool forced) {
  // Assembles a Minuit state by hand from a matrix computed elsewhere, so that exact and widened
  // matrices can be read through the same interface as a Hesse result. No limits are set, so
  // internal and external values coincide.
  const FitParameterLayout& layout = fcn.layout();
  const unsigned int n = static_cast<unsigned int>(layout.size());
  MnUserParameters free;
  for (unsigned int i = 0; i < n; ++i) free.Add(layout.parameters()[i].name, values[i], std::sqrt(v(i, i)));
  ROOT::Minuit2::MinimumState st;
  st.X = values;
  st.Fval = fval;
  // An empty gradient stands for zeros, which also makes the EDM below zero.
  st.Gradient.Grad = gradient.empty() ? std::vector<double>(n, 0.) : gradient;
  st.Gradient.G2.assign(n, 0.);
  st.Gradient.Gstep.assign(n, 0.);
  st.Error = forced ? ROOT::Minuit2::MinimumError(v, ROOT::Minuit2::MinimumError::MnMadePosDef)
                    : ROOT::Minuit2::MinimumError(v, 0.);
  double edm = 0.;
  // The estimated distance to the minimum is half of g^T V g. For a single parameter with gradient
  // 0.2 and V = 0.5 it is 0.5 * 0.2 * 0.5 * 0.2 = 0.01. Held parameters add nothing, as their rows
  // are zero.
  for (unsigned int i = 0; i < n; ++i)
    for (unsigned int j = 0; j < n; ++j) edm += 0.5 * st.Gradient.Grad[i] * v(i, j) * st.Gradient.Grad[j];
  st.Edm = edm;
  st.NFcn = 1;
  return MnUserParameterState(st, fcn.Up(), ROOT::Minuit2::MnUserTransformation(free));
}

bool isHeld(const std::vector<size_t>& held, size_t i) { return std::find(held.begin(), held.end(), i) != held.end(); }

}  // namespace

// Builds the parameter state at the given values from the likelihood's own second derivatives. It
// returns false without touching state when the matrix of the parameters not held is not
// positive-definite or cannot be inverted.
bool exactHessianState(const MOmegaPiFcn& fcn, const std::vector<double>& values, MnUserParameterState& state,
                       std::vector<double>* hessianOut, const std::vector<size_t>& held) {
  const FitParameterLayout& layout = fcn.layout();
  const unsigned int n = static_cast<unsigned int>(layout.size());
  double value = 0.;
  std::vector<double> gradient, hessian;
  fcn.omegaPiLh()->calcLogLhGradientAndHessian(layout, values, value, gradient, hessian);
  // Handed out before any check, so the caller gets the full matrix, including the held rows, even
  // when the function returns false.
  if (hessianOut) *hessianOut = hessian;
  // The rows of the parameters not held fixed.
  std::vector<unsigned int> rows;
  for (unsigned int i = 0; i < n; ++i)
    if (!isHeld(held, i)) rows.push_back(i);
  const unsigned int m = static_cast<unsigned int>(rows.size());
  // Positive-definite: the matrix scaled to unit diagonal has only positive
  // eigenvalues.
  std::vector<std::vector<double>> scaled(m, std::vector<double>(m));
  for (unsigned int a = 0; a < m; ++a) {
    const unsigned int i = rows[a];
    // Written as a negated comparison so that NaN is rejected as well; the square root below needs
    // positive diagonal elements.
    if (!(hessian[i * n + i] > 0.)) return false;
    for (unsigned int b = 0; b < m; ++b) {
      const unsigned int j = rows[b];
      // Scaling removes the different sizes of magnitudes and phases from the test without
      // changing the signs of the eigenvalues.
      scaled[a][b] = hessian[i * n + j] / std::sqrt(hessian[i * n + i] * hessian[j * n + j]);
    }
  }
  std::vector<double> eigenvalues;
  std::vector<std::vector<double>> eigenvectors;
  symmetricEigen(scaled, eigenvalues, eigenvectors);
  if (!(eigenvalues.front() > 0.)) return false;
  ROOT::Minuit2::MnSymMatrix reduced(m);
  // The held rows are removed before the inversion, which treats those parameters as fixed.
  // Removing them from the inverse instead would still include their uncertainty in the other
  // errors.
  for (unsigned int a = 0; a < m; ++a)
    for (unsigned int b = 0; b < m; ++b) reduced(a, b) = hessian[rows[a] * n + rows[b]];
  if (!ROOT::Minuit2::Invert(reduced)) return false;
  ROOT::Minuit2::MnSymMatrix v(n);
  // The result is put back at full size, so indices match the layout and held parameters have zero
  // rows and an error of 0.
  for (unsigned int a = 0; a < m; ++a)
    for (unsigned int b = 0; b < m; ++b) v(rows[a], rows[b]) = reduced(a, b);
  for (size_t i : held) gradient[i] = 0.;
  state = stateOfInverseHessian(fcn, values, value, gradient, v, false);
  return true;
}

namespace {

// The lowest likelihood with the parameters of `fixed` held at their values
// and the others free of limits (magnitude `nonNegative` at least 0), from
// values: Migrad with strategy 1, once more with 2 when invalid.
double profileMinimum(const MOmegaPiFcn& fcn, const MOmegaPiGradientFcn* gradient, const std::vector<double>& values,
                      const std::vector<std::pair<size_t, double>>& fixed, int nonNegative) {
  MnUserParameters p;
  const FitParameterLayout& layout = fcn.layout();
  for (size_t i = 0; i < layout.size(); ++i)
    p.Add(layout.parameters()[i].name, values[i], layout.parameters()[i].isPhase ? 0.3 : 0.05);
  for (const auto& f : fixed) {
    p.SetValue(static_cast<unsigned int>(f.first), f.second);
    p.Fix(static_cast<unsigned int>(f.first));
  }
  if (nonNegative >= 0) {
    p.SetValue(static_cast<unsigned int>(nonNegative), std::fabs(values[static_cast<size_t>(nonNegative)]));
    p.SetLowerLimit(static_cast<unsigned int>(nonNegative), 0.);
  }
  // With exact derivatives, Newton's minimiser on the exact Hessian (Migrad
  // with the exact gradient where the Hessian is not positive-definite):
  // from the minimum a profile point is a few steps away.
  if (gradient) return newtonProfileMinimum(fcn, p);
  FunctionMinimum min = MnMigrad(fcn, p, MnStrategy(1))(0, 0.1);
  if (!min.IsValid()) min = MnMigrad(fcn, min.UserState(), MnStrategy(2))(0, 0.1);
  return min.Fval();
}

}  // namespace

// Lists the phases the data cannot fix, judged by how far the likelihood rises when the other
// parameters are fitted again. Phases that a trusted matrix shows to be well determined are
// skipped, which saves up to eight fits each.
std::vector<UndeterminedPhase> undeterminedPhases(const MOmegaPiFcn& fcn, const std::vector<double>& values,
                                                  const MnUserParameterState& errors, bool gradient) {
  const MOmegaPiGradientFcn gradientFcn(fcn);
  const MOmegaPiGradientFcn* g = gradient ? &gradientFcn : nullptr;
  const double fmin = fcn(values);
  // A matrix that was forced positive-definite or is approximate could hide a flat direction, so
  // without status 3 every phase is checked by fits.
  const bool trusted = errors.HasCovariance() && errors.CovarianceStatus() == 3;
  std::vector<UndeterminedPhase> result;
  for (const FitCoupling& c : fcn.layout().couplings()) {
    if (c.phaseIndex < 0) continue;
    const size_t m = c.magnitudeIndex, p = static_cast<size_t>(c.phaseIndex);
    // Only where the matrix leaves room for it: a magnitude within two
    // errors of 0 or a phase error above a radian, or no trusted matrix.
    if (trusted && std::fabs(values[m]) > 2. * errors.Error(static_cast<unsigned int>(m)) &&
        errors.Error(static_cast<unsigned int>(p)) < 1.)
      continue;
    // At magnitude 0 the phase has no effect on the amplitude, so it is fixed as well; left free,
    // it would be a direction without any slope.
    const double atZero = profileMinimum(fcn, g, values, {{m, 0.}, {p, values[p]}}, -1) - fmin;
    // A rise below Up is within one standard error, so the coupling may be absent and its phase
    // has no meaning.
    if (atZero < fcn.Up()) {
      result.push_back({p, "magnitude compatible with 0", atZero});
      continue;
    }
    double highest = 0.;
    // The scan goes round the circle in steps of 45 degrees and stops at the first rise of at
    // least Up. With Up = 0.5 and rises of 0.1, 0.3 and 0.7 it ends at the third point and the
    // phase counts as determined.
    for (int k = 1; k < 8 && highest < fcn.Up(); ++k)
      highest = std::max(highest, profileMinimum(fcn, g, values, {{p, values[p] + k * math::pi / 4.}},
                                                 static_cast<int>(m)) - fmin);
    if (highest < fcn.Up()) result.push_back({p, "profile flat over the phase circle", highest});
  }
  return result;
}

// Derives the errors at the continued minimum in stages: all parameters free, then without the
// undetermined phases, then without phases that have no curvature. If there is no continued fit or
// no covariance at it, the errors come from the bounded minimum instead.
FitErrors fitErrors(const MOmegaPiFcn& fcn, const GradfitStart& start, bool exactHessian) {
  if (!start.continued) return fitErrors(fcn, start.minimum);
  FitErrors errors = allFreeErrors(fcn, start, exactHessian, {});
  if (!errors.state.HasCovariance()) return fitErrors(fcn, start.minimum);
  errors.undetermined = undeterminedPhases(fcn, start.continuedValues, errors.state, exactHessian);
  std::vector<size_t> held;
  for (const UndeterminedPhase& u : errors.undetermined) held.push_back(u.parameter);
  // A phase the profile determines can still have no curvature at the
  // minimum: where its group's two reflection images merge (phases near 0
  // or pi) the likelihood is flat to second order along it.  Its Hessian
  // error (above pi, or a matrix that is not positive-definite) says
  // nothing and spoils the others through the correlations, so such phases
  // are held fixed too, the one with the largest error first.
  FitErrors result = held.empty() ? errors : allFreeErrors(fcn, start, exactHessian, held);
  for (int round = 0; round < 3 && result.state.HasCovariance(); ++round) {
    const bool trusted = result.covarianceStatus == 3;
    size_t worst = 0;
    double largest = 0.;
    for (const FitCoupling& c : fcn.layout().couplings()) {
      if (c.phaseIndex < 0 || isHeld(held, static_cast<size_t>(c.phaseIndex))) continue;
      const double e = result.state.Error(static_cast<unsigned int>(c.phaseIndex));
      // The largest phase error not yet held is picked. If none is above zero, largest stays 0 and
      // the loop below has nothing left to hold.
      if (e > largest) {
        largest = e;
        worst = static_cast<size_t>(c.phaseIndex);
      }
    }
    // With a trusted matrix and phase errors of 4.0 and 0.2, the first is above pi and gets held;
    // the next round sees only 0.2 and stops. An untrusted matrix keeps the rounds going even when
    // all errors are small.
    if (largest == 0. || (trusted && largest <= math::pi)) break;
    held.push_back(worst);
    errors.flatPhases.push_back(worst);
    FitErrors reduced = allFreeErrors(fcn, start, exactHessian, held);
    // The last result that had a covariance is kept when holding one more phase gives none.
    if (!reduced.state.HasCovariance()) break;
    result = reduced;
  }
  if (!result.state.HasCovariance()) return errors;
  // allFreeErrors returns a fresh object without these lists, so they are carried over from the
  // first stage.
  result.undetermined = errors.undetermined;
  result.flatPhases = errors.flatPhases;
  return result;
}

// Computes the covariance at the continued values with the parameters in held fixed: from the
// exact Hessian when asked for and usable, otherwise from Hesse with numerical derivatives.
// Failure shows as a state without covariance, which the callers must check.
FitErrors allFreeErrors(const MOmegaPiFcn& fcn, const GradfitStart& start, bool exactHessian,
                        const std::vector<size_t>& held) {
  FitErrors errors;
  errors.periodicPhases = true;
  errors.allFree = true;
  if (exactHessian && exactHessianState(fcn, start.continuedValues, errors.state, nullptr, held)) {
    errors.exactHessian = true;
    errors.covarianceStatus = errors.state.CovarianceStatus();
    conditionOf(errors);
    return errors;
  }
  // First steps from Migrad's errors at that minimum; the parameters held
  // are fixed, and the covariance then widened to every parameter with zero
  // rows for them.
  MnUserParameters free = unlimitedParameters(fcn, start, start.continuedValues, start.continuedErrors);
  for (size_t i : held) free.Fix(static_cast<unsigned int>(i));
  const MnUserParameterState hesse = hesseAt(fcn, free);
  errors.covarianceStatus = hesse.CovarianceStatus();
  // The status is already stored at this point, while the state stays empty, so HasCovariance() is
  // what tells the caller of the failure.
  if (!(hesse.IsValid() && hesse.HasCovariance())) return errors;
  errors.state = hesse;
  if (!held.empty()) {
    const unsigned int n = static_cast<unsigned int>(fcn.layout().size());
    ROOT::Minuit2::MnSymMatrix v(n);
    std::vector<unsigned int> rows;
    for (unsigned int i = 0; i < n; ++i)
      if (!isHeld(held, i)) rows.push_back(i);
    // Hesse's matrix has rows only for the free parameters. With parameter 1 of three held, rows
    // is {0, 2} and its element (1, 1) goes to (2, 2). Dividing by 2 Up turns the covariance back
    // into V, because the new state multiplies by that factor again.
    for (size_t a = 0; a < rows.size(); ++a)
      for (size_t b = 0; b < rows.size(); ++b)
        v(rows[a], rows[b]) = hesse.Covariance()(static_cast<unsigned int>(a), static_cast<unsigned int>(b)) /
                              (2. * fcn.Up());
    errors.state = stateOfInverseHessian(fcn, start.continuedValues, hesse.Fval(), {}, v,
                                         hesse.CovarianceStatus() == 2);
  }
  conditionOf(errors);
  return errors;
}

// Runs Hesse from a freshly seeded minimum at par, so that its step sizes come from derivatives at
// that point and not from the errors in par alone.
MnUserParameterState hesseAt(const ROOT::Minuit2::FCNBase& fcn, const MnUserParameters& par) {
  const MnStrategy strategy(1);
  const double edmGoal = 0.002 * 0.1 * fcn.Up();  // Migrad's at tolerance 0.1
  FunctionMinimum min = ROOT::Minuit2::SeedMinimum(fcn, MnUserParameterState(par), strategy, edmGoal);
  const MnHesse hesse(strategy);
  hesse(fcn, min);
  return min.UserState();
}

// Errors at the bounded minimum, with Hesse run after the phases lost their limits while the
// magnitudes keep theirs.
FitErrors fitErrors(const MOmegaPiFcn& fcn, const FunctionMinimum& minimum) {
  MnUserParameters free = minimum.UserParameters();
  for (unsigned int i = 0; i < free.Size(); ++i) {
    if (fcn.layout().parameters()[i].isPhase) {
      free.RemoveLimits(i);
      // A step of at most half a radian: a phase error from near a limit can
      // be far larger than the period.
      free.SetError(i, std::min(free.Parameter(i).Error(), 0.5));
    }
  }
  // With the magnitudes still bounded by the sine transformation, steps from
  // their floor (hesseAt) gave errors far too large on the validation sample
  // (one error along a covariance column raised the likelihood by up to
  // 500 Up); this fallback keeps the numerical gradient's steps.
  const MnUserParameterState state = MnHesse(MnStrategy(1))(fcn, free);
  FitErrors errors;
  errors.state = state;
  errors.periodicPhases = true;
  // If Hesse fails, Migrad's own state is used. The cleared flag records this, and gradfitReport
  // chooses its description of the error source by it.
  if (!(state.IsValid() && state.HasCovariance())) {
    errors.state = minimum.UserState();
    errors.periodicPhases = false;
  }
  errors.covarianceStatus = errors.state.CovarianceStatus();
  conditionOf(errors);
  return errors;
}

std::vector<FittedCoupling> fittedCouplings(const MOmegaPiFcn& fcn, const FunctionMinimum& minimum) {
  return fittedCouplings(fcn, minimum.UserState());
}

// Values and errors both come from the given state, so passing the state of a FitErrors gives its
// errors, while the overload above gives Migrad's.
std::vector<FittedCoupling> fittedCouplings(const MOmegaPiFcn& fcn, const MnUserParameterState& state) {
  std::vector<FittedCoupling> result;
  for (const ReportedCoupling& c : reportedCouplings(fcn.layout(), state.Params(), state.Errors())) {
    result.push_back(FittedCoupling{c.coupling->name, FitParameterLayout::groupSuffix(c.coupling->group),
                                    c.magnitude, c.magnitudeError, c.phase, c.phaseError, c.phaseFixed});
  }
  return result;
}

FitReport gradfitReport(const MOmegaPiFcn& fcn, const std::vector<GradfitStart>& starts, size_t best,
                        const FitFileInfo& info, const FitErrors& errors, const MinosResult* minos) {
  FitReport report = fitReportHeader(info.fitter, info);
  report.errorDef = fcn.Up();
  report.best = best;
  for (const GradfitStart& s : starts) {
    FitStartRecord r;
    r.number = s.number;
    r.valid = s.minimum.IsValid();
    r.retried = s.retried;
    r.fmin = s.minimum.Fval();
    r.edm = s.minimum.Edm();
    r.calls = s.calls;
    r.values = s.minimum.UserParameters().Params();
    r.continued = s.continued;
    r.continuedValid = s.continuedValid;
    r.continuedFmin = s.continuedFval;
    r.continuedEdm = s.continuedEdm;
    r.continuedCalls = s.continuedCalls;
    r.continuedValues = s.continuedValues;
    r.continuedInvalidReasons = s.continuedInvalidReasons;
    r.continuedNewton = s.continuedNewton.used;
    r.continuedHessians = s.continuedNewton.hessians;
    r.continuedDecrement = s.continuedNewton.decrement;
    report.starts.push_back(r);
  }
  const FunctionMinimum& m = starts.at(best).minimum;
  if (m.HasReachedCallLimit()) report.invalidReasons.push_back("call limit reached");
  if (m.IsAboveMaxEdm()) report.invalidReasons.push_back("EDM above maximum");
  if (m.HesseFailed()) report.invalidReasons.push_back("Hesse failed");
  if (m.HasMadePosDefCovar()) report.invalidReasons.push_back("covariance forced positive-definite");
  if (!m.HasFiniteValue()) report.invalidReasons.push_back("function value or EDM not finite");
  report.errorsFromFreePhaseHesse = errors.periodicPhases && !errors.allFree;
  report.errorsFromAllFreeHesse = errors.allFree;
  report.errorsFromExactHessian = errors.exactHessian;
  report.errorSource = errors.exactHessian     ? "from the exact Hessian of the likelihood at the continued minimum"
                       : errors.allFree        ? "from Hesse at the continued minimum with every parameter free"
                       : errors.periodicPhases ? "from Hesse with the phases free of their limits"
                       : info.completed        ? "from Migrad (Hesse with free phases failed)"
                                               : "from Migrad (the run has not completed)";
  report.hesseStatus = covarianceStatusText(errors.covarianceStatus);
  report.conditionNumber = errors.conditionNumber;
  report.leastConstrained = errors.leastConstrained;
  if (minos != nullptr && !minos->errors.empty()) {
    report.minos = minos->errors;
    report.minosValid = minos->valid;
    report.minosFlags = minos->flags;
    report.minosLowerRise = minos->lowerRise;
    report.minosUpperRise = minos->upperRise;
    report.minosReachesZero = minos->reachesZero;
  }
  report.values = errors.state.Params();
  report.errors = errors.state.Errors();
  for (const UndeterminedPhase& u : errors.undetermined) {
    report.undetermined.push_back({u.parameter, u.reason, u.rise / fcn.Up()});
    if (u.parameter < report.errors.size()) report.errors[u.parameter] = std::nan("");
  }
  for (size_t p : errors.flatPhases) {
    report.withoutCurvature.push_back(p);
    if (p < report.errors.size()) report.errors[p] = std::nan("");
  }
  if (errors.state.HasCovariance()) {
    const auto& cov = errors.state.Covariance();
    for (unsigned int r = 0; r < cov.Nrow(); ++r) {
      std::vector<double> row;
      for (unsigned int c = 0; c < cov.Nrow(); ++c) row.push_back(cov(r, c));
      report.covariance.push_back(row);
    }
  }
  return report;
}

bool writeFitJson(const std::string& fileName, const MOmegaPiFcn& fcn, const std::vector<GradfitStart>& starts,
                  size_t best, const FitFileInfo& info, const FitErrors& errors) {
  return writeFitJson(fileName, fcn.layout(), gradfitReport(fcn, starts, best, info, errors));
}

std::vector<GradfitStart> migradStarts(const MOmegaPiFcn& fcn, unsigned int nStarts, bool gradient,
                                       const FitFileInfo& info, StartMinimizer minimizer) {
  MnUserParameters upar;
  fcn.setMnUsrParams(upar);
  std::mt19937_64 startRng(info.seed);
  std::vector<MnUserParameters> startPoints;
  for (unsigned int s = 1; s <= nStarts; ++s) startPoints.push_back(s == 1 ? upar : randomStartPoint(upar, startRng));
  return migradStarts(fcn, startPoints, gradient, info, minimizer);
}

std::vector<GradfitStart> migradStarts(const MOmegaPiFcn& fcn, const std::vector<MnUserParameters>& startPoints,
                                       bool gradient, const FitFileInfo& info, StartMinimizer minimizer) {
  const MOmegaPiGradientFcn gradientFcn(fcn);
  const std::string jsonFile = outputStem(info.jmax, info.pbarmom) + ".json";
  const unsigned int nStarts = static_cast<unsigned int>(startPoints.size());
  std::vector<GradfitStart> starts;
  const auto fitStart = std::chrono::steady_clock::now();
  for (unsigned int s = 1; s <= nStarts; ++s) {
    const MnUserParameters& startPoint = startPoints[s - 1];
    if (minimizer == StartMinimizer::newton) {
      starts.push_back(newtonStart(fcn, startPoint, s));
    } else if (gradient) {
      starts.push_back(migradWithRetry(gradientFcn, startPoint, s));
    } else {
      starts.push_back(migradWithRetry(fcn, startPoint, s));
    }
    GradfitStart& start = starts.back();
    continueWithoutLimits(fcn, start, gradient ? &gradientFcn : nullptr);
    const FunctionMinimum& m = start.minimum;
    LogInfo << "start " << s << " of " << nStarts << ": " << (m.IsValid() ? "valid" : "invalid")
            << ", minimum = " << m.Fval() << ", calls = " << start.calls << newtonSummary(start.newton, fcn.Up())
            << "; continued without limits: "
            << (start.continuedValid ? "valid" : "invalid") << ", minimum = " << start.continuedFval
            << ", calls = " << start.continuedCalls << newtonSummary(start.continuedNewton, fcn.Up()) << endmsg;
    if (nStarts > 1) {
      const size_t bestSoFar = bestStart(starts);
      FitFileInfo partial = info;
      partial.completed = false;
      // The continued minimum with Migrad's errors there (no Hesse yet).
      const GradfitStart& b = starts[bestSoFar];
      FitErrors migradErrors;
      migradErrors.state = MnUserParameterState(b.resultValues(), b.continued ? b.continuedErrors
                                                                               : b.minimum.UserParameters().Errors());
      migradErrors.periodicPhases = false;
      writeFitJson(jsonFile, fcn, starts, bestSoFar, partial, migradErrors);
    }
  }
  LogInfo << "Migrad starts took " << std::chrono::duration<double>(std::chrono::steady_clock::now() - fitStart).count()
          << " s" << endmsg;
  return starts;
}
