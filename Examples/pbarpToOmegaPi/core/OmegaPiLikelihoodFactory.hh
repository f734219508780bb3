#ifndef OMEGAPI_OMEGAPILIKELIHOODFACTORY_HH
#define OMEGAPI_OMEGAPILIKELIHOODFACTORY_HH

// Where a fit's likelihood is evaluated.  This plain factory evaluates it in
// this process; the distributed one (MpiRun in the mpi folder) spreads the
// events over the processes of an MPI job, each summing its own block, with
// the same likelihood to the last bit.  A program asks its build's factory
// for the likelihood and runs the same steps with either.

#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"

#include <boost/shared_ptr.hpp>

#include <memory>

class OmegaPiLikelihoodFactory {
public:
  virtual ~OmegaPiLikelihoodFactory() = default;

  // The likelihood threads of this process for the requested number (0:
  // the machine's hardware threads).
  virtual unsigned int threads(unsigned int requested) const { return requested; }
  // The set-up of this process's share of the events.
  // (The whole sample in this process: without event records.)
  virtual OmegaPiSetup share(const OmegaPiSetup& setup) const;
  // The likelihood over the analysis of that share.
  virtual boost::shared_ptr<OmegaPiLh> likelihood(const OmegaPiAnalysis& analysis);
  // True in the process that fits and writes the results; every other one
  // serves its evaluations instead.
  virtual bool fitsHere() const { return true; }
  // True where the likelihood's evaluations involve other processes: fits
  // must then run one at a time on the main thread.
  virtual bool distributed() const { return false; }
  // Evaluates this process's part of the likelihood on request until the fit
  // ends; the program's exit status.
  virtual int serve() { return 0; }
};

// The factory of this build: distributed when the build has MPI and the
// program was started by mpirun (which may take its own arguments out of
// argc and argv), plain otherwise.  Defined by the mpi library, or by the
// plain fallback of a build without MPI.
std::unique_ptr<OmegaPiLikelihoodFactory> likelihoodFactory(int& argc, char**& argv);

#endif
