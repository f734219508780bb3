/*
 * Hands individuals to consumers for evaluation or breeding and writes the results back. begin()
 * numbers a generation and queues its items, consumers fetch batches with take() and answer
 * through the deliver, failure and give-back calls, and await() blocks until no item remains.
 * apply() then changes the individuals on the algorithm's thread, in item order, whatever order
 * the answers had. mutex_ guards the queue, the items and the statistics; methods ending in
 * "Locked" expect it to be held. Calls to consumers are made after it is released.
 */
#include "GIndividualBroker.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "GLogHook.hpp"
#include "GNetProtocol.hpp"

namespace Gem {
namespace GenEvA {

GIndividualBroker::GIndividualBroker()
    : runBegun_(false), generation_(0), active_(false), remaining_(0), maxRoundTrip_(0.), secondsPerItem_(0.),
      maxFailures_(3) {}

GIndividualBroker::~GIndividualBroker() {
  // The consumers stop their network threads here, while the broker they
  // call is still whole.
  std::vector<boost::shared_ptr<GBaseConsumer> > consumers;
  {
    // Emptied under the lock but destroyed after it: a consumer thread that waits for mutex_ could
    // otherwise not finish while the destructor waits for that thread.
    std::lock_guard<std::mutex> lock(mutex_);
    consumers.swap(consumers_);
  }
  consumers.clear();
}

void GIndividualBroker::enrol(const boost::shared_ptr<GBaseConsumer>& consumer) {
  if (!consumer) throw geneva_error_condition("GIndividualBroker::enrol(): empty pointer");
  // Attached before it enters the list, so a consumer knows its broker by the time workAvailable()
  // can reach it.
  consumer->attach(this);
  std::lock_guard<std::mutex> lock(mutex_);
  consumers_.push_back(consumer);
}

std::size_t GIndividualBroker::nConsumers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return consumers_.size();
}

// Lets callers talk to the consumers without holding mutex_; the copied pointers keep the
// consumers alive meanwhile.
std::vector<boost::shared_ptr<GBaseConsumer> > GIndividualBroker::consumersCopy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return consumers_;
}

// Takes mutex_ itself through consumersCopy(). The mutex is not recursive, so neither this nor
// notifyConsumers() may be called with the lock held.
std::size_t GIndividualBroker::connectedClients() const {
  std::size_t n = 0;
  for (const auto& c : consumersCopy()) n += c->connectedClients();
  return n;
}

void GIndividualBroker::notifyConsumers() {
  for (const auto& c : consumersCopy()) c->workAvailable();
}

void GIndividualBroker::beginRun(const GIndividual& prototype) {
  // The consumer list and the prototype are checked before any state changes, so a refused start
  // leaves the broker as it was.
  const auto consumers = consumersCopy();
  if (consumers.empty())
    throw geneva_error_condition("GIndividualBroker::beginRun(): no consumer is enrolled");
  prototype.plainOwnPart();  // throws for an individual without a plain form
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // generation_ is deliberately left out of this reset: it keeps counting over runs, so a late
    // result from an earlier run does not match a new generation.
    runBegun_ = true;
    maxRoundTrip_ = 0.;
    secondsPerItem_ = 0.;
    active_ = false;
    items_.clear();
    queue_.clear();
    parents_.clear();
    info_.reset();
    remaining_ = 0;
    // A private clone that no evaluation or breeding touches; deliverParameters() checks returned
    // data against it.
    reference_ = prototype.clone<GIndividual>();
    failedWhereOthersSucceeded_.clear();
    lastInfo_.reset();
  }
  lastItems_.clear();
  lastParents_.clear();
  for (const auto& c : consumers) c->beginRun(prototype);
}

void GIndividualBroker::endRun() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once inactive, the broker hands out nothing and treats results that still arrive as not
    // outstanding.
    active_ = false;
    items_.clear();
    queue_.clear();
    parents_.clear();
    info_.reset();
    remaining_ = 0;
    lastInfo_.reset();
  }
  lastItems_.clear();
  lastParents_.clear();
  for (const auto& c : consumersCopy()) c->endRun();
}

