// The broker between a GBrokerEA and the consumers that hand its
// individuals to remote clients.
//
// The algorithm hands over one generation at a time (evaluate()) and waits
// until every individual of it has come back evaluated.  A consumer takes
// individuals one by one (take()), and returns what its clients send back.
// Nothing is lost when a client fails:
//   - an individual whose holder disconnects goes back into the queue;
//   - one not back after the time-out goes back into the queue as well (the
//     first result to arrive counts, later ones are discarded); the time-out
//     is waitFactor times the longest round trip of the run so far, and at
//     least the minimum time-out (no time-out with waitFactor 0);
//   - an individual whose evaluation fails on maxFailures clients is ranked
//     worst (fitness NaN) so that the generation can complete.
// Results of another generation or for an individual already back are
// discarded.  While no client is connected, the wait is logged every
// waitLogInterval.
#ifndef GINDIVIDUALBROKER_HPP_
#define GINDIVIDUALBROKER_HPP_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "GEnums.hpp"
#include "GIndividual.hpp"
#include "GSingletonT.hpp"

namespace Gem {
namespace GenEvA {

class GIndividualBroker;

/// What the broker needs of a consumer.
class GBaseConsumer : private boost::noncopyable {
 public:
  virtual ~GBaseConsumer() {}
  /// Called once by enrol().
  virtual void attach(GIndividualBroker* broker) = 0;
  /// A run starts; prototype is an individual of it (the consumer archives
  /// what the individuals of the run share).  Called on the algorithm's thread.
  virtual void beginRun(const GIndividual& prototype) = 0;
  /// Individuals are waiting in the queue.  Must not block.
  virtual void workAvailable() = 0;
  /// The run is over; the consumer tells its clients (bounded in time).
  virtual void endRun() = 0;
  /// Clients that are authenticated and connected now.
  virtual std::size_t connectedClients() const = 0;
};

/// One individual on its way to a client.
struct workTicket {
  std::uint64_t generation = 0;
  std::uint64_t id = 0;
  std::string ownPart;  ///< GIndividual::ownPartToArchive in the consumer's archive kind
};

struct brokerSettings {
  std::uint32_t waitFactor = 5;
  std::chrono::milliseconds minTimeout{2000};
  std::chrono::milliseconds waitLogInterval{10000};
  std::uint32_t maxFailures = 3;
};

struct brokerStatistics {
  std::uint64_t handedOut = 0;
  std::uint64_t accepted = 0;
  std::uint64_t discarded = 0;        ///< late, duplicate or stale results
  std::uint64_t requeuedTimeout = 0;
  std::uint64_t requeuedLost = 0;     ///< holder disconnected or asked again
  std::uint64_t failures = 0;
};

class GIndividualBroker : private boost::noncopyable {
 public:
  GIndividualBroker();
  ~GIndividualBroker();

  void enrol(const boost::shared_ptr<GBaseConsumer>& consumer);
  std::size_t nConsumers() const;
  std::size_t connectedClients() const;

  // --- the algorithm's side ---
  /// Throws if no consumer is enrolled.
  void beginRun(const GIndividual& prototype);
  void endRun();
  /// Evaluates the outdated individuals of batch remotely; returns when all
  /// are up to date.
  void evaluate(const std::vector<boost::shared_ptr<GIndividual> >& batch, const brokerSettings& settings);

  // --- the consumers' side (any thread) ---
  /// The next individual waiting, with its own part in the given archive kind.
  bool take(const serializationMode& mode, workTicket& out);
  enum class delivery { ACCEPTED, DISCARDED, MALFORMED };
  /// A client's result: the individual's own part with its fitness, read
  /// into the individual (GIndividual::ownPartFromArchive, which leaves it
  /// unchanged if the archive does not decode).  DISCARDED if the result
  /// is late or stale; MALFORMED (reason set) if it does not decode or
  /// carries no fitness, and the individual goes back into the queue.
  delivery deliverResult(std::uint64_t generation, std::uint64_t id, const char* ownPart, std::size_t size,
                         const serializationMode& mode, std::string& reason);
  /// Whether a result for (generation, id) would still be used.
  bool isOutstanding(std::uint64_t generation, std::uint64_t id) const;
  /// A fitness alone, for the parameters the individual was sent with;
  /// false if it was discarded.
  bool deliverFitness(std::uint64_t generation, std::uint64_t id, double fitness);
  void reportFailure(std::uint64_t generation, std::uint64_t id, const std::string& reason);
  /// The holder of (generation, id) is gone.
  void giveBack(std::uint64_t generation, std::uint64_t id);

  brokerStatistics getStatistics() const;

 private:
  typedef std::chrono::steady_clock clock;
  struct item {
    boost::shared_ptr<GIndividual> individual;
    bool done = false;
    bool queued = false;
    bool handedOut = false;
    clock::time_point handOutTime;
    std::uint32_t failures = 0;
  };

  item* findOutstandingLocked(std::uint64_t generation, std::uint64_t id);
  void requeueLocked(std::size_t id);
  void completeLocked(std::size_t id);
  void notifyConsumers();
  std::vector<boost::shared_ptr<GBaseConsumer> > consumersCopy() const;

  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::vector<boost::shared_ptr<GBaseConsumer> > consumers_;
  bool runBegun_;
  std::uint64_t generation_;
  bool active_;
  std::vector<item> items_;
  std::deque<std::size_t> queue_;
  std::size_t remaining_;
  double maxRoundTrip_;  // seconds, longest accepted round trip of the run
  std::uint32_t maxFailures_;
  brokerStatistics stats_;
};

} // namespace GenEvA
} // namespace Gem

/// The process-wide broker, e.g. GINDIVIDUALBROKER->enrol(consumer).
#define GINDIVIDUALBROKER Gem::Util::GSingletonT<Gem::GenEvA::GIndividualBroker>::Instance()

#endif
