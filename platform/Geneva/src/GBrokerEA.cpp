#include "GBrokerEA.hpp"

#include "GClaimCheck.hpp"

#include <algorithm>
#include <thread>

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
  // A thread per parent (at most one per core the server may use: helpers
  // beyond them would poll on the cores of the network thread and this one)
  // for the server's own evaluations of the claims, during which the
  // clients wait.
  const std::size_t cores = Gem::Util::usableCores();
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
  settleFailures();
  const auto refuted = confirmClaims(batch, *broker_, confirmationRunner());
  if (!refuted.empty()) broker_->redoResultsOf(refuted);
}

// What every client failed, the server evaluates itself: clients that fail
// what the server can evaluate are dropped, and their other results of the
// generation done again.
void GBrokerEA::settleFailures() {
  // The server evaluates them: they need their bred values.
  for (const auto& f : broker_->failedIndividuals()) breedDeferredIndividual(f.individual.get());
  const auto failers = Gem::GenEvA::settleFailures(*broker_, confirmationRunner());
  if (!failers.empty()) broker_->redoResultsOf(failers);
}

// One more claim each generation, of a child that is not chosen, in turn:
// a client that claims worse values than the truth is found as well, in time.
boost::shared_ptr<GIndividual> GBrokerEA::auditedChild() {
  container claimed;
  for (const auto& c : children())
    if (broker_->claimedBy(c.get()) != nullptr) claimed.push_back(c);
  if (claimed.empty()) return boost::shared_ptr<GIndividual>();
  return claimed[(audits_++ * 2654435761u) % claimed.size()];
}

bool GBrokerEA::confirmParents() {
  container checked = parents();
  if (const auto audited = auditedChild()) {
    breedDeferredIndividual(audited.get());  // a child the selection did not read
    checked.push_back(audited);
  }
  const auto refuted = confirmClaims(checked, *broker_, confirmationRunner());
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
  // The server breeds its own copy of a child only when the selection
  // reads it (most children are never parents), or before the parameters
  // a client found are loaded into it.
  writeDeferredReport();
  deferBreeding();
  broker_->awaitChildren([this](std::size_t child) { breedDeferredChild(child); });
  settleFailures();
}

} // namespace GenEvA
} // namespace Gem