void GIndividualBroker::requeueLocked(std::size_t id) {
  item& it = items_[id];
  // The queued flag keeps an item in the queue at most once, even if a timeout and a lost
  // connection both ask for it. The caller notifies the consumers after releasing the lock.
  if (it.done || it.queued) return;
  it.queued = true;
  queue_.push_back(id);
}

void GIndividualBroker::completeLocked(std::size_t id) {
  // The item must not be done yet, or remaining_ would be reduced twice and await() would end too
  // early or not at all.
  item& it = items_[id];
  it.done = true;
  if (it.handedOut && it.result != outcome::FAILED) {
    // Measured from the latest hand-out: an item given out at 0 s and again at 10 s that returns
    // at 12 s counts as 2 s. The maximum only grows during a run and sets the timeout in await().
    const double rt = std::chrono::duration<double>(clock::now() - it.handOutTime).count();
    if (rt > maxRoundTrip_) maxRoundTrip_ = rt;
  }
  --remaining_;
  if (remaining_ == 0) done_.notify_all();
}

void GIndividualBroker::evaluate(const std::vector<boost::shared_ptr<GIndividual> >& batch,
                                 const brokerSettings& settings) {
  std::vector<item> items;
  for (const auto& ind : batch) {
    // An individual with a valid fitness is skipped, and ids number the items, not the batch: if
    // the second of three is clean, the other two get ids 0 and 1. With nothing to do, await()
    // returns at once.
    if (!ind->isDirty()) continue;
    item it;
    it.individual = ind;
    it.work.id = items.size();
    it.work.kind = workKind::EVALUATE;
    it.work.plain = std::make_shared<const std::string>(ind->plainOwnPart());
    items.push_back(std::move(it));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The items of this batch have no breeding parents, so those of an earlier generation must not
    // linger.
    parents_.clear();
  }
  begin(std::move(items), std::make_shared<generationInfo>(), settings);
  await();
  apply();
}

void GIndividualBroker::beginChildren(const std::vector<boost::shared_ptr<GIndividual> >& parents,
                                      const std::vector<childWork>& origins,
                                      const std::vector<boost::shared_ptr<GIndividual> >& children,
                                      const brokerSettings& settings) {
  // The parent index travels in 16 bits, so more than 65535 parents are refused instead of being
  // cut off by the casts below.
  if (origins.size() != children.size() || parents.empty() || parents.size() > 0xFFFF)
    throw geneva_error_condition("GIndividualBroker::beginChildren(): inconsistent generation");
  auto info = std::make_shared<generationInfo>();
  // Each parent is written out once and shared by all its children; an item carries just the
  // parent index, the stream key and the number of draws already used.
  for (const auto& p : parents) info->parents.push_back(std::make_shared<const std::string>(p->plainOwnPart()));
  std::vector<item> items(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (origins[i].parent >= parents.size() || origins[i].draws > 0xFFFF)
      throw geneva_error_condition("GIndividualBroker::beginChildren(): child without a valid origin");
    items[i].individual = children[i];
    items[i].work.id = i;
    items[i].work.kind = workKind::BREED;
    items[i].work.parent = static_cast<std::uint16_t>(origins[i].parent);
    items[i].work.streamKey = origins[i].streamKey;
    items[i].work.draws = static_cast<std::uint16_t>(origins[i].draws);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The parent objects are kept as well, because a child returned as unchanged is loaded from
    // them.
    parents_ = parents;
  }
  begin(std::move(items), info, settings);
}

// beforeLoading receives the child number just before that child's values are overwritten, and is
// not called for a child that gets only a fitness.
void GIndividualBroker::awaitChildren(const std::function<void(std::size_t)>& beforeLoading) {
  await();
  apply(beforeLoading);
}

void GIndividualBroker::begin(std::vector<item> items, std::shared_ptr<generationInfo> info,
                              const brokerSettings& settings) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!runBegun_) throw geneva_error_condition("GIndividualBroker: no run has begun");
    // A new number for each generation makes results of the previous one recognisable as late,
    // even though their ids occur again.
    ++generation_;
    // Filled in before info_ is published, since batches handed out later share this object.
    info->generation = generation_;
    info_ = info;
    items_ = std::move(items);
    queue_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
      items_[i].queued = true;
      queue_.push_back(i);
    }
    remaining_ = items_.size();
    settings_ = settings;
    // At least one failure is needed to give an item up, so 0 is treated as 1.
    maxFailures_ = settings.maxFailures == 0 ? 1 : settings.maxFailures;
    // Stays false for an empty generation, so that take() has nothing to offer.
    active_ = remaining_ > 0;
  }
  notifyConsumers();
}

