#include "GClaimCheck.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Gem {
namespace GenEvA {

bool sameFitness(double claimed, double own) {
  return claimed == own || std::fabs(claimed - own) <= 1e-9 * std::max(1., std::fabs(own));
}

std::vector<std::pair<const void*, std::string> > confirmClaims(
    const std::vector<boost::shared_ptr<GIndividual> >& individuals, GIndividualBroker& broker) {
  std::vector<std::pair<const void*, std::string> > refuted;
  for (const auto& ind : individuals) {
    const void* client = broker.claimedBy(ind.get());
    if (client == nullptr) continue;
    bool dirty = false;
    const double claimed = ind->getCurrentFitness(dirty);
    ind->setDirtyFlag();
    const double own = ind->fitness();
    broker.confirmed(ind.get());
    if (sameFitness(claimed, own)) continue;
    const bool named = std::any_of(refuted.begin(), refuted.end(),
                                   [client](const std::pair<const void*, std::string>& r) { return r.first == client; });
    if (named) continue;
    std::ostringstream why;
    why.precision(17);
    why << "it returned the fitness " << claimed << " for an individual whose fitness is " << own
        << " by the server's own evaluation";
    refuted.emplace_back(client, why.str());
  }
  return refuted;
}

} // namespace GenEvA
} // namespace Gem
