#ifndef OMEGAPI_OMEGAPITOYFROMFIT_HH
#define OMEGAPI_OMEGAPITOYFROMFIT_HH

// Toy samples drawn from a fitted model, for toy-calibrated intervals and
// likelihood-ratio tests.  The accepted MC sample is phase space passed
// through the detector, so an MC event drawn with probability proportional
// to its fitted intensity I(x) is an event of the fitted model seen by the
// detector: no generator run and no new kinematics are needed.  A toy is
// nEvents such draws (with replacement), and its likelihood takes the basis
// rows of the drawn MC events as its data, normalised by the same MC sums.

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

// The fitted model's intensity of every MC event at the couplings c; empty
// when the basis keeps no MC rows (a basis built from event records, or one
// process's block of samples split over several).
std::vector<double> fittedMcIntensities(const OmegaPiAmplitudeBasis& basis, const CouplingVector& c);

// The drawing of toy events from those intensities: the cumulative sum is
// built once, each toy then costs nEvents binary searches.
class ToyEventSampler {
public:
  explicit ToyEventSampler(const std::vector<double>& intensities);
  bool usable() const { return !_cumulative.empty() && _cumulative.back() > 0.; }
  // nEvents MC event indices drawn with replacement, event e with
  // probability I_e / sum I, from the 64-bit random words of seed (the same
  // toy for the same seed on every platform), in ascending order.
  std::vector<size_t> draw(size_t nEvents, uint64_t seed) const;

private:
  std::vector<double> _cumulative;  // of the intensities, negative ones as 0
};

// A basis whose data events are the MC events `events` of basis (their rows
// in the order given), with basis's MC sums; null when basis keeps no MC
// rows.
boost::shared_ptr<const OmegaPiAmplitudeBasis> toyBasis(const OmegaPiAmplitudeBasis& basis,
                                                        const pbarpToOmegaPi0States& states,
                                                        const std::vector<size_t>& events);

// The likelihood of a toy sample of the model fitted with `fitted`: over
// toyBasis of fitted's basis, sharing its event list (what the histograms
// see) and its states; null when the basis keeps no MC rows.
boost::shared_ptr<OmegaPiLh> toyLikelihood(const OmegaPiLh& fitted, const std::vector<size_t>& events);

// The toy seed of toy number `toy` of a run seeded with `seed`.
uint64_t toySeed(uint64_t seed, uint64_t toy);

#endif
