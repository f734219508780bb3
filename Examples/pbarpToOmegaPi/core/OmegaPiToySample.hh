#ifndef OMEGAPI_OMEGAPITOYSAMPLE_HH
#define OMEGAPI_OMEGAPITOYSAMPLE_HH

// Toy data samples of a fitted model, for the p-values of likelihood-ratio
// tests: the events of a toy are drawn from the accepted MC sample with
// probability proportional to the model's intensity there, so they carry
// the detector's acceptance and resolution as the MC does.  The draw is
// with replacement (a sample as large as the data takes each MC event at
// most a few times when the MC sample is several times larger).  A toy is
// an amplitude basis whose data rows are those MC events' rows and whose MC
// sums are the analysis's: the likelihood of a toy costs what the data's
// does, and nothing is read or prepared again.

#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Examples/pbarpToOmegaPi/core/fitParamVal.hh"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

class pbarpToOmegaPi0States;

class OmegaPiToySampler {
public:
  // Ends the process with an ALERT when the basis keeps no MC rows (a basis
  // of event records, or of one process's block of samples split over
  // several).
  OmegaPiToySampler(const pbarpToOmegaPi0States& states, const OmegaPiAmplitudeBasis& basis);

  // The model to draw from: the cumulative intensities of the MC events at
  // the couplings c.
  struct Model {
    std::vector<double> cumulative;
  };
  Model model(const CouplingVector& c) const;
  // nEvents MC event indices drawn from the model with the seed (the same
  // seed gives the same events on every machine).
  std::vector<size_t> draw(const Model& model, size_t nEvents, uint64_t seed) const;
  // The basis with those MC events as its data.
  boost::shared_ptr<const OmegaPiAmplitudeBasis> toyBasis(const std::vector<size_t>& mcEvents) const;

  size_t nMc() const { return _arrays.nMc; }

private:
  const pbarpToOmegaPi0States& _states;
  const OmegaPiAmplitudeBasis& _basis;
  OmegaPiAmplitudeBasis::Arrays _arrays;
};

#endif
