/*
 * Finds the J^PC fractions on which equally good minima disagree and words the warning about them.
 * The starts near the best minimum come from nearMinima; for each fraction the range over them is
 * set against the error of the best fit, and fractionAmbiguityText turns a finding into one
 * sentence.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiFractionAmbiguity.hh"

#include <cmath>
#include <cstdio>

std::string startName(const FitStartRecord& start) {
  return start.origin.empty() ? "start " + std::to_string(start.number) : start.origin;
}

std::vector<FractionAmbiguity> fractionAmbiguities(const FitParameterLayout& layout, const FitReport& report) {
  std::vector<FractionAmbiguity> result;
  // Written as !(x > 0) so that a NaN errorDef, which compares false, also ends here.
  if (report.starts.size() < 2 || report.fractions.empty() || !(report.errorDef > 0.)) return result;
  const std::vector<NearMinimum> near = nearMinima(layout, report, equallyGoodRise * report.errorDef);
  if (near.size() < 2) return result;
  auto nameOf = [&](unsigned int number) {
    for (const FitStartRecord& s : report.starts)
      if (s.number == number) return startName(s);
    return "start " + std::to_string(number);
  };
  const std::vector<FractionTerm>& waves = report.fractions.waves;
  for (size_t w = 0; w < waves.size(); ++w) {
    const double error = waves[w].error;
    if (!std::isfinite(error)) continue;
    FractionAmbiguity a;
    a.name = waves[w].name;
    a.label = waves[w].label;
    a.best = waves[w].value;
    a.error = error;
    a.low = a.high = waves[w].value;
    a.lowStart = a.highStart = nameOf(near.front().start);
    for (const NearMinimum& m : near) {
      a.starts.push_back(nameOf(m.start));
      // A start without an entry for this wave is still listed in starts but leaves the range
      // alone.
      if (w >= m.waves.size()) continue;
      const double f = m.waves[w].value;
      if (f < a.low) {
        a.low = f;
        a.lowStart = nameOf(m.start);
      }
      if (f > a.high) {
        a.high = f;
        a.highStart = nameOf(m.start);
      }
    }
    // A spread of 0.10 with an error of 0.07 is reported; one of 0.05 is not.
    if (a.high - a.low > error) result.push_back(a);
  }
  return result;
}

std::string fractionAmbiguityText(const FractionAmbiguity& a) {
  char head[256];
  std::snprintf(head, sizeof head, "the data do not fix this fraction: %s is %.4f (%s) to %.4f (%s), its error %.4f, "
                "at minima within %.1f Up of the best (",
                a.name.c_str(), a.low, a.lowStart.c_str(), a.high, a.highStart.c_str(), a.error, equallyGoodRise);
  std::string text = head;
  for (size_t i = 0; i < a.starts.size(); ++i) text += (i ? ", " : "") + a.starts[i];
  return text + ")";
}
