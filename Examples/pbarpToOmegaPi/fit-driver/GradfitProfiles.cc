/*
 * Measures how far the function rises above the fitted minimum when one quantity is held and the
 * others are refitted. For a fraction, FixedFractionFcn rescales one J^PC's magnitudes before it
 * calls the wrapped function, and fractionProfiles runs Migrad on it at one fraction after
 * another, walking out from the minimum and then closing a bracket around the rise Up.
 * FixedFractionGradientFcn carries the exact gradient through the same scale. Single parameters
 * and pairs go to Minuit's own scan and contour. The values passed in must be the minimum that
 * fmin belongs to, or the rises are shifted.
 */
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitProfiles.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnContours.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnScan.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameters.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>

namespace {

// The fraction stays inside (0, 1): at 0 or 1 the scale s is 0 or infinite.
const double fractionFloor = 1e-4;

// Parameters are added without limits and with a positive first step. An error that is missing,
// not finite, zero or negative is replaced by 0.05, so that Migrad can still move the parameter.
ROOT::Minuit2::MnUserParameters freeParameters(const FitParameterLayout& layout, const std::vector<double>& values,
                                               const std::vector<double>& errors) {
  ROOT::Minuit2::MnUserParameters upar;
  for (size_t i = 0; i < layout.size(); ++i) {
    const double e = i < errors.size() && std::isfinite(errors[i]) && errors[i] > 0. ? errors[i] : 0.05;
    upar.Add(layout.parameters()[i].name, values[i], e);
  }
  return upar;
}

}  // namespace

// fcn and layout are kept by reference and must outlive this object; wave has one flag per
// coupling in the order of layout.couplings(). Only diagonal integrals are stored, so the
// intensities below are plain sums of integral times magnitude squared.
FixedFractionFcn::FixedFractionFcn(const ROOT::Minuit2::FCNBase& fcn, const FitParameterLayout& layout,
                                   const std::vector<bool>& wave, double fraction)
    : _fcn(fcn), _layout(layout), _wave(wave), _fraction(fraction) {
  const AmplitudeIntegrals g = phaseSpaceIntegrals(layout);
  for (const FitCoupling& c : layout.couplings()) _integral.push_back(g.at(c.group, c.coupling, c.coupling).real());
}

// With I_wave = 2, I_rest = 6 and a fraction of 0.4, s^2 = 0.4 * 6 / (0.6 * 2) = 2: the J^PC's
// intensity becomes 4, and 4 / (4 + 6) = 0.4.
std::vector<double> FixedFractionFcn::scaled(const std::vector<double>& par) const {
  const std::vector<FitCoupling>& couplings = _layout.couplings();
  double inWave = 0., rest = 0.;
  for (size_t k = 0; k < couplings.size(); ++k) {
    const double r = par[couplings[k].magnitudeIndex];
    (_wave[k] ? inWave : rest) += _integral[k] * r * r;
  }
  // Written as a negation so that NaN intensities end here too. The empty vector is how operator()
  // and Gradient recognise a point that cannot be scaled.
  if (!(inWave > 0.) || !(rest > 0.)) return {};
  const double s = std::sqrt(_fraction * rest / ((1. - _fraction) * inWave));
  std::vector<double> out = par;
  for (size_t k = 0; k < couplings.size(); ++k)
    if (_wave[k]) out[couplings[k].magnitudeIndex] *= s;
  return out;
}

// A magnitude acts directly on its own entry and, through s, on all magnitudes of the J^PC
// together. atScaled must be taken at scaled(par), not at par.
std::vector<double> FixedFractionFcn::gradient(const std::vector<double>& par,
                                               const std::vector<double>& atScaled) const {
  const std::vector<FitCoupling>& couplings = _layout.couplings();
  std::vector<double> g(par.size(), 0.);
  double inWave = 0., rest = 0.;
  for (size_t k = 0; k < couplings.size(); ++k) {
    const double r = par[couplings[k].magnitudeIndex];
    (_wave[k] ? inWave : rest) += _integral[k] * r * r;
  }
  if (!(inWave > 0.) || !(rest > 0.) || atScaled.size() != par.size()) return g;
  const double s = std::sqrt(_fraction * rest / ((1. - _fraction) * inWave));
  // the phases enter unscaled
  g = atScaled;
  // A = sum over the J^PC's magnitudes of dF/dq_k r_k: what a change of s does
  double a = 0.;
  for (size_t k = 0; k < couplings.size(); ++k)
    if (_wave[k]) a += atScaled[couplings[k].magnitudeIndex] * par[couplings[k].magnitudeIndex];
  for (size_t k = 0; k < couplings.size(); ++k) {
    const size_t m = couplings[k].magnitudeIndex;
    const double r = par[m];
    // A larger magnitude in the J^PC lowers s, one in the rest raises it. With a single coupling
    // in the J^PC, a = atScaled[m] r and dsdr = -s / r, so the two terms of g[m] cancel: s r does
    // not depend on r.
    const double dsdr = _wave[k] ? -s * _integral[k] * r / inWave : s * _integral[k] * r / rest;
    g[m] = (_wave[k] ? s * atScaled[m] : atScaled[m]) + a * dsdr;
  }
  return g;
}

