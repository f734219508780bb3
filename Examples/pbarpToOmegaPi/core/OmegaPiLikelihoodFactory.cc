/*
 * Evaluates the fit in one process: the set-up is copied with lean events switched on, and the
 * likelihood is built from the resulting analysis.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiLikelihoodFactory.hh"

OmegaPiSetup OmegaPiLikelihoodFactory::share(const OmegaPiSetup& setup) const {
  // The whole sample in this process: the lean road.
  OmegaPiSetup lean = setup;
  lean.leanEvents = true;
  return lean;
}

boost::shared_ptr<OmegaPiLh> OmegaPiLikelihoodFactory::likelihood(const OmegaPiAnalysis& analysis) {
  // A basis that came with the analysis is reused; without one the constructor gets none.
  if (analysis.basis)
    return boost::shared_ptr<OmegaPiLh>(new OmegaPiLh(analysis.events, analysis.couplings, analysis.basis));
  return boost::shared_ptr<OmegaPiLh>(new OmegaPiLh(analysis.events, analysis.couplings));
}
