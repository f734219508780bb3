/*
 * Separates the couplings from the event kinematics, so that a new set of couplings needs no new
 * angular functions. The constructor computes a complex basis row for each event; data rows are
 * stored in lanes of chunk events, while Monte Carlo rows are summed into one matrix per coupling
 * group and then dropped. couplings() turns fit parameters into coefficients in the same group
 * order, which dataLog10Sum() and mcIntensitySum() combine with the stored tables. intensity()
 * builds the row of a single record afresh. They all depend on the order of groups and blocks
 * fixed in the constructor.
 */
#include "Examples/pbarpToOmegaPi/OmegaPiAmplitudeBasis.hh"

#include "Examples/pbarpToOmegaPi/pbarpToOmegaPi0States.hh"
#include "qft/relativistic-quantum-mechanics/SpinUtils.hh"

#include <algorithm>
#include <cmath>

using OmegaPiData::OmPiEvtData;

namespace {

const double sqrt2 = std::sqrt(2.);
const double log10Of2 = std::log10(2.);

// Products of up to `chunk` intensities inside these bounds stay normal
// doubles, so log10 of a product replaces one log10 per event.
const double productLow = 1e-18;
// Seventeen factors stay between 1e-306 and 1e306, while eighteen could leave the range of a
// double; a larger chunk needs narrower bounds.
const double productHigh = 1e18;

// |sum_k c_k B_k|^2 summed over the blocks, for the `chunk` events of one
// chunk.  Built for AVX2 with FMA where the processor has it.
__attribute__((target_clones("default", "arch=haswell"))) void chunkIntensities(
    const double* __restrict lanes, const double* __restrict cre, const double* __restrict cim,
    const size_t* blockEnd, size_t nBlocks, double* __restrict intensity) {
  constexpr size_t n = OmegaPiAmplitudeBasis::chunk;
  double acc[n] = {};
  // Runs on across the blocks, which must therefore be contiguous and in ascending order.
  size_t j = 0;
  for (size_t b = 0; b < nBlocks; ++b) {
    double ar[n] = {};
    double ai[n] = {};
    for (; j < blockEnd[b]; ++j) {
      // Component j takes 2n doubles: the real parts of n events, then their imaginary parts.
      const double* br = lanes + 2 * j * n;
      const double* bi = br + n;
      const double cr = cre[j];
      const double ci = cim[j];
      for (size_t e = 0; e < n; ++e) {
        ar[e] += cr * br[e] - ci * bi[e];
        ai[e] += cr * bi[e] + ci * br[e];
      }
    }
    // Amplitudes interfere within a block, but different blocks add as intensities, so squaring
    // must wait until the block is complete.
    for (size_t e = 0; e < n; ++e) acc[e] += ar[e] * ar[e] + ai[e] * ai[e];
  }
  for (size_t e = 0; e < n; ++e) intensity[e] = acc[e];
}

}  // namespace

// The order of the steps matters: basisRow() reads the constants and blocks, and the row length is
// known only once all blocks are laid out.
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
      // For L = 1 this is sqrt(3) * sqrt(3) = 3.
      const double strength = std::sqrt(3.) * std::sqrt(2. * static_cast<double>(c.L) + 1.);
      for (int lw = -1; lw <= 1; ++lw)
        cc.prodFactor[lw + 1] = strength * Clebsch(c.L, Spin(0), one, Spin(lw), c.J, Spin(lw));
      _constants[g].push_back(cc);
    }
  }

  // Blocks in the order of the intensity: per photon helicity the singlet and
  // triplet M = 0 amplitudes (weight 2) and the triplet M = +1, -1 ones.
  for (int twoLg : {-2, 2}) {
    // The weight multiplies the amplitude, so its square root is stored: sqrt2 becomes 2 in the
    // intensity.
    const struct {
      int group, M;
      double sqrtWeight;
    } parts[] = {{0, 0, sqrt2}, {1, 0, sqrt2}, {2, 1, 1.}, {2, -1, 1.}};
    for (const auto& p : parts) {
      // The offset is the width reached so far. Groups of 2, 3 and 4 couplings give offsets 0, 2,
      // 5, 9 for the first helicity and 13, 15, 18, 22 for the second, with a final width of 26.
      _blocks.push_back(Block{p.group, twoLg, p.M, p.sqrtWeight, _width});
      _width += _lists[p.group].size();
    }
  }

  // Data: basis rows in chunked lanes.
  const std::vector<OmPiEvtData>& data = events.getDataVecs();
  _nData = data.size();
  // Rounds up, so a partly filled last chunk gets full storage; its unused lanes stay zero.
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

  // MC: sums of B_k^* B_l per group over events and blocks.
  for (int g = 0; g < 3; ++g) _mcGram[g].assign(_lists[g].size() * _lists[g].size(), 0.);
  const std::vector<OmPiEvtData>& mc = events.getMcVecs();
  _nMc = mc.size();
  for (const OmPiEvtData& record : mc) {
    basisRow(record, row.data());
    // Blocks of one group share their couplings, so both helicities, and both M values of the last
    // group, can be added into the same matrix.
    for (const Block& b : _blocks) {
      const size_t n = _lists[b.group].size();
      std::complex<double>* gram = _mcGram[b.group].data();
      const std::complex<double>* B = row.data() + b.offset;
      for (size_t k = 0; k < n; ++k) {
        const std::complex<double> bk = std::conj(B[k]);
        for (size_t l = 0; l < n; ++l) gram[k * n + l] += bk * B[l];
      }
    }
  }
}

