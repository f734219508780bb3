// The weighted parts of the amplitude basis that the unweighted fits never
// run: taking over the data weights, and the per-event passes behind the
// sandwich covariance and the checks of negative weights.

#include <algorithm>
#include <cmath>
#include <limits>

#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Utils/ThreadPool.hh"

// Takes over the data weights in the padded form the weighted kernels read, and evaluates data
// events one at a time in scalar complex arithmetic. The per-event passes gather coupling,
// reflection and position in u for each component once, then share that table read-only between
// pool tasks of taskEvents events. Each task unpacks an event's row from the chunk lanes and
// writes only to its own slice or its own events, so no locking is needed. The weight total is
// also added up task by task.
void OmegaPiAmplitudeBasis::takeDataWeights(const std::vector<double>& weights) {
  _dataWeights.clear();
  _dataWeightSum = 0.;
  _weightClasses.clear();
  _weightClassValues.clear();
  if (weights.empty()) return;
  // Zeros pad the last chunk: the weighted kernels read whole chunks.
  _dataWeights.assign(_nChunks * chunk, 0.);
  // Surplus weights beyond _nData are dropped; if there are fewer, the remaining events keep
  // weight zero.
  std::copy(weights.begin(), weights.begin() + static_cast<std::ptrdiff_t>(std::min(weights.size(), _nData)),
            _dataWeights.begin());
  _dataWeightSum = weightSumInTaskOrder(_dataWeights, _nData);
  // Few distinct values: the kernels keep one running product per value.
  _weightClasses.assign(_dataWeights.size(), 255);
  _weightClassValues.clear();
  for (size_t i = 0; i < _nData; ++i) {
    const auto it = std::find(_weightClassValues.begin(), _weightClassValues.end(), _dataWeights[i]);
    // A fifth distinct value gives up the classes altogether. The emptied vectors make
    // weightLanesOf leave its class pointer null, so the kernels take a logarithm per event
    // instead.
    if (it == _weightClassValues.end() && _weightClassValues.size() == 4) {
      _weightClasses.clear();
      _weightClassValues.clear();
      return;
    }
    // The index is taken before push_back, which may invalidate the iterator. For a new value, end
    // minus begin is the index it is about to get: weights 1, -0.5, 1 give classes 0, 1, 0.
    _weightClasses[i] = static_cast<uint8_t>(it - _weightClassValues.begin());
    if (it == _weightClassValues.end()) _weightClassValues.push_back(_dataWeights[i]);
  }
}

namespace {

// Per component of a basis row: its coupling, reflection and place in u.
struct ComponentCoefficients {
  std::vector<std::complex<double>> ck;
  std::vector<double> ek;
  std::vector<size_t> uk;
};

}  // namespace

// The intensity of data event e and, with v, its gradient in u.
static double eventIntensity(const std::vector<double>& dataLanes, size_t width, size_t chunk,
                             const std::vector<OmegaPiAmplitudeBasis::Block>& blocks, const ComponentCoefficients& cc,
                             size_t e, std::vector<std::complex<double>>& row, std::vector<double>* v) {
  // A chunk stores, per component, the real parts of all its lanes and then the imaginary parts.
  // With chunks of 8, event 19 is lane 3 of chunk 2, and its component 1 sits at offsets 19 and 27
  // there.
  const double* lanes = dataLanes.data() + (e / chunk) * width * 2 * chunk;
  const size_t lane = e % chunk;
  for (size_t j = 0; j < width; ++j)
    row[j] = std::complex<double>(lanes[2 * j * chunk + lane], lanes[(2 * j + 1) * chunk + lane]);
  if (v) std::fill(v->begin(), v->end(), 0.);
  double intensity = 0.;
  for (const OmegaPiAmplitudeBasis::Block& b : blocks) {
    std::complex<double> a = 0., m = 0.;
    for (size_t j = b.offset; j < b.offset + b.size; ++j) {
      a += cc.ck[j] * row[j];
      // The mirrored amplitude takes the conjugate coupling with the sign ek. Amplitudes interfere
      // within a block only; the blocks add as intensities.
      m += cc.ek[j] * std::conj(cc.ck[j]) * row[j];
    }
    intensity += std::norm(a) + std::norm(m);
    if (!v) continue;
    for (size_t j = b.offset; j < b.offset + b.size; ++j) {
      // For c = x + iy, the x derivative of norm(a) is 2 Re(conj(a) B) and the y derivative is -2
      // Im(conj(a) B). The conjugated coupling in m flips the sign of its y term. Adding into v
      // lets components with the same coupling accumulate.
      const std::complex<double> ab = std::conj(a) * row[j], mb = std::conj(m) * row[j];
      (*v)[cc.uk[j]] += 2. * (ab.real() + cc.ek[j] * mb.real());
      (*v)[cc.uk[j] + 1] += 2. * (-ab.imag() + cc.ek[j] * mb.imag());
    }
  }
  return intensity;
}

