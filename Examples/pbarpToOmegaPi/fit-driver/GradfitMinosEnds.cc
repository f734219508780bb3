/*
 * Checks the ends of MINOS intervals by refitting the likelihood with one parameter held, and
 * searches for a better end where the rise there does not match Up. A single held refit is the
 * building block: the crossing search calls it through a callback, and the check of one side wraps
 * it so that the lowest of several warm starts counts. The two-sided check sets the limits, draws
 * the probe points, runs both sides and turns the result into the orientation of the reported
 * value. The minima of other starts, filtered here by their wave fractions, can be handed to it as
 * further warm starts.
 */
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitMinosEnds.hh"

#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiGradientFcn.hh"
#include "Utils/MathUtils.hh"
#include "Minuit2/FCNGradientBase.h"

#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnStrategy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

HeldRefit refitHeld(const ROOT::Minuit2::FCNBase& fcn, const ROOT::Minuit2::MnUserParameters& free,
                    const std::vector<double>& from, double fmin, size_t parameter, double value,
                    const std::vector<size_t>& alsoHeld) {
  ROOT::Minuit2::MnUserParameters upar = free;
  // The order matters: the start values go in first, then the held value overwrites its own entry.
  // A shorter `from` leaves the remaining parameters at the values of `free`.
  for (unsigned int i = 0; i < upar.Size() && i < from.size(); ++i) upar.SetValue(i, from[i]);
  upar.SetValue(static_cast<unsigned int>(parameter), value);
  upar.Fix(static_cast<unsigned int>(parameter));
  for (size_t h : alsoHeld) upar.Fix(static_cast<unsigned int>(h));
  // with the function's own gradient where it has one
  const auto* gradient = dynamic_cast<const ROOT::Minuit2::FCNGradientBase*>(&fcn);
  // Generic in the state because the first pass starts from plain parameters and the second from
  // the state the first one ended in. The 0 leaves the call limit to Minuit's default.
  auto migrad = [&](const auto& state, unsigned int strategy) {
    return gradient ? ROOT::Minuit2::MnMigrad(*gradient, state, ROOT::Minuit2::MnStrategy(strategy))(0, 0.1)
                    : ROOT::Minuit2::MnMigrad(fcn, state, ROOT::Minuit2::MnStrategy(strategy))(0, 0.1);
  };
  ROOT::Minuit2::FunctionMinimum m = migrad(upar, 1);
  int calls = m.NFcn();
  if (!m.IsValid()) {
    // The retry continues from where the first pass stopped, and the calls of both are counted.
    m = migrad(m.UserState(), 2);
    calls += m.NFcn();
  }
  return HeldRefit{m.Fval() - fmin, m.IsValid() && std::isfinite(m.Fval()), m.UserParameters().Params(), calls};
}

