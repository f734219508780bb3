#ifndef OMEGAPI_GRADFITMINOSENDS_HH
#define OMEGAPI_GRADFITMINOSENDS_HH

// The ends of a MINOS interval checked by refits: one parameter held at a
// value, every other free parameter refitted by Migrad, the rise of the
// likelihood above the minimum compared with Up.  And the side of a
// magnitude towards 0, searched in [0, value] only: a negative magnitude is
// the same coupling with its phase shifted by pi, so a crossing past 0 is
// the mirror image of the other side, not an error.

#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Minuit2/FCNBase.h"
#include "Minuit2/MinosError.h"
#include "Minuit2/MnUserParameters.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// One refit with parameters held fixed.
struct HeldRefit {
  double rise = 0.;  // function value minus fmin
  bool valid = false;
  std::vector<double> par;  // the refitted parameters (the held ones at their values)
  int calls = 0;
};

// Migrad (strategy 1, once more with 2 when not valid) over the parameters
// of `free` (no limits) from the values `from`, with `parameter` held at
// value and the parameters `alsoHeld` at their values in from.
HeldRefit refitHeld(const ROOT::Minuit2::FCNBase& fcn, const ROOT::Minuit2::MnUserParameters& free,
                    const std::vector<double>& from, double fmin, size_t parameter, double value,
                    const std::vector<size_t>& alsoHeld = {});

// The crossing of a profile with Up on one side of a minimum at `value`:
// refit(x, from) gives the profile at x warm-started from `from`.  It starts
// at guess, brackets the crossing (stepping outward at most three times as
// far each time) and closes in by secant steps on sqrt(rise) until the rise
// is within `tolerance` Up of Up.  The search never passes `limit`
// (infinite for none); where the profile stays below Up up to the limit the
// end is the limit (atLimit).
struct Crossing {
  double x = 0.;     // the end
  double rise = 0.;  // the refitted rise there
  bool found = false;    // |rise - Up| <= tolerance Up
  bool atLimit = false;  // the profile stays below Up up to limit
  bool newMinimum = false;  // a refit went below the minimum by more than 0.1 Up
  int refits = 0, calls = 0;
};
using ProfileRefit = std::function<HeldRefit(double x, const std::vector<double>& from)>;
Crossing findCrossing(const ProfileRefit& refit, double value, const std::vector<double>& atValue, double guess,
                      double limit, double up, double tolerance = 0.01, int maxRefits = 16);

// The rise within which an end counts as at Up: 1 % of Up.
constexpr double minosEndTolerance = 0.01;
// Far points that probe each MINOS end of the program (checkedMinosSides).
constexpr size_t minosProbes = 4;

// One side of a MINOS interval after the check.
struct MinosEnd {
  double distance = 0.;  // signed distance of the end from the value
  double rise = NAN;     // the refitted rise at the end (NaN where none was made)
  bool atUp = false;     // |rise - Up| <= 1 % of Up
  bool atLimit = false;  // the profile stays below Up up to the side's limit: the end is the limit
  bool searched = false;  // the end is our own crossing search, not MINOS's
  int calls = 0;
};

// Checks one side of the MINOS interval of parameter `parameter` at the
// minimum `atMinimum` (values of `free`, function value fmin): minosDistance
// is MINOS's signed distance of that side, crossingState the parameters MINOS
// ended with there, minosAtLimit whether MINOS stopped at the limit.  The end
// is refitted; where its rise is not within 1 % of Up, or it lies past
// `limit` (0 for a magnitude's side towards 0, the bound of a phase's
// reflection image, infinite for none), the crossing is searched between the
// value and the limit (findCrossing).  heldAtZero: the parameters held as
// well when the parameter is 0 (a magnitude's phase).
// otherMinima: further warm starts of every refit, the minima of other
// starts (the profile is the lowest minimum with the parameter held, and a
// valley of another start can lie below the one MINOS followed).  probes:
// far start points refitted at an end found at Up; one that lies lower there
// joins the warm starts and the search goes on (at most twice).
MinosEnd checkMinosEnd(const ROOT::Minuit2::FCNBase& fcn, const ROOT::Minuit2::MnUserParameters& free,
                       const std::vector<double>& atMinimum, double fmin, size_t parameter,
                       const std::vector<size_t>& heldAtZero, double minosDistance,
                       const std::vector<double>& crossingState, double limit, bool minosAtLimit,
                       const std::vector<std::vector<double>>& otherMinima = {},
                       const std::vector<std::vector<double>>& probes = {});

// The flag words of a checked side ("lower end reaches zero", "upper end not
// at Up (rise 0.95 Up)"), "" when it holds.
std::string minosEndFlag(const MinosEnd& end, const char* side, bool isMagnitude, double up);

// Both sides of one parameter's MINOS interval, checked (checkMinosEnd),
// as positive distances in the orientation of the reported value (a
// magnitude that MINOS ran at a negative value is reported as positive:
// its sides swap).  lowerLimit, upperLimit: the bounds of a phase's
// reflection image (infinite for none); a magnitude's side towards 0 is
// bounded by 0.
struct MinosSides {
  double lower = 0., upper = 0.;
  double lowerRise = NAN, upperRise = NAN;
  bool reachesZero = false;
  bool lowerAtLimit = false, upperAtLimit = false;
  bool valid = false;  // both ends at Up within 1 % (refitted) or at their limit
  std::string flags;  // words each followed by a blank
  int calls = 0;
};
MinosSides checkedMinosSides(const ROOT::Minuit2::MOmegaPiFcn& fcn, const ROOT::Minuit2::MnUserParameters& free,
                             const std::vector<double>& atMinimum, double fmin, size_t parameter,
                             const ROOT::Minuit2::MinosError& e, double lowerLimit, double upperLimit,
                             const std::vector<std::vector<double>>& otherMinima = {});

// Up to maxCount minima of the starts other than `best` within maxRise of
// its minimum, lowest first, each distinct from the best and from those
// before it (a J^PC fraction differs by more than 0.01: the same fractions
// are the same valley), as warm starts of profile refits.
struct GradfitStart;
std::vector<std::vector<double>> otherMinima(const FitParameterLayout& layout, const std::vector<GradfitStart>& starts,
                                             size_t best, double maxRise, size_t maxCount = 4);

#endif
