// The evolution strategy with its evaluations done by remote clients.
// Breeding and selection stay here, exactly as in GEvolutionaryAlgorithm
// (the same random streams, so a run gives the serial run's result when the
// fitness is deterministic); the outdated individuals of each generation go
// through the process-wide GIndividualBroker to the enrolled consumers,
// e.g. a GAsioTCPConsumer, and the generation ends when all are back.
#ifndef GBROKEREA_HPP_
#define GBROKEREA_HPP_

#include <chrono>

#include <boost/shared_ptr.hpp>

#include "GEvolutionaryAlgorithm.hpp"
#include "GIndividualBroker.hpp"

namespace Gem {
namespace GenEvA {

class GBrokerEA : public GEvolutionaryAlgorithm {
 public:
  GBrokerEA();
  ~GBrokerEA() override;

  /// An individual not back after waitFactor times the longest round trip
  /// of the run so far (at least the minimum time-out) is handed to another
  /// client; 0 waits for it as long as its client stays connected.
  void setWaitFactor(const boost::uint32_t& waitFactor) { settings_.waitFactor = waitFactor; }
  boost::uint32_t getWaitFactor() const { return settings_.waitFactor; }
  void setMinimumTimeout(const std::chrono::milliseconds& t) { settings_.minTimeout = t; }
  /// How often the wait is logged while no client is connected.
  void setWaitLogInterval(const std::chrono::milliseconds& t) { settings_.waitLogInterval = t; }
  /// Clients on which an evaluation may fail before it is ranked worst.
  void setMaxEvaluationFailures(const boost::uint32_t& n) { settings_.maxFailures = n; }

 protected:
  void evaluate(const container& batch) override;
  void init() override;
  void finalize() override;

 private:
  boost::shared_ptr<GIndividualBroker> broker_;
  brokerSettings settings_;
};

} // namespace GenEvA
} // namespace Gem

#endif
