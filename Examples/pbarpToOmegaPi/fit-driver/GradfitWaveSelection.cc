/*
 * Picks a wave set by following a sparsity penalty and then judging the sets it finds without that
 * penalty. selectWaves fits all couplings, tracks the minimum through rising penalties from one or
 * more starts, and turns each penalised minimum into a set by a cut on the coupling fractions. The
 * distinct sets are refitted with the plain likelihood, and the one with the smallest BIC is then
 * improved by one-step changes. PenalisedFcn supplies Migrad with the penalised value and
 * gradient. The vectors "fitted", "fractions" and _integral all follow the coupling order of the
 * full layout, which ties the steps together.
 */
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWaveSelection.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Minuit2/FCNGradientBase.h"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnStrategy.h"
#include "Utils/ThreadPool.hh"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

using ROOT::Minuit2::MnUserParameters;
using ROOT::Minuit2::MOmegaPiFcn;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string formatted(const char* format, double x) {
  char text[64];
  std::snprintf(text, sizeof text, format, x);
  return text;
}

// Turns decimal logs into natural ones: a minimum of -100 gives -460.5. The unknown constant does
// not matter, since sets are compared by differences.
double minusTwoLnL(double fmin) { return 2. * std::log(10.) * fmin; }

}  // namespace

// Stores the diagonal phase-space integral of each coupling once, so that the penalty needs no
// integration during the fit. _integral[k] belongs to couplings()[k], and the other methods rely
// on that order.
PenalisedFcn::PenalisedFcn(const MOmegaPiFcn& fcn, double lambda) : _fcn(fcn), _lambda(lambda) {
  const AmplitudeIntegrals g = phaseSpaceIntegrals(fcn.layout());
  for (const FitCoupling& c : fcn.layout().couplings()) _integral.push_back(g.at(c.group, c.coupling, c.coupling).real());
}

// The value here and Gradient must describe the same function. A change to the penalty needs the
// matching change there, or Migrad's steps and convergence test are misled.
double PenalisedFcn::operator()(const std::vector<double>& par) const { return _fcn(par) + penalty(par); }

// Adds the derivative of lambda * a / sqrt(s) to the likelihood's gradient. With both integrals 1
// and magnitudes 3 and 4, a is 7 and s is 25; the terms are 0.2 - 21/125 = 0.032 and 0.2 - 28/125
// = -0.024 times lambda. Minimising thus shrinks the weaker coupling and feeds the stronger one.
std::vector<double> PenalisedFcn::Gradient(const std::vector<double>& par) const {
  std::vector<double> gradient;
  _fcn.valueAndGradient(par, gradient);
  double a = 0., s = 0.;
  sums(par, a, s);
  // With all magnitudes 0 the penalty is defined as 0, so the likelihood's gradient stands alone.
  // Written as a negation, the test also catches a NaN sum.
  if (!(s > 0.)) return gradient;
  const std::vector<FitCoupling>& couplings = _fcn.layout().couplings();
  for (size_t k = 0; k < couplings.size(); ++k) {
    const double r = par[couplings[k].magnitudeIndex];
    // The absolute value has no derivative at 0; taking 0 there adds no push to either side.
    const double sign = r > 0. ? 1. : (r < 0. ? -1. : 0.);
    // The magnitudes alone get a term, since phases do not enter the penalty.
    gradient[couplings[k].magnitudeIndex] +=
        _lambda * (std::sqrt(_integral[k]) * sign / std::sqrt(s) - a * _integral[k] * r / (s * std::sqrt(s)));
  }
  return gradient;
}

// Dividing by sqrt(s) makes the penalty blind to a common scale of all magnitudes, so the fit
// cannot escape it by shrinking everything. It equals lambda times the sum of the square roots of
// the fractions: lambda for a single coupling, 1.41 lambda for two equal ones.
double PenalisedFcn::penalty(const std::vector<double>& par) const {
  double a = 0., s = 0.;
  sums(par, a, s);
  return s > 0. ? _lambda * a / std::sqrt(s) : 0.;
}

