/*
 * Turns the MC rows of an amplitude basis into toy data samples. The constructor takes the basis
 * arrays and ends the process unless the rows of all MC events are there. From then on, model sums
 * the intensities at given couplings, draw picks event indices from that sum, and toyBasis copies
 * the picked rows into a new basis. The sampler keeps references to the states and the basis, so
 * both must outlive it.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiToySample.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Utils/RandomBits.hh"
#include "Utils/ThreadPool.hh"

#include <algorithm>
#include <random>

OmegaPiToySampler::OmegaPiToySampler(const pbarpToOmegaPi0States& states, const OmegaPiAmplitudeBasis& basis)
    : _states(states), _basis(basis) {
  if (basis.nMc() == 0 || basis.bytesPerMcEvent() == 0) {
    LogAlert << "toy samples are drawn from the MC events, and this analysis keeps no MC rows in this process "
             << "(a run split over MPI processes, or one on event records)" << endmsg;
    exitAfterAlert();
  }
  _arrays = basis.arrays();
  // toyBasis finds a row at event * width, which holds only if each of the nMc events has its row
  // here.
  if (_arrays.mcRows.size() != _arrays.nMc * _arrays.width) {
    LogAlert << "toy samples are drawn from the MC events, and this process keeps the rows of only some of them "
             << "(a run split over MPI processes)" << endmsg;
    exitAfterAlert();
  }
  // Toys replace the data rows, so the copy held here gives up that memory.
  _arrays.dataLanes.clear();
  _arrays.dataLanes.shrink_to_fit();
}

OmegaPiToySampler::Model OmegaPiToySampler::model(const CouplingVector& c) const {
  const size_t n = _arrays.nMc;
  std::vector<double> intensity(n);
  const CouplingVector* cs[1] = {&c};
  const size_t task = OmegaPiAmplitudeBasis::mcTaskEvents;
  // The task count is rounded up and the last range cut at n: with 1000 events per task, 2500
  // events would make 3 tasks. Each task writes only its own range, so no lock is needed.
  ThreadPool::instance().parallelFor((n + task - 1) / task, [&](size_t t) {
    const size_t begin = t * task, end = std::min(n, begin + task);
    _basis.mcIntensities(begin, end, cs, 1, intensity.data() + begin);
  });
  Model m;
  m.cumulative.resize(n);
  double sum = 0.;
  for (size_t e = 0; e < n; ++e) {
    // Clamping keeps the sum from decreasing, which the binary search in draw relies on.
    sum += std::max(0., intensity[e]);
    m.cumulative[e] = sum;
  }
  return m;
}

std::vector<size_t> OmegaPiToySampler::draw(const Model& model, size_t nEvents, uint64_t seed) const {
  std::mt19937_64 rng(randombits::mixSeed(seed));
  const double total = model.cumulative.empty() ? 0. : model.cumulative.back();
  std::vector<size_t> events(nEvents, 0);
  if (!(total > 0.)) return events;
  for (size_t& e : events) {
    const double u = randombits::uniform53(rng) * total;
    // The first entry above u is taken, so an event that adds nothing cannot be hit: for sums {1,
    // 1, 4}, u = 0.5 gives index 0 and u = 1 gives index 2.
    e = static_cast<size_t>(std::upper_bound(model.cumulative.begin(), model.cumulative.end(), u) -
                            model.cumulative.begin());
    // Guards against a product rounded up to the total, for which the search returns the end.
    e = std::min(e, model.cumulative.size() - 1);
  }
  // In MC order: the sums then visit the events as a data file would.
  std::sort(events.begin(), events.end());
  return events;
}

boost::shared_ptr<const OmegaPiAmplitudeBasis> OmegaPiToySampler::toyBasis(const std::vector<size_t>& mcEvents) const {
  const size_t chunk = OmegaPiAmplitudeBasis::chunk;
  const size_t width = _arrays.width;
  OmegaPiAmplitudeBasis::Arrays toy;
  toy.nData = mcEvents.size();
  toy.nMc = _arrays.nMc;
  toy.width = width;
  for (int g = 0; g < 3; ++g) toy.mcGram[g] = _arrays.mcGram[g];
  // The data rows in their chunked lanes: [chunk][component][re, im][lane].
  const size_t nChunks = (mcEvents.size() + chunk - 1) / chunk;
  // Zero filling leaves the unused lanes of a last, partly filled chunk at 0.
  toy.dataLanes.assign(nChunks * width * 2 * chunk, 0.);
  for (size_t i = 0; i < mcEvents.size(); ++i) {
    // The indices must be below nMc; a repeated one simply copies its row again.
    const std::complex<double>* row = &_arrays.mcRows[mcEvents[i] * width];
    double* lanes = toy.dataLanes.data() + (i / chunk) * width * 2 * chunk;
    const size_t lane = i % chunk;
    for (size_t j = 0; j < width; ++j) {
      lanes[2 * j * chunk + lane] = row[j].real();
      lanes[(2 * j + 1) * chunk + lane] = row[j].imag();
    }
  }
  boost::shared_ptr<const OmegaPiAmplitudeBasis> b = OmegaPiAmplitudeBasis::fromArrays(_states, nullptr, std::move(toy));
  if (!b) {
    LogAlert << "the toy sample does not fit the states of its analysis" << endmsg;
    exitAfterAlert();
  }
  return b;
}
