// The data sums of the likelihood's exact Hessian by a vector kernel: the
// terms of addDerivativeTerms (ln I, g_I / I, their outer products and the
// 1/I-weighted Gram matrices of each block, each term times the event's
// weight where the events have weights), four events per vector.  The
// per-event vectors of a block of events are kept, and the outer products
// and Gram matrices are then summed over the block with the partial sums in
// registers: the matrix terms dominate, and they are a product of two
// small matrices over the events.  Each task sums its events in a fixed
// order, so the result does not depend on the number of threads.

#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

typedef double Lanes4 __attribute__((vector_size(32)));

inline __attribute__((always_inline)) Lanes4 loadLanes(const double* p) {
  Lanes4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline double laneSum(Lanes4 v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// Groups of four events kept per block of the matrix sums.
constexpr size_t blockGroups = 16;

struct KernelInput {
  const double* lanes;  // the data rows, [chunk][component][re, im][lane]
  size_t width;         // components per event
  size_t nu;            // real coordinates of the couplings
  const double* cr;     // per component: its coupling's real and imaginary part,
  const double* ci;
  const double* ek;     // its reflection,
  const size_t* uk;     // its position in u
  const OmegaPiAmplitudeBasis::Block* blocks;
  size_t nBlocks;
  const double* weights;  // per data event, null without weights
};

// Vectors of Lanes4 on 32-byte boundaries, as vector loads and stores of
// them may assume.
template <class T>
struct AlignedAllocator {
  using value_type = T;
  AlignedAllocator() = default;
  template <class U>
  AlignedAllocator(const AlignedAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(32))); }
  void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(32)); }
  bool operator==(const AlignedAllocator&) const { return true; }
  bool operator!=(const AlignedAllocator&) const { return false; }
};
typedef std::vector<Lanes4, AlignedAllocator<Lanes4>> LanesVector;

struct KernelScratch {
  LanesVector v, vw, re, im, wre, wim, grad, outer, gram;
};

