#include "GBrokerEA.hpp"

#include "GClaimCheck.hpp"

#include <algorithm>
#include <thread>

namespace Gem {
namespace GenEvA {

GBrokerEA::GBrokerEA() : broker_(GINDIVIDUALBROKER) {}

GBrokerEA::~GBrokerEA() {}

void GBrokerEA::init() {
  GEvolutionaryAlgorithm::init();
  broker_->beginRun(*at(0));
  // A thread per parent (at most one per core) for the server's own
  // evaluations of the claims, during which the clients wait.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  confirmationPool_.reset(new Gem::Util::GThreadPool(std::min(getNParents(), cores)));
}

void GBrokerEA::finalize() {
  confirmationPool_.reset();
  broker_->endRun();
  GEvolutionaryAlgorithm::finalize();
}

taskRunner GBrokerEA::confirmationRunner() {
  return [this](std::size_t n, const std::function<void(std::size_t)>& task) {
    if (confirmationPool_)
      confirmationPool_->run(n, task);
    else
      for (std::size_t i = 0; i < n; ++i) task(i);
  };
}

// The individuals evaluated here are the parents of a (re)start: all of
// them are confirmed.
void GBrokerEA::evaluate(const container& batch) {
  broker_->evaluate(batch, settings_);
  const auto refuted = confirmClaims(batch, *broker_, confirmationRunner());
  if (!refuted.empty()) broker_->redoResultsOf(refuted);
}

bool GBrokerEA::confirmParents() {
  const auto refuted = confirmClaims(parents(), *broker_, confirmationRunner());
  if (refuted.empty()) return true;
  broker_->redoResultsOf(refuted);
  return false;
}

void GBrokerEA::produceChildren() {
  const std::size_t n = childCount();
  std::vector<GIndividualBroker::childWork> origins(n);
  for (std::size_t i = 0; i < n; ++i) {
    const childOrigin o = originOfChild(i);
    origins[i] = GIndividualBroker::childWork{o.parent, o.streamKey, o.draws};
  }
  broker_->beginChildren(parents(), origins, children(), settings_);
  // The server's own copies of the children, bred while the clients work:
  // the results are applied to them once all are back.
  for (std::size_t i = 0; i < n; ++i) breedChild(i);
  broker_->awaitChildren();
}

} // namespace GenEvA
} // namespace Gem
