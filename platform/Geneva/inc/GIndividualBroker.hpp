// The broker between a GBrokerEA and the consumers that hand its
// individuals to remote clients.
//
// The algorithm hands over one generation at a time and waits until every
// individual of it is back.  The work of a generation is of two kinds:
//   - EVALUATE: an individual's plain own part (GPlainState.hpp), to be
//     evaluated as it is (the parents at the start of a run);
//   - BREED: a child, given as the slot of its parent, the key of its random
//     stream and the numbers the choice of the parent took from it
//     (GEvolutionaryAlgorithm::childOrigin).  The client loads the parent,
//     runs GIndividual::process() on that stream and returns the fitness
//     (one processing cycle: the server breeds the same child itself), or
//     the parameters it found (several cycles), or that it found nothing
//     better and the start is kept.
// The parents' plain own parts travel once per generation and client (only
// those that changed since the client's last generation), the children as
// a few bytes each, in batches that a consumer takes with take().
// Results are kept with their item and applied on the algorithm's thread
// when the generation is complete, in a fixed order: the outcome never
// depends on which client answered or when.  Nothing is lost when a client
// fails:
//   - an item whose holder disconnects goes back into the queue;
//   - one not back after the time-out goes back into the queue as well (the
//     first result to arrive counts, later ones are discarded); the time-out
//     is waitFactor times the longest round trip of the run so far, and at
//     least the minimum time-out (no time-out with waitFactor 0);
//   - an item whose evaluation fails on maxFailures clients is ranked worst
//     (the algorithm then evaluates it itself, GClaimCheck.hpp)
//     (fitness NaN) so that the generation can complete; a result whose
//     fitness is not a finite number is such a failed evaluation.  A client
//     is not handed an item it failed again while another connected client
//     has not failed it (the consumers name their clients by an opaque
//     taker pointer).
// Returned parameters are checked against an individual of the run (count,
// bounds, finite values, adaptor ranges) before they are kept; no archive
// of a client is ever decoded.  While no client is connected, the wait is
// logged every waitLogInterval.
//
// A fitness a client returns is its claim.  The broker keeps, for the
// algorithm, who returned each result of the last generation
// (claimedBy()); the algorithm evaluates the claims that would become
// parents itself, and a client whose claim it refutes is dropped and its
// other results of the generation are handed out again (redoResultsOf()).
// A client whose evaluations fail, or are not finite, where other clients
// succeed on the same individuals is dropped after FAILURESBEFOREDROP of them.
#ifndef GINDIVIDUALBROKER_HPP_
#define GINDIVIDUALBROKER_HPP_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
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
  /// Items are waiting in the queue.  Must not block.
  virtual void workAvailable() = 0;
  /// The run is over; the consumer tells its clients (bounded in time).
  virtual void endRun() = 0;
  /// Clients that are authenticated and connected now.
  virtual std::size_t connectedClients() const = 0;
  /// Drops the client that takes work as taker, naming it with the reason;
  /// false if no such client is connected.  Must not block.
  virtual bool dropClient(const void* taker, const std::string& reason) {
    (void)taker;
    (void)reason;
    return false;
  }
};

/// What every client needs for the work of one generation.
struct generationInfo {
  std::uint64_t generation = 0;
  /// The parents' plain own parts by slot (empty when nothing is bred).
  std::vector<std::shared_ptr<const std::string> > parents;
};

enum class workKind : std::uint8_t { EVALUATE = 0, BREED = 1 };

/// One individual's work.
struct workItem {
  std::uint64_t id = 0;  ///< position in the generation's work
  workKind kind = workKind::EVALUATE;
  std::shared_ptr<const std::string> plain;  ///< EVALUATE: the own part
  std::uint16_t parent = 0;                   ///< BREED: the parent's slot
  std::uint64_t streamKey = 0;
  std::uint16_t draws = 0;
};

/// Items of one generation on their way to a client.
struct workBatch {
  std::shared_ptr<const generationInfo> info;
  std::vector<workItem> items;
};

struct brokerSettings {
  std::uint32_t waitFactor = 5;
  std::chrono::milliseconds minTimeout{2000};
  std::chrono::milliseconds waitLogInterval{10000};
  std::uint32_t maxFailures = 3;
  /// Items per batch; 0 sizes batches to batchSeconds of work from the
  /// evaluation times the clients measure.
  std::uint32_t batchSize = 0;
  double batchSeconds = 0.003;
};

