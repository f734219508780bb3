#include "Examples/pbarpToOmegaPi/fit-driver/GradfitParabolaCheck.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiBootstrap.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserCovariance.h"
#include "Minuit2/MnUserParameterState.h"
#include "Minuit2/MnUserParameters.h"
#include "Utils/MathUtils.hh"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

using ROOT::Minuit2::FunctionMinimum;
using ROOT::Minuit2::MnMigrad;
using ROOT::Minuit2::MnStrategy;
using ROOT::Minuit2::MnUserCovariance;
using ROOT::Minuit2::MnUserParameterState;
using ROOT::Minuit2::MnUserParameters;

namespace {

// The inverse of a symmetric matrix (m x m, row-major) by Cholesky, with the
// diagonal raised until it is positive-definite: along a flat direction (a
// phase the data leave free) the valley then only moves a little.
std::vector<double> dampedInverse(std::vector<double> a, size_t m) {
  double trace = 0.;
  for (size_t k = 0; k < m; ++k) trace += std::fabs(a[k * m + k]);
  const double scale = m > 0 && trace > 0. ? trace / m : 1.;
  for (double damping = 0.;; damping = damping == 0. ? 1e-8 * scale : 10. * damping) {
    std::vector<double> l(m * m, 0.);
    bool ok = true;
    for (size_t r = 0; r < m && ok; ++r)
      for (size_t c = 0; c <= r; ++c) {
        double s = a[r * m + c] + (r == c ? damping : 0.);
        for (size_t k = 0; k < c; ++k) s -= l[r * m + k] * l[c * m + k];
        if (r == c) {
          if (!(s > 0.)) {
            ok = false;
            break;
          }
          l[r * m + r] = std::sqrt(s);
        } else {
          l[r * m + c] = s / l[c * m + c];
        }
      }
    if (!ok) {
      if (damping > 1e3 * scale) return std::vector<double>(m * m, 0.);
      continue;
    }
    // inverse of L, then (L L^T)^-1 = L^-T L^-1
    std::vector<double> li(m * m, 0.);
    for (size_t c = 0; c < m; ++c) {
      li[c * m + c] = 1. / l[c * m + c];
      for (size_t r = c + 1; r < m; ++r) {
        double s = 0.;
        for (size_t k = c; k < r; ++k) s -= l[r * m + k] * li[k * m + c];
        li[r * m + c] = s / l[r * m + r];
      }
    }
    std::vector<double> inv(m * m, 0.);
    for (size_t r = 0; r < m; ++r)
      for (size_t c = 0; c <= r; ++c) {
        double s = 0.;
        for (size_t k = r; k < m; ++k) s += li[k * m + r] * li[k * m + c];
        inv[r * m + c] = inv[c * m + r] = s;
      }
    return inv;
  }
}

// The magnitude parameter of phase parameter p (or -1).
int magnitudeOfPhase(const FitParameterLayout& layout, size_t p) {
  for (const FitCoupling& c : layout.couplings())
    if (c.phaseIndex == static_cast<int>(p)) return static_cast<int>(c.magnitudeIndex);
  return -1;
}

// Where sqrt(rise) reaches sqrt(up) on the line through two points.
double secant(double xa, double ra, double xb, double rb, double up) {
  const double sa = std::sqrt(std::max(ra, 0.)), sb = std::sqrt(std::max(rb, 0.));
  return std::fabs(sb - sa) > 1e-12 ? xa + (std::sqrt(up) - sa) * (xb - xa) / (sb - sa) : NAN;
}

}  // namespace

std::vector<std::vector<double>> otherValleys(const FitParameterLayout& layout, const std::vector<double>& minimum,
                                              const std::vector<std::vector<double>>& candidates,
                                              const std::vector<double>& errors) {
  // Another valley lies more than an error away in some parameter (phases
  // round the circle); the starts that end in the same valley differ far
  // less, along its flat directions.
  auto apart = [&](const std::vector<double>& a, const std::vector<double>& b) {
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
      const bool phase = layout.parameters()[k].isPhase;
      const double e = k < errors.size() && std::isfinite(errors[k]) && errors[k] > 0. ? errors[k] : phase ? 0.5 : 0.05;
      const double d = phase ? std::remainder(a[k] - b[k], 2. * math::pi) : a[k] - b[k];
      if (std::fabs(d) > e) return true;
    }
    return false;
  };
  std::vector<std::vector<double>> valleys;
  for (const std::vector<double>& given : candidates) {
    if (valleys.size() == 3) break;
    // on the reflection image nearest the best minimum: the mirror of a
    // minimum is the same valley
    BootstrapToyRecord mapped;
    mapped.values = given;
    toNearestImage(layout, minimum, mapped);
    bool known = !apart(mapped.values, minimum);
    for (const std::vector<double>& q : valleys) known = known || !apart(mapped.values, q);
    if (!known) valleys.push_back(mapped.values);
  }
  return valleys;
}

