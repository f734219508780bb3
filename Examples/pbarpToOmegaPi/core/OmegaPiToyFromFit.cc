/*
 * Makes toy data samples out of MC events, drawn in proportion to their fitted intensity.
 * fittedMcIntensities supplies the weights, ToyEventSampler turns them into event indices, and
 * toyBasis copies the chosen MC rows into the data part of a new basis for toyLikelihood. The
 * indices must refer to the basis the intensities came from.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiToyFromFit.hh"

#include "Utils/RandomBits.hh"

#include <algorithm>
#include <random>

std::vector<double> fittedMcIntensities(const OmegaPiAmplitudeBasis& basis, const CouplingVector& c) {
  const size_t n = basis.nMc();
  // A basis without MC rows gives an empty vector.
  if (n == 0 || basis.bytesPerMcEvent() == 0) return {};
  std::vector<double> out(n);
  const CouplingVector* couplings[1] = {&c};
  basis.mcIntensities(0, n, couplings, 1, out.data());
  return out;
}

ToyEventSampler::ToyEventSampler(const std::vector<double>& intensities) {
  _cumulative.reserve(intensities.size());
  double sum = 0.;
  for (double i : intensities) {
    // Negative and NaN intensities add nothing: 1, 0, 3 become the sums 1, 1, 4.
    sum += i > 0. ? i : 0.;
    _cumulative.push_back(sum);
  }
}

std::vector<size_t> ToyEventSampler::draw(size_t nEvents, uint64_t seed) const {
  std::vector<size_t> events;
  if (!usable()) return events;
  std::mt19937_64 rng(seed);
  const double total = _cumulative.back();
  events.reserve(nEvents);
  for (size_t i = 0; i < nEvents; ++i) {
    // With sums 1, 1, 4, a u of 0.5 picks event 0 and a u of 1 picks event 2, passing over event
    // 1.
    const double u = randombits::uniform53(rng) * total;
    // the first event whose cumulative sum exceeds u (one with I = 0 never does)
    const size_t e = static_cast<size_t>(std::upper_bound(_cumulative.begin(), _cumulative.end(), u) -
                                         _cumulative.begin());
    // Guards against rounding that brings u up to the total, where upper_bound returns the end.
    events.push_back(std::min(e, _cumulative.size() - 1));
  }
  // Events are drawn with replacement, so repeated indices stay in the list.
  std::sort(events.begin(), events.end());
  return events;
}

boost::shared_ptr<const OmegaPiAmplitudeBasis> toyBasis(const OmegaPiAmplitudeBasis& basis,
                                                        const pbarpToOmegaPi0States& states,
                                                        const std::vector<size_t>& events) {
  if (basis.nMc() == 0 || basis.bytesPerMcEvent() == 0) return boost::shared_ptr<const OmegaPiAmplitudeBasis>();
  OmegaPiAmplitudeBasis::Arrays a = basis.arrays();
  const size_t width = a.width, chunk = OmegaPiAmplitudeBasis::chunk;
  // Rounded up: with a chunk of 8, 17 events would take 3 chunks, the spare lanes staying zero.
  const size_t nChunks = (events.size() + chunk - 1) / chunk;
  // the data rows in chunked lanes: [chunk][component][re, im][lane]
  std::vector<double> lanes(nChunks * width * 2 * chunk, 0.);
  for (size_t i = 0; i < events.size(); ++i) {
    const std::complex<double>* row = &a.mcRows[events[i] * width];
    double* block = lanes.data() + (i / chunk) * width * 2 * chunk;
    const size_t lane = i % chunk;
    for (size_t j = 0; j < width; ++j) {
      block[2 * j * chunk + lane] = row[j].real();
      block[(2 * j + 1) * chunk + lane] = row[j].imag();
    }
  }
  a.nData = events.size();
  a.dataLanes = std::move(lanes);
  // A toy's likelihood never needs the MC rows again: its MC part is the
  // Gram matrices.
  a.mcRows.clear();
  return OmegaPiAmplitudeBasis::fromArrays(states, nullptr, std::move(a));
}

boost::shared_ptr<OmegaPiLh> toyLikelihood(const OmegaPiLh& fitted, const std::vector<size_t>& events) {
  const boost::shared_ptr<const OmegaPiAmplitudeBasis> basis =
      toyBasis(*fitted.basis(), *fitted.omegaPi0States(), events);
  // A fitted basis without MC rows yields a null pointer, which the caller must test.
  if (!basis) return boost::shared_ptr<OmegaPiLh>();
  return boost::shared_ptr<OmegaPiLh>(new OmegaPiLh(fitted.getEventList(), fitted.omegaPi0States(), basis));
}

// The seed is mixed before the XOR; otherwise seed 1 with toy 2 and seed 2 with toy 1 would both
// give 3.
uint64_t toySeed(uint64_t seed, uint64_t toy) { return randombits::mixSeed(randombits::mixSeed(seed) ^ toy); }