void GIndividualBroker::await() {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t generation = generation_;
  // Copied because the lock is released inside the loop.
  const brokerSettings settings = settings_;
  bool loggedWait = false;
  clock::time_point lastWaitLog;
  while (remaining_ > 0) {
    // The short wait also wakes without a signal, so that overdue items and missing clients are
    // noticed while no result arrives.
    done_.wait_for(lock, std::chrono::milliseconds(20));
    if (remaining_ == 0) break;
    const clock::time_point now = clock::now();

    // Items whose holder takes too long go to another client.
    bool requeued = false;
    // No item times out until a first result of the run has given a round trip to compare with.
    if (settings.waitFactor > 0 && maxRoundTrip_ > 0.) {
      // With factor 3 and a minimum of 10 s, a longest round trip of 2 s gives 10 s, and one of 5
      // s gives 15 s.
      const double timeout = std::max(std::chrono::duration<double>(settings.minTimeout).count(),
                                      settings.waitFactor * maxRoundTrip_);
      for (std::size_t i = 0; i < items_.size(); ++i) {
        item& it = items_[i];
        if (it.done || it.queued || !it.handedOut) continue;
        if (std::chrono::duration<double>(now - it.handOutTime).count() < timeout) continue;
        // The slow holder may still deliver: the first result that arrives completes the item and
        // a later one is discarded.
        requeueLocked(i);
        ++stats_.requeuedTimeout;
        requeued = true;
        std::ostringstream msg;
        msg << "individual " << i << " of generation " << generation << " is not back after " << timeout
            << " s; it goes to another client";
        Gem::Util::glogWarn(msg.str());
      }
    }

    const std::size_t outstanding = remaining_;
    // notifyConsumers() and connectedClients() lock mutex_ themselves, so it has to be free here.
    // The loop condition is read again under the lock afterwards.
    lock.unlock();
    if (requeued) notifyConsumers();
    if (connectedClients() == 0) {
      if (!loggedWait || now - lastWaitLog >= settings.waitLogInterval) {
        std::ostringstream msg;
        msg << "waiting for clients: none is connected, " << outstanding << " individual(s) of generation "
            << generation << " to evaluate";
        Gem::Util::glogInfo(msg.str());
        loggedWait = true;
        lastWaitLog = now;
      }
    }
    lock.lock();
  }
  // Closes the generation to late results and leaves items_ in place for apply().
  active_ = false;
  queue_.clear();
}

// On the algorithm's thread, once every item is back: the results in the
// order of the items.
void GIndividualBroker::apply(const std::function<void(std::size_t)>& beforeLoading) {
  std::vector<item> items;
  std::vector<boost::shared_ptr<GIndividual> > parents;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapped into locals so that loading the individuals does not block the consumers' threads;
    // the lock is taken again only to count.
    items.swap(items_);
    parents.swap(parents_);
    lastInfo_ = info_;
  }
  beforeLoading_ = beforeLoading;
  applyResults(items, parents, beforeLoading);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const item& it : items)
      if (it.result == outcome::FITNESS || it.result == outcome::PARAMETERS || it.result == outcome::UNCHANGED)
        ++stats_.applied;
  }
  keepForChecks(std::move(items), std::move(parents));
}

