/*
 * Checks clients' work by evaluating individuals again on the server. One path takes individuals
 * whose fitness a client claimed and compares claim and own value; the other takes individuals the
 * clients failed and finds out whether the server can evaluate them. Both first evaluate, through
 * the given runner or in a plain loop, then go through the values in order on the calling thread,
 * report to the broker and return the clients at fault with a reason. Callers pass a non-empty
 * list on to the broker to have those clients' results redone.
 */
#include "GClaimCheck.hpp"

#include "GLogHook.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>

namespace Gem {
namespace GenEvA {

// The tolerance is absolute up to a magnitude of 1 and relative above it: an own value of 2000
// allows a difference of 2e-6. NaN on either side never matches, not even NaN with NaN.
bool sameFitness(double claimed, double own) {
  return claimed == own || std::fabs(claimed - own) <= 1e-9 * std::max(1., std::fabs(own));
}

std::vector<std::pair<const void*, std::string> > confirmClaims(
    const std::vector<boost::shared_ptr<GIndividual> >& individuals, GIndividualBroker& broker,
    const taskRunner& run) {
  struct claim {
    boost::shared_ptr<GIndividual> individual;
    const void* client;
    double claimed;
    double own;
  };
  std::vector<claim> claims;
  for (const auto& ind : individuals) {
    const void* client = broker.claimedBy(ind.get());
    if (client == nullptr) continue;
    bool dirty = false;
    // The claim is copied here because evaluate marks the individual dirty and computes its
    // fitness anew.
    claims.push_back(claim{ind, client, ind->getCurrentFitness(dirty), 0.});
  }
  if (claims.empty()) return {};
  const auto start = std::chrono::steady_clock::now();
  // Tasks may run in parallel without a lock, as each writes only its own element. An exception
  // becomes NaN, so it does not leave the task.
  const auto evaluate = [&claims](std::size_t i) {
    GIndividual& ind = *claims[i].individual;
    try {
      ind.setDirtyFlag();
      claims[i].own = ind.fitness();
    } catch (...) {
      claims[i].own = std::numeric_limits<double>::quiet_NaN();
    }
    // What the server cannot evaluate is ranked worst.
    if (!std::isfinite(claims[i].own)) ind.adoptFitness(std::numeric_limits<double>::quiet_NaN());
  };
  // The runner must return only after every task has finished: the tasks hold references to local
  // data, and the values are read right below.
  if (run && claims.size() > 1)
    run(claims.size(), evaluate);
  else
    for (std::size_t i = 0; i < claims.size(); ++i) evaluate(i);
  // Elapsed time, not thread time, is split evenly: 8 claims done in 2 s count 0.25 s each.
  const double share = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                       static_cast<double>(claims.size());

  std::vector<std::pair<const void*, std::string> > refuted;
  for (const claim& c : claims) {
    broker.confirmed(c.individual.get(), share);
    if (sameFitness(c.claimed, c.own)) continue;
    // A client appears once, with its first mismatch in input order as the reason.
    const bool named = std::any_of(refuted.begin(), refuted.end(),
                                   [&c](const std::pair<const void*, std::string>& r) { return r.first == c.client; });
    if (named) continue;
    std::ostringstream why;
    // With 17 digits, two doubles that differ also print differently.
    why.precision(17);
    why << "it returned the fitness " << c.claimed << " for an individual whose fitness is " << c.own
        << " by the server's own evaluation";
    refuted.emplace_back(c.client, why.str());
  }
  return refuted;
}

std::vector<std::pair<const void*, std::string> > settleFailures(GIndividualBroker& broker, const taskRunner& run) {
  const std::vector<GIndividualBroker::failedIndividual> failed = broker.failedIndividuals();
  if (failed.empty()) return {};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> own(failed.size(), nan);
  const auto evaluate = [&](std::size_t i) {
    GIndividual& ind = *failed[i].individual;
    try {
      ind.setDirtyFlag();
      own[i] = ind.fitness();
    } catch (...) {
      own[i] = nan;
    }
    // Ranked worst unless the value is a finite number.
    if (!std::isfinite(own[i])) ind.adoptFitness(nan);
  };
  if (run && failed.size() > 1)
    run(failed.size(), evaluate);
  else
    for (std::size_t i = 0; i < failed.size(); ++i) evaluate(i);

  std::vector<std::pair<const void*, std::string> > failers;
  std::size_t worst = 0;
  for (std::size_t i = 0; i < failed.size(); ++i) {
    // Where the server has no finite value either, no client is blamed and the broker is not told
    // it was settled.
    if (!std::isfinite(own[i])) {
      ++worst;
      continue;
    }
    broker.settledHere(failed[i].individual.get());
    for (const void* client : failed[i].failedOn) {
      const bool named = std::any_of(failers.begin(), failers.end(),
                                     [client](const std::pair<const void*, std::string>& f) { return f.first == client; });
      if (client == nullptr || named) continue;
      std::ostringstream why;
      why.precision(17);
      why << "its evaluation failed for an individual whose fitness is " << own[i]
          << " by the server's own evaluation";
      failers.emplace_back(client, why.str());
    }
  }
  if (worst > 0)
    Gem::Util::glogWarn(std::to_string(worst) + " individual(s) failed on every client and on the server too, and "
                        "are ranked worst");
  return failers;
}

std::string claimCheckSummary(const brokerStatistics& s) {
  std::ostringstream line;
  // The percentage is 0 when nothing was accepted, which avoids dividing by zero; 5 confirmed of
  // 200 accepted give 2.5%.
  line << "the server evaluated " << s.confirmed << " of the clients' results itself (each that would become a "
       << "parent, and one other child per generation: "
       << (s.accepted ? 100. * double(s.confirmed) / double(s.accepted) : 0.) << "% of the " << s.accepted
       << " results, " << s.confirmSeconds << " s); " << s.refuted << " refuted, " << s.redone
       << " results done again, " << s.droppedClients << " clients dropped for false or failing results, "
       << s.settledHere << " individuals that every client failed evaluated by the server";
  return line.str();
}

} // namespace GenEvA
} // namespace Gem