// Sums events [begin, end) (begin a multiple of 4) into lnSum, grad (nu),
// outer (nu x nu, upper triangle) and gram (per block its size^2 pairs of
// components, real and imaginary part).
inline __attribute__((always_inline)) void hessianTermsBody(const KernelInput& in, size_t begin, size_t end,
                                                            double& lnSum, double* grad, double* outer,
                                                            double* gram, KernelScratch& s) {
  constexpr size_t L = OmegaPiAmplitudeBasis::chunk;
  constexpr size_t G = blockGroups;
  const size_t nu = in.nu, width = in.width;
  const Lanes4 zero = {0., 0., 0., 0.};
  s.v.assign(nu * G, zero);
  s.vw.assign(nu * G, zero);
  s.re.assign(width * G, zero);
  s.im.assign(width * G, zero);
  s.wre.assign(width * G, zero);
  s.wim.assign(width * G, zero);
  s.grad.assign(nu, zero);
  s.outer.assign(nu * nu, zero);
  size_t pairs = 0;
  for (size_t b = 0; b < in.nBlocks; ++b) pairs += in.blocks[b].size * in.blocks[b].size;
  s.gram.assign(2 * pairs, zero);
  double ln = 0.;

  for (size_t e0 = begin; e0 < end; e0 += 4 * G) {
    const size_t e1 = std::min(end, e0 + 4 * G);
    const size_t groups = (e1 - e0 + 3) / 4;
    for (size_t gi = 0; gi < groups; ++gi) {
      const size_t e = e0 + 4 * gi;
      const double* first = in.lanes + (e / L) * width * 2 * L + e % L;
      Lanes4 intensity = zero;
      for (size_t p = 0; p < nu; ++p) s.v[p * G + gi] = zero;
      for (size_t b = 0; b < in.nBlocks; ++b) {
        const OmegaPiAmplitudeBasis::Block& blk = in.blocks[b];
        Lanes4 ar = zero, ai = zero, mr = zero, mi = zero;
        for (size_t j = blk.offset; j < blk.offset + blk.size; ++j) {
          const Lanes4 re = loadLanes(first + 2 * j * L), im = loadLanes(first + (2 * j + 1) * L);
          s.re[j * G + gi] = re;
          s.im[j * G + gi] = im;
          ar += in.cr[j] * re - in.ci[j] * im;
          ai += in.cr[j] * im + in.ci[j] * re;
          mr += in.ek[j] * (in.cr[j] * re + in.ci[j] * im);
          mi += in.ek[j] * (in.cr[j] * im - in.ci[j] * re);
        }
        intensity += ar * ar + ai * ai + mr * mr + mi * mi;
        for (size_t j = blk.offset; j < blk.offset + blk.size; ++j) {
          const Lanes4 re = s.re[j * G + gi], im = s.im[j * G + gi];
          s.v[in.uk[j] * G + gi] += 2. * ((ar * re + ai * im) + in.ek[j] * (mr * re + mi * im));
          s.v[(in.uk[j] + 1) * G + gi] += 2. * (-(ar * im - ai * re) + in.ek[j] * (mr * im - mi * re));
        }
      }
      // 1/I per lane, and the event's weight (1 without weights); lanes
      // past the end and events without intensity count for nothing, as in
      // the event-by-event sums.
      double w[4], ew[4];
      bool counted[4];
      bool all = true;
      for (int l = 0; l < 4; ++l) {
        counted[l] = e + static_cast<size_t>(l) < e1 && intensity[l] > 0.;
        ew[l] = counted[l] ? (in.weights ? in.weights[e + static_cast<size_t>(l)] : 1.) : 0.;
        w[l] = counted[l] ? 1. / intensity[l] : 0.;
        if (counted[l]) ln += ew[l] * std::log(intensity[l]);
        all = all && counted[l];
      }
      const Lanes4 weight = loadLanes(w), eventWeight = loadLanes(ew), weightOverI = weight * eventWeight;
      for (size_t p = 0; p < nu; ++p) {
        Lanes4 x = s.v[p * G + gi] * weight;
        if (!all)
          for (int l = 0; l < 4; ++l)
            if (!counted[l]) x[l] = 0.;
        s.v[p * G + gi] = x;
        s.vw[p * G + gi] = x * eventWeight;
      }
      for (size_t j = 0; j < width; ++j) {
        Lanes4 a = weightOverI * s.re[j * G + gi], c = weightOverI * s.im[j * G + gi];
        if (!all)
          for (int l = 0; l < 4; ++l)
            if (!counted[l]) a[l] = c[l] = 0.;
        s.wre[j * G + gi] = a;
        s.wim[j * G + gi] = c;
      }
    }
    // The block's sums, over its groups of four events.
    for (size_t p = 0; p < nu; ++p) {
      const Lanes4* vp = &s.vw[p * G];  // weighted: sum w v_p v_q
      Lanes4 g = zero;
      for (size_t gi = 0; gi < groups; ++gi) g += vp[gi];
      s.grad[p] += g;
      size_t q = p;
      for (; q + 4 <= nu; q += 4) {
        const Lanes4 *v0 = &s.v[q * G], *v1 = v0 + G, *v2 = v1 + G, *v3 = v2 + G;
        Lanes4 a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (size_t gi = 0; gi < groups; ++gi) {
          const Lanes4 x = vp[gi];
          a0 += x * v0[gi];
          a1 += x * v1[gi];
          a2 += x * v2[gi];
          a3 += x * v3[gi];
        }
        s.outer[p * nu + q] += a0;
        s.outer[p * nu + q + 1] += a1;
        s.outer[p * nu + q + 2] += a2;
        s.outer[p * nu + q + 3] += a3;
      }
      for (; q < nu; ++q) {
        const Lanes4* vq = &s.v[q * G];
        Lanes4 a = zero;
        for (size_t gi = 0; gi < groups; ++gi) a += vp[gi] * vq[gi];
        s.outer[p * nu + q] += a;
      }
    }
    size_t cell = 0;
    for (size_t b = 0; b < in.nBlocks; ++b) {
      const OmegaPiAmplitudeBasis::Block& blk = in.blocks[b];
      for (size_t j = blk.offset; j < blk.offset + blk.size; ++j) {
        const Lanes4 *wr = &s.wre[j * G], *wi = &s.wim[j * G];
        for (size_t l = blk.offset; l < blk.offset + blk.size; ++l, ++cell) {
          const Lanes4 *re = &s.re[l * G], *im = &s.im[l * G];
          Lanes4 tr = zero, ti = zero;
          for (size_t gi = 0; gi < groups; ++gi) {
            tr += wr[gi] * re[gi] + wi[gi] * im[gi];
            ti += wi[gi] * re[gi] - wr[gi] * im[gi];
          }
          s.gram[2 * cell] += tr;
          s.gram[2 * cell + 1] += ti;
        }
      }
    }
  }

  lnSum += ln;
  for (size_t p = 0; p < nu; ++p) {
    grad[p] += laneSum(s.grad[p]);
    for (size_t q = p; q < nu; ++q) outer[p * nu + q] += laneSum(s.outer[p * nu + q]);
  }
  for (size_t c = 0; c < 2 * pairs; ++c) gram[c] = laneSum(s.gram[c]);
}

