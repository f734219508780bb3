/*
 * Mixes background events into a generated signal sample and writes the per-event weights and
 * masses to text files. Each event gets a mass offset, Gaussian for signal and flat for
 * background, and regionOf decides from it whether the event is kept and with which weight. The
 * events, masses, weights and background flags are parallel arrays that must stay aligned through
 * filling, shuffling and writing.
 */
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiBackground.hh"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

#include "ErrLogger/ErrLogger.hh"
#include "Utils/RandomBits.hh"

namespace {

enum class MassRegion { signal, sideband, neither };

// Lower limits belong to a region and upper limits do not. With half width 1, inner 2 and outer 3,
// an offset of 1 is in neither region, 2 is sideband and 3 is outside.
MassRegion regionOf(double dm, const BackgroundSpec& spec) {
  const double a = std::fabs(dm);
  if (a < spec.signalHalfWidth) return MassRegion::signal;
  if (a >= spec.sidebandInner && a < spec.sidebandOuter) return MassRegion::sideband;
  return MassRegion::neither;
}

}  // namespace

SampleWithBackground addBackground(const GeneratedSamples& samples, const SampleSpec& sample,
                                   boost::shared_ptr<const pbarpToOmegaPi0States> states, const BackgroundSpec& spec,
                                   uint64_t seed) {
  // The conditions are written as negated ranges so that a NaN fails them too. A fraction of 1 is
  // excluded because 1 - fraction is a divisor below.
  if (!(spec.fraction >= 0. && spec.fraction < 1.)) {
    LogAlert << "the background fraction " << spec.fraction << " must be in [0, 1)" << endmsg;
    exit(1);
  }
  if (!(spec.signalHalfWidth > 0. && spec.signalHalfWidth <= spec.sidebandInner &&
        spec.sidebandInner < spec.sidebandOuter)) {
    LogAlert << "the signal region and sidebands must nest: 0 < half width <= inner < outer edge" << endmsg;
    exit(1);
  }
  if (!(std::fabs(spec.cos2Omega) <= 1. && std::fabs(spec.cosPi) < 1. && spec.cos2Omega > -1.)) {
    LogAlert << "the background's angular coefficients must keep its distribution positive" << endmsg;
    exit(1);
  }
  // This generator serves masses, acceptance and shuffling; the event source below gets a seed of
  // its own from a different constant.
  std::mt19937_64 rng(randombits::mixSeed(seed ^ 0x6b67ULL));
  SampleWithBackground out;
  // The only place where the arrays grow, one element each, so they keep equal lengths. Events
  // between or beyond the regions are dropped here.
  auto add = [&](const GeneratedEvent& e, double dm, bool background) {
    const MassRegion r = regionOf(dm, spec);
    if (r == MassRegion::neither) return;
    out.events.push_back(e);
    out.masses.push_back(dm);
    out.weights.push_back(r == MassRegion::signal ? 1. : spec.sidebandWeight());
    out.background.push_back(background);
    (r == MassRegion::signal ? out.nSignalRegion : out.nSideband) += 1;
    if (background && r == MassRegion::signal) ++out.nBackgroundInSignalRegion;
    if (!background && r == MassRegion::sideband) ++out.nSignalInSidebands;
  };
  size_t signalInRegion = 0;
  for (const GeneratedEvent& e : samples.data) {
    const double dm = spec.massResolution * randombits::gaussian(rng);
    if (regionOf(dm, spec) == MassRegion::signal) ++signalInRegion;
    add(e, dm, false);
  }
  // Background events over the flat range [-outer, outer], as many as give
  // the fraction in the signal region on average.
  const double inRegion = spec.fraction / (1. - spec.fraction) * static_cast<double>(signalInRegion);
  // With fraction 0.2 and 800 signal events in the region, 200 background events are needed there.
  // If outer is three times the half width, 600 are made, a third of which fall inside on average.
  const size_t nBackground = static_cast<size_t>(std::llround(inRegion * spec.sidebandOuter / spec.signalHalfWidth));
  OmegaPiTruthModel model(sample.jmax, sample.pbarMomMeV, states, samples.truth);
  OmegaPiEventSource source(sample.pbarMomMeV, sample.detector, randombits::mixSeed(seed ^ 0x6b68ULL));
  // The largest value w can take for cosines within [-1, 1]; a negative cos2Omega has its maximum
  // at 0, hence the max. Coefficients 0.5 and -0.2 give 1.5 * 1.2 = 1.8.
  const double bound = (1. + std::max(0., spec.cos2Omega)) * (1. + std::fabs(spec.cosPi));
  size_t made = 0;
  while (made < nBackground) {
    const GeneratedEvent e = source.next();
    float angles[3];
    OmegaPiEventList::histogramAngles(model.truthRecord(e.truth), angles);
    const double w = (1. + spec.cos2Omega * angles[0] * angles[0]) * (1. + spec.cosPi * angles[1]);
    // Accepts an event with probability w / bound, which shapes the source's events by the angular
    // weight.
    if (randombits::uniform53(rng) * bound >= w) continue;
    // Counts accepted events even if add drops them, since nBackground refers to the whole flat
    // range.
    ++made;
    add(e, spec.sidebandOuter * (2. * randombits::uniform53(rng) - 1.), true);
  }
  // Signal and background in one random order, as a data file holds them.
  std::vector<size_t> order(out.events.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // A Fisher-Yates shuffle of indices, so that one permutation serves all four arrays.
  for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng() % i]);
  // The copy brings the counters along, which do not depend on the order.
  SampleWithBackground shuffled = out;
  for (size_t i = 0; i < order.size(); ++i) {
    shuffled.events[i] = out.events[order[i]];
    shuffled.masses[i] = out.masses[order[i]];
    shuffled.weights[i] = out.weights[order[i]];
    shuffled.background[i] = out.background[order[i]];
  }
  return shuffled;
}

namespace {

// The text goes to a temporary file beside the target and is renamed over it only when complete,
// so a failed write leaves an existing file as it was.
bool writeAtomically(const std::string& file, const std::string& text, std::string& error) {
  const std::string temporary = file + ".tmp" + std::to_string(getpid());
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  bool ok = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // fclose stands first so that it runs even after a short write; its result counts because it
  // flushes the last buffered data.
  if (out) ok = std::fclose(out) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) {
    std::remove(temporary.c_str());
    error = "cannot write " + file;
  }
  return ok;
}

}  // namespace

// Line i of both files belongs to event i of the sample. The masses are written only if the
// weights succeeded.
bool writeBackgroundFiles(const std::string& weightsFile, const std::string& massFile,
                          const SampleWithBackground& sample, std::string& error) {
  std::string weights, masses;
  char line[64];
  for (size_t i = 0; i < sample.events.size(); ++i) {
    // Seventeen significant digits bring a double back exactly when read.
    std::snprintf(line, sizeof line, "%.17g\n", sample.weights[i]);
    weights += line;
    std::snprintf(line, sizeof line, "%.9f %d\n", sample.masses[i], sample.background[i] ? 1 : 0);
    masses += line;
  }
  return writeAtomically(weightsFile, weights, error) && writeAtomically(massFile, masses, error);
}
