#ifndef OMEGAPI_OMEGAPIFRACTIONAMBIGUITY_HH
#define OMEGAPI_OMEGAPIFRACTIONAMBIGUITY_HH

// J^PC fractions the data do not fix: minima of different starts that lie
// within half an Up of the best one (the same likelihood, as far as the data
// can tell) but give a J^PC fraction that differs by more than the best
// fit's error of it.  The errors of the best minimum alone hide such a
// spread; the summary, the JSON and the page warn.

#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"

#include <string>
#include <vector>

// Minima within this many Up of the best one count as equally good.
constexpr double equallyGoodRise = 0.5;

struct FractionAmbiguity {
  std::string name, label;  // the J^PC ("1+-", "1^{+-}")
  double best = 0.;         // the fraction at the best minimum
  double error = 0.;        // its propagated error
  double low = 0., high = 0.;            // its range over the equally good minima
  std::string lowStart, highStart;       // the starts that give low and high
  std::vector<std::string> starts;       // every equally good start, best first
};

// "start 7" for gradfit's starts, the origin ("parent 2") for evofit's.
std::string startName(const FitStartRecord& start);

// The J^PC whose fraction spreads by more than its error over the minima
// within equallyGoodRise Up of the best one; none without a covariance or
// with a single such minimum.
std::vector<FractionAmbiguity> fractionAmbiguities(const FitParameterLayout& layout, const FitReport& report);

// "the data do not fix this fraction: 1+- is 0.3213 (start 2) to 0.4562
// (start 5), its error 0.0679, at minima within 0.5 Up of the best (starts
// 7, 9, 4, 8, 5, 6, 1, 2)"
std::string fractionAmbiguityText(const FractionAmbiguity& a);

#endif