void GIndividualBroker::applyResults(std::vector<item>& items,
                                     const std::vector<boost::shared_ptr<GIndividual> >& parents,
                                     const std::function<void(std::size_t)>& beforeLoading) {
  // NaN stands for the worst rank, whether the search minimises or maximises.
  const double worst = std::numeric_limits<double>::quiet_NaN();
  for (item& it : items) {
    GIndividual& ind = *it.individual;
    switch (it.result) {
      case outcome::FITNESS:
        // Only a number came back; the parameters held here are not touched, so there is nothing
        // to announce through beforeLoading.
        ind.adoptFitness(it.fitness);
        break;
      case outcome::PARAMETERS: {
        if (beforeLoading) beforeLoading(it.work.id);
        std::string why;
        if (!ind.loadPlainOwnPart(it.plain.data(), it.plain.size(), why)) {
          Gem::Util::glogWarn("returned parameters do not fit individual " + std::to_string(it.work.id) +
                              ", ranked worst: " + why);
          ind.adoptFitness(worst);
          // The NaN set here is not the value the client reported, so no claim of that client
          // remains to be confirmed.
          it.claim = false;
        }
        break;
      }
      case outcome::UNCHANGED:
        if (beforeLoading) beforeLoading(it.work.id);
        // The child equals its parent, so it takes everything from the parent object and no
        // parameters need to be sent.
        ind.load(parents.at(it.work.parent).get());
        break;
      case outcome::FAILED:
      case outcome::NONE:
        ind.adoptFitness(worst);
        break;
    }
  }
}

bool GIndividualBroker::take(workBatch& out, const void* taker) {
  // Counted before mutex_ is taken, because connectedClients() locks it too. The minimum of 1
  // avoids a division by zero below.
  const std::size_t clients = std::max<std::size_t>(1, connectedClients());
  // An item this taker failed, while another connected client may not have.
  auto failedHere = [&](const item& it) {
    // With two clients, an item that failed on A is left for B; after it failed on both, the list
    // is as long as the number of clients and either may try again. A caller without an identity
    // may take anything.
    return taker != nullptr && it.failedOn.size() < clients &&
           std::find(it.failedOn.begin(), it.failedOn.end(), taker) != it.failedOn.end();
  };
  std::lock_guard<std::mutex> lock(mutex_);
  if (!active_ || queue_.empty() || isDroppedLocked(taker)) return false;
  // A batch of batchSeconds of work, but at least two batches per client
  // and generation, so that the last ones spread over the clients.
  std::size_t n = settings_.batchSize;
  if (n == 0) {
    // With 2 s per batch and 0.125 s per item, 16 items would fit; for 100 items and 4 clients the
    // share is (100 + 7) / 8 = 13, so 13 are handed out. Before the first measurement a batch
    // holds one item.
    n = secondsPerItem_ > 0. ? static_cast<std::size_t>(settings_.batchSeconds / secondsPerItem_) : 1;
    const std::size_t share = (items_.size() + 2 * clients - 1) / (2 * clients);
    n = std::max<std::size_t>(1, std::min(n, share));
  }
  // Also limits a batch size set explicitly.
  n = std::min<std::size_t>(n, 4096);
  out.info = info_;
  out.items.clear();
  const clock::time_point now = clock::now();
  for (auto next = queue_.begin(); out.items.size() < n && next != queue_.end();) {
    const std::size_t id = *next;
    item& it = items_[id];
    // Items this taker has failed keep their place in the queue for the others.
    if (!it.done && failedHere(it)) {
      ++next;
      continue;
    }
    next = queue_.erase(next);
    it.queued = false;
    // An item can be queued again after a timeout and then be completed by its first holder; it is
    // dropped from the queue here.
    if (it.done) continue;
    it.handedOut = true;
    it.handOutTime = now;
    out.items.push_back(it.work);
    ++stats_.handedOut;
  }
  // Reached when the queue holds only finished items or ones this taker should not repeat.
  if (out.items.empty()) return false;
  ++stats_.batches;
  return true;
}

GIndividualBroker::item* GIndividualBroker::findOutstandingLocked(std::uint64_t generation, std::uint64_t id) {
  // The single test for whether an answer still counts: it turns away late generations, unknown
  // ids and second results. The pointer is valid only while mutex_ stays locked, as apply() swaps
  // items_ away.
  if (!active_ || generation != generation_ || id >= items_.size() || items_[id].done) return nullptr;
  return &items_[id];
}

bool GIndividualBroker::isOutstanding(std::uint64_t generation, std::uint64_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The cast just allows the lookup to be reused; nothing is modified. The answer may be out of
  // date as soon as the lock is released.
  return const_cast<GIndividualBroker*>(this)->findOutstandingLocked(generation, id) != nullptr;
}

