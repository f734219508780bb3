#ifndef OMEGAPIBASISLOG10KERNELS_HH
#define OMEGAPIBASISLOG10KERNELS_HH

// The vector kernels of the data sums of the likelihood's value and gradient
// (sum log10 I and sum w log10 I over the data events [begin, end), and the
// derivative by the coupling components), for OmegaPiAmplitudeBasis. With
// portable the portable kernels, else the widest the processor runs; both
// give the same sums to the last bit.

#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace omegaPiBasisKernels {

// The data weights as the weighted kernels read them: per event (zeros pad
// the last chunk), and, for weights of at most maxWeightClasses values, the
// value index of each event.
constexpr size_t maxWeightClasses = 4;
struct WeightLanes {
  const double* weights = nullptr;
  const uint8_t* classes = nullptr;  // null: weights of more values
  double classValues[maxWeightClasses] = {0., 0., 0., 0.};
  size_t nClasses = 0;
};

WeightLanes weightLanesOf(const std::vector<double>& weights, const std::vector<uint8_t>& classes,
                          const std::vector<double>& values);

double log10Sum(bool portable, const double* lanes, size_t width, const double* cre, const double* cim,
                const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks, size_t begin, size_t end);
double log10SumGradient(bool portable, const double* lanes, size_t width, const double* cre, const double* cim,
                        const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks, size_t begin, size_t end,
                        double* gradient);
double weightedLog10Sum(bool portable, const double* lanes, size_t width, const double* cre, const double* cim,
                        const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks, size_t begin, size_t end,
                        const WeightLanes* weights);
double weightedLog10SumGradient(bool portable, const double* lanes, size_t width, const double* cre, const double* cim,
                                const OmegaPiAmplitudeBasis::Block* blocks, size_t nBlocks, size_t begin, size_t end,
                                double* gradient, const WeightLanes* weights);

}  // namespace omegaPiBasisKernels

#endif
