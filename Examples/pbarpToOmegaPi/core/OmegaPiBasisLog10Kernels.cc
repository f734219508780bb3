// The data sums of the likelihood's value and gradient: sum log10 I over the
// data events (weighted: sum w log10 I) and its derivative by the couplings,
// by vector kernels over the basis rows stored in chunks of lanes, portable
// and AVX2 (the widest the processor runs).

#include "Examples/pbarpToOmegaPi/core/OmegaPiBasisLog10Kernels.hh"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using omegaPiBasisKernels::WeightLanes;
using omegaPiBasisKernels::maxWeightClasses;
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
// The four lanes starting at `first`; with `amplitudes` (4 values per block:
// Re A, Im A, Re mirrored A, Im mirrored A) the block amplitudes are kept for
// the gradient.  Value and gradient kernels share this arithmetic, so both
// see the same intensities to the last bit.
template <bool keepAmplitudes>
inline __attribute__((always_inline)) void laneGroupIntensities(const double* __restrict lanes,
                                                                const double* __restrict cre,
                                                                const double* __restrict cim,
                                                                const OmegaPiAmplitudeBasis::Block* blocks,
                                                                size_t nBlocks, size_t first,
                                                                double* __restrict intensity,
                                                                Lanes4* __restrict amplitudes) {
  constexpr size_t n = OmegaPiAmplitudeBasis::chunk;
  {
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
      if (keepAmplitudes) {
        amplitudes[4 * b] = ar;
        amplitudes[4 * b + 1] = ai;
        amplitudes[4 * b + 2] = mr;
        amplitudes[4 * b + 3] = mi;
      }
    }
    std::memcpy(intensity + first, &acc, sizeof acc);
  }
}

inline __attribute__((always_inline)) void chunkIntensitiesBody(const double* __restrict lanes,
                                                                const double* __restrict cre,
                                                                const double* __restrict cim,
                                                                const OmegaPiAmplitudeBasis::Block* blocks,
                                                                size_t nBlocks, double* __restrict intensity) {
  constexpr size_t n = OmegaPiAmplitudeBasis::chunk;
  static_assert(n % 4 == 0, "lane groups of four must tile a chunk");
  for (size_t first = 0; first < n; first += 4)
    laneGroupIntensities<false>(lanes, cre, cim, blocks, nBlocks, first, intensity, nullptr);
}

// The running product of log10SumBody: after each chunk the binary exponents
// of the four products are moved into an integer.
struct Log10Product {
  double product[4] = {1., 1., 1., 1.};
  int64_t exponent2 = 0;
  double direct = 0.;