// Uses the diagonal terms without interference, so the fractions add up to 1 whenever s is
// positive. Magnitudes 3 and 4 with integrals of 1 give 0.36 and 0.64.
std::vector<double> PenalisedFcn::fractions(const std::vector<double>& par) const {
  double a = 0., s = 0.;
  sums(par, a, s);
  std::vector<double> f;
  const std::vector<FitCoupling>& couplings = _fcn.layout().couplings();
  for (size_t k = 0; k < couplings.size(); ++k) {
    const double r = par[couplings[k].magnitudeIndex];
    f.push_back(s > 0. ? _integral[k] * r * r / s : 0.);
  }
  return f;
}

// Adds to a and s without resetting them, so callers must pass both as 0. The absolute value is
// needed because a magnitude may be negative during a fit.
void PenalisedFcn::sums(const std::vector<double>& par, double& a, double& s) const {
  const std::vector<FitCoupling>& couplings = _fcn.layout().couplings();
  for (size_t k = 0; k < couplings.size(); ++k) {
    const double r = par[couplings[k].magnitudeIndex];
    a += std::sqrt(_integral[k]) * std::fabs(r);
    s += _integral[k] * r * r;
  }
}

// The penalties rise in equal ratios. For 10000 events the ends are 1 and 2500, and three points
// give 1, 50 and 2500. A single point gives the lower end, which also avoids dividing by points -
// 1 = 0.
std::vector<double> selectionPenalties(size_t nData, unsigned int points) {
  // At least one event is assumed, which keeps the lower end above 0 and the ratio hi / lo
  // defined.
  const double n = std::max<double>(1., static_cast<double>(nData));
  const double lo = 0.01 * std::sqrt(n), hi = std::max(0.25 * n, 10. * lo);
  std::vector<double> lambdas;
  for (unsigned int i = 0; i < points; ++i)
    lambdas.push_back(lo * std::pow(hi / lo, points > 1 ? static_cast<double>(i) / (points - 1) : 0.));
  return lambdas;
}

