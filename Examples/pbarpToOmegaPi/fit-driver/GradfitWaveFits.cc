/*
 * Fits wave sets to a likelihood with Migrad and judges whether a larger set explains the data
 * better than a smaller one. Start points built from a layout go through several fits whose
 * results are ranked, and fitted values can be re-expressed on another layout to serve as its warm
 * start. The gain in the minimum becomes a likelihood-ratio statistic, turned into a p-value
 * either by asymptotic formulas or by toys. The toy path packs both layouts into a JSON job, runs
 * it here or over distributed processes, and gathers two numbers per toy. Every toy is seeded from
 * its own index, so how toys are shared out does not change its draw.
 */
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWaveFits.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiDistributedJobs.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiToySample.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiWaveSet.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiGradientFcn.hh"
#include "Utils/ThreadPool.hh"

#include <boost/math/distributions/chi_squared.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <memory>
#include <cstdio>
#include <mutex>
#include <random>

using ROOT::Minuit2::MnUserParameters;
using ROOT::Minuit2::MOmegaPiFcn;
using ROOT::Minuit2::MOmegaPiGradientFcn;

QuietFits::QuietFits() : _saved(ErrLogger::instance()->logger().getPriority()) {
  // In log4cpp a larger priority value means more detail, so this only ever lowers the verbosity;
  // a logger already set to errors only stays as it is.
  if (_saved > log4cpp::Priority::WARN) ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
}

// The level belongs to the process-wide logger, so nested guards must end in reverse order of
// creation to bring back the first level.
QuietFits::~QuietFits() { ErrLogger::instance()->setLevel(static_cast<log4cpp::Priority::PriorityLevel>(_saved)); }

std::vector<MnUserParameters> waveSetStartPoints(const FitParameterLayout& layout, unsigned int nStarts,
                                                 uint64_t seed, const std::vector<std::vector<double>>& warm) {
  MnUserParameters fixed;
  for (const FitParameter& p : layout.parameters()) fixed.Add(p.name, p.start, p.step, p.lower, p.upper);
  std::vector<MnUserParameters> points;
  for (const std::vector<double>& w : warm) {
    // Warm points beyond nStarts are dropped, and the fixed start is left out too once they fill
    // the quota.
    if (points.size() >= nStarts) break;
    MnUserParameters point = fixed;
    for (size_t i = 0; i < layout.size() && i < w.size(); ++i) {
      const FitParameter& p = layout.parameters()[i];
      // Inside the limits, where the sine transformation still moves.
      const double margin = 1e-3 * (p.upper - p.lower);
      // With limits 0 and 1 the margin is 0.001, so a carried value of 0 starts at 0.001 and one
      // of 1.2 at 0.999.
      point.SetValue(static_cast<unsigned int>(i), std::min(std::max(w[i], p.lower + margin), p.upper - margin));
    }
    points.push_back(point);
  }
  if (points.size() < nStarts) points.push_back(fixed);
  std::mt19937_64 rng(seed);
  while (points.size() < nStarts) points.push_back(randomStartPoint(fixed, rng));
  return points;
}

