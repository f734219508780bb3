#ifndef OMEGAPI_GRADFITPARABOLACHECK_HH
#define OMEGAPI_GRADFITPARABOLACHECK_HH

// The parabola check of every error and the profile intervals quoted where
// it fails.  A profile point is a refit of every other parameter with one
// held at a value, by Migrad on the exact gradient, free of limits except
// that a profiled phase keeps its magnitude >= 0 (a negative one is the
// phase shifted by pi).  Each point is refitted from several start points
// and the lowest minimum taken, so that the profile does not stay in a side
// valley or jump into another basin unnoticed: from the neighbouring point
// of the profile, from the best minimum moved along the valley of its
// parabola, and from the other starts' minima near the best one; the next
// only where the refits so far rise above Up.

#include "Examples/pbarpToOmegaPi/core/OmegaPiQuotedIntervals.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiGradientFcn.hh"

#include <string>
#include <vector>

// Of the candidates (other minima), the first three in other valleys than
// the minimum and each other: mapped onto the minimum's reflection image,
// more than an error (errors, where finite; else 0.5 for a phase, 0.05 for a
// magnitude) away in some parameter.
std::vector<std::vector<double>> otherValleys(const FitParameterLayout& layout, const std::vector<double>& minimum,
                                              const std::vector<std::vector<double>>& candidates,
                                              const std::vector<double>& errors);

struct GradfitStart;
// The results of the starts other than best whose minima lie within a few
// Up of it, lowest first.
std::vector<std::vector<double>> nearMinimumValues(const std::vector<GradfitStart>& starts, size_t best, double up);

class ProfileRefitter {
public:
  // minimum: the best minimum (magnitudes >= 0) with value fmin; others:
  // further minima to start refits from, those of otherValleys.
  ProfileRefitter(const ROOT::Minuit2::MOmegaPiFcn& fcn, const std::vector<double>& minimum, double fmin,
                  const std::vector<std::vector<double>>& others = {}, const std::vector<double>& errors = {});
  size_t otherMinima() const { return _others.size(); }

  struct Point {
    double value = 0.;
    double rise = 0.;  // above fmin, in likelihood units
    bool valid = false;
    bool severalBasins = false;
    std::vector<double> par;
  };
  // The profile at parameter i = v; neighbour (optional) is the parameter
  // vector of the point next to it.  Refitted from the neighbour, then from
  // the best minimum moved along its valley, then from each other valley's
  // minimum, until a converged refit rises by less than settledBelow
  // (default: Up); the lowest is taken.
  Point at(size_t i, double v, const std::vector<double>* neighbour = nullptr, double settledBelow = -1.) const;
  int calls() const { return _calls; }
  double up() const { return _fcn.Up(); }
  const std::vector<double>& minimum() const { return _minimum; }
  const ROOT::Minuit2::MOmegaPiFcn& fcn() const { return _fcn; }

private:
  // The minimum moved to parameter i = v along the parabola's valley.
  std::vector<double> predicted(size_t i, double v) const;
  // The best minimum on the other reflection image of parameter i's group.
  std::vector<double> mirrored(size_t i) const;
  Point refit(size_t i, double v, std::vector<double> from) const;

  const ROOT::Minuit2::MOmegaPiFcn& _fcn;
  ROOT::Minuit2::MOmegaPiGradientFcn _gradient;
  std::vector<double> _minimum;
  double _fmin;
  std::vector<std::vector<double>> _others;
  std::vector<double> _hessian;  // exact, at the minimum, row-major
  mutable int _calls = 0;
};

// One side of the profile interval of parameter i: from the point `first`
// (already refitted, on the side dir = -1 or +1 of the minimum) outward
// until the profile crosses Up (to 1 % of Up), or a bound is reached (a
// magnitude's zero, a phase's reflection-image boundary).  end receives the
// end point, flag what ended it ("" at a crossing).
void profileSide(const ProfileRefitter& refitter, size_t i, int dir, const ProfileRefitter::Point& first,
                 double& end, std::string& flag, bool& severalBasins);

// The profile of phase p over its image half circle (whose mirror is the
// other half) at 17 points (32 round the circle): swept outwards from the
// minimum, each point from its neighbour, then both ways round, a point
// above Up refitted from its neighbours; refined where neighbouring points
// differ by more than 0.25 Up.  Its largest rise (in likelihood units);
// with stopAboveUp, no refinement once a point lies above Up.
double phaseHalfCircleRise(const ProfileRefitter& refitter, size_t p, bool stopAboveUp);

struct ParabolaCheckResult {
  std::vector<QuotedInterval> quoted;
  // Phases whose refined profile stays within Up over the whole circle
  // but that were given an error (to be flagged), and flagged phases whose
  // refined profile rises above Up (the flag refuted), with the rise.
  std::vector<std::pair<size_t, double>> newlyFlat, refuted;
  int calls = 0;
  double seconds = 0.;
};

// The check of every parameter at the minimum: errors (NaN for a phase held
// fixed), flagged: the phases flagged undetermined before.
ParabolaCheckResult parabolaCheck(const ProfileRefitter& refitter, const std::vector<double>& errors,
                                  const std::vector<size_t>& flagged);



struct FitReport;
// The check at the best start's result (report.best), the other starts'
// minima within a few Up of it as further start points, applied to the
// report: the quoted intervals, the phases its refined profiles find flat
// (flagged undetermined, their errors taken out) and the flags they refute.
void addParabolaCheck(const ROOT::Minuit2::MOmegaPiFcn& fcn, const std::vector<GradfitStart>& starts,
                      FitReport& report);
#endif