Crossing findCrossing(const ProfileRefit& refit, double value, const std::vector<double>& atValue, double guess,
                      double limit, double up, double tolerance, int maxRefits) {
  Crossing c;
  const double dir = guess >= value ? 1. : -1.;
  auto beyondLimit = [&](double x) { return std::isfinite(limit) && dir * (x - limit) >= 0.; };
  struct Point {
    double x, rise;
    std::vector<double> par;
  };
  Point inside{value, 0., atValue}, outside{value, 0., {}};
  bool haveOutside = false;
  double bestMiss = std::numeric_limits<double>::infinity();
  double x = beyondLimit(guess) ? limit : guess;
  // A first point on the minimum itself would give the secant no slope, so it is nudged outward: a
  // value of 0.5 with guess 0.5 starts at 0.501.
  if (x == value) x = value + dir * 1e-3 * std::max(1., std::fabs(value));
  // The budget counts refits, not function calls. When it runs out, the best point so far is
  // returned with found still false.
  for (; c.refits < maxRefits; ) {
    const HeldRefit r = refit(x, inside.par);
    ++c.refits;
    c.calls += r.calls;
    if (r.rise < -0.1 * up) c.newMinimum = true;
    // the end reported is the point nearest Up seen so far
    const double miss = std::fabs(r.rise - up);
    // The limit replaces a nearer earlier point when the profile is still below Up there, because
    // the limit is then the end.
    if (miss < bestMiss || (x == limit && r.rise < up)) {
      bestMiss = miss;
      c.x = x;
      c.rise = r.rise;
    }
    if (miss <= tolerance * up) {
      c.found = true;
      c.atLimit = false;
      break;
    }
    if (r.rise < up) {
      // A refit that is not valid still moves the inner point, but its parameters are not used as
      // the next warm start.
      inside = Point{x, r.rise, r.valid ? r.par : inside.par};
      // Exact comparison works because x is assigned from limit itself whenever a step would reach
      // or pass it.
      if (x == limit) {
        c.atLimit = true;
        break;
      }
    } else {
      // A NaN rise also lands here, since it fails the comparison with Up; the secant then gives
      // NaN and the bracket is halved.
      outside = Point{x, r.rise, r.par};
      haveOutside = true;
    }
    // the crossing of sqrt(rise) with sqrt(Up) on the line through two points
    auto secant = [&](const Point& a, const Point& b) {
      // Near a minimum the rise is about quadratic, so its root is about linear in x. With Up = 1,
      // the points (0, 0) and (1, 0.25) have roots 0 and 0.5, and the line reaches 1 at x = 2.
      // Slightly negative rises count as 0.
      const double ra = std::sqrt(std::max(a.rise, 0.)), rb = std::sqrt(std::max(b.rise, 0.));
      return std::fabs(rb - ra) > 1e-12 ? a.x + (std::sqrt(up) - ra) * (b.x - a.x) / (rb - ra) : NAN;
    };
    double next;
    if (haveOutside) {
      // within the bracket, kept away from its ends so that it shrinks
      const double lo = std::min(inside.x, outside.x), hi = std::max(inside.x, outside.x);
      // A bracket this narrow without a match means the profile jumps across Up; the nearest point
      // is kept and found stays false.
      if (hi - lo < 1e-9 * std::max(1., std::fabs(value))) break;
      next = secant(inside, outside);
      if (!std::isfinite(next)) next = 0.5 * (lo + hi);
      // A bracket from 1 to 2 allows only 1.1 to 1.9, so each further refit removes at least a
      // tenth of it.
      next = std::clamp(next, lo + 0.1 * (hi - lo), hi - 0.1 * (hi - lo));
    } else {
      // outward, at most three times as far from the minimum as now
      next = secant(Point{value, 0., {}}, inside);
      const double far = std::fabs(inside.x - value);
      // A profile that is flat so far, or lies below the minimum, gives no usable secant; the
      // distance from the minimum is doubled instead.
      if (!std::isfinite(next) || dir * (next - inside.x) <= 0.) next = value + 2. * (inside.x - value);
      // With value 1 and a rise of 0.01 Up at 1.1, the secant asks for 2.0, but the step is capped
      // at 1.3.
      next = value + dir * std::min(std::fabs(next - value), 3. * far);
      if (beyondLimit(next)) next = limit;
    }
    x = next;
  }
  return c;
}