GIndividualBroker::delivery GIndividualBroker::deliverFitness(std::uint64_t generation, std::uint64_t id,
                                                              double fitness, const void* taker) {
  std::unique_lock<std::mutex> lock(mutex_);
  item* it = findOutstandingLocked(generation, id);
  if (!it || isDroppedLocked(taker)) {
    ++stats_.discarded;
    return delivery::DISCARDED;
  }
  // The message itself was well formed, so the client is told ACCEPTED, but the item takes the
  // failure path and may be queued again.
  if (!std::isfinite(fitness)) {
    if (failNonFiniteLocked(generation, id, fitness, taker)) {
      lock.unlock();
      notifyConsumers();
    }
    return delivery::ACCEPTED;
  }
  it->result = outcome::FITNESS;
  it->fitness = fitness;
  it->deliveredBy = taker;
  it->claim = true;
  ++stats_.accepted;
  // Collected under the lock while the item can still be read, but acted on after the unlock.
  // Beyond that point the pointer must not be used, since the algorithm's thread may take the
  // items.
  const auto failing = countFailuresOthersSucceededLocked(*it, taker);
  completeLocked(id);
  lock.unlock();
  if (!failing.empty()) dropClients(failing);
  return delivery::ACCEPTED;
}

GIndividualBroker::delivery GIndividualBroker::deliverParameters(std::uint64_t generation, std::uint64_t id,
                                                                 const char* plain, std::size_t size,
                                                                 std::string& reason, const void* taker) {
  // The work is split into two locked parts with the check between them, so that reading a large
  // result does not hold up other clients.
  boost::shared_ptr<GIndividual> reference;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    item* it = findOutstandingLocked(generation, id);
    if (!it) {
      ++stats_.discarded;
      return delivery::DISCARDED;
    }
    if (it->work.kind != workKind::BREED) {
      reason = "parameters returned for an individual that was only to be evaluated";
    }
    reference = reference_;
  }
  // Checked against an individual of the run that nobody changes, outside
  // the lock; byte 8 of a plain own part is its dirty flag.
  if (reason.empty() && reference->plainOwnPartFits(plain, size, reason) && plain[8] != 0)
    reason = "returned parameters without a computed fitness";
  // With one processing cycle the server breeds every child itself: only a
  // fitness may come back.
  if (reason.empty() && reference->getProcessingCycles() <= 1)
    reason = "parameters returned for a child that the run breeds with one processing cycle (only a fitness may "
             "come back)";
  // Bytes 0 to 7 are its fitness: one that is not finite is a failed
  // evaluation, not a malformed result.
  const bool nonFinite = reason.empty() && !std::isfinite(wire::decodeDouble(plain));
  bool requeued = false;
  delivery d = delivery::ACCEPTED;
  std::vector<std::pair<const void*, std::string> > failing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up again because another client may have completed the item, or the generation may
    // have ended, while the lock was free.
    item* it = findOutstandingLocked(generation, id);
    if (!it || isDroppedLocked(taker)) {
      ++stats_.discarded;
      return delivery::DISCARDED;
    }
    if (!reason.empty()) {
      ++stats_.refused;
      // A malformed answer puts the item back without adding to its failures, so it does not bring
      // the item closer to being given up.
      requeueLocked(id);
      requeued = true;
      d = delivery::MALFORMED;
    } else if (nonFinite) {
      requeued = failNonFiniteLocked(generation, id, wire::decodeDouble(plain), taker);
    } else {
      it->result = outcome::PARAMETERS;
      // Copied, because it is loaded much later in apply(), when the caller's buffer may be gone.
      it->plain.assign(plain, size);
      it->deliveredBy = taker;
      it->claim = true;
      ++stats_.accepted;
      failing = countFailuresOthersSucceededLocked(*it, taker);
      completeLocked(id);
    }
  }
  if (requeued) notifyConsumers();
  if (!failing.empty()) dropClients(failing);
  return d;
}

GIndividualBroker::delivery GIndividualBroker::deliverUnchanged(std::uint64_t generation, std::uint64_t id,
                                                                const void* taker) {
  std::lock_guard<std::mutex> lock(mutex_);
  item* it = findOutstandingLocked(generation, id);
  if (!it || isDroppedLocked(taker)) {
    ++stats_.discarded;
    return delivery::DISCARDED;
  }
  // Only a bred child has a parent whose values it could share; for a plain evaluation this answer
  // has no meaning, and the item stays outstanding.
  if (it->work.kind != workKind::BREED) return delivery::MALFORMED;
  it->result = outcome::UNCHANGED;
  it->deliveredBy = taker;  // the value is the parent's: no claim to confirm
  ++stats_.accepted;
  completeLocked(id);
  return delivery::ACCEPTED;
}