static ComponentCoefficients componentsOf(const OmegaPiAmplitudeBasis& basis, const CouplingVector& c,
                                          const std::vector<OmegaPiAmplitudeBasis::Block>& blocks,
                                          const std::vector<size_t>& componentCoupling,
                                          const std::vector<int>& reflections, size_t width) {
  ComponentCoefficients cc;
  cc.ck.resize(width);
  cc.ek.resize(width);
  cc.uk.resize(width);
  for (const OmegaPiAmplitudeBasis::Block& b : blocks)
    for (size_t i = 0; i < b.size; ++i) {
      const size_t j = b.offset + i, k = componentCoupling[j];
      cc.ck[j] = c.group[b.group][k];
      cc.ek[j] = reflections[j];
      // This is the place of the real part; eventIntensity puts the imaginary derivative right
      // after it.
      cc.uk[j] = basis.uIndex(static_cast<CouplingGroup>(b.group), k);
    }
  return cc;
}

// One sum of w^2, uSize() sums of w^2 v and a full square matrix of w^2 v v: uSize() = 4 gives 1 +
// 4 + 16 = 21.
size_t OmegaPiAmplitudeBasis::scoreSumsWidth() const { return 1 + uSize() + uSize() * uSize(); }

std::vector<double> OmegaPiAmplitudeBasis::dataTaskScoreSums(const CouplingVector& c) const {
  std::vector<int> reflections(_width);
  for (const Block& b : _blocks)
    for (size_t i = 0; i < b.size; ++i)
      reflections[b.offset + i] = _constants[b.group][_componentCoupling[b.offset + i]].reflection;
  const ComponentCoefficients cc = componentsOf(*this, c, _blocks, _componentCoupling, reflections, _width);
  const size_t nu = uSize();
  const size_t width = scoreSumsWidth();
  std::vector<double> taskSums(nTasks() * width, 0.);
  const double ln10 = std::log(10.);
  ThreadPool::instance().parallelFor(nTasks(), [&](size_t task) {
    double* sums = taskSums.data() + task * width;
    std::vector<std::complex<double>> row(_width);
    std::vector<double> v(nu);
    for (size_t e = task * taskEvents; e < std::min(_nData, (task + 1) * taskEvents); ++e) {
      const double intensity = eventIntensity(_dataLanes, _width, chunk, _blocks, cc, e, row, &v);
      // Skips NaN as well as zero and negative intensities, ahead of the division below; such
      // events do not count in the w^2 sum either.
      if (!(intensity > 0.)) continue;
      const double w = dataWeight(e), w2 = w * w;
      sums[0] += w2;
      for (size_t p = 0; p < nu; ++p) v[p] /= intensity * ln10;
      for (size_t p = 0; p < nu; ++p) {
        sums[1 + p] += w2 * v[p];
        // Row p of the matrix, stored after the w^2 sum and the nu gradient sums; both triangles
        // are filled.
        double* out = sums + 1 + nu + p * nu;
        for (size_t q = 0; q < nu; ++q) out[q] += w2 * v[p] * v[q];
      }
    }
  });
  return taskSums;
}

// Unpacks the flat layout written by dataTaskScoreSums, so total must hold scoreSumsWidth()
// entries and the two must change together.
OmegaPiAmplitudeBasis::ScoreSums OmegaPiAmplitudeBasis::scoreSums(const std::vector<double>& total) const {
  const size_t nu = uSize();
  ScoreSums s;
  s.w2 = total[0];
  s.w2v.assign(total.begin() + 1, total.begin() + 1 + static_cast<std::ptrdiff_t>(nu));
  s.w2vv.assign(total.begin() + 1 + static_cast<std::ptrdiff_t>(nu), total.end());
  return s;
}

OmegaPiAmplitudeBasis::ScoreSums OmegaPiAmplitudeBasis::dataScoreSums(const CouplingVector& c) const {
  std::vector<double> total(scoreSumsWidth(), 0.);
  addInTaskOrder(total, dataTaskScoreSums(c));
  return scoreSums(total);
}

// Partial sums per task come first because floating-point addition depends on grouping. The task
// count rounds up, so a last partial task is included, and n = 0 gives 0.
double weightSumInTaskOrder(const std::vector<double>& weights, size_t n) {
  const size_t taskEvents = OmegaPiAmplitudeBasis::taskEvents;
  std::vector<double> taskSums((n + taskEvents - 1) / taskEvents, 0.);
  for (size_t t = 0; t < taskSums.size(); ++t)
    for (size_t e = t * taskEvents; e < std::min(n, (t + 1) * taskEvents); ++e) taskSums[t] += weights[e];
  double sum = 0.;
  for (double s : taskSums) sum += s;
  return sum;
}

std::vector<double> OmegaPiAmplitudeBasis::dataLog10Intensities(const CouplingVector& c) const {
  std::vector<int> reflections(_width);
  for (const Block& b : _blocks)
    for (size_t i = 0; i < b.size; ++i)
      reflections[b.offset + i] = _constants[b.group][_componentCoupling[b.offset + i]].reflection;
  const ComponentCoefficients cc = componentsOf(*this, c, _blocks, _componentCoupling, reflections, _width);
  std::vector<double> out(_nData);
  ThreadPool::instance().parallelFor(nTasks(), [&](size_t task) {
    std::vector<std::complex<double>> row(_width);
    for (size_t e = task * taskEvents; e < std::min(_nData, (task + 1) * taskEvents); ++e) {
      const double intensity = eventIntensity(_dataLanes, _width, chunk, _blocks, cc, e, row, nullptr);
      // Keeps one entry per event, in data order: minus infinity marks an intensity that is not
      // positive, which the score sums leave out instead.
      out[e] = intensity > 0. ? std::log10(intensity) : -std::numeric_limits<double>::infinity();
    }
  });
  return out;
}
