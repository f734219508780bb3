#include "GBrokerEA.hpp"

namespace Gem {
namespace GenEvA {

GBrokerEA::GBrokerEA() : broker_(GINDIVIDUALBROKER) {
  // Reports are written while the clients work on the next generation.
  setDeferredReports(true);
}

GBrokerEA::~GBrokerEA() {}

void GBrokerEA::init() {
  GEvolutionaryAlgorithm::init();
  broker_->beginRun(*at(0));
}

void GBrokerEA::finalize() {
  broker_->endRun();
  GEvolutionaryAlgorithm::finalize();
}

void GBrokerEA::evaluate(const container& batch) { broker_->evaluate(batch, settings_); }

void GBrokerEA::produceChildren() {
  const std::size_t n = childCount();
  std::vector<GIndividualBroker::childWork> origins(n);
  for (std::size_t i = 0; i < n; ++i) {
    const childOrigin o = originOfChild(i);
    origins[i] = GIndividualBroker::childWork{o.parent, o.streamKey, o.draws};
  }
  broker_->beginChildren(parents(), origins, children(), settings_);
  // The server breeds its own copy of a child only when the selection
  // reads it (most children are never parents), or before the parameters
  // a client found are loaded into it.
  writeDeferredReport();
  deferBreeding();
  broker_->awaitChildren([this](std::size_t child) { breedDeferredChild(child); });
}

} // namespace GenEvA
} // namespace Gem
