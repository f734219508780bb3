#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"

#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "Utils/MathUtils.hh"
#include "qft/relativistic-quantum-mechanics/SpinUtils.hh"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

using OmegaPiData::OmPiEvtData;

namespace {

const double sqrt2 = std::sqrt(2.);
const double log10Of2 = std::log10(2.);

// Products of a mantissa in [1, 2) and up to `chunk` intensities inside these
// bounds stay normal doubles.
const double productLow = 1e-18;
const double productHigh = 1e18;

// Splits a positive normal double into a mantissa in [1, 2), left in x, and
// the returned binary exponent.
inline int64_t takeExponent(double& x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int64_t exponent = static_cast<int64_t>((bits >> 52) & 0x7ff) - 1023;
  bits = (bits & 0x800fffffffffffffULL) | (uint64_t(1023) << 52);
  std::memcpy(&x, &bits, sizeof bits);
  return exponent;
}

// |A|^2 + |mirrored A|^2 summed over the blocks, for the `chunk` events of
// one chunk.  Per block the stored components give the four real sums
// X = sum cr br, Y = sum ci bi, U = sum cr bi, V = sum ci br, split into the
// couplings with e_k = +1 (first) and e_k = -1; then
//   A = (X - Y) + i (U + V),  mirrored A = (X' + Y') + i (U' - V'),
// with X = X+ + X- and X' = X+ - X-.  Lanes go in groups of four, so that the
// eight sums of a group stay in registers.
// Four event lanes as one value: the compiler keeps such values in vector
// registers (two SSE registers or one AVX register).  The helpers taking them
// are always inlined, so the calling convention of a 32-byte value without
// AVX never matters.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Lanes4 __attribute__((vector_size(32)));

inline __attribute__((always_inline)) Lanes4 loadLanes(const double* p) {
  Lanes4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// X, Y, U, V of the components [begin, end) for four lanes of a chunk of n.
template <size_t n>
inline __attribute__((always_inline)) void accumulateSums(const double* __restrict lanes,
                                                          const double* __restrict cre,
                                                          const double* __restrict cim, size_t begin, size_t end,
                                                          Lanes4& x, Lanes4& y, Lanes4& u, Lanes4& v) {
  for (size_t j = begin; j < end; ++j) {
    const Lanes4 br = loadLanes(lanes + 2 * j * n);
    const Lanes4 bi = loadLanes(lanes + (2 * j + 1) * n);
    const double cr = cre[j], ci = cim[j];
    x += cr * br;
    y += ci * bi;
    u += cr * bi;
    v += ci * br;
  }
}

// |A|^2 + |mirrored A|^2 summed over the blocks, for the `chunk` events of
// one chunk.  Per block the stored components give the four real sums
// X = sum cr br, Y = sum ci bi, U = sum cr bi, V = sum ci br, split into the
// couplings with e_k = +1 (first) and e_k = -1; then
//   A = (X - Y) + i (U + V),  mirrored A = (X' + Y') + i (U' - V'),
// with X = X+ + X- and X' = X+ - X-.
inline __attribute__((always_inline)) void chunkIntensitiesBody(const double* __restrict lanes,
                                                                const double* __restrict cre,
                                                                const double* __restrict cim,
                                                                const OmegaPiAmplitudeBasis::Block* blocks,
                                                                size_t nBlocks, double* __restrict intensity) {
  constexpr size_t n = OmegaPiAmplitudeBasis::chunk;
  static_assert(n % 4 == 0, "lane groups of four must tile a chunk");
  for (size_t first = 0; first < n; first += 4) {
    Lanes4 acc = {0., 0., 0., 0.};
    for (size_t b = 0; b < nBlocks; ++b) {
      Lanes4 xe = {0., 0., 0., 0.}, ye = xe, ue = xe, ve = xe;
      Lanes4 xo = xe, yo = xe, uo = xe, vo = xe;
      const size_t split = blocks[b].offset + blocks[b].nEven;
      const size_t last = blocks[b].offset + blocks[b].size;
      accumulateSums<n>(lanes + first, cre, cim, blocks[b].offset, split, xe, ye, ue, ve);
      accumulateSums<n>(lanes + first, cre, cim, split, last, xo, yo, uo, vo);
      const Lanes4 ar = (xe + xo) - (ye + yo);
      const Lanes4 ai = (ue + uo) + (ve + vo);
      const Lanes4 mr = (xe - xo) + (ye - yo);
      const Lanes4 mi = (ue - uo) - (ve - vo);
      acc += ar * ar + ai * ai + mr * mr + mi * mi;
    }
    std::memcpy(intensity + first, &acc, sizeof acc);
  }
}

// Sum of log10 of the intensities of the data events [begin, end), as log10
// of running products instead of one log10 per event.  Four products keep the
// multiplications independent; after each chunk their binary exponents are
// moved into an integer, so they stay normal doubles.  Intensities outside the
// bounds of the products (and none that is <= 0) are taken one by one.
inline __attribute__((always_inline)) double log10SumBody(const double* __restrict lanes, size_t width,
                                                          const double* __restrict cre,
                                                          const double* __restrict cim,
                                                          const OmegaPiAmplitudeBasis::Block* blocks,
                                                          size_t nBlocks, size_t begin, size_t end) {
  constexpr size_t n = OmegaPiAmplitudeBasis::chunk;
  double product[4] = {1., 1., 1., 1.};
  int64_t exponent2 = 0;
  double direct = 0.;
  double intensity[n];
  for (size_t ch = begin / n; ch * n < end; ++ch) {
    chunkIntensitiesBody(lanes + ch * width * 2 * n, cre, cim, blocks, nBlocks, intensity);
    const size_t first = std::max(begin, ch * n) - ch * n;
    const size_t last = std::min(end, (ch + 1) * n) - ch * n;
    for (size_t e = 0; e < n; ++e) {
      double factor = intensity[e];
      if (e < first || e >= last) {
        factor = 1.;
      } else if (!(factor > productLow && factor < productHigh)) {
        if (factor > 0.) direct += std::log10(factor);
        factor = 1.;
      }
      product[e % 4] *= factor;
    }
    for (double& p : product) exponent2 += takeExponent(p);
  }
  const double mantissas = (product[0] * product[1]) * (product[2] * product[3]);
  return std::log10(mantissas) + static_cast<double>(exponent2) * log10Of2 + direct;
}

double log10SumGeneric(const double* lanes, size_t width, const double* cre, const double* cim,
                       const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks, size_t begin, size_t end) {
  return log10SumBody(lanes, width, cre, cim, blocks, nBlocks, begin, end);
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) double log10SumAvx2(const double* lanes, size_t width, const double* cre,
                                                         const double* cim,
                                                         const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks,
                                                         size_t begin, size_t end) {
  return log10SumBody(lanes, width, cre, cim, blocks, nBlocks, begin, end);
}
#endif

#pragma GCC diagnostic pop

typedef double (*Log10SumKernel)(const double*, size_t, const double*, const double*,
                                 const OmegaPiAmplitudeBasis::Block*, size_t, size_t, size_t);

// The widest kernel the processor runs.
Log10SumKernel log10SumKernel() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return log10SumAvx2;
#endif
  return log10SumGeneric;
}

std::atomic<bool> portableKernel{false};

}  // namespace