  // Intensities of lanes [first, last) of a chunk; the others are left out.
  inline __attribute__((always_inline)) void multiply(const double* intensity, size_t first, size_t last) {
    constexpr size_t n = OmegaPiAmplitudeBasis::chunk;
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
  double log10() const {
    const double mantissas = (product[0] * product[1]) * (product[2] * product[3]);
    return std::log10(mantissas) + static_cast<double>(exponent2) * log10Of2 + direct;
  }
};

// Weighted sums.  Weights of few distinct values (sideband subtraction, one
// background scale) keep the running products, one per value: sum w ln I =
// sum_v v ln(prod_{w_i = v} I_i).  Other weights (sWeights) take the
// logarithm of every event, four lanes at a time: x = 2^e m with m in
// [sqrt(1/2), sqrt(2)), ln m = 2 atanh(s) = 2 (s + s^3/3 + ...),
// s = (m - 1)/(m + 1), |s| < 0.172: eleven terms reach the rounding of a
// double.  For positive normal x only (the caller takes the others one by
// one).
typedef int64_t Int4 __attribute__((vector_size(32)));

inline __attribute__((always_inline)) void lnLanes(const Lanes4& x, Lanes4& ln) {
  Int4 bits;
  std::memcpy(&bits, &x, sizeof bits);
  Int4 exponent = ((bits >> 52) & 0x7ff) - 1023;
  bits = (bits & 0x000fffffffffffffLL) | (int64_t(1023) << 52);
  Lanes4 m;
  std::memcpy(&m, &bits, sizeof m);
  const Int4 high = m > sqrt2;  // -1 where true
  const Lanes4 half = {0.5, 0.5, 0.5, 0.5}, one = {1., 1., 1., 1.};
  m = high ? m * half : m;
  exponent -= high;
  const Lanes4 s = (m - one) / (m + one);
  // sum_k z^k / (2k + 1), k = 0..11, in Estrin's order: short chains of
  // independent products instead of one chain of twelve.
  const Lanes4 z = s * s, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
  const Lanes4 p01 = one + z * (1. / 3.), p23 = 1. / 5. + z * (1. / 7.), p45 = 1. / 9. + z * (1. / 11.);
  const Lanes4 p67 = 1. / 13. + z * (1. / 15.), p89 = 1. / 17. + z * (1. / 19.), p1011 = 1. / 21. + z * (1. / 23.);
  const Lanes4 series = (p01 + z2 * p23) + z4 * (p45 + z2 * p67) + z8 * (p89 + z2 * p1011);
  // The exponent as a double without a vector int64 conversion (which AVX2
  // lacks): 1.5 2^52 + k has the bits of 1.5 2^52 with k added, for |k| < 2^51.
  const Int4 biased = exponent + Int4{0x4338000000000000LL, 0x4338000000000000LL, 0x4338000000000000LL,
                                      0x4338000000000000LL};
  Lanes4 e;
  std::memcpy(&e, &biased, sizeof e);
  e -= 6755399441055744.;
  ln = e * std::log(2.) + 2. * s * series;
}



// The running products of weights of few values, one set of four per value:
// as Log10Product, each lane into the products of its weight's value.
struct ClassProducts {
  double product[maxWeightClasses][4];
  int64_t exponent2[maxWeightClasses] = {0, 0, 0, 0};
  double direct[maxWeightClasses] = {0., 0., 0., 0.};
  ClassProducts() {
    for (auto& p : product) p[0] = p[1] = p[2] = p[3] = 1.;
  }
  inline __attribute__((always_inline)) void multiply(const double* intensity, const uint8_t* classes,
                                                      size_t nClasses, size_t first, size_t last) {
    for (size_t e = first; e < last; ++e) {
      const double I = intensity[e];
      const uint8_t k = classes[e];
      if (!(I > productLow && I < productHigh)) {
        if (I > 0.) direct[k] += std::log10(I);
        continue;
      }
      product[k][e % 4] *= I;
    }
    for (size_t k = 0; k < nClasses; ++k)
      for (double& p : product[k]) exponent2[k] += takeExponent(p);
  }
  double log10(size_t k) const {
    const double mantissas = (product[k][0] * product[k][1]) * (product[k][2] * product[k][3]);
    return std::log10(mantissas) + static_cast<double>(exponent2[k]) * log10Of2 + direct[k];
  }
};

// The running sum of w log10 I of one kernel call.
struct WeightedLog10Sum {
  ClassProducts products;
  Lanes4 acc[2] = {{0., 0., 0., 0.}, {0., 0., 0., 0.}};
  double direct = 0.;

