#ifndef OMEGAPI_OMEGAPIDISTRIBUTEDJOBS_HH
#define OMEGAPI_OMEGAPIDISTRIBUTEDJOBS_HH

// Independent jobs spread over the processes of an MPI run: the toy fits of
// a likelihood-ratio test.  Every process runs the jobs i with i mod size =
// rank, on its thread pool, over a likelihood whose basis holds the rows of
// every MC event (the toys are drawn from them); the fitting process gets
// every job's results in job order.  A job's result depends on the input
// and its index only, so nothing depends on the number of processes.

#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The jobs of one kind: the results of the jobs (width values each, in the
// order of jobs) for the input, over the likelihood.  The same function runs
// in every process: the program sets it before the other processes serve.
using DistributedJobRunner = std::function<std::vector<double>(
    const std::string& input, const boost::shared_ptr<OmegaPiLh>& likelihood, const std::vector<size_t>& jobs)>;
void setDistributedJobRunner(DistributedJobRunner run);
const DistributedJobRunner& distributedJobRunner();

class DistributedJobs {
public:
  virtual ~DistributedJobs() = default;
  // Jobs [0, nJobs) of the runner, width values each, in job order.
  virtual std::vector<double> run(const std::string& input, size_t nJobs, size_t width) = 0;
};
// The processes' spreader of jobs; null in a single process.
DistributedJobs* distributedJobs();
void setDistributedJobs(DistributedJobs* jobs);

#endif