void OmegaPiAmplitudeBasis::usePortableKernel(bool portable) { portableKernel.store(portable); }

OmegaPiAmplitudeBasis::OmegaPiAmplitudeBasis(const OmegaPiEventList& events, const pbarpToOmegaPi0States& states) {
  _lists[0] = states.jpclsSinglet();
  _lists[1] = states.jpclsTriplet0();
  _lists[2] = states.jpclsTriplet1();

  const Spin one(1);
  for (int g = 0; g < 3; ++g) {
    for (size_t k = 0; k < _lists[g].size(); ++k) {
      const JPCLS& c = *_lists[g][k];
      _index[g].emplace(_lists[g][k], static_cast<int>(k));
      CouplingConstants cc;
      cc.J = static_cast<int>(std::lround(static_cast<double>(c.J)));
      const double strength = std::sqrt(3.) * std::sqrt(2. * static_cast<double>(c.L) + 1.);
      for (int lw = -1; lw <= 1; ++lw)
        cc.prodFactor[lw + 1] = strength * Clebsch(c.L, Spin(0), one, Spin(lw), c.J, Spin(lw));
      cc.reflection = pow(-1, static_cast<int>(std::lround(static_cast<double>(c.L))) - cc.J);
      _constants[g].push_back(cc);
    }
  }

  // Stored blocks: photon helicity +1, the singlet and triplet M = 0
  // amplitudes (weight 2) and the triplet M = +1, -1 ones; couplings with
  // e_k = +1 first in each block.
  const struct {
    int group, M;
    double sqrtWeight;
  } parts[] = {{0, 0, sqrt2}, {1, 0, sqrt2}, {2, 1, 1.}, {2, -1, 1.}};
  for (const auto& p : parts) {
    Block block{p.group, p.M, p.sqrtWeight, _width, 0, _lists[p.group].size()};
    for (int wanted : {1, -1})
      for (size_t k = 0; k < _constants[p.group].size(); ++k)
        if (_constants[p.group][k].reflection == wanted) {
          _componentCoupling.push_back(k);
          if (wanted == 1) ++block.nEven;
        }
    _blocks.push_back(block);
    _width += block.size;
  }

  // Data: basis rows in chunked lanes.
  const std::vector<OmPiEvtData>& data = events.getDataVecs();
  _nData = data.size();
  _nChunks = (_nData + chunk - 1) / chunk;
  _dataLanes.assign(_nChunks * _width * 2 * chunk, 0.);
  std::vector<std::complex<double>> row(_width);
  for (size_t i = 0; i < _nData; ++i) {
    basisRow(data[i], row.data());
    double* lanes = _dataLanes.data() + (i / chunk) * _width * 2 * chunk;
    const size_t lane = i % chunk;
    for (size_t j = 0; j < _width; ++j) {
      lanes[2 * j * chunk + lane] = row[j].real();
      lanes[(2 * j + 1) * chunk + lane] = row[j].imag();
    }
  }

  // MC: sums of B_k^* B_l per group over events and blocks.  The mirrored
  // block adds e_k e_l B_k B_l^*.
  for (int g = 0; g < 3; ++g) _mcGram[g].assign(_lists[g].size() * _lists[g].size(), 0.);
  const std::vector<OmPiEvtData>& mc = events.getMcVecs();
  _nMc = mc.size();
  for (const OmPiEvtData& record : mc) {
    basisRow(record, row.data());
    for (const Block& b : _blocks) {
      const size_t n = _lists[b.group].size();
      std::complex<double>* gram = _mcGram[b.group].data();
      for (size_t i = 0; i < b.size; ++i) {
        const size_t k = _componentCoupling[b.offset + i];
        const std::complex<double> bk = row[b.offset + i];
        const int ek = _constants[b.group][k].reflection;
        for (size_t j = 0; j < b.size; ++j) {
          const size_t l = _componentCoupling[b.offset + j];
          const std::complex<double> bl = row[b.offset + j];
          const double sign = ek * _constants[b.group][l].reflection;
          gram[k * n + l] += std::conj(bk) * bl + sign * bk * std::conj(bl);
        }
      }
    }
  }
}