  // Adds lanes [first, last) of chunk ch; lanes with I <= 0 count for
  // nothing, as in the unweighted sums.  With factor (the gradient), factor[e]
  // becomes w/I of a counted lane and 0 otherwise.
  inline __attribute__((always_inline)) void add(const double* intensity, const WeightLanes& table, size_t ch,
                                                 size_t first, size_t last, double* factor) {
    constexpr size_t n = OmegaPiAmplitudeBasis::chunk;
    const double* weights = table.weights + ch * n;
    if (factor)
      for (size_t e = 0; e < n; ++e) {
        const bool counted = e >= first && e < last && intensity[e] > 0.;
        factor[e] = counted ? weights[e] / intensity[e] : 0.;
      }
    if (table.classes) {
      products.multiply(intensity, table.classes + ch * n, table.nClasses, first, last);
      return;
    }
    double x[n], w[n];
    for (size_t e = 0; e < n; ++e) {
      const double I = intensity[e];
      const bool counted = e >= first && e < last && I > 0.;
      const bool normal =
          counted && I >= std::numeric_limits<double>::min() && I <= std::numeric_limits<double>::max();
      x[e] = normal ? I : 1.;
      w[e] = normal ? weights[e] : 0.;
      if (counted && !normal) direct += weights[e] * std::log(I);
    }
    for (size_t g = 0; g < n / 4; ++g) {
      Lanes4 ln;
      lnLanes(loadLanes(x + 4 * g), ln);
      acc[g] += loadLanes(w + 4 * g) * ln;
    }
  }
  double log10(const WeightLanes& table) const {
    if (table.classes) {
      double sum = 0.;
      for (size_t k = 0; k < table.nClasses; ++k) sum += table.classValues[k] * products.log10(k);
      return sum;
    }
    const Lanes4 sum = acc[0] + acc[1];
    return (((sum[0] + sum[1]) + (sum[2] + sum[3])) + direct) / std::log(10.);
  }
};

// Sum of w log10 I over the data events [begin, end).
inline __attribute__((always_inline)) double weightedLog10SumBody(const double* __restrict lanes, size_t width,
                                                                  const double* __restrict cre,
                                                                  const double* __restrict cim,
                                                                  const OmegaPiAmplitudeBasis::Block* blocks,
                                                                  size_t nBlocks, size_t begin, size_t end,
                                                                  const WeightLanes* table) {
  constexpr size_t n = OmegaPiAmplitudeBasis::chunk;
  WeightedLog10Sum sum;
  double intensity[n];
  for (size_t ch = begin / n; ch * n < end; ++ch) {
    chunkIntensitiesBody(lanes + ch * width * 2 * n, cre, cim, blocks, nBlocks, intensity);
    const size_t first = std::max(begin, ch * n) - ch * n;
    const size_t last = std::min(end, (ch + 1) * n) - ch * n;
    sum.add(intensity, *table, ch, first, last, nullptr);
  }
  return sum.log10(*table);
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
  Log10Product product;
  double intensity[n];
  for (size_t ch = begin / n; ch * n < end; ++ch) {
    chunkIntensitiesBody(lanes + ch * width * 2 * n, cre, cim, blocks, nBlocks, intensity);
    const size_t first = std::max(begin, ch * n) - ch * n;
    const size_t last = std::min(end, (ch + 1) * n) - ch * n;
    product.multiply(intensity, first, last);
  }
  return product.log10();
}

// The same sum and its derivative.  With A = sum_k c_k B_k and the mirrored
// M = sum_k e_k c_k^* B_k of a block, d(|A|^2 + |M|^2) = 2 Re sum_k dc_k W_k
// with W_k = A^* B_k + e_k M B_k^*; per component the kernel adds up
// W_k / I over the events (events with I <= 0 count for nothing, as in the
// value).  Per block and parity of e_k,
//   Re W = p Re B + q Im B,  Im W = s Im B + t Re B,
// with (p, q, s, t) times I:
//   e = +1: (Re A + Re M, Im A + Im M, Re A - Re M, Im M - Im A),
//   e = -1: (Re A - Re M, Im A - Im M, Re A + Re M, -Im M - Im A).
// Both lane groups of a chunk go into one accumulator per component, which
// is loaded and stored once per chunk.  gradient: 2 values (re, im) per
// component, four lanes each, added to.  Weighted: the sum of w log10 I and
// of w W_k / I, weights per event.
template <bool weighted>
inline __attribute__((always_inline)) double log10SumGradientBody(const double* __restrict lanes, size_t width,
                                                                  const double* __restrict cre,
                                                                  const double* __restrict cim,
                                                                  const OmegaPiAmplitudeBasis::Block* blocks,
                                                                  size_t nBlocks, size_t begin, size_t end,
                                                                  double* __restrict gradient,
                                                                  const WeightLanes* table = nullptr) {
  constexpr size_t n = OmegaPiAmplitudeBasis::chunk;
  static_assert(n == 8, "the gradient kernel takes a chunk as two lane groups");
  constexpr size_t perGroup = 4 * OmegaPiAmplitudeBasis::maxBlocks;
  Log10Product product;
  WeightedLog10Sum weightedSum;
  double intensity[n];
  Lanes4 amplitudes[2 * perGroup];
  for (size_t ch = begin / n; ch * n < end; ++ch) {
    const double* chunkLanes = lanes + ch * width * 2 * n;
    const size_t first = std::max(begin, ch * n) - ch * n;
    const size_t last = std::min(end, (ch + 1) * n) - ch * n;
    laneGroupIntensities<true>(chunkLanes, cre, cim, blocks, nBlocks, 0, intensity, amplitudes);
    laneGroupIntensities<true>(chunkLanes, cre, cim, blocks, nBlocks, 4, intensity, amplitudes + perGroup);
    Lanes4 w[2];
    for (int g = 0; g < 2; ++g) {
      const Lanes4 I = loadLanes(intensity + 4 * g);
      w[g] = 1. / I;
      for (size_t e = 0; e < 4; ++e) {
        const size_t lane = 4 * g + e;
        if (lane < first || lane >= last || !(intensity[lane] > 0.)) w[g][e] = 0.;
      }
      if (weighted) w[g] *= loadLanes(table->weights + ch * n + 4 * g);
    }
    if (weighted) weightedSum.add(intensity, *table, ch, first, last, nullptr);
    for (size_t b = 0; b < nBlocks; ++b) {
      // (p, q, s, t) per parity and lane group.
      Lanes4 coef[2][2][4];
      for (int g = 0; g < 2; ++g) {
        const Lanes4* a = amplitudes + g * perGroup + 4 * b;
        const Lanes4 ar = a[0] * w[g], ai = a[1] * w[g], mr = a[2] * w[g], mi = a[3] * w[g];
        const Lanes4 sumR = ar + mr, diffR = ar - mr, sumI = ai + mi;
        coef[0][g][0] = sumR;
        coef[0][g][1] = sumI;
        coef[0][g][2] = diffR;
        coef[0][g][3] = mi - ai;
        coef[1][g][0] = diffR;
        coef[1][g][1] = ai - mi;
        coef[1][g][2] = sumR;
        coef[1][g][3] = -sumI;
      }
      const size_t split = blocks[b].offset + blocks[b].nEven;
      const size_t stop = blocks[b].offset + blocks[b].size;
      for (int parity = 0; parity < 2; ++parity) {
        const Lanes4(&c)[2][4] = coef[parity];
        const size_t from = parity == 0 ? blocks[b].offset : split;
        const size_t to = parity == 0 ? split : stop;
        for (size_t j = from; j < to; ++j) {
          const Lanes4 br0 = loadLanes(chunkLanes + 2 * j * n), br1 = loadLanes(chunkLanes + 2 * j * n + 4);
          const Lanes4 bi0 = loadLanes(chunkLanes + (2 * j + 1) * n), bi1 = loadLanes(chunkLanes + (2 * j + 1) * n + 4);
          Lanes4 gr = loadLanes(gradient + 8 * j), gi = loadLanes(gradient + 8 * j + 4);
          gr += (c[0][0] * br0 + c[0][1] * bi0) + (c[1][0] * br1 + c[1][1] * bi1);
          gi += (c[0][2] * bi0 + c[0][3] * br0) + (c[1][2] * bi1 + c[1][3] * br1);
          std::memcpy(gradient + 8 * j, &gr, sizeof gr);
          std::memcpy(gradient + 8 * j + 4, &gi, sizeof gi);
        }
      }
    }
    if (!weighted) product.multiply(intensity, first, last);
  }
  return weighted ? weightedSum.log10(*table) : product.log10();
}

double log10SumGeneric(const double* lanes, size_t width, const double* cre, const double* cim,
                       const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks, size_t begin, size_t end) {
  return log10SumBody(lanes, width, cre, cim, blocks, nBlocks, begin, end);
}

double log10SumGradientGeneric(const double* lanes, size_t width, const double* cre, const double* cim,
                               const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks, size_t begin, size_t end,
                               double* gradient) {
  return log10SumGradientBody<false>(lanes, width, cre, cim, blocks, nBlocks, begin, end, gradient);
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) double log10SumGradientAvx2(const double* lanes, size_t width,
                                                                 const double* cre, const double* cim,
                                                                 const OmegaPiAmplitudeBasis::Block* blocks,
                                                                 size_t nBlocks, size_t begin, size_t end,
                                                                 double* gradient) {
  return log10SumGradientBody<false>(lanes, width, cre, cim, blocks, nBlocks, begin, end, gradient);
}

__attribute__((target("avx2,fma"))) double log10SumAvx2(const double* lanes, size_t width, const double* cre,
                                                         const double* cim,
                                                         const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks,
                                                         size_t begin, size_t end) {
  return log10SumBody(lanes, width, cre, cim, blocks, nBlocks, begin, end);
}
#endif

// The weighted kernels, portable and AVX2 (chosen as the unweighted ones).
double weightedLog10SumGeneric(const double* lanes, size_t width, const double* cre, const double* cim,
                               const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks, size_t begin, size_t end,
                               const WeightLanes* table) {
  return weightedLog10SumBody(lanes, width, cre, cim, blocks, nBlocks, begin, end, table);
}

double weightedLog10SumGradientGeneric(const double* lanes, size_t width, const double* cre, const double* cim,
                                       const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks, size_t begin,
                                       size_t end, double* gradient, const WeightLanes* table) {
  return log10SumGradientBody<true>(lanes, width, cre, cim, blocks, nBlocks, begin, end, gradient, table);
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) double weightedLog10SumAvx2(const double* lanes, size_t width,
                                                                 const double* cre, const double* cim,
                                                                 const OmegaPiAmplitudeBasis::Block* blocks,
                                                                 size_t nBlocks, size_t begin, size_t end,
                                                                 const WeightLanes* table) {
  return weightedLog10SumBody(lanes, width, cre, cim, blocks, nBlocks, begin, end, table);
}

__attribute__((target("avx2,fma"))) double weightedLog10SumGradientAvx2(
    const double* lanes, size_t width, const double* cre, const double* cim,
    const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks, size_t begin, size_t end, double* gradient,
    const WeightLanes* table) {
  return log10SumGradientBody<true>(lanes, width, cre, cim, blocks, nBlocks, begin, end, gradient, table);
}
#endif

#pragma GCC diagnostic pop

typedef double (*Log10SumKernel)(const double*, size_t, const double*, const double*,
                                 const OmegaPiAmplitudeBasis::Block*, size_t, size_t, size_t);

typedef double (*Log10SumGradientKernel)(const double*, size_t, const double*, const double*,
                                         const OmegaPiAmplitudeBasis::Block*, size_t, size_t, size_t, double*);

bool hasAvx2() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

// The widest kernels the processor runs.
Log10SumKernel log10SumKernel() {
#if defined(__x86_64__)
  if (hasAvx2()) return log10SumAvx2;
#endif
  return log10SumGeneric;
}

Log10SumGradientKernel log10SumGradientKernel() {
#if defined(__x86_64__)
  if (hasAvx2()) return log10SumGradientAvx2;
#endif
  return log10SumGradientGeneric;
}


typedef double (*WeightedLog10SumKernel)(const double*, size_t, const double*, const double*,
                                         const OmegaPiAmplitudeBasis::Block*, size_t, size_t, size_t,
                                         const WeightLanes*);
typedef double (*WeightedLog10SumGradientKernel)(const double*, size_t, const double*, const double*,
                                                 const OmegaPiAmplitudeBasis::Block*, size_t, size_t, size_t, double*,
                                                 const WeightLanes*);

WeightedLog10SumKernel weightedLog10SumKernel() {
#if defined(__x86_64__)
  if (hasAvx2()) return weightedLog10SumAvx2;
#endif
  return weightedLog10SumGeneric;
}

WeightedLog10SumGradientKernel weightedLog10SumGradientKernel() {
#if defined(__x86_64__)
  if (hasAvx2()) return weightedLog10SumGradientAvx2;
#endif
  return weightedLog10SumGradientGeneric;
}


}  // namespace