std::vector<std::vector<double>> nearMinimumValues(const std::vector<GradfitStart>& starts, size_t best, double up) {
  const double fmin = starts.at(best).resultFval();
  std::vector<std::pair<double, size_t>> near;
  for (size_t s = 0; s < starts.size(); ++s)
    if (s != best && starts[s].resultFval() < fmin + nearMinimumRise * up) near.emplace_back(starts[s].resultFval(), s);
  std::sort(near.begin(), near.end());
  std::vector<std::vector<double>> values;
  for (const auto& n : near) values.push_back(starts[n.second].resultValues());
  return values;
}

ProfileRefitter::ProfileRefitter(const ROOT::Minuit2::MOmegaPiFcn& fcn, const std::vector<double>& minimum,
                                 double fmin, const std::vector<std::vector<double>>& others,
                                 const std::vector<double>& errors)
    : _fcn(fcn), _gradient(fcn), _minimum(minimum), _fmin(fmin) {
  const FitParameterLayout& layout = fcn.layout();
  _others = otherValleys(layout, minimum, others, errors);
  double value = 0.;
  std::vector<double> gradient;
  fcn.omegaPiLh()->calcLogLhGradientAndHessian(layout, minimum, value, gradient, _hessian);
  ++_calls;
}

std::vector<double> ProfileRefitter::predicted(size_t i, double v) const {
  const size_t n = _minimum.size(), m = n - 1;
  std::vector<size_t> rows;
  for (size_t k = 0; k < n; ++k)
    if (k != i) rows.push_back(k);
  std::vector<double> a(m * m);
  for (size_t r = 0; r < m; ++r)
    for (size_t c = 0; c < m; ++c) a[r * m + c] = _hessian[rows[r] * n + rows[c]];
  const std::vector<double> inv = dampedInverse(a, m);
  std::vector<double> x = _minimum;
  x[i] = v;
  const double d = v - _minimum[i];
  for (size_t r = 0; r < m; ++r) {
    double s = 0.;
    for (size_t c = 0; c < m; ++c) s += inv[r * m + c] * _hessian[rows[c] * n + i];
    x[rows[r]] -= s * d;
  }
  return x;
}

std::vector<double> ProfileRefitter::mirrored(size_t i) const {
  const FitParameterLayout& layout = _fcn.layout();
  const CouplingGroup group = layout.parameters()[i].group;
  int firstReflection = 1;
  for (const FitCoupling& c : layout.couplings())
    if (c.group == group && c.phaseIndex < 0) firstReflection = c.reflection;
  // c_k -> e_0 e_k c_k^*: phi -> -phi, or pi - phi
  std::vector<double> x = _minimum;
  for (const FitCoupling& c : layout.couplings()) {
    if (c.group != group || c.phaseIndex < 0) continue;
    double& phi = x[static_cast<size_t>(c.phaseIndex)];
    phi = c.reflection == firstReflection ? -phi : math::pi - phi;
  }
  return x;
}