WaveSetFit fitWaveSet(const MOmegaPiFcn& fcn, const std::vector<MnUserParameters>& startPoints, bool parallel) {
  const MOmegaPiGradientFcn gradient(fcn);
  // One slot per start, filled by index: concurrent runs touch different elements, and the results
  // keep the order of the start points whichever finishes first.
  std::vector<std::unique_ptr<GradfitStart>> slots(startPoints.size());
  auto run = [&](size_t s) {
    slots[s].reset(new GradfitStart(migradWithRetry(gradient, startPoints[s], static_cast<unsigned int>(s + 1))));
    continueWithoutLimits(fcn, *slots[s], &gradient);
  };
  if (parallel) {
    ThreadPool::instance().parallelFor(startPoints.size(), run);
  } else {
    for (size_t s = 0; s < startPoints.size(); ++s) run(s);
  }
  std::vector<GradfitStart> starts;
  for (const auto& slot : slots) starts.push_back(*slot);
  WaveSetFit fit;
  fit.freeParameters = static_cast<unsigned int>(fcn.layout().size());
  fit.starts = static_cast<unsigned int>(starts.size());
  // Without starts the result stays invalid with fmin 0, and bestStart is not asked to choose from
  // an empty list.
  if (starts.empty()) return fit;
  const GradfitStart& best = starts[bestStart(starts)];
  fit.valid = best.resultValid();
  fit.fmin = best.resultFval();
  fit.values = best.resultValues();
  for (const GradfitStart& s : starts) {
    fit.calls += s.calls + s.continuedCalls;
    fit.validStarts += s.resultValid() ? 1 : 0;
  }
  std::vector<size_t> order(starts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Validity ranks before the minimum: valid fits at -8 and -9 and an invalid one at -10 come out
  // as -9, -8, -10. Ties keep the order of the start points.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return starts[a].resultValid() != starts[b].resultValid() ? starts[a].resultValid()
                                                              : starts[a].resultFval() < starts[b].resultFval();
  });
  for (size_t i : order) {
    fit.startMinima.push_back(starts[i].resultFval());
    fit.startValues.push_back(starts[i].resultValues());
  }
  return fit;
}

std::vector<double> valuesOnLayout(const FitParameterLayout& from, const std::vector<double>& values,
                                   const FitParameterLayout& to, double newMagnitude) {
  const CouplingVector c = from.toCouplings(values);
  std::vector<double> out(to.size(), 0.);
  // A group whose reference coupling is zero in the source keeps the factor 1, so its other
  // couplings keep their phases.
  std::complex<double> turn[3] = {1., 1., 1.};
  for (const FitCoupling& fc : to.couplings())
    if (fc.phaseIndex < 0) {
      // The coupling without a phase parameter has to be real, so its whole group is multiplied by
      // the opposite phase. If it is 2i, the factor is -i: it becomes 2, and a partner of 1
      // becomes -i, stored as magnitude 1 and phase -pi/2. Relative phases within the group are
      // unchanged.
      const std::complex<double> first = c.group[static_cast<int>(fc.group)][fc.coupling];
      if (std::abs(first) > 0.) turn[static_cast<int>(fc.group)] = std::conj(first) / std::abs(first);
    }
  for (const FitCoupling& fc : to.couplings()) {
    const int g = static_cast<int>(fc.group);
    const std::complex<double> w = c.group[g][fc.coupling] * turn[g];
    // A coupling fitted to exactly 0 in the source is treated like one the source lacked, since it
    // has no phase to carry over.
    const bool isNew = std::abs(w) == 0.;
    out[fc.magnitudeIndex] = isNew ? newMagnitude : std::abs(w);
    if (fc.phaseIndex >= 0) out[static_cast<size_t>(fc.phaseIndex)] = isNew ? 0. : std::arg(w);
  }
  return out;
}

double lrStatistic(double fminSmaller, double fminLarger) {
  // The factor 2 ln 10 turns decimal into natural logarithms: a minimum lower by 1 gives t =
  // 4.605.
  return std::max(0., 2. * std::log(10.) * (fminSmaller - fminLarger));
}

double chi2PValue(double t, unsigned int dof) {
  // With no added parameter the distribution is a point at 0, which boost's chi_squared cannot
  // represent.
  if (dof == 0) return t > 0. ? 0. : 1.;
  // The complement computes the upper tail directly; 1 - cdf would lose its digits for large t.
  return boost::math::cdf(boost::math::complement(boost::math::chi_squared(dof), std::max(t, 0.)));
}

