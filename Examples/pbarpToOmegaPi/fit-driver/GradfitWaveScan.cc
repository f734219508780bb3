/*
 * Measures how many waves a fit needs by fitting nested wave sets and testing the step between two
 * of them with a likelihood ratio. scanJmax builds one layout per spin limit, fits them in rising
 * order and hands neighbouring pairs to compareFits; waveSignificance does the same for one pair,
 * the set without and the set with a wave. The smaller model has to be fitted first, because its
 * minimum is a start point of the larger fit and the source of the toys. The log and JSON
 * functions read the finished result structs and fit nothing.
 */
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWaveScan.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

using ROOT::Minuit2::MOmegaPiFcn;

namespace {

// The steady clock does not follow changes of the system time, so a long scan cannot report a
// negative duration.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// -2 ln L of a minimum of the decimal log-likelihood (up to a constant).
double minusTwoLnL(double fmin) { return 2. * std::log(10.) * fmin; }

std::vector<std::string> couplingNames(const FitParameterLayout& layout) {
  std::vector<std::string> names;
  for (const FitCoupling& c : layout.couplings()) names.push_back(c.name);
  return names;
}

// The format must consume exactly one double. Integers such as a jmax are converted by the
// parameter, which is why the tables print them with %.0f. Text beyond 63 characters is cut off.
std::string formatted(const char* format, double x) {
  char text[64];
  std::snprintf(text, sizeof text, format, x);
  return text;
}

jsonio::Json comparisonJson(const LrComparison& c) {
  jsonio::Json j;
  j["statistic"] = jsonio::number(c.statistic);
  j["addedMagnitudes"] = c.magnitudes;
  j["addedPhases"] = c.phases;
  j["mixturePValue"] = jsonio::number(c.mixturePValue);
  j["wilksPValue"] = jsonio::number(c.wilksPValue);
  // The counts and the list appear when toys were run. The key toyPValue is written in both
  // branches, as null without toys, so a reader can tell "not run" from a p-value of 0.
  if (c.toys.toys > 0) {
    j["toys"] = c.toys.toys;
    j["toysWithInvalidFits"] = c.toys.failed;
    j["toysAtLeastObserved"] = c.toys.atLeast;
    j["toyPValue"] = jsonio::number(c.toys.pValue);
    jsonio::Json t = jsonio::Json::array();
    for (double x : c.toys.statistics) t.push_back(jsonio::number(x));
    j["toyStatistics"] = t;
  } else {
    j["toyPValue"] = nullptr;
  }
  return j;
}

// The values are bare numbers in the parameter order of the fitted layout; they mean nothing
// without that layout. The coupling names come from the caller, who may pass an empty list.
jsonio::Json fitJson(const WaveSetFit& f, const std::vector<std::string>& couplings) {
  jsonio::Json j;
  j["valid"] = f.valid;
  j["minimum"] = jsonio::number(f.fmin);
  j["freeParameters"] = f.freeParameters;
  j["starts"] = f.starts;
  j["validStarts"] = f.validStarts;
  j["calls"] = f.calls;
  j["couplings"] = couplings;
  jsonio::Json v = jsonio::Json::array();
  for (double x : f.values) v.push_back(jsonio::number(x));
  j["values"] = v;
  return j;
}

// A value that is not finite becomes a dash; logJmaxScan passes NAN on purpose to get one for a
// row without toys.
std::string pText(double p) { return std::isfinite(p) ? formatted("%.3g", p) : "-"; }

// Fills up on the left, so the text is right-aligned: "0.05" at width 8 gets four spaces in front.
// Longer text is kept whole and shifts the rest of its row.
std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

// Works by exclusion: the user's request is copied and the waves above spin j are added to its
// exclude list, so what the user asked for or left out stays in force. The singlet and both
// triplet lists are searched together.
WaveSetRequest wavesUpToSpin(const pbarpToOmegaPi0States& states, const WaveSetRequest& user, unsigned int j) {
  WaveSetRequest request = user;
  std::vector<boost::shared_ptr<const JPCLS>> all = states.jpclsSinglet();
  for (const auto& s : states.jpclsTriplet0()) all.push_back(s);
  for (const auto& s : states.jpclsTriplet1()) all.push_back(s);
  for (const auto& s : all) {
    // A wave with J equal to j stays in. The comparison is made in double, so neither side is cut
    // to an integer.
    if (static_cast<double>(s->J) <= j) continue;
    const std::string name = waveName(*s);
    // Keeps a name from being listed twice, be it one the user already excluded or one found in
    // more than one of the three lists.
    if (std::find(request.exclude.begin(), request.exclude.end(), name) == request.exclude.end())
      request.exclude.push_back(name);
  }
  return request;
}

// Expects the smaller layout to be nested in the larger and both fits to be minima of this
// likelihood; otherwise the statistic is no likelihood ratio between nested models.
LrComparison compareFits(const boost::shared_ptr<OmegaPiLh>& likelihood, const FitParameterLayout& smaller,
                         const WaveSetFit& smallerFit, const FitParameterLayout& larger, const WaveSetFit& largerFit,
                         unsigned int lrToys, uint64_t seed, const std::string& label) {
  LrComparison c;
  c.statistic = lrStatistic(smallerFit.fmin, largerFit.fmin);
  // Fills both counts through references, so it has to run before the two p-values that use them.
  addedParameters(smaller, larger, c.magnitudes, c.phases);
  c.mixturePValue = boundaryMixturePValue(c.statistic, c.magnitudes, c.phases);
  // Wilks' p-value counts magnitudes and phases alike: two added magnitudes with two phases are 4
  // degrees of freedom.
  c.wilksPValue = chi2PValue(c.statistic, c.magnitudes + c.phases);
  // Without toys the default result stays in place, and its toys == 0 is what the log and JSON
  // code test.
  if (lrToys > 0) c.toys = lrToyPValue(likelihood, smaller, smallerFit.values, larger, c.statistic, lrToys, seed, label);
  return c;
}

JmaxScan scanJmax(const boost::shared_ptr<OmegaPiLh>& likelihood, const WaveSetRequest& user, unsigned int from,
                  unsigned int to, unsigned int nStarts, uint64_t seed, unsigned int lrToys, bool parallel) {
  const auto start = std::chrono::steady_clock::now();
  const pbarpToOmegaPi0States& states = *likelihood->omegaPi0States();
  JmaxScan scan;
  scan.nData = likelihood->basis()->nData();
  scan.starts = nStarts;
  // The user's set itself first: a name that is no wave ends the run with
  // the valid names.  A jmax whose part of the set is empty has nothing to
  // fit: the scan begins at the first one that has couplings.
  (void)FitParameterLayout(states, user);
  // The two vectors grow together, so one index gives a layout and its jmax. All layouts are built
  // before the first fit, which lets a range that is too small end before any fitting time is
  // spent.
  std::vector<FitParameterLayout> layouts;
  std::vector<unsigned int> spins;
  for (unsigned int j = from; j <= to; ++j) {
    const WaveSetRequest request = wavesUpToSpin(states, user, j);
    std::vector<bool> fitted;
    std::string error;
    // resolveWaveSet comes first in the condition because it must fill "fitted" for every j. Its
    // failure is tolerated while there is no layout yet: if the first coupling has spin 1, a scan
    // from 0 skips 0 and begins at 1.
    if (!resolveWaveSet(states, request, fitted, error) && layouts.empty()) {
      LogInfo << "jmax scan: the wave set has no coupling up to spin " << j << endmsg;
      continue;
    }
    layouts.emplace_back(states, request, fitted);
    spins.push_back(j);
  }
  // A comparison needs a pair, and the code after the fits relies on rows being there when it
  // takes rows.front().
  if (layouts.size() < 2) {
    LogAlert << "the jmax scan needs two jmax with couplings of the wave set (" << waveSetText(user) << ") from "
             << from << " to " << to << endmsg;
    exitAfterAlert();
  }
  for (size_t index = 0; index < layouts.size(); ++index) {
    const unsigned int j = spins[index];
    const FitParameterLayout& layout = layouts[index];
    LogInfo << "jmax scan: fitting jmax " << j << " (" << layout.couplings().size() << " couplings, "
            << layout.size() << " free parameters, " << nStarts << " starts)" << endmsg;
    JmaxScanRow row;
    row.jmax = j;
    row.couplings = couplingNames(layout);
    std::vector<std::vector<double>> warm;
    // The minimum of the jmax below, carried over to this layout, is an extra start. Without it
    // the larger model could stop in a worse local minimum than the smaller one, and t would come
    // out negative.
    if (!scan.rows.empty()) warm.push_back(valuesOnLayout(layouts[index - 1], scan.rows.back().fit.values, layout, 0.05));
    {
      // The braces end "quiet" and "fcn" right after the fit, so the comparison and the next log
      // message run without them.
      const QuietFits quiet;
      const MOmegaPiFcn fcn(likelihood, layout);
      // The count grows by one with a warm point, so that this point does not use up one of the
      // nStarts. Adding j to the seed gives the jmax values different seeds that are still
      // repeatable.
      row.fit = fitWaveSet(fcn, waveSetStartPoints(layout, nStarts + (warm.empty() ? 0 : 1), seed + j, warm), parallel);
    }
    const double k = row.fit.freeParameters;
    // The minimum is in decimal logs, so lowering it by 1 lowers -2 ln L by 2 ln 10 = 4.605. Two
    // more parameters cost 4 in AIC, which leaves a net gain of 0.605 for the larger model.
    row.aic = 2. * k + minusTwoLnL(row.fit.fmin);
    // A parameter costs ln N here instead of 2: with 1000 events that is 6.91, so the same step
    // that wins by AIC can lose by BIC.
    row.bic = k * std::log(static_cast<double>(scan.nData)) + minusTwoLnL(row.fit.fmin);
    if (!scan.rows.empty()) {
      row.hasComparison = true;
      // The factor keeps the toy seeds apart from the fit seeds: for seed 1 and jmax 3 the toys
      // get 7922, the fit 4.
      row.comparison = compareFits(likelihood, layouts[index - 1], scan.rows.back().fit, layout, row.fit, lrToys,
                                   seed * 7919ULL + j, "toys of jmax " + std::to_string(spins[index - 1]) + " vs " +
                                                           std::to_string(j));
    }
    // Has to come after the comparison, which still needs rows.back() to be the jmax below.
    scan.rows.push_back(row);
  }
  // The criteria's choices.
  size_t aic = 0, bic = 0;
  // The strict comparison keeps the smaller jmax on a tie, and a later row whose criterion is NaN
  // is not taken.
  for (size_t i = 1; i < scan.rows.size(); ++i) {
    if (scan.rows[i].aic < scan.rows[aic].aic) aic = i;
    if (scan.rows[i].bic < scan.rows[bic].bic) bic = i;
  }
  scan.byAic = scan.rows[aic].jmax;
  scan.byBic = scan.rows[bic].jmax;
  // The largest jmax whose step over the one below is significant: a wave
  // of higher spin may be needed although the step before it was not (its
  // interference partner may come only with it).
  scan.byLrMixture = scan.byLrWilks = scan.byLrToys = scan.rows.front().jmax;
  // There is no early exit, so the last significant step wins. With jmax 1 to 4 and p-values 0.01,
  // 0.3 and 0.02 the choice goes from 1 to 2, stays there, and ends at 4. A p-value equal to alpha
  // does not count as significant.
  for (size_t i = 1; i < scan.rows.size(); ++i) {
    if (scan.rows[i].comparison.mixturePValue < scan.alpha) scan.byLrMixture = scan.rows[i].jmax;
    if (scan.rows[i].comparison.wilksPValue < scan.alpha) scan.byLrWilks = scan.rows[i].jmax;
    if (lrToys > 0 && scan.rows[i].comparison.toys.pValue < scan.alpha) scan.byLrToys = scan.rows[i].jmax;
  }
  // Zero stands for "no toy result"; the log and JSON functions leave the toy choice out on it.
  if (lrToys == 0) scan.byLrToys = 0;
  scan.seconds = secondsSince(start);
  return scan;
}

// The whole table is collected in one stream and logged as one message, so other output cannot
// fall between its rows. The column widths in the formats have to match the header line.
void logJmaxScan(const JmaxScan& scan) {
  std::ostringstream out;
  out << "jmax scan over " << scan.nData << " data events, " << scan.starts << " starts per jmax ("
      << formatted("%.1f", scan.seconds) << " s)\n";
  out << "  jmax  valid      minimum  free        t(LR)   p(toys)  p(mixture)  p(Wilks)          AIC          BIC\n";
  for (const JmaxScanRow& r : scan.rows) {
    out << formatted("%6.0f", r.jmax) << (r.fit.valid ? "    yes" : "     no") << formatted(" %12.4f", r.fit.fmin)
        << formatted(" %5.0f", r.fit.freeParameters);
    if (r.hasComparison) {
      const LrComparison& c = r.comparison;
      out << formatted(" %12.3f", c.statistic) << "  " << padded(pText(c.toys.toys ? c.toys.pValue : NAN), 8) << "  "
          << padded(pText(c.mixturePValue), 10) << "  " << padded(pText(c.wilksPValue), 8);
    } else {
      // The first row has nothing below it to compare with; the dashes hold its columns in place.
      out << "            -         -           -         -";
    }
    out << formatted(" %12.2f", r.aic) << formatted(" %12.2f", r.bic) << "\n";
  }
  out << "preferred jmax: AIC " << scan.byAic << ", BIC " << scan.byBic
      << ", the largest jmax whose likelihood-ratio step is significant at " << scan.alpha << ": "
      << scan.byLrMixture << " (boundary mixture), " << scan.byLrWilks << " (Wilks)";
  if (scan.byLrToys > 0) out << ", " << scan.byLrToys << " (toys)";
  out << "\n(t = 2 ln(L_j / L_{j-1}); the toys are drawn from the fit of jmax j-1; the mixture counts each added "
         "magnitude as bounded by 0 and each added phase as free, but a phase is not determined when its magnitude "
         "is 0, so the toys are the honest p-value; in the real coordinates Re c, Im c of a coupling 0 is no "
         "boundary, which is why Wilks' chi2 can be the better guide)";
  LogInfo << out.str() << endmsg;
}

jsonio::Json jmaxScanJson(const JmaxScan& scan) {
  jsonio::Json j;
  j["nData"] = scan.nData;
  j["startsPerJmax"] = scan.starts;
  j["alpha"] = scan.alpha;
  j["seconds"] = jsonio::number(scan.seconds);
  jsonio::Json rows = jsonio::Json::array();
  for (const JmaxScanRow& r : scan.rows) {
    jsonio::Json row;
    row["jmax"] = r.jmax;
    row["fit"] = fitJson(r.fit, r.couplings);
    row["aic"] = jsonio::number(r.aic);
    row["bic"] = jsonio::number(r.bic);
    // The key is written for the first row too, with an empty value, so all rows have the same
    // keys.
    row["againstPrevious"] = r.hasComparison ? comparisonJson(r.comparison) : jsonio::Json();
    rows.push_back(row);
  }
  j["rows"] = rows;
  jsonio::Json preferred;
  preferred["aic"] = scan.byAic;
  preferred["bic"] = scan.byBic;
  preferred["lrMixture"] = scan.byLrMixture;
  preferred["lrWilks"] = scan.byLrWilks;
  preferred["lrToys"] = scan.byLrToys > 0 ? jsonio::Json(scan.byLrToys) : jsonio::Json();
  j["preferred"] = preferred;
  return j;
}

// Tests one wave by taking it out of the user's set, so the null model is the same request with
// one more exclusion. The order matters: the fit without the wave comes first and feeds the fit
// with it.
WaveSignificance waveSignificance(const boost::shared_ptr<OmegaPiLh>& likelihood, const WaveSetRequest& user,
                                  const std::string& wave, unsigned int nStarts, uint64_t seed, unsigned int lrToys,
                                  bool parallel) {
  const auto start = std::chrono::steady_clock::now();
  const pbarpToOmegaPi0States& states = *likelihood->omegaPi0States();
  WaveSignificance s;
  s.wave = wave;
  const FitParameterLayout with(states, user);
  WaveSetRequest withoutRequest = user;
  withoutRequest.exclude.push_back(wave);
  const FitParameterLayout without(states, withoutRequest);
  // Equal sizes mean that the exclusion removed nothing. Both models would be the same and t would
  // say nothing about the wave.
  if (without.couplings().size() == with.couplings().size()) {
    LogAlert << "the wave " << wave << " is not fitted in the wave set (" << waveSetText(user)
             << "): there is nothing to test" << endmsg;
    exitAfterAlert();
  }
  // The couplings the wave stands for are the difference of the two exclusion lists, so those the
  // user had already left out are not counted as part of it.
  for (const std::string& name : without.excludedCouplings())
    if (std::find(with.excludedCouplings().begin(), with.excludedCouplings().end(), name) ==
        with.excludedCouplings().end())
      s.couplings.push_back(name);
  LogInfo << "significance of " << wave << " (" << s.couplings.size() << " couplings): fits with and without it, "
          << nStarts << " starts each" << endmsg;
  {
    const QuietFits quiet;
    const MOmegaPiFcn withoutFcn(likelihood, without), withFcn(likelihood, with);
    s.without = fitWaveSet(withoutFcn, waveSetStartPoints(without, nStarts, seed), parallel);
    const std::vector<std::vector<double>> warm = {valuesOnLayout(without, s.without.values, with, 0.05)};
    // The fit with the wave gets the other fit's minimum as one start more, for the same reason as
    // in scanJmax, and a seed of its own.
    s.with = fitWaveSet(withFcn, waveSetStartPoints(with, nStarts + 1, seed + 1, warm), parallel);
  }
  s.comparison = compareFits(likelihood, without, s.without, with, s.with, lrToys, seed * 7919ULL + 1,
                             "toys without " + wave);
  s.seconds = secondsSince(start);
  return s;
}

void logWaveSignificance(const WaveSignificance& s) {
  std::ostringstream out;
  const LrComparison& c = s.comparison;
  out << "significance of " << s.wave << ": minimum without it " << formatted("%.4f", s.without.fmin)
      << (s.without.valid ? "" : " (invalid)") << ", with it " << formatted("%.4f", s.with.fmin)
      << (s.with.valid ? "" : " (invalid)") << "; t = 2 ln(L1/L0) = " << formatted("%.3f", c.statistic) << " for "
      << c.magnitudes << " magnitudes and " << c.phases << " phases\n";
  out << "  p-value: ";
  // The toy part is left out when none were run; the asymptotic p-values are printed in either
  // case.
  if (c.toys.toys > 0) {
    out << pText(c.toys.pValue) << " from " << c.toys.toys << " toys drawn from the fit without it ("
        << c.toys.atLeast << " at or above t, " << c.toys.failed << " with an invalid fit, "
        << formatted("%.1f", c.toys.seconds) << " s); ";
  }
  out << "asymptotic boundary mixture " << pText(c.mixturePValue) << ", Wilks chi2 " << pText(c.wilksPValue)
      << " (" << formatted("%.1f", s.seconds) << " s)";
  LogInfo << out.str() << endmsg;
}

jsonio::Json waveSignificanceJson(const WaveSignificance& s) {
  jsonio::Json j;
  j["wave"] = s.wave;
  j["couplings"] = s.couplings;
  // The coupling lists inside both fits stay empty; the names tested are under "couplings" at the
  // top level.
  j["without"] = fitJson(s.without, {});
  j["with"] = fitJson(s.with, {});
  j["comparison"] = comparisonJson(s.comparison);
  j["seconds"] = jsonio::number(s.seconds);
  return j;
}
