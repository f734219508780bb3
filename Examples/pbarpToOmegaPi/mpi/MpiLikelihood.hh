#ifndef OMEGAPI_MPILIKELIHOOD_HH
#define OMEGAPI_MPILIKELIHOOD_HH

// gradfit over several processes (mpirun -n R gradfit ...).  Every rank
// reads the event files and keeps one contiguous block of the data and of
// the MC events, aligned to the fixed tasks of the likelihood sums.  Rank 0
// runs Migrad and writes the output; for every evaluation it sends the
// couplings to the other ranks, and each rank adds its tasks' partial sums
// to those of the ranks before it (a chain 0 -> 1 -> ... -> R-1 -> 0), so
// that the sums are added in the same order as in one process and the
// likelihood is the same to the last bit for any R and any number of
// threads.  The MC Gram matrices are combined the same way once at set-up.

#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiDistributedJobs.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLikelihoodFactory.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <memory>

// True when the process was started by mpirun (its environment says so).
bool launchedByMpi();

// The MPI run of one gradfit process: MPI is initialised by start() and
// finalised by the destructor, which on rank 0 first releases the other
// ranks.  Until then a process that ends (an ALERT with exit(1), any exit)
// aborts the whole job, naming its rank, so that no rank is left waiting.
// It is the distributed likelihood factory: rank 0 fits, the others serve.
//
// It also spreads independent jobs (toy fits) over the ranks: rank 0 asks,
// every rank runs its share on its threads over the rows of every MC event
// (gathered from the ranks' blocks once, at the first jobs), and rank 0
// collects the results in job order.
class MpiRun : public OmegaPiLikelihoodFactory, public DistributedJobs {
public:
  // Null when the process was not started by mpirun.
  static std::unique_ptr<MpiRun> start(int& argc, char**& argv);
  ~MpiRun() override;
  MpiRun(const MpiRun&) = delete;
  MpiRun& operator=(const MpiRun&) = delete;

  int rank() const { return _rank; }
  int size() const { return _size; }
  bool isRoot() const { return _rank == 0; }

  // Likelihood threads per rank: the requested number, or (0) the hardware
  // threads shared among the ranks on this machine.
  unsigned int threads(unsigned int requested) const override;

  // Ranks other than 0 make event records only for their blocks; rank 0
  // keeps every event for the histograms.
  OmegaPiSetup share(const OmegaPiSetup& setup) const override;
  // This rank's likelihood over its blocks of the analysis' events; logs one
  // INFO line with its share.  Rank 0 evaluates the data sums over all ranks.
  boost::shared_ptr<OmegaPiLh> likelihood(const OmegaPiAnalysis& analysis) override;
  // The INFO line of this rank's blocks.
  void logBlocks(const EventBlock& data, const EventBlock& mc, const OmegaPiAnalysis& analysis) const;
  // The same from this rank's blocks (of nData data events over all ranks);
  // events is what its histograms and literal sums see.
  boost::shared_ptr<OmegaPiLh> blockLikelihood(boost::shared_ptr<const OmegaPiEventList> events,
                                               const OmegaPiEventList& blocks,
                                               boost::shared_ptr<const pbarpToOmegaPi0States> states, size_t nData);

  // Rank 0 fits and writes the results.
  bool fitsHere() const override { return isRoot(); }
  bool distributed() const override { return _size > 1; }
  // Ranks other than 0: evaluates the partial sums on request until rank 0
  // ends the fit.  Returns the program's exit status.
  int serve() override;

  // Rank 0: the jobs of the runner (OmegaPiDistributedJobs.hh) over all ranks.
  std::vector<double> run(const std::string& input, size_t nJobs, size_t width) override;

private:
  // Every rank at once: the jobs rank 0 announced; their results, in job
  // order, on rank 0 (empty elsewhere).
  std::vector<double> runJobs(const std::string& input, size_t nJobs, size_t width);
  // The likelihood of the toys: the states' basis with every MC row.
  const boost::shared_ptr<OmegaPiLh>& jobLikelihood();
  MpiRun(int rank, int size);
  int _rank;
  int _size;
  int _localSize = 1;
  boost::shared_ptr<const OmegaPiAmplitudeBasis> _basis;
  boost::shared_ptr<const OmegaPiEventList> _events, _blockEvents;
  boost::shared_ptr<const pbarpToOmegaPi0States> _states;
  boost::shared_ptr<OmegaPiLh> _jobLikelihood;
  bool _released = false;
};

#endif