MinosEnd checkMinosEnd(const ROOT::Minuit2::FCNBase& fcn, const ROOT::Minuit2::MnUserParameters& free,
                       const std::vector<double>& atMinimum, double fmin, size_t parameter,
                       const std::vector<size_t>& heldAtZero, double minosDistance,
                       const std::vector<double>& crossingState, double limit, bool minosAtLimit,
                       const std::vector<std::vector<double>>& otherMinima,
                       const std::vector<std::vector<double>>& probes) {
  const double up = fcn.Up();
  const double value = atMinimum.at(parameter);
  MinosEnd end;
  end.distance = minosDistance;
  // The profile at x: refitted from the given point, from the minimum and
  // from the other minima, the lowest (a warm start can sit in a side
  // valley).  At a magnitude of 0 its phase means nothing and is held.
  std::vector<std::vector<double>> others = otherMinima;
  // The search hands over a limit of 0 exactly, so the comparison with 0 needs no tolerance.
  auto heldAt = [&](double x) { return x == 0. ? heldAtZero : std::vector<size_t>{}; };
  auto refit = [&](double x, const std::vector<double>& from) {
    HeldRefit best = refitHeld(fcn, free, atMinimum, fmin, parameter, x, heldAt(x));
    int calls = best.calls;
    auto tryFrom = [&](const std::vector<double>& start) {
      // Skips an empty or mismatched crossing state, and a start equal to the minimum, which has
      // been refitted already.
      if (start.size() != atMinimum.size() || start == atMinimum) return;
      HeldRefit warm = refitHeld(fcn, free, start, fmin, parameter, x, heldAt(x));
      calls += warm.calls;
      if (warm.rise < best.rise) best = warm;
    };
    tryFrom(from);
    // `others` is captured by reference, so a valley added after a probe takes part in the refits
    // of later rounds.
    for (const std::vector<double>& other : others) tryFrom(other);
    best.calls = calls;
    // Calls are summed here for the whole side; the count in the returned Crossing is therefore
    // not added again.
    end.calls += calls;
    return best;
  };
  const double dir = minosDistance >= 0. ? 1. : -1.;
  const double minosEnd = value + minosDistance;
  // With value 0.9, limit 0 and a MINOS distance of -2.5 the end would be -1.6, which is past the
  // limit. An end exactly on the limit is not, and is refitted there.
  const bool pastLimit = !std::isfinite(minosEnd) || (std::isfinite(limit) && dir * (minosEnd - limit) > 0.);
  bool search = true;
  if (!pastLimit) {
    end.rise = refit(minosEnd, crossingState).rise;
    end.atUp = std::fabs(end.rise - up) <= minosEndTolerance * up;
    end.atLimit = minosAtLimit;
    search = !(end.atUp || minosAtLimit);
  }
  // Our own crossing search on this side, never past the limit: from
  // MINOS's end where it lies inside, from halfway to the limit otherwise.
  double guess = minosEnd;
  // In that example the search starts at 0.45. Without a finite limit it starts a tenth of max(1,
  // |value|) away.
  if (pastLimit) guess = std::isfinite(limit) ? value + 0.5 * (limit - value) : value + dir * 0.1 * std::max(1., std::fabs(value));
  // The first round may keep MINOS's end without a search; later rounds run only after a probe
  // found a lower valley.
  for (int round = 0; round < 3; ++round) {
    if (search) {
      const Crossing c = findCrossing(refit, value, atMinimum, guess, limit, up, minosEndTolerance);
      end.searched = true;
      end.distance = c.x - value;
      end.rise = c.rise;
      end.atUp = c.found;
      end.atLimit = c.atLimit;
    }
    // An end at Up, probed from far points: a valley none of the starts
    // found that lies lower there joins the warm starts, and the search
    // goes on from this end.
    if (!end.atUp || probes.empty()) break;
    const double x = value + end.distance;
    HeldRefit lowest;
    lowest.rise = std::numeric_limits<double>::infinity();
    // Copied on purpose: the held coordinate is overwritten, while the caller's probes serve both
    // sides.
    for (std::vector<double> p : probes) {
      p.at(parameter) = x;
      const HeldRefit r = refitHeld(fcn, free, p, fmin, parameter, x, heldAt(x));
      end.calls += r.calls;
      if (r.rise < lowest.rise) lowest = r;
    }
    // Differences within the tolerance are ignored: with Up = 0.5 a probe must come below 0.495 to
    // count.
    if (!(lowest.rise < (1. - minosEndTolerance) * up)) break;
    others.push_back(lowest.par);
    // In the new valley the rise at this end is below Up, so the search resumes from here and
    // moves outward.
    guess = x;
    search = true;
  }
  return end;
}

std::string minosEndFlag(const MinosEnd& end, const char* side, bool isMagnitude, double up) {
  // (MINOS's own flag says where a phase's end is the bound of its image)
  if (end.atLimit) return isMagnitude ? std::string(side) + " end reaches zero" : "";
  // A NaN rise means no refit was made, so there is nothing to report.
  if (end.atUp || !std::isfinite(end.rise)) return "";
  char text[96];
  std::snprintf(text, sizeof text, "%s end not at Up (rise %.3g Up)", side, end.rise / up);
  return text;
}

