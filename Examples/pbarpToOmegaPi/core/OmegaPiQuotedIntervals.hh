#ifndef OMEGAPI_OMEGAPIQUOTEDINTERVALS_HH
#define OMEGAPI_OMEGAPIQUOTEDINTERVALS_HH

// The interval to quote for each fit parameter.  The Hesse error is the
// half width of the likelihood's parabola at the minimum; the parabola check
// refits the profile likelihood (every other parameter free) at value -+ the
// error.  Where the rise there is within [0.8, 1.2] of what the parabola
// predicts, the Hesse interval is quoted; elsewhere the error is not to be
// trusted and the profile interval (where the profile rises by Up) is quoted
// instead.

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Utils/JsonWriter.hh"

#include <string>
#include <vector>

struct QuotedInterval {
  size_t parameter = 0;
  double value = 0.;
  double hesseError = 0.;  // NaN where the fit gives none (a phase held fixed)
  // The profile's rise at value - error and value + error in units of Up,
  // and what the parabola predicts there (1, less where the magnitude's
  // zero cuts the step short); NaN without an error.
  double riseBelow = 0., riseAbove = 0.;
  double expectedBelow = 1., expectedAbove = 1.;
  bool hesseTrusted = false;
  // "hesse": value -+ error; "profile": the profile interval.
  std::string kind;
  double lower = 0., upper = 0.;
  // What ended a side of the profile interval ("at zero", "at the other
  // reflection image", "failed: ..."); empty where the profile crossed Up.
  std::string lowerFlag, upperFlag;
  // Refits of one point from different start points ended in minima more
  // than 0.1 Up apart (the lowest was taken).
  bool severalBasins = false;
  int calls = 0;
};

// Whether a rise (in Up) agrees with the parabola's prediction.
bool parabolaHolds(double rise, double expected);

// The parabola check and the quoted intervals as rows of the summary.
std::string quotedIntervalTable(const FitParameterLayout& layout, const std::vector<QuotedInterval>& quoted);
// ... and as the JSON result holds them.
jsonio::Json quotedIntervalsJson(const FitParameterLayout& layout, const std::vector<QuotedInterval>& quoted);

#endif