// Runs in three stages that build on each other: the penalty paths fill selection.sets, the refits
// give these sets their criteria, and the polish adds neighbours of the best one. Sets are
// appended and not removed or reordered, so the indices kept in the path points, byBic and byAic
// stay valid.
WaveSelection selectWaves(const boost::shared_ptr<OmegaPiLh>& likelihood, const WaveSetRequest& user,
                          unsigned int points, unsigned int nStarts, uint64_t seed, bool parallel,
                          unsigned int paths, unsigned int polishRounds) {
  const auto start = std::chrono::steady_clock::now();
  const pbarpToOmegaPi0States& states = *likelihood->omegaPi0States();
  const FitParameterLayout full(states, user);
  const MOmegaPiFcn fcn(likelihood, full);
  WaveSelection selection;
  selection.nData = likelihood->basis()->nData();
  for (const FitCoupling& c : full.couplings()) selection.couplings.push_back(c.name);
  const size_t n = full.couplings().size();
  const QuietFits quiet;

  // The unpenalised fit starts the paths: from its best minimum and from the
  // next best distinct ones.
  const WaveSetFit unpenalised = fitWaveSet(fcn, waveSetStartPoints(full, nStarts, seed), parallel);
  std::vector<std::vector<double>> pathStarts = {unpenalised.values};
  for (size_t i = 0; i < unpenalised.startValues.size() && pathStarts.size() < paths; ++i) {
    // A start without a finite minimum cannot begin a path; the loop below also drops one that
    // lies too close to a path start already taken.
    bool distinct = std::isfinite(unpenalised.startMinima[i]);
    for (const std::vector<double>& p : pathStarts)
      distinct = distinct && full.couplingDistance(p, unpenalised.startValues[i]) > 0.1;
    if (distinct) pathStarts.push_back(unpenalised.startValues[i]);
  }
  for (unsigned int path = 0; path < pathStarts.size(); ++path) {
  std::vector<double> values = pathStarts[path];
  // The penalties rise, and each fit begins at the minimum of the one before, so a path follows
  // one solution as its weak couplings fade out.
  for (const double lambda : selectionPenalties(selection.nData, points)) {
    const PenalisedFcn penalised(fcn, lambda);
    const MnUserParameters upar = waveSetStartPoints(full, 1, 0, {values}).front();
    ROOT::Minuit2::FunctionMinimum min = ROOT::Minuit2::MnMigrad(penalised, upar, ROOT::Minuit2::MnStrategy(1))(0, 0.1);
    // A failed fit is tried again from where it stopped with Minuit's more careful strategy 2. If
    // that fails too, the values are still used for the next penalty and p.valid records it.
    if (!min.IsValid()) min = ROOT::Minuit2::MnMigrad(penalised, min.UserState(), ROOT::Minuit2::MnStrategy(2))(0, 0.1);
    values = min.UserParameters().Params();
    SelectionPoint p;
    p.lambda = lambda;
    p.valid = min.IsValid();
    p.penalty = penalised.penalty(values);
    // The minimum found includes the penalty; taking it off leaves the plain likelihood, which can
    // be compared between penalties.
    p.fmin = min.Fval() - p.penalty;
    p.fractions = penalised.fractions(values);
    std::vector<bool> fitted(n);
    // The minimiser need not land exactly on 0, so a cut on the fraction decides which couplings
    // count as present.
    for (size_t k = 0; k < n; ++k) fitted[k] = p.fractions[k] >= selection.threshold;
    // Different penalties and paths can lead to the same set. The search stops at the known entry,
    // or at sets.size() if the set is new.
    size_t s = 0;
    while (s < selection.sets.size() && selection.sets[s].fitted != fitted) ++s;
    if (s == selection.sets.size()) {
      SelectedSet set;
      set.fitted = fitted;
      for (size_t k = 0; k < n; ++k)
        if (fitted[k]) set.couplings.push_back(selection.couplings[k]);
      set.lambdaFrom = lambda;
      // The penalised minimum starts the refit (stored in refit.values for now).
      set.refit.values = values;
      selection.sets.push_back(set);
    }
    // The range only widens: a set met at penalties 2 and 8 covers 2 to 8, even if another set was
    // found in between.
    selection.sets[s].lambdaFrom = std::min(selection.sets[s].lambdaFrom, lambda);
    selection.sets[s].lambdaTo = std::max(selection.sets[s].lambdaTo, lambda);
    p.set = s;
    p.path = path;
    selection.path.push_back(p);
  }
  }

  // Each set again without the penalty, from its penalised minimum and from
  // the unpenalised fit of every coupling.
  const double lnN = std::log(static_cast<double>(std::max<size_t>(1, selection.nData)));
  // Fits one set with the plain likelihood and fills its criteria. The values to start from come
  // with their own layout, because the path stage starts from the full layout and the polish from
  // the chosen set's.
  auto refit = [&](SelectedSet& set, const FitParameterLayout& from, const std::vector<double>& fromValues) {
    if (set.couplings.empty()) {
      // An empty set has nothing to fit; the infinite criteria make it lose against any finite
      // one.
      set.aic = set.bic = HUGE_VAL;
      return;
    }
    WaveSetRequest request = user;
    for (size_t k = 0; k < n; ++k)
      if (!set.fitted[k]) request.exclude.push_back(selection.couplings[k]);
    const FitParameterLayout layout(states, request);
    const MOmegaPiFcn setFcn(likelihood, layout);
    const std::vector<std::vector<double>> warm = {valuesOnLayout(from, fromValues, layout, 0.05),
                                                   valuesOnLayout(full, unpenalised.values, layout, 0.05)};
    // The two starts asked for are matched by the two warm points. The fit itself is serial
    // because refits are already spread over the threads by forEach.
    set.refit = fitWaveSet(setFcn, waveSetStartPoints(layout, 2, seed, warm), false);
    set.aic = 2. * set.refit.freeParameters + minusTwoLnL(set.refit.fmin);
    set.bic = lnN * set.refit.freeParameters + minusTwoLnL(set.refit.fmin);
  };
  // Tasks may run at the same time, so each must write to its own element, and selection.sets must
  // not grow while they run.
  auto forEach = [&](size_t count, const std::function<void(size_t)>& task) {
    if (parallel) {
      ThreadPool::instance().parallelFor(count, task);
    } else {
      for (size_t i = 0; i < count; ++i) task(i);
    }
  };
  forEach(selection.sets.size(), [&](size_t s) {
    SelectedSet& set = selection.sets[s];
    // refit overwrites set.refit, where the penalised minimum is parked, so the start values are
    // copied out first.
    const std::vector<double> penalisedMinimum = set.refit.values;
    refit(set, full, penalisedMinimum);
  });
  // Looks at all sets again, whichever stage they came from. On a tie the earlier set keeps its
  // place.
  auto choose = [&] {
    selection.byBic = selection.byAic = 0;
    for (size_t s = 1; s < selection.sets.size(); ++s) {
      if (selection.sets[s].bic < selection.sets[selection.byBic].bic) selection.byBic = s;
      if (selection.sets[s].aic < selection.sets[selection.byAic].aic) selection.byAic = s;
    }
  };
  choose();
  selection.pathSeconds = secondsSince(start);

  // The polish: the sets one step from the chosen one (a coupling removed,
  // added or swapped for another), fitted without the penalty from the
  // chosen set's fit, as long as one of them has a smaller BIC.
  for (unsigned int round = 0; round < polishRounds; ++round) {
    // This has to be a copy: the sets appended below can move the vector's storage, and a
    // reference into it would dangle before the refits read base.refit.values.
    const SelectedSet base = selection.sets[selection.byBic];
    WaveSetRequest baseRequest = user;
    for (size_t k = 0; k < n; ++k)
      if (!base.fitted[k]) baseRequest.exclude.push_back(selection.couplings[k]);
    const FitParameterLayout baseLayout(states, baseRequest);
    std::vector<std::vector<bool>> candidates;
    // Drops the empty set, sets fitted before and repeats within the round, so no fit is spent
    // twice on one set.
    auto consider = [&](const std::vector<bool>& fitted) {
      if (std::find(fitted.begin(), fitted.end(), true) == fitted.end()) return;
      for (const SelectedSet& known : selection.sets)
        if (known.fitted == fitted) return;
      if (std::find(candidates.begin(), candidates.end(), fitted) == candidates.end()) candidates.push_back(fitted);
    };
    for (size_t k = 0; k < n; ++k) {
      std::vector<bool> step = base.fitted;
      // Flipping one entry covers both removing and adding a coupling. With 4 couplings of which 2
      // are fitted, there are 4 flips and 2 * 2 = 4 swaps, so at most 8 candidates.
      step[k] = !step[k];
      consider(step);
      if (!base.fitted[k]) continue;
      for (size_t l = 0; l < n; ++l) {
        if (base.fitted[l]) continue;
        std::vector<bool> swap = base.fitted;
        swap[k] = false;
        swap[l] = true;
        consider(swap);
      }
    }
    // All neighbours were fitted in earlier stages, so another round could not change the choice.
    if (candidates.empty()) break;
    const size_t first = selection.sets.size();
    for (const std::vector<bool>& fitted : candidates) {
      SelectedSet set;
      set.fitted = fitted;
      set.fromPath = false;
      // These sets belong to no penalty; the NaN range goes with fromPath == false.
      set.lambdaFrom = set.lambdaTo = std::nan("");
      for (size_t k = 0; k < n; ++k)
        if (fitted[k]) set.couplings.push_back(selection.couplings[k]);
      selection.sets.push_back(set);
    }
    // All candidates were appended before this call, so the vector stays put while the tasks fill
    // their entries from "first" on.
    forEach(candidates.size(), [&](size_t i) { refit(selection.sets[first + i], baseLayout, base.refit.values); });
    const size_t before = selection.byBic;
    choose();
    ++selection.polishRounds;
    // An unchanged index means that no neighbour had a strictly smaller BIC. The round is counted
    // all the same, since its fits were made.
    if (selection.byBic == before) break;
  }
  selection.seconds = secondsSince(start);
  return selection;
}