MinosSides checkedMinosSides(const ROOT::Minuit2::MOmegaPiFcn& fcn, const ROOT::Minuit2::MnUserParameters& free,
                             const std::vector<double>& atMinimum, double fmin, size_t parameter,
                             const ROOT::Minuit2::MinosError& e, double lowerLimit, double upperLimit,
                             const std::vector<std::vector<double>>& otherMinima) {
  const FitParameterLayout& layout = fcn.layout();
  const bool isMagnitude = !layout.parameters().at(parameter).isPhase;
  const double value = atMinimum.at(parameter);
  std::vector<size_t> phase;
  for (const FitCoupling& c : layout.couplings())
    if (c.magnitudeIndex == parameter && c.phaseIndex >= 0) phase.push_back(static_cast<size_t>(c.phaseIndex));
  // a magnitude's side towards 0 ends at 0 at the latest
  if (isMagnitude && value > 0.) lowerLimit = std::max(lowerLimit, 0.);
  if (isMagnitude && value < 0.) upperLimit = std::min(upperLimit, 0.);
  // the refits with the likelihood's exact gradient
  const ROOT::Minuit2::MOmegaPiGradientFcn withGradient(fcn);
  // far points that probe each end for valleys no start found: magnitudes
  // in (0.02, 1), phases anywhere, drawn with a seed of the parameter
  std::mt19937_64 rng(1000003u * (parameter + 1));
  std::uniform_real_distribution<double> anyMagnitude(0.02, 1.), anyPhase(-math::pi, math::pi);
  std::vector<std::vector<double>> probes(minosProbes, std::vector<double>(atMinimum.size()));
  for (std::vector<double>& p : probes)
    for (size_t k = 0; k < p.size(); ++k) p[k] = layout.parameters()[k].isPhase ? anyPhase(rng) : anyMagnitude(rng);
  const MinosEnd lower = checkMinosEnd(withGradient, free, atMinimum, fmin, parameter, phase, e.Lower(),
                                       e.LowerState().Params(), lowerLimit, e.AtLowerLimit(), otherMinima, probes);
  const MinosEnd upper = checkMinosEnd(withGradient, free, atMinimum, fmin, parameter, phase, e.Upper(),
                                       e.UpperState().Params(), upperLimit, e.AtUpperLimit(), otherMinima, probes);
  // At -0.8 with distances -0.1 and +0.2 the reported value is 0.8, with lower 0.2 and upper 0.1.
  // After the swap `low` is the side towards 0, which reachesZero relies on.
  const bool mirrored = isMagnitude && value < 0.;
  const MinosEnd& low = mirrored ? upper : lower;
  const MinosEnd& high = mirrored ? lower : upper;
  MinosSides sides;
  sides.lower = std::fabs(low.distance);
  sides.upper = std::fabs(high.distance);
  sides.lowerRise = low.rise;
  sides.upperRise = high.rise;
  sides.reachesZero = isMagnitude && low.atLimit;
  sides.lowerAtLimit = low.atLimit;
  sides.upperAtLimit = high.atLimit;
  sides.calls = lower.calls + upper.calls;
  // valid: each end checked by a refit, at Up or at its limit
  sides.valid = (low.atUp || low.atLimit) && (high.atUp || high.atLimit);
  for (const std::string& f :
       {minosEndFlag(low, "lower", isMagnitude, fcn.Up()), minosEndFlag(high, "upper", isMagnitude, fcn.Up())})
    if (!f.empty()) sides.flags += f + " ";
  return sides;
}

std::vector<std::vector<double>> otherMinima(const FitParameterLayout& layout, const std::vector<GradfitStart>& starts,
                                             size_t best, double maxRise, size_t maxCount) {
  std::vector<std::vector<double>> out;
  if (best >= starts.size()) return out;
  const double fmin = starts[best].resultFval();
  // the starts by their minimum, lowest first
  std::vector<size_t> order;
  for (size_t i = 0; i < starts.size(); ++i)
    if (i != best && starts[i].resultFval() - fmin <= maxRise && starts[i].resultValues().size() == layout.size())
      order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return starts[a].resultFval() < starts[b].resultFval(); });
  const AmplitudeIntegrals integrals = phaseSpaceIntegrals(layout);
  auto waves = [&](const std::vector<double>& v) {
    std::vector<double> f;
    for (const FractionTerm& t : fitFractions(layout, integrals, v, {}).waves) f.push_back(t.value);
    return f;
  };
  // Seeded with the best start, so that copies of its valley are dropped as well.
  std::vector<std::vector<double>> seen{waves(starts[best].resultValues())};
  for (size_t i : order) {
    if (out.size() >= maxCount) break;
    const std::vector<double> v = starts[i].resultValues();
    const std::vector<double> f = waves(v);
    bool distinct = true;
    for (const std::vector<double>& s : seen) {
      double d = 0.;
      // The largest single difference decides: fractions 0.60, 0.40 against 0.595, 0.405 differ by
      // 0.005 and are the same valley, against 0.62, 0.38 by 0.02 and are distinct.
      for (size_t k = 0; k < f.size() && k < s.size(); ++k) d = std::max(d, std::fabs(f[k] - s[k]));
      if (d <= 0.01) distinct = false;
    }
    if (!distinct) continue;
    seen.push_back(f);
    out.push_back(v);
  }
  return out;
}
