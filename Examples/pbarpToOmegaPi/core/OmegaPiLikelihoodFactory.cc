#include "Examples/pbarpToOmegaPi/core/OmegaPiLikelihoodFactory.hh"

boost::shared_ptr<OmegaPiLh> OmegaPiLikelihoodFactory::likelihood(const OmegaPiAnalysis& analysis) {
  return boost::shared_ptr<OmegaPiLh>(new OmegaPiLh(analysis.events, analysis.couplings));
}
