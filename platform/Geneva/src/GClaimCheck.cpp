#include "GClaimCheck.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

namespace Gem {
namespace GenEvA {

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
    claims.push_back(claim{ind, client, ind->getCurrentFitness(dirty), 0.});
  }
  if (claims.empty()) return {};
  const auto start = std::chrono::steady_clock::now();
  const auto evaluate = [&claims](std::size_t i) {
    claims[i].individual->setDirtyFlag();
    claims[i].own = claims[i].individual->fitness();
  };
  if (run && claims.size() > 1)
    run(claims.size(), evaluate);
  else
    for (std::size_t i = 0; i < claims.size(); ++i) evaluate(i);
  const double share = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                       static_cast<double>(claims.size());

  std::vector<std::pair<const void*, std::string> > refuted;
  for (const claim& c : claims) {
    broker.confirmed(c.individual.get(), share);
    if (sameFitness(c.claimed, c.own)) continue;
    const bool named = std::any_of(refuted.begin(), refuted.end(),
                                   [&c](const std::pair<const void*, std::string>& r) { return r.first == c.client; });
    if (named) continue;
    std::ostringstream why;
    why.precision(17);
    why << "it returned the fitness " << c.claimed << " for an individual whose fitness is " << c.own
        << " by the server's own evaluation";
    refuted.emplace_back(c.client, why.str());
  }
  return refuted;
}

std::string claimCheckSummary(const brokerStatistics& s) {
  std::ostringstream line;
  line << "the server evaluated " << s.confirmed << " of the clients' results itself before they became parents ("
       << (s.accepted ? 100. * double(s.confirmed) / double(s.accepted) : 0.) << "% of the " << s.accepted
       << " results, " << s.confirmSeconds << " s); " << s.refuted << " refuted, " << s.redone
       << " results done again, " << s.droppedClients << " clients dropped for false or failing results";
  return line.str();
}

} // namespace GenEvA
} // namespace Gem