// The caller provides room for _width entries. Each is the amplitude of one coupling at unit
// strength, summed over the three omega helicities lw.
void OmegaPiAmplitudeBasis::basisRow(const OmPiEvtData& record, std::complex<double>* row) const {
  const Spin one(1);
  for (const Block& b : _blocks) {
    const Spin lamGamma(b.twoLambdaGamma, 2);
    const double decayCG = Clebsch(one, Spin(0), one, lamGamma, one, lamGamma);
    std::complex<double> decay[3];
    for (int lw = -1; lw <= 1; ++lw) decay[lw + 1] = decayCG * std::conj(record.Dfd.at(one, Spin(lw), lamGamma));
    const std::vector<CouplingConstants>& constants = _constants[b.group];
    for (size_t k = 0; k < constants.size(); ++k) {
      const CouplingConstants& cc = constants[k];
      std::complex<double> sum = 0.;
      for (int lw = -1; lw <= 1; ++lw) {
        // A helicity cannot exceed J: for J = 0 only lw = 0 contributes, and no D function is
        // looked up for the others.
        if (cc.J < std::abs(lw)) continue;
        sum += cc.prodFactor[lw + 1] * decay[lw + 1] * std::conj(record.Dfp.at(Spin(cc.J), Spin(b.M), Spin(lw)));
      }
      row[b.offset + k] = b.sqrtWeight * sum;
    }
  }
}

// The parameters are magnitude and phase in radians: (2, pi/2) becomes about 2i. Couplings missing
// from params stay zero. One that is not in the lists gives false and leaves c partly filled.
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

// Covers the events from begin up to but not including end, with end cut to the number of data
// events; an empty range gives 0. Results of adjoining ranges add up to that of the whole.
double OmegaPiAmplitudeBasis::dataLog10Sum(const CouplingVector& c, size_t begin, size_t end) const {
  end = std::min(end, _nData);
  if (begin >= end) return 0.;

  // Coefficients per component of a basis row, and the block boundaries.
  std::vector<double> cre(_width), cim(_width);
  std::vector<size_t> blockEnd(_blocks.size());
  for (size_t b = 0; b < _blocks.size(); ++b) {
    const std::vector<std::complex<double>>& cg = c.group[_blocks[b].group];
    for (size_t k = 0; k < cg.size(); ++k) {
      cre[_blocks[b].offset + k] = cg[k].real();
      cim[_blocks[b].offset + k] = cg[k].imag();
    }
    blockEnd[b] = _blocks[b].offset + cg.size();
  }

  double product = 1.;
  long exponent2 = 0;
  double direct = 0.;
  double intensity[chunk];
  for (size_t ch = begin / chunk; ch * chunk < end; ++ch) {
    chunkIntensities(_dataLanes.data() + ch * _width * 2 * chunk, cre.data(), cim.data(), blockEnd.data(),
                     blockEnd.size(), intensity);
    // The kernel always computes a full chunk; these limits pick the lanes inside the range, so
    // begin and end need not fall on chunk boundaries.
    const size_t first = std::max(begin, ch * chunk) - ch * chunk;
    const size_t last = std::min(end, (ch + 1) * chunk) - ch * chunk;
    for (size_t e = first; e < last; ++e) {
      const double I = intensity[e];
      // Written as a negation so that NaN is skipped along with zero and negative values; such
      // events add nothing to the sum.
      if (!(I > 0.)) continue;
      if (I > productLow && I < productHigh)
        product *= I;
      else
        direct += std::log10(I);
    }
    int e2;
    // Brings the product back to between 0.5 and 1 before the next chunk and collects the power of
    // two: 12 becomes 0.75 with exponent 4.
    product = std::frexp(product, &e2);
    exponent2 += e2;
  }
  // For the product 12 this gives log10(0.75) + 4 * log10(2) = -0.125 + 1.204 = 1.079, which is
  // log10(12).
  return std::log10(product) + static_cast<double>(exponent2) * log10Of2 + direct;
}

// Evaluates c^† G c per group, so the cost depends on the number of couplings and not of events. G
// is Hermitian, so the imaginary parts cancel in the total. The result is a sum, not a mean.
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

// Needs no stored lanes, so it also serves records outside the data sample, at the price of a new
// basis row per call. The block weights are already in the row.
double OmegaPiAmplitudeBasis::intensity(const OmPiEvtData& record, const CouplingVector& c) const {
  std::vector<std::complex<double>> row(_width);
  basisRow(record, row.data());
  double sum = 0.;
  for (const Block& b : _blocks) {
    const std::vector<std::complex<double>>& cg = c.group[b.group];
    std::complex<double> a = 0.;
    for (size_t k = 0; k < cg.size(); ++k) a += cg[k] * row[b.offset + k];
    sum += std::norm(a);
  }
  return sum;
}

// A width of 26 takes 26 * 2 * 8 = 416 bytes; the padding of the last chunk is not counted.
size_t OmegaPiAmplitudeBasis::bytesPerDataEvent() const { return _width * 2 * sizeof(double); }
