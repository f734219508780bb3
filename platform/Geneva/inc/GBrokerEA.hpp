// The evolution strategy with its evaluations done by remote clients.
// Selection stays here, exactly as in GEvolutionaryAlgorithm.  Each
// generation's children go through the process-wide GIndividualBroker to
// the enrolled consumers, e.g. a GAsioTCPConsumer, as soon as their parents
// are chosen: a child travels as its parent's slot and the key of its random
// stream, the client breeds and evaluates it (GIndividual::process()), and
// meanwhile the server breeds the same children itself.  With one
// processing cycle the children are exactly those of the serial run, and a
// run gives the serial run's result when the fitness is deterministic; with
// several, clients return the parameters they found.  The generation ends
// when all children are back.  A fitness from a client is its claim: the
// server evaluates every individual that would become a parent on a claim
// itself (GClaimCheck.hpp), a client it refutes is dropped, its other
// results of the generation are done again by the others, and the parents
// are chosen again.  One child that is not chosen is checked as well each
// generation, so that a client that claims worse values than the truth is
// found too, in time.
#ifndef GBROKEREA_HPP_
#define GBROKEREA_HPP_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/shared_ptr.hpp>

#include "GEvolutionaryAlgorithm.hpp"
#include "GClaimCheck.hpp"
#include "GIndividualBroker.hpp"
#include "GThreadPool.hpp"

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
  /// Children per hand-over to a client; 0 (the default) sizes hand-overs
  /// to the given seconds of work, from the clients' measured evaluation times.
  void setBatchSize(const boost::uint32_t& n) { settings_.batchSize = n; }
  void setBatchSeconds(const double& seconds) { settings_.batchSeconds = seconds; }

 protected:
  void evaluate(const container& batch) override;
  void produceChildren() override;
  void init() override;
  void finalize() override;
  bool parentsNeedConfirmation() const override { return true; }
  bool confirmParents() override;

 private:
  /// Runs the server's own evaluations of the claims side by side.
  taskRunner confirmationRunner();
  boost::shared_ptr<GIndividual> auditedChild();
  void settleFailures();

  boost::shared_ptr<GIndividualBroker> broker_;
  brokerSettings settings_;
  std::unique_ptr<Gem::Util::GThreadPool> confirmationPool_;
  std::uint64_t audits_ = 0;
};

} // namespace GenEvA
} // namespace Gem

#endif