// Names the chosen couplings outright and does not carry the user's exclusions along; they are
// already met, because the names come from the layout built with them. With no sets at all, at()
// throws.
WaveSetRequest selectedWaveSet(const WaveSelection& selection) {
  WaveSetRequest request;
  request.waves = selection.sets.at(selection.byBic).couplings;
  return request;
}

void logWaveSelection(const WaveSelection& selection) {
  std::ostringstream out;
  unsigned int paths = 0;
  for (const SelectionPoint& p : selection.path) paths = std::max(paths, p.path + 1);
  // All paths run through the same penalties, so 40 points on 2 paths are reported as 20
  // penalties. The first and last point then hold the smallest and largest penalty.
  out << "wave selection: " << paths << (paths == 1 ? " path of " : " paths of ")
      << selection.path.size() / std::max(1u, paths) << " penalties from " << formatted("%.3g", selection.path.front().lambda)
      << " to " << formatted("%.3g", selection.path.back().lambda) << ", "
      << std::count_if(selection.sets.begin(), selection.sets.end(), [](const SelectedSet& s) { return s.fromPath; })
      << " wave sets on the path (" << formatted("%.1f", selection.pathSeconds) << " s)";
  if (selection.polishRounds > 0)
    out << "; " << selection.polishRounds << " rounds of sets one step from the choice ("
        << formatted("%.1f", selection.seconds - selection.pathSeconds) << " s)";
  out << "\n";
  out << "  set  couplings  lambda from .. to        minimum (refit)  free          AIC          BIC\n";
  for (size_t s = 0; s < selection.sets.size(); ++s) {
    const SelectedSet& set = selection.sets[s];
    out << formatted("%5.0f", static_cast<double>(s)) << formatted(" %10.0f", static_cast<double>(set.couplings.size()))
        << (set.fromPath ? formatted("  %9.3g", set.lambdaFrom) + " .. " + formatted("%-9.3g", set.lambdaTo)
                         : std::string("  (one step from the choice)"))
        << formatted(" %16.4f", set.refit.fmin) << formatted(" %5.0f", set.refit.freeParameters)
        << formatted(" %12.2f", set.aic) << formatted(" %12.2f", set.bic)
        << (s == selection.byBic ? "  <- BIC" : "") << (s == selection.byAic ? "  <- AIC" : "") << "\n";
  }
  // The names of the BIC choice are listed in full; the AIC choice is mentioned only when it is a
  // different set.
  const SelectedSet& chosen = selection.sets[selection.byBic];
  out << "selected by BIC (" << chosen.couplings.size() << " of " << selection.couplings.size() << " couplings):";
  for (const std::string& c : chosen.couplings) out << " " << c;
  if (selection.byAic != selection.byBic) {
    out << "\nAIC would choose set " << selection.byAic << " (" << selection.sets[selection.byAic].couplings.size()
        << " couplings)";
  }
  LogInfo << out.str() << endmsg;
}