ProfileRefitter::Point ProfileRefitter::refit(size_t i, double v, std::vector<double> from) const {
  const FitParameterLayout& layout = _fcn.layout();
  const size_t n = layout.size();
  from[i] = v;
  const int magnitude = layout.parameters()[i].isPhase ? magnitudeOfPhase(layout, i) : -1;
  if (magnitude >= 0) from[static_cast<size_t>(magnitude)] = std::max(std::fabs(from[static_cast<size_t>(magnitude)]), 1e-4);
  MnUserParameters p;
  for (size_t k = 0; k < n; ++k) p.Add(layout.parameters()[k].name, from[k], layout.parameters()[k].isPhase ? 0.3 : 0.05);
  p.Fix(static_cast<unsigned int>(i));
  if (magnitude >= 0) p.SetLowerLimit(static_cast<unsigned int>(magnitude), 0.);
  // Migrad's first matrix: the inverse of the exact Hessian at the minimum
  // over the free parameters (Minuit takes a user matrix C as V = C / 2).
  std::vector<size_t> rows;
  for (size_t k = 0; k < n; ++k)
    if (k != i) rows.push_back(k);
  const size_t m = rows.size();
  std::vector<double> a(m * m);
  for (size_t r = 0; r < m; ++r)
    for (size_t c = 0; c < m; ++c) a[r * m + c] = _hessian[rows[r] * n + rows[c]];
  const std::vector<double> inv = dampedInverse(a, m);
  MnUserCovariance cov(static_cast<unsigned int>(m));
  for (size_t r = 0; r < m; ++r)
    for (size_t c = r; c < m; ++c) cov.Set(static_cast<unsigned int>(r), static_cast<unsigned int>(c), 2. * inv[r * m + c]);
  const MnUserParameterState seeded = inv[0] > 0. ? MnUserParameterState(p, cov) : MnUserParameterState(p);
  FunctionMinimum min = MnMigrad(_gradient, seeded, MnStrategy(0))(0, 0.1);
  _calls += min.NFcn();
  if (!min.IsValid()) {
    min = MnMigrad(_gradient, min.UserState(), MnStrategy(1))(0, 0.1);
    _calls += min.NFcn();
  }
  Point point;
  point.value = v;
  point.rise = std::isfinite(min.Fval()) ? min.Fval() - _fmin : std::numeric_limits<double>::infinity();
  point.valid = min.IsValid();
  point.par = min.UserParameters().Params();
  return point;
}

ProfileRefitter::Point ProfileRefitter::at(size_t i, double v, const std::vector<double>* neighbour,
                                           double settledBelow) const {
  if (!(settledBelow >= 0.)) settledBelow = up();
  // Any refit's minimum lies above the profile, so a converged refit below
  // settledBelow settles the point's side of it whatever other valleys
  // hold; a point above it could lie on the slope of a side valley, and is
  // refitted from the next start point: the neighbour, the best minimum
  // moved along its valley, the other valleys' minima.
  Point best;
  bool have = false;
  double highest = -HUGE_VAL;
  auto consider = [&](const Point& p) {
    if (!have || p.rise < best.rise) best = p;
    have = true;
    if (p.valid) highest = std::max(highest, p.rise);
    return best.valid && best.rise < settledBelow;
  };
  bool settled = neighbour && consider(refit(i, v, *neighbour));
  if (!settled) settled = consider(refit(i, v, predicted(i, v)));
  // A phase held at v may have its lowest minimum on the other reflection
  // image of its group (the mirror of the best minimum), which no refit
  // from this image reaches.
  if (!settled && _fcn.layout().parameters()[i].isPhase) settled = consider(refit(i, v, mirrored(i)));
  for (size_t k = 0; k < _others.size() && !settled; ++k) settled = consider(refit(i, v, _others[k]));
  // converged refits that end in minima apart: more than one valley
  best.severalBasins = highest - best.rise > 0.1 * up();
  return best;
}

