// The likelihood factory of a build without MPI: every fit runs in one
// process.
#include "Examples/pbarpToOmegaPi/core/OmegaPiLikelihoodFactory.hh"

std::unique_ptr<OmegaPiLikelihoodFactory> likelihoodFactory(int&, char**&) {
  return std::unique_ptr<OmegaPiLikelihoodFactory>(new OmegaPiLikelihoodFactory);
}
