/*
 * Tests a Hesse error against the profile likelihood and writes the results out. parabolaHolds is
 * the test itself; the table and JSON functions do not call it but print the verdict and limits
 * already stored in each QuotedInterval. Both writers look up parameter names in the same
 * FitParameterLayout, so the stored indices must belong to that layout.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiQuotedIntervals.hh"

#include <cmath>
#include <cstdio>
#include <sstream>

// For example, a rise of 0.5 where 0.6 is expected gives 0.83 and passes; 1.25 against 1 fails.
bool parabolaHolds(double rise, double expected) {
  // Written as a negation so that a NaN expectation is refused too, as zero and negative ones are
  // before the division.
  if (!(expected > 0.) || !std::isfinite(rise)) return false;
  const double ratio = rise / expected;
  return ratio >= 0.8 && ratio <= 1.2;
}

std::string quotedIntervalTable(const FitParameterLayout& layout, const std::vector<QuotedInterval>& quoted) {
  if (quoted.empty()) return "";
  std::ostringstream out;
  out << "  parabola check (the profile at value -+ error, every other parameter refitted; rise in Up, "
         "the parabola's in brackets) and the interval to quote:\n";
  for (const QuotedInterval& q : quoted) {
    char line[320];
    // at() throws on an index outside the layout instead of reading past its end.
    const std::string& name = layout.parameters().at(q.parameter).name;
    if (std::isnan(q.hesseError))
      std::snprintf(line, sizeof line, "  %-22s %10.5f   no error            ", name.c_str(), q.value);
    else
      std::snprintf(line, sizeof line, "  %-22s %10.5f   %5.2f (%4.2f) %5.2f (%4.2f)", name.c_str(), q.value,
                    q.riseBelow, q.expectedBelow, q.riseAbove, q.expectedAbove);
    out << line;
    // The buffer is used again, so its first half must already be in the stream.
    std::snprintf(line, sizeof line, "   %-7s [%9.5f, %9.5f]", q.kind.c_str(), q.lower, q.upper);
    out << line;
    if (!q.hesseTrusted && !std::isnan(q.hesseError)) out << "  Hesse error not to be trusted";
    if (!q.lowerFlag.empty()) out << "; lower end " << q.lowerFlag;
    if (!q.upperFlag.empty()) out << "; upper end " << q.upperFlag;
    if (q.severalBasins) out << "; refits found several minima (the lowest taken)";
    out << "\n";
  }
  return out.str();
}

jsonio::Json quotedIntervalsJson(const FitParameterLayout& layout, const std::vector<QuotedInterval>& quoted) {
  using jsonio::Json;
  using jsonio::number;
  Json list = Json::array();
  for (const QuotedInterval& q : quoted) {
    Json e;
    e["parameter"] = layout.parameters().at(q.parameter).name;
    e["value"] = number(q.value);
    e["hesseError"] = number(q.hesseError);
    e["riseBelowInUp"] = number(q.riseBelow);
    e["riseAboveInUp"] = number(q.riseAbove);
    e["parabolaBelowInUp"] = number(q.expectedBelow);
    e["parabolaAboveInUp"] = number(q.expectedAbove);
    e["hesseTrusted"] = q.hesseTrusted;
    e["severalBasins"] = q.severalBasins;
    Json interval;
    interval["kind"] = q.kind;
    interval["lower"] = number(q.lower);
    interval["upper"] = number(q.upper);
    interval["lowerFlag"] = q.lowerFlag;
    interval["upperFlag"] = q.upperFlag;
    e["quotedInterval"] = interval;
    list.push_back(e);
  }
  return list;
}