std::vector<double> FixedFractionGradientFcn::Gradient(const std::vector<double>& par) const {
  const std::vector<double> q = _fixed.scaled(par);
  // operator() returns a constant at such points, and a zero gradient agrees with that.
  if (q.empty()) return std::vector<double>(par.size(), 0.);
  return _fixed.gradient(par, _fcn.Gradient(q));
}

// The substitute value is finite, so that the differences Migrad forms and the rise above fmin
// stay finite as well.
double FixedFractionFcn::operator()(const std::vector<double>& par) const {
  const std::vector<double> p = scaled(par);
  // No intensity left to scale: far above any minimum.
  if (p.empty()) return std::numeric_limits<double>::max() / 4.;
  return _fcn(p);
}

// For each J^PC a start and an anchor magnitude are chosen, then the fraction where the refit
// rises by Up is searched for separately below and above the minimum. A term that matches no
// coupling of the layout gets no entry, so the result can be shorter than fractions.waves; match
// by name, not by index.
std::vector<FractionProfile> fractionProfiles(const ROOT::Minuit2::FCNBase& fcn, const FitParameterLayout& layout,
                                              const std::vector<double>& values, const std::vector<double>& errors,
                                              double fmin, const FitFractions& fractions,
                                              const std::vector<std::vector<double>>& otherMinima) {
  const std::vector<FitCoupling>& couplings = layout.couplings();
  const double up = fcn.Up();
  const AmplitudeIntegrals g = phaseSpaceIntegrals(layout);
  std::vector<FractionProfile> result;
  for (const FractionTerm& term : fractions.waves) {
    FractionProfile profile;
    profile.name = term.name;
    profile.label = term.label;
    profile.value = term.value;
    profile.linearError = term.error;
    std::vector<bool> wave(couplings.size(), false);
    size_t anchor = couplings.size();
    // Below zero, so that a coupling with a share of 0 can still become the anchor.
    double largest = -1.;
    std::vector<double> start = values;
    for (size_t k = 0; k < couplings.size(); ++k) {
      if (waveName(*couplings[k].state) != term.name) continue;
      wave[k] = true;
      // a J^PC without intensity has no direction to scale: give it a little
      double& r = start[couplings[k].magnitudeIndex];
      if (r == 0.) r = 1e-3;
      const double share = g.at(couplings[k].group, couplings[k].coupling, couplings[k].coupling).real() * r * r;
      if (share > largest) {
        largest = share;
        anchor = k;
      }
    }
    if (anchor == couplings.size()) continue;
    const size_t anchorParameter = couplings[anchor].magnitudeIndex;

    // One refit at fraction f from the given parameters: its rise above the
    // minimum and the refitted (unscaled) parameters.
    struct Point {
      double f, rise;
      bool valid;
      std::vector<double> par;
    };
    // The returned parameters are those before scaling, so they can start a refit at another
    // fraction, where s is formed anew.
    auto refit = [&](double f, const std::vector<double>& from) {
      const FixedFractionFcn fixed(fcn, layout, wave, f);
      ROOT::Minuit2::MnUserParameters upar = freeParameters(layout, from, errors);
      // A common factor on all magnitudes of the J^PC is undone by s and leaves the function
      // unchanged. Without one fixed magnitude Migrad would meet this flat direction and a
      // singular Hessian.
      upar.Fix(anchorParameter);
      // with the likelihood's exact gradient where the function has one
      const auto* exact = dynamic_cast<const ROOT::Minuit2::MOmegaPiFcn*>(&fcn);
      auto migrad = [&]() {
        if (!exact) return ROOT::Minuit2::MnMigrad(fixed, upar, ROOT::Minuit2::MnStrategy(1))(0, 0.1);
        const FixedFractionGradientFcn withGradient(fixed, *exact);
        return ROOT::Minuit2::MnMigrad(withGradient, upar, ROOT::Minuit2::MnStrategy(1))(0, 0.1);
      };
      const ROOT::Minuit2::FunctionMinimum m = migrad();
      // Refits that lose the comparison in at are counted too.
      profile.calls += m.NFcn();
      return Point{f, m.Fval() - fmin, m.IsValid(), m.UserParameters().Params()};
    };
    // The profile is the lowest minimum: each point is refitted from the
    // neighbour nearer the minimum, from the minimum itself and from the
    // minima of other starts, which keeps a search from following a side
    // valley.
    auto at = [&](double f, const std::vector<double>& from) {
      Point p = refit(f, start);
      // On the first step of each direction from equals start, and the same refit need not run
      // twice.
      if (from != start) {
        Point q = refit(f, from);
        if (q.rise < p.rise) p = q;
      }
      for (const std::vector<double>& other : otherMinima) {
        if (other.size() != start.size()) continue;
        Point q = refit(f, other);
        if (q.rise < p.rise) p = q;
      }
      profile.curve.emplace_back(f, p.rise);
      return p;
    };

    // The first trial lies one linear error out, where a parabola has risen by Up. An error that
    // is tiny or not finite would give no useful step.
    const double sigma = std::isfinite(term.error) && term.error > 1e-3 ? term.error : 0.05;
    for (int dir : {-1, 1}) {
      const double bound = dir < 0 ? fractionFloor : 1. - fractionFloor;
      // the bracket: inside (rise below Up) and outside (above)
      Point inside{term.value, 0., true, start};
      Point outside{bound, NAN, false, {}};
      bool haveOutside = false, newMinimum = false;
      std::string flag = "failed";
      double end = term.value, endRise = 0.;
      double f = std::clamp(term.value + dir * sigma, fractionFloor, 1. - fractionFloor);
      // the crossing of sqrt(rise) with sqrt(Up) on the line through two points
      auto secant = [&](const Point& a, const Point& b) {
        // For a parabola sqrt(rise) is linear in the fraction, so one step hits the crossing: with
        // the minimum at 0.30 and a rise of 0.25 Up at 0.32, the result is 0.30 + 0.02 / 0.5 =
        // 0.34. Negative rises count as 0; without an increase from a to b the result is NaN,
        // which the search replaces by a step of its own.
        const double ra = std::sqrt(std::max(a.rise, 0.)), rb = std::sqrt(std::max(b.rise, 0.));
        return rb > ra + 1e-12 ? a.f + (std::sqrt(up) - ra) * (b.f - a.f) / (rb - ra) : NAN;
      };
      for (int iteration = 0; iteration < 20; ++iteration) {
        const Point p = at(f, inside.par);
        // A dip of up to a tenth of Up is tolerated. A deeper one is remembered while the search
        // goes on and replaces its flag at the end.
        if (p.rise < -0.1 * up) newMinimum = true;
        // Stored ahead of the exits, so that a search that stops at the boundary or fails still
        // reports its last point.
        end = f;
        endRise = p.rise;
        if (std::fabs(p.rise - up) <= profileEndTolerance * up) {
          flag = "";
          break;
        }
        if (p.rise < up) {
          // the bracket moves even where Migrad's minimum is not valid; its
          // parameters start the next refits only from a valid one
          const std::vector<double> warm = p.valid ? p.par : inside.par;
          inside = p;
          inside.par = warm;
          // clamp returns the bound itself, so the exact comparison holds. The rise is still below
          // Up here: the allowed range ends the interval, not the likelihood.
          if (f == bound) {
            flag = "boundary";
            break;
          }
        } else {
          outside = p;
          haveOutside = true;
        }
        double next;
        if (haveOutside) {
          // within the bracket, kept away from its ends so that it shrinks
          next = secant(inside, outside);
          const double lo = std::min(inside.f, outside.f), hi = std::max(inside.f, outside.f);
          if (!std::isfinite(next)) next = 0.5 * (lo + hi);
          // In a bracket [0.10, 0.20] the next point is held to [0.11, 0.19], so each refit
          // removes at least a tenth of the bracket.
          next = std::clamp(next, lo + 0.1 * (hi - lo), hi - 0.1 * (hi - lo));
          if (hi - lo < 1e-5) break;
        } else {
          // outward, at most three times as far from the minimum as now
          next = secant(Point{term.value, 0., true, {}}, p);
          if (!std::isfinite(next) || dir * (next - f) <= 0.) next = term.value + 2. * (f - term.value);
          // In a nearly flat profile the secant overshoots: a rise of 0.01 Up asks for ten times
          // the present distance, which is cut to three.
          next = term.value + dir * std::min(std::fabs(next - term.value), 3. * std::fabs(f - term.value));
        }
        f = std::clamp(next, fractionFloor, 1. - fractionFloor);
      }
      if (flag == "failed") {
        char bracket[160];
        std::snprintf(bracket, sizeof bracket, " (bracket [%.5g, %.5g])", std::min(inside.f, outside.f),
                      std::max(inside.f, outside.f));
        flag = haveOutside ? "failed: the crossing of Up was not narrowed to 1 % of Up within 20 refits" +
                                 std::string(bracket)
                           : "failed: no refit rose above Up within 20 refits";
      }
      if (newMinimum) {
        flag = "new minimum";
        LogWarn << "the profile of the " << term.label << " fraction went below the minimum: "
                << "the fit has not found the best minimum" << endmsg;
      }
      // two more points for the figure: halfway and half as far again
      const double distance = end - term.value;
      // With the minimum at 0.30 and an end at 0.36 the extra points are 0.33 and 0.39; at adds
      // them to the curve itself. Without an end found at Up there is no distance to place them
      // by.
      if (flag.empty() && std::fabs(distance) > 1e-4) {
        for (double t : {0.5, 1.5}) {
          const double x = term.value + t * distance;
          if (x > fractionFloor && x < 1. - fractionFloor) at(x, start);
        }
      }
      (dir < 0 ? profile.lower : profile.upper) = end;
      (dir < 0 ? profile.lowerRise : profile.upperRise) = endRise;
      (dir < 0 ? profile.lowerFlag : profile.upperFlag) = flag;
    }
    // The minimum enters with rise 0 without a refit. The search visits fractions out of order,
    // hence the sort.
    profile.curve.emplace_back(term.value, 0.);
    std::sort(profile.curve.begin(), profile.curve.end());
    result.push_back(profile);
  }
  return result;
}