namespace omegaPiBasisKernels {

WeightLanes weightLanesOf(const std::vector<double>& weights, const std::vector<uint8_t>& classes,
                          const std::vector<double>& values) {
  WeightLanes table;
  table.weights = weights.data();
  if (!classes.empty() && values.size() <= maxWeightClasses) {
    table.classes = classes.data();
    table.nClasses = values.size();
    std::copy(values.begin(), values.end(), table.classValues);
  }
  return table;
}

double log10Sum(bool portable, const double* lanes, size_t width, const double* cre, const double* cim,
                const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks, size_t begin, size_t end) {
  static const Log10SumKernel widest = log10SumKernel();
  return (portable ? log10SumGeneric : widest)(lanes, width, cre, cim, blocks, nBlocks, begin, end);
}

double log10SumGradient(bool portable, const double* lanes, size_t width, const double* cre, const double* cim,
                        const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks, size_t begin, size_t end,
                        double* gradient) {
  static const Log10SumGradientKernel widest = log10SumGradientKernel();
  return (portable ? log10SumGradientGeneric : widest)(lanes, width, cre, cim, blocks, nBlocks, begin, end, gradient);
}

double weightedLog10Sum(bool portable, const double* lanes, size_t width, const double* cre, const double* cim,
                        const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks, size_t begin, size_t end,
                        const WeightLanes* weights) {
  static const WeightedLog10SumKernel widest = weightedLog10SumKernel();
  return (portable ? weightedLog10SumGeneric : widest)(lanes, width, cre, cim, blocks, nBlocks, begin, end, weights);
}

double weightedLog10SumGradient(bool portable, const double* lanes, size_t width, const double* cre, const double* cim,
                                const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks, size_t begin, size_t end,
                                double* gradient, const WeightLanes* weights) {
  static const WeightedLog10SumGradientKernel widest = weightedLog10SumGradientKernel();
  return (portable ? weightedLog10SumGradientGeneric : widest)(lanes, width, cre, cim, blocks, nBlocks, begin, end,
                                                               gradient, weights);
}

}  // namespace omegaPiBasisKernels