struct brokerStatistics {
  std::uint64_t handedOut = 0;
  std::uint64_t accepted = 0;
  std::uint64_t applied = 0;          ///< accepted results of completed generations, as the algorithm took them
  std::uint64_t discarded = 0;        ///< late, duplicate or stale results
  std::uint64_t refused = 0;          ///< returned parameters that did not fit
  std::uint64_t requeuedTimeout = 0;
  std::uint64_t requeuedLost = 0;     ///< holder disconnected or asked again
  std::uint64_t failures = 0;
  std::uint64_t nonFinite = 0;        ///< results with a fitness that is no finite number
  std::uint64_t batches = 0;
  std::uint64_t confirmed = 0;        ///< claims the server evaluated itself (refuted ones included)
  double confirmSeconds = 0.;         ///< the time of those evaluations
  std::uint64_t refuted = 0;          ///< claimed fitness values the server's own evaluation refuted
  std::uint64_t redone = 0;           ///< results handed out again after their client was dropped
  std::uint64_t droppedClients = 0;   ///< clients the broker had dropped (refuted, or failing where others succeed)
  std::uint64_t settledHere = 0;      ///< individuals every client failed that the server evaluated itself
};

class GIndividualBroker : private boost::noncopyable {
 public:
  GIndividualBroker();
  ~GIndividualBroker();

  void enrol(const boost::shared_ptr<GBaseConsumer>& consumer);
  std::size_t nConsumers() const;
  std::size_t connectedClients() const;

  // --- the algorithm's side ---
  /// Throws if no consumer is enrolled, or if the prototype has no plain form.
  void beginRun(const GIndividual& prototype);
  void endRun();
  /// Evaluates the outdated individuals of batch remotely; returns when all
  /// are up to date.
  void evaluate(const std::vector<boost::shared_ptr<GIndividual> >& batch, const brokerSettings& settings);
  /// Hands out the children of one generation (children[i] bred from
  /// origins[i]); the algorithm then breeds its own copies of them and
  /// calls awaitChildren(), which returns when all are back.
  struct childWork {
    std::size_t parent;
    std::uint64_t streamKey;
    std::uint64_t draws;
  };
  void beginChildren(const std::vector<boost::shared_ptr<GIndividual> >& parents,
                     const std::vector<childWork>& origins,
                     const std::vector<boost::shared_ptr<GIndividual> >& children, const brokerSettings& settings);
  /// beforeLoading(i) is called before returned parameters are loaded into children[i].
  void awaitChildren(const std::function<void(std::size_t)>& beforeLoading = {});

  // --- the consumers' side (any thread) ---
  /// Up to the batch size of waiting items for a client; false if none waits.
  bool take(workBatch& out, const void* taker = nullptr);
  enum class delivery { ACCEPTED, DISCARDED, MALFORMED };
  /// The fitness of an item as it was sent (EVALUATE) or as the server
  /// breeds it (BREED with one processing cycle).
  /// A fitness that is not finite is a failed evaluation (reportFailure).
  delivery deliverFitness(std::uint64_t generation, std::uint64_t id, double fitness, const void* taker = nullptr);
  /// The plain own part a client found for a BREED item; MALFORMED (reason
  /// set) if it does not fit the run's individuals or carries no computed
  /// fitness, and the item goes back into the queue.
  delivery deliverParameters(std::uint64_t generation, std::uint64_t id, const char* plain, std::size_t size,
                             std::string& reason, const void* taker = nullptr);
  /// Nothing better than the start was found: the child becomes its parent again.
  delivery deliverUnchanged(std::uint64_t generation, std::uint64_t id, const void* taker = nullptr);
  void reportFailure(std::uint64_t generation, std::uint64_t id, const std::string& reason,
                     const void* taker = nullptr);
  /// The holder of (generation, id) is gone.
  void giveBack(std::uint64_t generation, std::uint64_t id);
  /// A client's time spent evaluating the items of one batch (for the batch size).
  void reportEvaluationTime(double seconds, std::size_t items);
  /// Whether a result for (generation, id) would still be used.
  bool isOutstanding(std::uint64_t generation, std::uint64_t id) const;

  brokerStatistics getStatistics() const;

  // --- the check of the clients' claims (the algorithm's thread) ---
  /// Failed or non-finite evaluations of individuals that another client
  /// then evaluated, after which a client is dropped.
  static const std::uint32_t FAILURESBEFOREDROP = 3;
  /// The client that returned the fitness ind holds from the last
  /// generation, if that fitness is its claim and not yet confirmed;
  /// nullptr for a value of the server's own (a parent's, ranked worst,
  /// confirmed).
  const void* claimedBy(const GIndividual* ind) const;
  /// The server has evaluated ind itself, in seconds: its fitness is no
  /// claim any more.
  void confirmed(const GIndividual* ind, double seconds);
  /// Drops each taker with its reason, and has its other results of the
  /// last generation (those not confirmed) done again by the other clients;
  /// returns when they are back and applied.
  void redoResultsOf(const std::vector<std::pair<const void*, std::string> >& refuted);
  /// A consumer's client is gone: nothing is held against its taker any more.
  void forgetClient(const void* taker);
  /// The individuals of the last generation that were ranked worst because
  /// every client failed them, each with the clients that failed it.
  struct failedIndividual {
    boost::shared_ptr<GIndividual> individual;
    std::vector<const void*> failedOn;
  };
  std::vector<failedIndividual> failedIndividuals() const;
  /// The server has evaluated a failed individual itself (to a finite value).
  void settledHere(const GIndividual* ind);