void profileSide(const ProfileRefitter& refitter, size_t i, int dir, const ProfileRefitter::Point& first,
                 double& end, std::string& flag, bool& severalBasins) {
  const FitParameterLayout& layout = refitter.fcn().layout();
  const double up = refitter.up();
  const double x0 = refitter.minimum()[i];
  double bound = dir < 0 ? -HUGE_VAL : HUGE_VAL;
  std::string boundFlag;
  double lo = 0., hi = 0.;
  if (imageHalfCircle(layout, i, x0, lo, hi)) {
    bound = dir < 0 ? lo : hi;
    boundFlag = "at the other reflection image";
  } else if (dir < 0) {
    bound = 0.;
    boundFlag = "at zero";
  }
  ProfileRefitter::Point inside;
  inside.value = x0;
  inside.valid = true;
  inside.par = refitter.minimum();
  ProfileRefitter::Point outside;
  bool haveOutside = false, newMinimum = false;
  auto take = [&](const ProfileRefitter::Point& p) {
    severalBasins = severalBasins || p.severalBasins;
    if (p.rise < -0.05 * up) newMinimum = true;
    if (p.rise < up) {
      // the next refits start from a converged neighbour only
      const std::vector<double> warm = p.valid ? p.par : inside.par;
      inside = p;
      inside.par = warm;
    } else {
      outside = p;
      haveOutside = true;
    }
  };
  ProfileRefitter::Point p = first;
  const bool beyond = dir * (first.value - bound) > 0.;
  if (!beyond) take(first);
  flag = "failed: no crossing of Up bracketed within 16 refits";
  end = inside.value;
  for (int iteration = 0; iteration < 16; ++iteration) {
    if (!beyond || iteration > 0) {
      if (std::fabs(p.rise - up) < 0.01 * up) {
        // an end only if no other start point finds the profile lower there
        const ProfileRefitter::Point confirmed = refitter.at(i, p.value, &p.par, 0.99 * up);
        if (!(confirmed.rise < 0.99 * up)) {
          end = p.value;
          flag = "";
          break;
        }
        p = confirmed;
        take(p);
      }
    }
    double next;
    if (haveOutside) {
      const double a = inside.value, b = outside.value;
      if (std::fabs(b - a) < 1e-7) {
        end = 0.5 * (a + b);
        flag = "";
        break;
      }
      next = secant(a, inside.rise, b, outside.rise, up);
      const double lo2 = std::min(a, b), hi2 = std::max(a, b);
      if (!std::isfinite(next)) next = 0.5 * (lo2 + hi2);
      next = std::clamp(next, lo2 + 0.1 * (hi2 - lo2), hi2 - 0.1 * (hi2 - lo2));
    } else {
      if (inside.value == bound) {
        end = bound;
        flag = boundFlag;
        break;
      }
      const double d = std::fabs(inside.value - x0);
      next = secant(x0, 0., inside.value, inside.rise, up);
      if (!std::isfinite(next) || dir * (next - inside.value) <= 0.) next = x0 + 2. * (inside.value - x0);
      // at least half as far again (a profile that levels off below Up,
      // as where a magnitude may vanish, still reaches its bound), at most
      // three times as far
      if (d > 0.) next = x0 + dir * std::clamp(std::fabs(next - x0), 1.5 * d, 3. * d);
      if (d == 0.) next = x0 + dir * (layout.parameters()[i].isPhase ? 0.3 : 0.05);
      if (dir * (next - bound) > 0. || (beyond && iteration == 0)) next = bound;
    }
    p = refitter.at(i, next, &inside.par);
    take(p);
  }
  if (newMinimum) {
    flag = "new minimum";
    LogWarn << "the profile of " << layout.parameters()[i].name
            << " went below the minimum: the fit has not found the best minimum" << endmsg;
  }
}

