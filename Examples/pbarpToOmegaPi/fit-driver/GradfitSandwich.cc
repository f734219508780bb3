/*
 * Replaces the errors of a weighted fit by those of the sandwich covariance and carries the change
 * through the report. useSandwichCovariance comes first: it saves the naive covariance and errors
 * in report.weighted, picks the parameters to treat, lets sandwichCovariance do the matrix work
 * and then overwrites covariance, errors and MINOS intervals. scaleProfilesBySandwich has to run
 * after the profiles are in the report; it forms its ratios from the saved naive values and the
 * new ones. The flag report.weighted.sandwich links the two: while it is false, the second leaves
 * the report alone.
 */
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitSandwich.hh"

#include <cmath>
#include <limits>
#include <sstream>

#include "ErrLogger/ErrLogger.hh"
#include "Minuit2/MnMatrix.h"

// Works on compact m x m matrices in which index a stands for parameter rows[a], then spreads the
// result over the full n x n matrix. With n = 3 and rows {0, 2}, the compact element (1, 0) is
// hessian[2 * 3 + 0]. Leaving parameters out before the inversion means holding them fixed, not
// averaging over them. When it returns false, `covariance` is untouched.
bool sandwichCovariance(const std::vector<double>& hessian, const std::vector<double>& scores, size_t n,
                        const std::vector<size_t>& rows, std::vector<std::vector<double>>& covariance) {
  const unsigned int m = static_cast<unsigned int>(rows.size());
  ROOT::Minuit2::MnSymMatrix inverse(m);
  // The symmetric matrix stores (a, b) and (b, a) as one element, so it is written twice; this
  // relies on a symmetric Hessian.
  for (unsigned int a = 0; a < m; ++a)
    for (unsigned int b = 0; b < m; ++b) inverse(a, b) = hessian[rows[a] * n + rows[b]];
  if (!ROOT::Minuit2::Invert(inverse)) return false;
  // H^-1 D, then (H^-1 D) H^-1.
  std::vector<double> left(m * m, 0.);
  for (unsigned int a = 0; a < m; ++a)
    for (unsigned int b = 0; b < m; ++b) {
      double sum = 0.;
      for (unsigned int c = 0; c < m; ++c) sum += inverse(a, c) * scores[rows[c] * n + rows[b]];
      left[a * m + b] = sum;
    }
  // Clears whatever the caller passed in, so parameters outside `rows` end with zero rows and
  // columns.
  covariance.assign(n, std::vector<double>(n, 0.));
  for (unsigned int a = 0; a < m; ++a)
    for (unsigned int b = 0; b < m; ++b) {
      double sum = 0.;
      for (unsigned int c = 0; c < m; ++c) sum += left[a * m + c] * inverse(c, b);
      covariance[rows[a]][rows[b]] = sum;
    }
  // Symmetric to the last bit, as a covariance is.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      covariance[i][j] = covariance[j][i] = 0.5 * (covariance[i][j] + covariance[j][i]);
  return true;
}