double boundaryMixturePValue(double t, unsigned int magnitudes, unsigned int phases) {
  // The weight starts at the term i = 0 and is updated by the ratio of neighbouring binomials: two
  // magnitudes give 0.25, 0.5, 0.25. With no magnitudes one term of weight 1 remains, the plain
  // chi2 in the phases.
  double p = 0., weight = std::pow(0.5, magnitudes);
  for (unsigned int i = 0; i <= magnitudes; ++i) {
    p += weight * chi2PValue(t, phases + i);
    weight *= static_cast<double>(magnitudes - i) / static_cast<double>(i + 1);  // binom(m, i + 1) 2^-m
  }
  return p;
}

void addedParameters(const FitParameterLayout& smaller, const FitParameterLayout& larger, unsigned int& magnitudes,
                     unsigned int& phases) {
  // The differences are of counts, with no check that the sets are nested; the min keeps the
  // unsigned subtraction from wrapping below 0. From 4 couplings with 7 parameters to 6 with 11,
  // the result is 2 magnitudes and 2 phases.
  magnitudes = static_cast<unsigned int>(larger.couplings().size() - std::min(larger.couplings().size(),
                                                                              smaller.couplings().size()));
  const unsigned int added = static_cast<unsigned int>(larger.size() - std::min(larger.size(), smaller.size()));
  phases = added - std::min(added, magnitudes);
}

namespace {

// "toys 37/100 [#######             ]" on a terminal, rewritten in place.
class ProgressBar {
public:
  ProgressBar(const std::string& label, unsigned int total)
      : _label(label), _total(total), _shown(isatty(STDERR_FILENO) != 0) {
    draw();
  }
  void step() {
    // Pool threads report concurrently, so the count and the drawing of the line share one lock.
    std::lock_guard<std::mutex> lock(_mutex);
    ++_done;
    draw();
  }
  ~ProgressBar() {
    if (_shown) std::fprintf(stderr, "\n");
  }

private:
  void draw() {
    if (!_shown) return;
    const unsigned int width = 30;
    // Integer division rounds down: 37 of 100 fills 11 of 30 places. A total of 0 shows a full bar
    // instead of dividing by zero.
    const unsigned int filled = _total ? width * _done / _total : width;
    std::fprintf(stderr, "\r%s %u/%u [%s%s]", _label.c_str(), _done, _total, std::string(filled, '#').c_str(),
                 std::string(width - filled, ' ').c_str());
    std::fflush(stderr);
  }
  std::string _label;
  unsigned int _total, _done = 0;
  bool _shown;
  std::mutex _mutex;
};

}  // namespace

namespace {

WaveSetRequest requestOf(const nlohmann::json& j) {
  WaveSetRequest r;
  r.waves = j.at("waves").get<std::vector<std::string>>();
  r.exclude = j.at("exclude").get<std::vector<std::string>>();
  return r;
}

// The layout of a wave set as the scan and the significance make it.
FitParameterLayout layoutOf(const pbarpToOmegaPi0States& states, const WaveSetRequest& request) {
  std::vector<bool> fitted;
  std::string error;
  resolveWaveSet(states, request, fitted, error);
  return FitParameterLayout(states, request, fitted);
}

}  // namespace