// The item must be outstanding. Returns true if it was queued again, in which case the caller
// notifies the consumers after unlocking; on false the item is complete and await() has been
// signalled if it was the last.
bool GIndividualBroker::failLocked(std::uint64_t generation, std::uint64_t id, const std::string& reason,
                                   const void* taker) {
  item& it = items_[id];
  ++stats_.failures;
  // Holds each client once, while the failure count below grows with every report, so with a limit
  // of 3 three reports from one client are enough to give the item up.
  if (taker != nullptr && std::find(it.failedOn.begin(), it.failedOn.end(), taker) == it.failedOn.end())
    it.failedOn.push_back(taker);
  if (++it.failures >= maxFailures_) {
    std::ostringstream msg;
    msg << "individual " << id << " of generation " << generation << " failed on " << it.failures
        << " client(s) (last reason: " << reason << "); the server evaluates it itself";
    Gem::Util::glogWarn(msg.str());
    it.result = outcome::FAILED;
    completeLocked(id);
    return false;
  }
  requeueLocked(id);
  return true;
}

bool GIndividualBroker::failNonFiniteLocked(std::uint64_t generation, std::uint64_t id, double fitness,
                                            const void* taker) {
  ++stats_.nonFinite;
  std::ostringstream reason;
  reason << "the fitness returned is not a finite number (" << fitness << ")";
  // A client that returns such values for every individual would write one
  // line per individual: one line per 10 s, with the count since the last.
  ++nonFiniteUnlogged_;
  const clock::time_point now = clock::now();
  // The first such result is logged at once. If 500 more follow within 10 s they stay silent, and
  // the next one after that writes a line with the count 501.
  if (stats_.nonFinite == 1 || now - lastNonFiniteLog_ >= std::chrono::seconds(10)) {
    std::ostringstream msg;
    msg << nonFiniteUnlogged_ << " result(s) with a fitness that is not a finite number (last: " << fitness
        << ", individual " << id << " of generation " << generation
        << "), each counted as a failed evaluation and handed to another client";
    Gem::Util::glogWarn(msg.str());
    lastNonFiniteLog_ = now;
    nonFiniteUnlogged_ = 0;
  }
  return failLocked(generation, id, reason.str(), taker);
}

void GIndividualBroker::reportFailure(std::uint64_t generation, std::uint64_t id, const std::string& reason,
                                      const void* taker) {
  bool requeued = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reports about finished items or old generations are ignored and leave the counters
    // unchanged.
    if (!findOutstandingLocked(generation, id) || isDroppedLocked(taker)) return;
    requeued = failLocked(generation, id, reason, taker);
  }
  if (requeued) notifyConsumers();
}

void GIndividualBroker::giveBack(std::uint64_t generation, std::uint64_t id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    item* it = findOutstandingLocked(generation, id);
    // An item already put back after a timeout is neither queued nor counted a second time.
    // Returning an item this way is not a failure: its failure count and its list of clients stay
    // as they are.
    if (!it || it->queued) return;
    requeueLocked(id);
    ++stats_.requeuedLost;
  }
  notifyConsumers();
}

void GIndividualBroker::reportEvaluationTime(double seconds, std::size_t items) {
  // A client's own measurement: it only sizes the batches.
  if (!(seconds >= 0. && seconds < 3600.) || items == 0) return;
  const double perItem = seconds / static_cast<double>(items);
  std::lock_guard<std::mutex> lock(mutex_);
  // The first measurement is taken as it is, later ones enter with a fifth of their weight: 1.0 s
  // followed by 2.0 s gives 1.2 s.
  secondsPerItem_ = secondsPerItem_ > 0. ? 0.8 * secondsPerItem_ + 0.2 * perItem : perItem;
}

brokerStatistics GIndividualBroker::getStatistics() const {
  // Copied under the lock so that the counters belong to the same moment.
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

} // namespace GenEvA
} // namespace Gem
