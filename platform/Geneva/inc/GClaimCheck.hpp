// The server's own evaluation of what clients claim.  A fitness a client
// returns steers the evolution only once it is confirmed: before an
// individual with such a fitness becomes a parent, the server evaluates it
// itself and keeps its own value (GBrokerEA also checks one other child
// per generation).  A claim that differs beyond rounding names its client
// as one to drop.
#ifndef GCLAIMCHECK_HPP_
#define GCLAIMCHECK_HPP_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "GIndividual.hpp"
#include "GIndividualBroker.hpp"

namespace Gem {
namespace GenEvA {

/// Whether a client's fitness and the server's own are the same up to
/// rounding (differently built or differently threaded sums).
bool sameFitness(double claimed, double own);

/// Runs task(i) for i in [0, n), e.g. on threads (GThreadPool::run).
typedef std::function<void(std::size_t, const std::function<void(std::size_t)>&)> taskRunner;

/// Evaluates those of the individuals whose fitness is a client's claim
/// (GIndividualBroker::claimedBy()) on this process and keeps the own
/// values; run, if given, evaluates them side by side (the clients wait
/// for them).  Returns the clients whose claims it refuted, each once,
/// with the reason.
std::vector<std::pair<const void*, std::string> > confirmClaims(
    const std::vector<boost::shared_ptr<GIndividual> >& individuals, GIndividualBroker& broker,
    const taskRunner& run = taskRunner());

/// Evaluates on this process the individuals of the last generation that
/// every client failed (GIndividualBroker::failedIndividuals()).  Where the
/// server's own evaluation gives a finite value, the individual keeps it and
/// the clients that failed it are returned, to be dropped; where it fails
/// too (not finite, or it throws), the individual stays ranked worst.
std::vector<std::pair<const void*, std::string> > settleFailures(GIndividualBroker& broker,
                                                                 const taskRunner& run = taskRunner());

/// What the checks of a run cost and found, in one line: the claims the
/// server evaluated (and their share of the evaluations and their time),
/// those it refuted, the results done again, the clients dropped.
std::string claimCheckSummary(const brokerStatistics& s);

} // namespace GenEvA
} // namespace Gem

#endif
