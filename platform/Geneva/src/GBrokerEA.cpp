#include "GBrokerEA.hpp"

namespace Gem {
namespace GenEvA {

GBrokerEA::GBrokerEA() : broker_(GINDIVIDUALBROKER) {}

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

} // namespace GenEvA
} // namespace Gem