 private:
  typedef std::chrono::steady_clock clock;
  enum class outcome { NONE, FITNESS, PARAMETERS, UNCHANGED, FAILED };
  struct item {
    boost::shared_ptr<GIndividual> individual;
    workItem work;
    bool done = false;
    bool queued = false;
    bool handedOut = false;
    clock::time_point handOutTime;
    std::uint32_t failures = 0;
    std::vector<const void*> failedOn;  ///< the takers whose evaluation failed
    outcome result = outcome::NONE;
    double fitness = 0.;
    std::string plain;
    const void* deliveredBy = nullptr;  ///< the taker whose result was accepted
    bool claim = false;                 ///< the fitness is that taker's claim
  };

  void begin(std::vector<item> items, std::shared_ptr<generationInfo> info, const brokerSettings& settings);
  void await();
  void apply(const std::function<void(std::size_t)>& beforeLoading = {});
  item* findOutstandingLocked(std::uint64_t generation, std::uint64_t id);
  /// A failed evaluation of (generation, id): back into the queue for
  /// another client, or ranked worst after maxFailures; true if requeued.
  bool failLocked(std::uint64_t generation, std::uint64_t id, const std::string& reason, const void* taker);
  /// The same for a fitness that is not finite, logged at most every 10 s.
  bool failNonFiniteLocked(std::uint64_t generation, std::uint64_t id, double fitness, const void* taker);
  void requeueLocked(std::size_t id);
  void completeLocked(std::size_t id);
  void notifyConsumers();
  // The client-side record of a finished generation, for claimedBy().
  void keepForChecks(std::vector<item> items, std::vector<boost::shared_ptr<GIndividual> > parents);
  static void applyResults(std::vector<item>& items, const std::vector<boost::shared_ptr<GIndividual> >& parents,
                           const std::function<void(std::size_t)>& beforeLoading = {});
  bool isDroppedLocked(const void* taker) const;
  /// An item was evaluated by taker: the others that failed it earn a
  /// failure; returns those that reach FAILURESBEFOREDROP (now dropped),
  /// with the reason.
  std::vector<std::pair<const void*, std::string> > countFailuresOthersSucceededLocked(const item& it,
                                                                                        const void* taker);
  void dropClients(const std::vector<std::pair<const void*, std::string> >& clients);
  std::vector<boost::shared_ptr<GBaseConsumer> > consumersCopy() const;

  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::vector<boost::shared_ptr<GBaseConsumer> > consumers_;
  bool runBegun_;
  std::uint64_t generation_;
  bool active_;
  std::shared_ptr<const generationInfo> info_;
  std::vector<boost::shared_ptr<GIndividual> > parents_;
  boost::shared_ptr<GIndividual> reference_;  // checks returned parameters; never changed
  std::vector<item> items_;
  std::deque<std::size_t> queue_;
  std::size_t remaining_;
  brokerSettings settings_;
  double maxRoundTrip_;     // seconds, longest accepted round trip of the run
  double secondsPerItem_;   // clients' evaluation time per item, 0 before any
  std::uint32_t maxFailures_;
  brokerStatistics stats_;
  clock::time_point lastNonFiniteLog_;
  std::uint64_t nonFiniteUnlogged_ = 0;
  // Takers dropped by the broker whose connections may not be closed yet.
  std::vector<const void*> dropped_;
  std::vector<std::pair<const void*, std::uint32_t> > failedWhereOthersSucceeded_;
  // The last generation, on the algorithm's thread only.
  std::vector<item> lastItems_;
  std::vector<boost::shared_ptr<GIndividual> > lastParents_;
  std::shared_ptr<const generationInfo> lastInfo_;
  // The algorithm's call before returned parameters of the last generation's children are loaded.
  std::function<void(std::size_t)> beforeLoading_;
};

} // namespace GenEvA
} // namespace Gem

/// The process-wide broker, e.g. GINDIVIDUALBROKER->enrol(consumer).
#define GINDIVIDUALBROKER Gem::Util::GSingletonT<Gem::GenEvA::GIndividualBroker>::Instance()

#endif