void useSandwichCovariance(const ROOT::Minuit2::MOmegaPiFcn& fcn, const EventWeightSummary& weights,
                           FitReport& report) {
  const boost::shared_ptr<OmegaPiLh> lh = fcn.omegaPiLh();
  if (!lh->weighted()) return;
  WeightedFitErrors& w = report.weighted;
  // Set before the early returns below, so it marks a weighted fit even when no sandwich can be
  // formed; w.sandwich tells whether the errors were really replaced.
  w.present = true;
  w.summary = weights;
  const FitParameterLayout& layout = fcn.layout();
  const size_t n = layout.size();

  const std::vector<OmegaPiLh::NegativeWeightEvent> vanishing =
      lh->negativeWeightsAtVanishingIntensity(layout, report.values);
  w.negativeAtVanishingIntensity = vanishing.size();
  if (!vanishing.empty()) {
    std::ostringstream os;
    // At most five events are spelled out; the warning gives the full number and adds dots when
    // there are more.
    for (size_t k = 0; k < vanishing.size() && k < 5; ++k)
      os << (k ? ", " : "") << "event " << vanishing[k].index << " (weight " << vanishing[k].weight << ", intensity "
         << vanishing[k].relativeIntensity << " of the mean)";
    LogWarn << vanishing.size()
            << " data events of negative weight where the fitted intensity nearly vanishes: " << os.str()
            << (vanishing.size() > 5 ? ", ..." : "")
            << ". The weighted likelihood has no lower bound there (it gains without limit as such an "
            << "intensity goes to 0): check the background subtraction around these events" << endmsg;
  }

  // The parameters with an error: the naive covariance's non-zero diagonal.
  std::vector<size_t> rows;
  // An empty covariance gives no rows, and the function then ends with the naive errors in place.
  for (size_t i = 0; i < n && i < report.covariance.size(); ++i)
    if (report.covariance[i][i] > 0. && std::isfinite(report.errors[i])) rows.push_back(i);
  // Copied before anything is overwritten: the ratios for MINOS and the profiles need the old
  // values.
  w.naiveCovariance = report.covariance;
  w.naiveErrors = report.errors;
  if (rows.empty()) return;
  double value = 0.;
  std::vector<double> gradient, hessian, scores;
  lh->calcLogLhGradientAndHessian(layout, report.values, value, gradient, hessian);
  lh->calcWeightedScoreMatrix(layout, report.values, scores);
  // A parameter whose every event's score vanishes sits where the
  // likelihood is symmetric about it (a phase at 0 or pi where each
  // intensity depends only on its cosine): the estimate is not Gaussian
  // there and the sandwich would claim an error of nearly 0.  Held fixed
  // like the undetermined phases, with its naive error kept.  For a regular
  // parameter D_ii ln 10 is about H_ii sum w^2 / sum w.
  const double spread = weights.dataSum + weights.backgroundSum != 0.
                            ? weights.sumSquares / (weights.dataSum + weights.backgroundSum)
                            : 1.;
  std::vector<size_t> regular;
  for (size_t i : rows) {
    // A regular parameter has D_ii ln 10 / H_ii near the spread, so one at less than 1e-4 of it
    // counts as folded. With spread 1 and H_ii = 1000 the bound is 0.1: D_ii = 0.04 gives 0.092
    // and is folded, 0.05 gives 0.115 and stays. The absolute value is needed because subtracted
    // weights can make the sum negative.
    if (scores[i * n + i] * std::log(10.) < 1e-4 * std::fabs(spread) * hessian[i * n + i]) {
      w.folded.push_back(i);
      LogWarn << layout.parameters()[i].name << ": no event's likelihood changes with it to first order at the "
              << "minimum (it sits where the likelihood is symmetric about it): the sandwich does not apply, its "
              << "error is the naive one and the others' are those with it held fixed" << endmsg;
    } else {
      regular.push_back(i);
    }
  }
  rows = regular;
  std::vector<std::vector<double>> sandwich;
  if (rows.empty() || !sandwichCovariance(hessian, scores, n, rows, sandwich)) {
    LogWarn << "the Hessian of the weighted likelihood cannot be inverted at the minimum: the errors are the "
            << "naive ones, which are not right with weights" << endmsg;
    return;
  }
  w.sandwich = true;
  // Folded parameters now have zero rows here although their errors stay the naive ones, so for
  // them the error is not the root of the diagonal.
  report.covariance = sandwich;
  for (size_t i : rows) report.errors[i] = std::sqrt(std::max(0., sandwich[i][i]));
  for (size_t i : w.folded) report.errors[i] = w.naiveErrors[i];
  report.errorSource = "sandwich covariance H^-1 D H^-1 of the weighted likelihood; the naive errors (" +
                       report.errorSource + ") are in the JSON beside it";
  // MINOS intervals of the weighted likelihood, scaled by the ratio of the
  // sandwich to the naive error.
  if (!report.minos.empty()) {
    for (size_t i : rows) {
      if (i >= report.minos.size() || !(w.naiveErrors[i] > 0.)) continue;
      const double ratio = report.errors[i] / w.naiveErrors[i];
      // With a naive error of 0.02 and a sandwich error of 0.03 the ratio is 1.5, and a MINOS
      // error of 0.04 becomes 0.06. The central value stays, and so do the intervals of folded
      // parameters.
      report.minos[i] =
          ErrValue(report.minos[i].mean(), ratio * report.minos[i].plusErr(), ratio * report.minos[i].minusErr());
    }
    w.minosScaled = true;
  }
}

namespace {

// The variance g^T V g of a quantity with gradient g. Sizes that differ are cut to the shorter
// one, so an empty matrix gives 0.
double quadraticForm(const std::vector<double>& g, const std::vector<std::vector<double>>& v) {
  double sum = 0.;
  for (size_t i = 0; i < g.size() && i < v.size(); ++i)
    for (size_t j = 0; j < g.size() && j < v[i].size(); ++j) sum += g[i] * v[i][j] * g[j];
  return sum;
}

}  // namespace

void scaleProfilesBySandwich(const FitParameterLayout& layout, FitReport& report) {
  WeightedFitErrors& w = report.weighted;
  if (!w.sandwich) return;
  bool scaled = false;
  for (FractionProfile& p : report.fractions.profiles) {
    const FractionTerm* term = nullptr;
    for (const FractionTerm& t : report.fractions.waves)
      if (t.name == p.name) term = &t;
    if (!term) continue;
    const double naive = std::sqrt(std::max(0., quadraticForm(term->gradient, w.naiveCovariance)));
    const double sandwich = std::sqrt(std::max(0., quadraticForm(term->gradient, report.covariance)));
    // A vanishing or NaN error on either side gives no usable ratio; the profile then stays
    // unscaled.
    if (!(naive > 0.) || !(sandwich > 0.)) continue;
    const double r = sandwich / naive;
    // With value 0.30, interval 0.25 to 0.36 and r = 2, the ends move to 0.20 and 0.42.
    p.lower = std::max(0., p.value - r * (p.value - p.lower));
    p.upper = std::min(1., p.value + r * (p.upper - p.value));
    // The moved ends were not refitted: no rise is claimed there.
    p.lowerRise = p.upperRise = std::numeric_limits<double>::quiet_NaN();
    // Near a minimum the rise goes with the square of distance over error, so errors twice as
    // large turn a rise of 4 into 1.
    for (auto& point : p.curve) point.second /= r * r;
    scaled = true;
  }
  for (ParameterProfile& p : report.parameterProfiles) {
    const std::vector<FitParameter>& parameters = layout.parameters();
    for (size_t i = 0; i < parameters.size(); ++i) {
      if (parameters[i].name != p.parameter || i >= w.naiveErrors.size()) continue;
      if (!(w.naiveErrors[i] > 0.) || !(report.errors[i] > 0.)) continue;
      // A folded parameter kept its naive error, so its ratio is 1 and its curve does not change.
      const double r = report.errors[i] / w.naiveErrors[i];
      for (double& rise : p.rise) rise /= r * r;
      scaled = true;
    }
  }
  w.profilesScaled = scaled;
}