void OmegaPiAmplitudeBasis::basisRow(const OmPiEvtData& record, std::complex<double>* row) const {
  const Spin one(1);
  const Spin lamGamma(1);
  const double decayCG = Clebsch(one, Spin(0), one, lamGamma, one, lamGamma);
  std::complex<double> decay[3];
  for (int lw = -1; lw <= 1; ++lw) decay[lw + 1] = decayCG * std::conj(record.Dfd.at(one, Spin(lw), lamGamma));
  for (const Block& b : _blocks) {
    for (size_t i = 0; i < b.size; ++i) {
      const CouplingConstants& cc = _constants[b.group][_componentCoupling[b.offset + i]];
      std::complex<double> sum = 0.;
      for (int lw = -1; lw <= 1; ++lw) {
        if (cc.J < std::abs(lw)) continue;
        sum += cc.prodFactor[lw + 1] * decay[lw + 1] * std::conj(record.Dfp.at(Spin(cc.J), Spin(b.M), Spin(lw)));
      }
      row[b.offset + i] = b.sqrtWeight * sum;
    }
  }
}

double OmegaPiAmplitudeBasis::blockIntensity(const Block& b, const std::complex<double>* row,
                                             const CouplingVector& c) const {
  std::complex<double> direct = 0., mirrored = 0.;
  for (size_t i = 0; i < b.size; ++i) {
    const size_t k = _componentCoupling[b.offset + i];
    const std::complex<double> ck = c.group[b.group][k];
    direct += ck * row[b.offset + i];
    mirrored += static_cast<double>(_constants[b.group][k].reflection) * std::conj(ck) * row[b.offset + i];
  }
  return std::norm(direct) + std::norm(mirrored);
}

