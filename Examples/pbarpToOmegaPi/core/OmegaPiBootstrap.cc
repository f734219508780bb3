/*
 * Judges the intervals of a fit by refitting many toys drawn from it. Per parameter and per
 * fraction, bootstrapSummary collects one sample from each valid toy, and bootstrapQuantity turns
 * the samples into bias, spread, percentiles and coverages, which bootstrapTable and bootstrapJson
 * write out. Phases need one step before that: toNearestImage maps a toy onto the mirror solution
 * nearest the generated values. The summary does not call it, so it has to run on the toy records
 * first. toyRecordJson and toyRecordFromJson carry single toys through a file.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiBootstrap.hh"

#include "Utils/MathUtils.hh"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

// The remainder lies in [-pi, pi]: 3.5 gives 3.5 - 6.283 = -2.783.
double wrapped(double phi) { return std::remainder(phi, 2. * math::pi); }

// The p-quantile of sorted values, linearly interpolated.
double quantile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return NAN;
  // Four values and p = 0.5 give x = 1.5, so k = 1 and the result is halfway between sorted[1] and
  // sorted[2].
  const double x = p * static_cast<double>(sorted.size() - 1);
  const size_t k = static_cast<size_t>(std::floor(x));
  // With p = 1 or a single value there is no right neighbour to interpolate to.
  if (k + 1 >= sorted.size()) return sorted.back();
  return sorted[k] + (x - static_cast<double>(k)) * (sorted[k + 1] - sorted[k]);
}

std::vector<double> doubles(const jsonio::Json& j) {
  std::vector<double> out;
  // An entry that is not a number becomes NaN instead of being dropped, so the later entries keep
  // their index in the layout.
  for (const jsonio::Json& x : j) out.push_back(x.is_number() ? x.get<double>() : NAN);
  return out;
}

jsonio::Json numbers(const std::vector<double>& v) {
  jsonio::Json list = jsonio::Json::array();
  for (double x : v) list.push_back(jsonio::number(x));
  return list;
}

}  // namespace

// Each coupling group is mirrored or kept on its own. The values and generated must reach every
// phase index; lower and upper may be shorter.
void toNearestImage(const FitParameterLayout& layout, const std::vector<double>& generated, BootstrapToyRecord& toy) {
  for (CouplingGroup g : allCouplingGroups) {
    // The reference is the group's coupling without a phase parameter; 1 stays if the group has
    // none.
    int firstReflection = 1;
    for (const FitCoupling& c : layout.couplings())
      if (c.group == g && c.phaseIndex < 0) firstReflection = c.reflection;
    // the mirror c_k -> e_0 e_k c_k^*: phi -> -phi, or pi - phi
    auto image = [&](const FitCoupling& c, double phi) {
      // A phase of 0.4 becomes -0.4 if its reflection equals the reference's, else pi - 0.4 =
      // 2.742.
      return c.reflection == firstReflection ? -phi : math::pi - phi;
    };
    // Squared distances to the generated phases, each taken the short way round the circle, for
    // the toy as it is and for its mirror image.
    double asIs = 0., mirrored = 0.;
    for (const FitCoupling& c : layout.couplings()) {
      if (c.group != g || c.phaseIndex < 0) continue;
      const size_t p = static_cast<size_t>(c.phaseIndex);
      asIs += std::pow(wrapped(toy.values[p] - generated[p]), 2);
      mirrored += std::pow(wrapped(image(c, toy.values[p]) - generated[p]), 2);
    }
    // One decision for the whole group, because the mirror acts on all its phases together. A tie
    // keeps the toy as it is, and so does a NaN phase, which makes the comparison false.
    const bool mirror = mirrored < asIs;
    for (const FitCoupling& c : layout.couplings()) {
      if (c.group != g || c.phaseIndex < 0) continue;
      const size_t p = static_cast<size_t>(c.phaseIndex);
      double v = toy.values[p], lo = p < toy.lower.size() ? toy.lower[p] : NAN,
             hi = p < toy.upper.size() ? toy.upper[p] : NAN;
      if (mirror) {
        // the mirror reverses the interval
        const double newLo = image(c, hi), newHi = image(c, lo);
        v = image(c, v);
        lo = newLo;
        hi = newHi;
      }
      // within pi of the generated value, the interval moved alike
      const double shift = generated[p] + wrapped(v - generated[p]) - v;
      toy.values[p] = v + shift;
      if (p < toy.lower.size()) toy.lower[p] = lo + shift;
      if (p < toy.upper.size()) toy.upper[p] = hi + shift;
    }
  }
}

BootstrapQuantity bootstrapQuantity(const std::string& name, bool isPhase, double generated,
                                    const std::vector<BootstrapSample>& toys) {
  BootstrapQuantity q;
  q.name = name;
  q.isPhase = isPhase;
  q.generated = generated;
  std::vector<double> values;
  double sum = 0., sum2 = 0.;
  size_t hesseHits = 0, quotedHits = 0;
  for (const BootstrapSample& t : toys) {
    // A toy without a finite value counts in none of the numbers, its error and interval included.
    if (!std::isfinite(t.value)) continue;
    const double d = isPhase ? wrapped(t.value - generated) : t.value - generated;
    // Phases are put next to the generated value before sorting, otherwise toys on both sides of
    // the cut at pi would land at opposite ends of the list and spoil the quantiles.
    values.push_back(generated + d);
    sum += d;
    sum2 += d * d;
    if (std::isfinite(t.error)) {
      ++q.hesseToys;
      // The comparison adds 0 or 1. Only toys with a finite error enter the denominator hesseToys,
      // which can therefore be smaller than q.toys.
      hesseHits += std::fabs(d) <= t.error;
    }
    if (std::isfinite(t.lower) && std::isfinite(t.upper)) {
      ++q.quotedToys;
      // the generated value as seen from the toy's value
      const double g = t.value - d;
      quotedHits += g >= t.lower && g <= t.upper;
    }
  }
  q.toys = values.size();
  if (q.toys > 0) {
    const double n = static_cast<double>(q.toys);
    q.bias = sum / n;
    // Rounding can make the difference slightly negative when the toys hardly vary, hence the max
    // before the root. A single toy has no spread.
    q.spread = q.toys > 1 ? std::sqrt(std::max(0., (sum2 - n * q.bias * q.bias) / (n - 1.))) : NAN;
    std::sort(values.begin(), values.end());
    q.median = quantile(values, 0.5);
    // The one-sigma points of a normal distribution: 0.841345 - 0.158655 = 0.68269 of the toys lie
    // between them.
    q.percentileLow = quantile(values, 0.158655);
    q.percentileHigh = quantile(values, 0.841345);
  } else {
    // NaN, because zeros would read as a measured bias and spread of nothing.
    q.bias = q.spread = q.median = q.percentileLow = q.percentileHigh = NAN;
  }
  q.hesseCoverage = q.hesseToys ? static_cast<double>(hesseHits) / q.hesseToys : NAN;
  q.quotedCoverage = q.quotedToys ? static_cast<double>(quotedHits) / q.quotedToys : NAN;
  const double expected = 0.682689;
  if (q.quotedToys > 0) {
    // With 100 quoted toys two binomial errors are 0.093, so a coverage of 0.60 still passes; from
    // 347 toys on the floor of 0.05 decides. Without quoted toys the recommendation stays empty.
    const double allowed =
        std::max(0.05, 2. * std::sqrt(expected * (1. - expected) / static_cast<double>(q.quotedToys)));
    q.recommended = std::fabs(q.quotedCoverage - expected) > allowed ? "percentile" : "quoted";
  }
  return q;
}

// The caller must give a generated value for every layout parameter and every fraction name. The
// fields requested, seconds and file keep their defaults here, and bootstrapTable returns an empty
// string as long as requested is 0.
BootstrapSummary bootstrapSummary(const FitParameterLayout& layout, const std::vector<double>& generated,
                                  const std::vector<std::string>& fractionNames,
                                  const std::vector<double>& generatedFractions,
                                  const std::vector<BootstrapToyRecord>& toys) {
  BootstrapSummary s;
  s.fitted = static_cast<unsigned int>(toys.size());
  for (const BootstrapToyRecord& t : toys) s.valid += t.valid;
  // A toy vector that is too short yields NaN, which bootstrapQuantity leaves out.
  auto at = [](const std::vector<double>& v, size_t i) { return i < v.size() ? v[i] : NAN; };
  for (size_t i = 0; i < layout.size(); ++i) {
    std::vector<BootstrapSample> samples;
    for (const BootstrapToyRecord& t : toys)
      if (t.valid) samples.push_back({at(t.values, i), at(t.errors, i), at(t.lower, i), at(t.upper, i)});
    s.parameters.push_back(bootstrapQuantity(layout.parameters()[i].name, layout.parameters()[i].isPhase,
                                             generated[i], samples));
  }
  for (size_t w = 0; w < fractionNames.size(); ++w) {
    std::vector<BootstrapSample> samples;
    for (const BootstrapToyRecord& t : toys) {
      if (!t.valid) continue;
      const double f = at(t.fractions, w), e = at(t.fractionErrors, w);
      // A fraction has no quoted interval of its own, so it gets value -+ error; its two coverages
      // then differ at most by rounding at the ends. A NaN error makes both ends NaN.
      samples.push_back({f, e, f - e, f + e});
    }
    s.fractions.push_back(bootstrapQuantity(fractionNames[w], false, generatedFractions[w], samples));
  }
  return s;
}

std::string bootstrapTable(const BootstrapSummary& s) {
  if (s.requested == 0) return "";
  std::ostringstream out;
  char line[256];
  std::snprintf(line, sizeof line,
                "  toy-calibrated intervals: %u toys drawn from the fitted model and fitted as the data (%u valid, "
                "%.1f s); coverage of the generated value:\n",
                s.fitted, s.valid, s.seconds);
  out << line;
  std::snprintf(line, sizeof line, "  %-22s %10s %10s %10s %21s %7s %7s  %s\n", "", "generated", "bias", "spread",
                "central 68.3 % of toys", "Hesse", "quoted", "quote");
  out << line;
  // Both lists go through the same format, whose widths have to match the heading above.
  auto row = [&](const BootstrapQuantity& q) {
    std::snprintf(line, sizeof line, "  %-22s %10.5f %10.5f %10.5f  [%8.5f, %8.5f] %7.3f %7.3f  %s\n",
                  q.name.c_str(), q.generated, q.bias, q.spread, q.percentileLow, q.percentileHigh, q.hesseCoverage,
                  q.quotedCoverage, q.recommended.c_str());
    out << line;
  };
  for (const BootstrapQuantity& q : s.parameters) row(q);
  if (!s.fractions.empty()) out << "  J^PC fractions (the quoted interval: value -+ its linear error)\n";
  for (const BootstrapQuantity& q : s.fractions) row(q);
  out << "  quote: \"percentile\" where the quoted interval's coverage is off 0.683 by more than the toys "
         "allow (the central 68.3 % of the toys is then the interval to quote)\n";
  if (!s.file.empty()) out << "  every toy's result: " << s.file << "\n";
  return out.str();
}

// Statistics that can be NaN go through number(), since JSON has no NaN; the counts are written
// directly.
jsonio::Json bootstrapJson(const BootstrapSummary& s) {
  using jsonio::Json;
  using jsonio::number;
  Json j;
  j["toys"] = s.requested;
  j["fitted"] = s.fitted;
  j["valid"] = s.valid;
  j["seconds"] = number(s.seconds);
  j["file"] = s.file;
  auto list = [](const std::vector<BootstrapQuantity>& qs) {
    Json l = Json::array();
    for (const BootstrapQuantity& q : qs) {
      Json e;
      e["name"] = q.name;
      e["generated"] = number(q.generated);
      e["toys"] = q.toys;
      e["bias"] = number(q.bias);
      e["spread"] = number(q.spread);
      e["median"] = number(q.median);
      e["percentileInterval"] = Json::array({number(q.percentileLow), number(q.percentileHigh)});
      e["hesseCoverage"] = number(q.hesseCoverage);
      e["hesseToys"] = q.hesseToys;
      e["quotedCoverage"] = number(q.quotedCoverage);
      e["quotedToys"] = q.quotedToys;
      e["recommended"] = q.recommended;
      l.push_back(e);
    }
    return l;
  };
  j["parameters"] = list(s.parameters);
  j["fractions"] = list(s.fractions);
  return j;
}

// The keys are the ones toyRecordFromJson asks for, so a renamed key must change in both.
jsonio::Json toyRecordJson(const BootstrapToyRecord& t) {
  jsonio::Json j;
  j["toy"] = t.toy;
  j["valid"] = t.valid;
  j["fmin"] = jsonio::number(t.fmin);
  j["values"] = numbers(t.values);
  j["errors"] = numbers(t.errors);
  j["lower"] = numbers(t.lower);
  j["upper"] = numbers(t.upper);
  j["fractions"] = numbers(t.fractions);
  j["fractionErrors"] = numbers(t.fractionErrors);
  return j;
}

// The shape is checked before the first assignment, so t is unchanged when the result is false.
bool toyRecordFromJson(const jsonio::Json& j, BootstrapToyRecord& t) {
  if (!j.is_object() || !j.contains("toy") || !j["toy"].is_number_unsigned() || !j.contains("values")) return false;
  for (const char* key : {"values", "errors", "lower", "upper", "fractions", "fractionErrors"})
    if (!j.contains(key) || !j[key].is_array()) return false;
  t.toy = j["toy"].get<unsigned int>();
  // A record without the flag counts as not valid, which keeps it out of the statistics.
  t.valid = j.value("valid", false);
  t.fmin = j["fmin"].is_number() ? j["fmin"].get<double>() : NAN;
  t.values = doubles(j["values"]);
  t.errors = doubles(j["errors"]);
  t.lower = doubles(j["lower"]);
  t.upper = doubles(j["upper"]);
  t.fractions = doubles(j["fractions"]);
  t.fractionErrors = doubles(j["fractionErrors"]);
  return true;
}