// The range uses the error held in the state, so a parameter without a usable error is scanned
// over value - 0.15 to value + 0.15. An odd number of points puts the middle one on the fit; 13
// points lie half an error apart.
ParameterProfile parameterProfile(const ROOT::Minuit2::FCNBase& fcn, const FitParameterLayout& layout,
                                  const std::vector<double>& values, const std::vector<double>& errors, double fmin,
                                  size_t parameter, unsigned int points) {
  ParameterProfile profile;
  profile.parameter = layout.parameters().at(parameter).name;
  const ROOT::Minuit2::MnUserParameterState state(freeParameters(layout, values, errors));
  const double e = state.Error(static_cast<unsigned int>(parameter));
  const ROOT::Minuit2::MnScan scan(fcn, state);
  for (const auto& p : scan.Profile(static_cast<unsigned int>(parameter), points, values[parameter] - 3. * e,
                                    values[parameter] + 3. * e)) {
    profile.values.push_back(p.x);
    profile.rise.push_back(p.fval - fmin);
    profile.valid.push_back(p.valid);
  }
  return profile;
}

// MnContours needs a FunctionMinimum with its covariance, which values and errors alone do not
// supply, so Migrad runs first. If that minimum is not valid, the contour comes back with the two
// names and no points.
ParameterContour parameterContour(const ROOT::Minuit2::FCNBase& fcn, const FitParameterLayout& layout,
                                  const std::vector<double>& values, const std::vector<double>& errors, size_t px,
                                  size_t py, unsigned int points) {
  ParameterContour contour;
  contour.x = layout.parameters().at(px).name;
  contour.y = layout.parameters().at(py).name;
  // the minimum without limits, from the result (it is there already)
  const ROOT::Minuit2::FunctionMinimum min =
      ROOT::Minuit2::MnMigrad(fcn, freeParameters(layout, values, errors), ROOT::Minuit2::MnStrategy(1))(0, 0.1);
  if (!min.IsValid()) return contour;
  const ROOT::Minuit2::ContoursError c =
      ROOT::Minuit2::MnContours(fcn, min, 1).Contour(static_cast<unsigned int>(px), static_cast<unsigned int>(py),
                                                      points);
  contour.points = c.Points();
  contour.valid = c.IsValid();
  return contour;
}