bool OmegaPiAmplitudeBasis::couplings(const OmegaPiData::fitParamVal& params, CouplingVector& c) const {
  const OmegaPiData::CouplingMap* maps[3] = {&params.omegaProdSinglet, &params.omegaProdTriplet0,
                                             &params.omegaProdTriplet1};
  for (int g = 0; g < 3; ++g) {
    c.group[g].assign(_lists[g].size(), 0.);
    for (const auto& entry : *maps[g]) {
      auto it = _index[g].find(entry.first);
      if (it == _index[g].end()) return false;
      const double r = entry.second.first;
      const double phi = entry.second.second;
      c.group[g][it->second] = std::complex<double>(r * std::cos(phi), r * std::sin(phi));
    }
  }
  return true;
}

double OmegaPiAmplitudeBasis::dataLog10Sum(const CouplingVector& c, size_t begin, size_t end) const {
  end = std::min(end, _nData);
  if (begin >= end) return 0.;

  // Coefficients per component of a basis row, and the block boundaries.
  std::vector<double> cre(_width), cim(_width);
  for (const Block& b : _blocks)
    for (size_t i = 0; i < b.size; ++i) {
      const std::complex<double> ck = c.group[b.group][_componentCoupling[b.offset + i]];
      cre[b.offset + i] = ck.real();
      cim[b.offset + i] = ck.imag();
    }

  static const Log10SumKernel widest = log10SumKernel();
  const Log10SumKernel kernel = portableKernel.load(std::memory_order_relaxed) ? log10SumGeneric : widest;
  return kernel(_dataLanes.data(), _width, cre.data(), cim.data(), _blocks.data(), _blocks.size(), begin, end);
}

double OmegaPiAmplitudeBasis::mcIntensitySum(const CouplingVector& c) const {
  double sum = 0.;
  for (int g = 0; g < 3; ++g) {
    const std::vector<std::complex<double>>& cg = c.group[g];
    const size_t n = cg.size();
    const std::complex<double>* gram = _mcGram[g].data();
    for (size_t k = 0; k < n; ++k) {
      std::complex<double> row = 0.;
      for (size_t l = 0; l < n; ++l) row += gram[k * n + l] * cg[l];
      sum += (std::conj(cg[k]) * row).real();
    }
  }
  return sum;
}

double OmegaPiAmplitudeBasis::intensity(const OmPiEvtData& record, const CouplingVector& c) const {
  std::vector<std::complex<double>> row(_width);
  basisRow(record, row.data());
  double sum = 0.;
  for (const Block& b : _blocks) sum += blockIntensity(b, row.data(), c);
  return sum;
}

size_t OmegaPiAmplitudeBasis::bytesPerDataEvent() const { return _width * 2 * sizeof(double); }