double phaseHalfCircleRise(const ProfileRefitter& refitter, size_t p, bool stopAboveUp) {
  double lo = 0., hi = 0.;
  if (!imageHalfCircle(refitter.fcn().layout(), p, refitter.minimum()[p], lo, hi)) return NAN;
  const double up = refitter.up();
  const int steps = 16;
  std::vector<double> at;
  for (int k = 0; k <= steps; ++k) at.push_back(lo + k * math::pi / steps);
  std::vector<ProfileRefitter::Point> points(at.size());
  // Outwards from the point nearest the minimum, each point from the one
  // before, so that every refit starts next to a solution.
  size_t k0 = 0;
  for (size_t k = 1; k < at.size(); ++k)
    if (std::fabs(at[k] - refitter.minimum()[p]) < std::fabs(at[k0] - refitter.minimum()[p])) k0 = k;
  points[k0] = refitter.at(p, at[k0], &refitter.minimum());
  for (size_t k = k0 + 1; k < at.size(); ++k) points[k] = refitter.at(p, at[k], &points[k - 1].par);
  for (size_t k = k0; k-- > 0;) points[k] = refitter.at(p, at[k], &points[k + 1].par);
  // Then both ways round: a point is refitted from a neighbour that lies
  // lower (a refit only ever lies above the profile, and the lower
  // neighbour may sit in the valley the point belongs to), until nothing
  // changes.
  for (int pass = 0; pass < 4; ++pass) {
    bool changed = false;
    for (int direction : {1, -1}) {
      for (size_t n = 1; n < at.size(); ++n) {
        const size_t k = direction > 0 ? n : at.size() - 1 - n;
        const size_t from = direction > 0 ? k - 1 : k + 1;
        if (!(points[from].rise < points[k].rise - 0.05 * up)) continue;
        const ProfileRefitter::Point q = refitter.at(p, at[k], &points[from].par);
        if (q.rise < points[k].rise - 1e-9 * up) {
          points[k] = q;
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
  double highest = 0.;
  for (const ProfileRefitter::Point& q : points) highest = std::max(highest, q.rise);
  if (stopAboveUp && highest > up) return highest;
  // a narrow peak between points: halve the steps where neighbours differ
  for (int level = 0; level < 3; ++level) {
    std::vector<ProfileRefitter::Point> refined{points.front()};
    bool added = false;
    for (size_t k = 1; k < points.size(); ++k) {
      const ProfileRefitter::Point& a = points[k - 1];
      const ProfileRefitter::Point& b = points[k];
      if (std::fabs(a.rise - b.rise) > 0.25 * up) {
        ProfileRefitter::Point mid = refitter.at(p, 0.5 * (a.value + b.value), &a.par);
        const ProfileRefitter::Point other = refitter.at(p, mid.value, &b.par);
        if (other.rise < mid.rise) mid = other;
        highest = std::max(highest, mid.rise);
        refined.push_back(mid);
        added = true;
      }
      refined.push_back(b);
    }
    points = refined;
    if (!added) break;
  }
  return highest;
}

ParabolaCheckResult parabolaCheck(const ProfileRefitter& refitter, const std::vector<double>& errors,
                                  const std::vector<size_t>& flagged) {
  const auto start = std::chrono::steady_clock::now();
  const int callsBefore = refitter.calls();
  const FitParameterLayout& layout = refitter.fcn().layout();
  const double up = refitter.up();
  const std::vector<double>& x = refitter.minimum();
  ParabolaCheckResult result;
  for (size_t i = 0; i < layout.size(); ++i) {
    const bool isPhase = layout.parameters()[i].isPhase;
    const bool isFlagged = std::find(flagged.begin(), flagged.end(), i) != flagged.end();
    QuotedInterval q;
    q.parameter = i;
    q.value = x[i];
    q.hesseError = i < errors.size() ? errors[i] : NAN;
    const bool hasError = std::isfinite(q.hesseError) && q.hesseError > 0.;
    ProfileRefitter::Point check[2];
    if (hasError) {
      for (int side = 0; side < 2; ++side) {
        const int dir = side == 0 ? -1 : 1;
        double v = x[i] + dir * q.hesseError, expected = 1.;
        if (!isPhase && v < 0.) {
          // a negative magnitude is another coupling's phase: the check
          // stops at the zero, where the parabola predicts less than Up
          v = 0.;
          expected = (x[i] / q.hesseError) * (x[i] / q.hesseError);
        }
        // below 0.8 of the parabola's rise the error fails whatever other
        // valleys hold
        check[side] = refitter.at(i, v, nullptr, 0.8 * expected * up);
        q.severalBasins = q.severalBasins || check[side].severalBasins;
        (side == 0 ? q.riseBelow : q.riseAbove) = check[side].rise / up;
        (side == 0 ? q.expectedBelow : q.expectedAbove) = expected;
      }
      q.hesseTrusted = parabolaHolds(q.riseBelow, q.expectedBelow) && parabolaHolds(q.riseAbove, q.expectedAbove);
    } else {
      q.riseBelow = q.riseAbove = q.expectedBelow = q.expectedAbove = NAN;
    }
    if (q.hesseTrusted) {
      q.kind = "hesse";
      q.lower = x[i] - q.hesseError;
      q.upper = x[i] + q.hesseError;
      if (!isPhase && q.lower < 0.) {
        q.lower = 0.;
        q.lowerFlag = "at zero";
      }
    } else {
      q.kind = "profile";
      const std::string image = "at the other reflection image";
      // A phase flagged before (held fixed, no error) is first profiled over
      // its half circle: where that stays within Up both sides end at the
      // image boundaries, with no crossing search.
      const double flatRise =
          isPhase && isFlagged && !hasError ? phaseHalfCircleRise(refitter, i, true) : HUGE_VAL;
      if (flatRise < up) q.lowerFlag = q.upperFlag = image;
      for (int side = 0; side < 2 && !(flatRise < up); ++side) {
        const int dir = side == 0 ? -1 : 1;
        const ProfileRefitter::Point first =
            hasError ? check[side] : refitter.at(i, x[i] + dir * (isPhase ? 0.3 : 0.05));
        profileSide(refitter, i, dir, first, side == 0 ? q.lower : q.upper, side == 0 ? q.lowerFlag : q.upperFlag,
                    q.severalBasins);
      }
      // The profile of a phase is symmetric about the points where its
      // group's two reflection images meet (the mirror of a point there has
      // the same likelihood): a side that reaches such a point goes on as
      // the mirror of the other side.  A phase whose profile reaches both
      // stays within Up over the whole circle, unless a narrow peak lies
      // between the points visited.
      double lo = 0., hi = 0.;
      if (isPhase && imageHalfCircle(layout, i, x[i], lo, hi)) {
        bool lowerAtImage = q.lowerFlag == image, upperAtImage = q.upperFlag == image;
        bool crossed = q.lowerFlag.empty() || q.upperFlag.empty();
        // A profile flatter than the parabola on both sides (or a phase
        // without an error) may have crossed Up only where its refits from
        // this side stayed in a higher valley: its half circle, swept both
        // ways round, says whether it stays within Up after all.
        const bool flatLooking = !hasError || (q.riseBelow < 0.8 * q.expectedBelow && q.riseAbove < 0.8 * q.expectedAbove);
        double swept = flatRise;
        if (!(lowerAtImage && upperAtImage) && flatLooking && !(swept < up)) {
          swept = phaseHalfCircleRise(refitter, i, true);
          if (swept < up) {
            lowerAtImage = upperAtImage = true;
            crossed = false;
          }
        }
        if (lowerAtImage && upperAtImage) {
          const double highest = swept < up ? swept : phaseHalfCircleRise(refitter, i, true);
          if (highest < up) {
            q.lower = x[i] - math::pi;
            q.upper = x[i] + math::pi;
            q.lowerFlag = q.upperFlag = "the whole circle (the profile stays within Up)";
            if (!isFlagged) result.newlyFlat.emplace_back(i, highest);
          } else if (isFlagged) {
            result.refuted.emplace_back(i, highest);
          }
        } else if (lowerAtImage) {
          q.lower = 2. * lo - q.upper;
          q.lowerFlag = "mirror of the upper end in the other reflection image";
        } else if (upperAtImage) {
          q.upper = 2. * hi - q.lower;
          q.upperFlag = "mirror of the lower end in the other reflection image";
        }
        if (isFlagged && crossed) result.refuted.emplace_back(i, up);
      }
    }
    result.quoted.push_back(q);
  }
  result.calls = refitter.calls() - callsBefore;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

void addParabolaCheck(const ROOT::Minuit2::MOmegaPiFcn& fcn, const std::vector<GradfitStart>& starts,
                      FitReport& report) {
  const GradfitStart& best = starts.at(report.best);
  const double fmin = best.resultFval();
  const std::vector<std::vector<double>> others = nearMinimumValues(starts, report.best, fcn.Up());
  std::vector<size_t> flagged;
  for (const UndeterminedParameter& u : report.undetermined) flagged.push_back(u.index);
  LogInfo << "parabola check of every error (profile at value -+ error, the others refitted)" << endmsg;
  const ProfileRefitter refitter(fcn, best.resultValues(), fmin, others, report.errors);
  const ParabolaCheckResult check = parabolaCheck(refitter, report.errors, flagged);
  report.quoted = check.quoted;
  for (const auto& f : check.newlyFlat) {
    report.undetermined.push_back({f.first, "profile flat over the phase circle (refined profile)", f.second / fcn.Up()});
    report.errors[f.first] = std::nan("");
    LogWarn << fcn.layout().parameters()[f.first].name << " was given an error, but its profile stays within "
            << f.second / fcn.Up() << " Up over the whole phase circle: it is undetermined" << endmsg;
  }
  for (const auto& r : check.refuted) {
    report.undetermined.erase(std::remove_if(report.undetermined.begin(), report.undetermined.end(),
                                             [&](const UndeterminedParameter& u) { return u.index == r.first; }),
                              report.undetermined.end());
    LogInfo << fcn.layout().parameters()[r.first].name << " is determined after all: its refined profile rises "
            << "above Up (its interval is the profile's)" << endmsg;
  }
  LogInfo << "parabola check took " << check.seconds << " s, " << check.calls << " calls (each point refitted "
          << "from its neighbour, the best minimum and " << refitter.otherMinima() << " other minima)" << endmsg;
}
