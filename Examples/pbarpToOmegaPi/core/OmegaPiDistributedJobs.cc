/*
 * Keeps one job runner and one spreader pointer for the whole process. The pointer is stored
 * without taking ownership.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiDistributedJobs.hh"

#include <utility>

namespace {

DistributedJobRunner& runner() {
  // Built at the first call, so static initialisers elsewhere can already set it.
  static DistributedJobRunner run;
  return run;
}

DistributedJobs* spreader = nullptr;

}  // namespace

void setDistributedJobRunner(DistributedJobRunner run) { runner() = std::move(run); }

const DistributedJobRunner& distributedJobRunner() { return runner(); }

DistributedJobs* distributedJobs() { return spreader; }

void setDistributedJobs(DistributedJobs* jobs) { spreader = jobs; }