// The "set" of a path point, "byBic" and "byAic" are positions in the "sets" array, so that array
// has to be written in the order of selection.sets.
jsonio::Json waveSelectionJson(const WaveSelection& selection) {
  jsonio::Json j;
  j["couplings"] = selection.couplings;
  j["threshold"] = selection.threshold;
  j["nData"] = selection.nData;
  j["seconds"] = jsonio::number(selection.seconds);
  j["pathSeconds"] = jsonio::number(selection.pathSeconds);
  j["polishRounds"] = selection.polishRounds;
  jsonio::Json path = jsonio::Json::array();
  for (const SelectionPoint& p : selection.path) {
    jsonio::Json point;
    point["lambda"] = jsonio::number(p.lambda);
    point["valid"] = p.valid;
    point["minimum"] = jsonio::number(p.fmin);
    point["penalty"] = jsonio::number(p.penalty);
    jsonio::Json f = jsonio::Json::array();
    for (double x : p.fractions) f.push_back(jsonio::number(x));
    point["fractions"] = f;
    point["set"] = p.set;
    point["path"] = p.path;
    path.push_back(point);
  }
  j["path"] = path;
  jsonio::Json sets = jsonio::Json::array();
  for (const SelectedSet& s : selection.sets) {
    jsonio::Json set;
    set["couplings"] = s.couplings;
    set["fromPath"] = s.fromPath;
    set["lambdaFrom"] = jsonio::number(s.lambdaFrom);
    set["lambdaTo"] = jsonio::number(s.lambdaTo);
    set["valid"] = s.refit.valid;
    set["minimum"] = jsonio::number(s.refit.fmin);
    set["freeParameters"] = s.refit.freeParameters;
    set["aic"] = jsonio::number(s.aic);
    set["bic"] = jsonio::number(s.bic);
    sets.push_back(set);
  }
  j["sets"] = sets;
  j["byBic"] = selection.byBic;
  j["byAic"] = selection.byAic;
  return j;
}