// Results are placed by position in toys, not by toy index: entry 2k holds the statistic of
// toys[k] and 2k + 1 its failure flag.
std::vector<double> lrToyJobs(const std::string& input, const boost::shared_ptr<OmegaPiLh>& likelihood,
                              const std::vector<size_t>& toys) {
  const nlohmann::json job = nlohmann::json::parse(input);
  const pbarpToOmegaPi0States& states = *likelihood->omegaPi0States();
  const FitParameterLayout smaller = layoutOf(states, requestOf(job.at("smaller")));
  const FitParameterLayout larger = layoutOf(states, requestOf(job.at("larger")));
  const std::vector<double> smallerValues = job.at("smallerValues").get<std::vector<double>>();
  const uint64_t seed = job.at("seed").get<uint64_t>();
  const size_t nEvents = job.at("events").get<size_t>();
  const OmegaPiToySampler sampler(states, *likelihood->basis());
  const OmegaPiToySampler::Model model = sampler.model(smaller.toCouplings(smallerValues));
  // The same for every toy, so it is computed once and only read by the threads.
  const std::vector<double> largerFromTruth = valuesOnLayout(smaller, smallerValues, larger, 0.02);
  std::vector<double> results(2 * toys.size(), 0.);
  // Over MPI processes each counts its own share.
  ProgressBar bar(job.value("label", std::string("toys")) + (distributedJobs() ? " (this process's share)" : ""),
                  static_cast<unsigned int>(toys.size()));
  // Set once around the whole loop, because the log level is shared by the threads.
  QuietFits quiet;
  ThreadPool::instance().parallelFor(toys.size(), [&](size_t k) {
    const size_t t = toys[k];
    // The seed depends on the toy index alone, not on the thread or the share: seed 1 and toy 5
    // give 1000008.
    const std::vector<size_t> events = sampler.draw(model, nEvents, seed * 1000003ULL + t);
    const boost::shared_ptr<OmegaPiLh> toy(
        new OmegaPiLh(likelihood->getEventList(), likelihood->omegaPi0States(), sampler.toyBasis(events)));
    const MOmegaPiFcn smallerFcn(toy, smaller), largerFcn(toy, larger);
    // The toy already occupies a pool thread, so its starts run one after another. The warm points
    // fill the quota in both fits, so the seed 0 draws nothing.
    const WaveSetFit s = fitWaveSet(smallerFcn, waveSetStartPoints(smaller, 1, 0, {smallerValues}), false);
    const WaveSetFit l = fitWaveSet(
        largerFcn,
        waveSetStartPoints(larger, 2, 0, {valuesOnLayout(smaller, s.values, larger, 0.02), largerFromTruth}), false);
    // A larger fit that ends above the smaller one counts as no gain, t = 0.
    results[2 * k] = lrStatistic(s.fmin, std::min(l.fmin, s.fmin));
    results[2 * k + 1] = s.valid && l.valid ? 0. : 1.;
    bar.step();
  });
  return results;
}

LrToyResult lrToyPValue(const boost::shared_ptr<OmegaPiLh>& likelihood, const FitParameterLayout& smaller,
                        const std::vector<double>& smallerValues, const FitParameterLayout& larger, double observed,
                        unsigned int nToys, uint64_t seed, const std::string& label) {
  const auto start = std::chrono::steady_clock::now();
  LrToyResult result;
  result.toys = nToys;
  // Without toys pValue stays 0, so a reader has to look at the toys count before using it.
  if (nToys == 0) return result;
  // The job as text: the same toys in this process or over MPI processes.
  nlohmann::json job;
  for (const auto& [key, layout] : {std::make_pair("smaller", &smaller), std::make_pair("larger", &larger)})
    job[key] = {{"waves", layout->waveSet().waves}, {"exclude", layout->waveSet().exclude}};
  job["smallerValues"] = smallerValues;  // shortest round-trip decimals: the same doubles back
  job["seed"] = seed;
  job["events"] = likelihood->nData();
  job["label"] = label;
  std::vector<double> outcomes;
  if (DistributedJobs* spread = distributedJobs()) {
    outcomes = spread->run(job.dump(), nToys, 2);
  } else {
    std::vector<size_t> all(nToys);
    // The full list in order makes position and toy index agree, as the loop over outcomes below
    // relies on.
    for (size_t t = 0; t < all.size(); ++t) all[t] = t;
    outcomes = lrToyJobs(job.dump(), likelihood, all);
  }
  for (unsigned int t = 0; t < nToys; ++t) {
    result.statistics.push_back(outcomes[2 * t]);
    result.failed += outcomes[2 * t + 1] != 0. ? 1 : 0;
    result.atLeast += outcomes[2 * t] >= observed ? 1 : 0;
  }
  // The observed sample counts as one more draw, so p is never 0: with 10 toys and none reaching
  // the observed value it is 1/11.
  result.pValue = (1. + result.atLeast) / (1. + nToys);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}