void hessianTermsGeneric(const KernelInput& in, size_t begin, size_t end, double& lnSum, double* grad, double* outer,
                         double* gram, KernelScratch& s) {
  hessianTermsBody(in, begin, end, lnSum, grad, outer, gram, s);
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void hessianTermsAvx2(const KernelInput& in, size_t begin, size_t end,
                                                           double& lnSum, double* grad, double* outer, double* gram,
                                                           KernelScratch& s) {
  hessianTermsBody(in, begin, end, lnSum, grad, outer, gram, s);
}
#endif

typedef void (*HessianTermsKernel)(const KernelInput&, size_t, size_t, double&, double*, double*, double*,
                                   KernelScratch&);

HessianTermsKernel hessianTermsKernel() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return hessianTermsAvx2;
#endif
  return hessianTermsGeneric;
}

}  // namespace

#pragma GCC diagnostic pop

void OmegaPiAmplitudeBasis::addDerivativeTermsLanes(const CouplingVector& c, size_t begin, size_t end,
                                                    double* sums) const {
  static_assert(chunk % 4 == 0 && taskEvents % 4 == 0, "events go four to a vector");
  end = std::min(end, _nData);
  if (begin >= end) return;
  const size_t nu = uSize();
  std::vector<double> cr(_width), ci(_width), ek(_width);
  std::vector<size_t> uk(_width), kk(_width);
  for (const Block& b : _blocks)
    for (size_t i = 0; i < b.size; ++i) {
      const size_t j = b.offset + i, k = _componentCoupling[j];
      cr[j] = c.group[b.group][k].real();
      ci[j] = c.group[b.group][k].imag();
      ek[j] = _constants[b.group][k].reflection;
      uk[j] = uIndex(static_cast<CouplingGroup>(b.group), k);
      kk[j] = k;
    }
  const KernelInput in{_dataLanes.data(), _width, nu, cr.data(), ci.data(), ek.data(), uk.data(),
                       _blocks.data(), _blocks.size(), _dataWeights.empty() ? nullptr : _dataWeights.data()};
  size_t pairs = 0;
  for (const Block& b : _blocks) pairs += b.size * b.size;
  std::vector<double> blockGram(2 * pairs, 0.);
  thread_local KernelScratch scratch;
  static const HessianTermsKernel kernel = hessianTermsKernel();
  kernel(in, begin, end, sums[0], sums + 1, sums + 1 + nu, blockGram.data(), scratch);
  // The blocks' Gram matrices into their groups' (the layout of
  // addDerivativeTerms: after ln I, the gradient and the outer products).
  const size_t groupSizes[3] = {_lists[0].size(), _lists[1].size(), _lists[2].size()};
  size_t gramOffset[3] = {1 + nu + nu * nu, 0, 0};
  for (int g = 0; g < 2; ++g) gramOffset[g + 1] = gramOffset[g] + 2 * groupSizes[g] * groupSizes[g];
  size_t cell = 0;
  for (const Block& b : _blocks) {
    double* gram = sums + gramOffset[b.group];
    const size_t n = groupSizes[b.group];
    for (size_t j = b.offset; j < b.offset + b.size; ++j)
      for (size_t l = b.offset; l < b.offset + b.size; ++l, ++cell) {
        double* out = gram + 2 * (kk[j] * n + kk[l]);
        out[0] += blockGram[2 * cell];
        out[1] += blockGram[2 * cell + 1];
      }
  }
}
