#include "GIndividualBroker.hpp"

#include <cmath>
#include <limits>
#include <sstream>

#include "GLogHook.hpp"

namespace Gem {
namespace GenEvA {

GIndividualBroker::GIndividualBroker()
    : runBegun_(false), generation_(0), active_(false), remaining_(0), maxRoundTrip_(0.), maxFailures_(3) {}

GIndividualBroker::~GIndividualBroker() {
  // The consumers stop their network threads here, while the broker they
  // call is still whole.
  std::vector<boost::shared_ptr<GBaseConsumer> > consumers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    consumers.swap(consumers_);
  }
  consumers.clear();
}

void GIndividualBroker::enrol(const boost::shared_ptr<GBaseConsumer>& consumer) {
  if (!consumer) throw geneva_error_condition("GIndividualBroker::enrol(): empty pointer");
  consumer->attach(this);
  std::lock_guard<std::mutex> lock(mutex_);
  consumers_.push_back(consumer);
}

std::size_t GIndividualBroker::nConsumers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return consumers_.size();
}

std::vector<boost::shared_ptr<GBaseConsumer> > GIndividualBroker::consumersCopy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return consumers_;
}

std::size_t GIndividualBroker::connectedClients() const {
  std::size_t n = 0;
  for (const auto& c : consumersCopy()) n += c->connectedClients();
  return n;
}

void GIndividualBroker::notifyConsumers() {
  for (const auto& c : consumersCopy()) c->workAvailable();
}

void GIndividualBroker::beginRun(const GIndividual& prototype) {
  const auto consumers = consumersCopy();
  if (consumers.empty())
    throw geneva_error_condition("GIndividualBroker::beginRun(): no consumer is enrolled");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    runBegun_ = true;
    maxRoundTrip_ = 0.;
    active_ = false;
    items_.clear();
    queue_.clear();
    remaining_ = 0;
  }
  for (const auto& c : consumers) c->beginRun(prototype);
}

void GIndividualBroker::endRun() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = false;
    items_.clear();
    queue_.clear();
    remaining_ = 0;
  }
  for (const auto& c : consumersCopy()) c->endRun();
}

void GIndividualBroker::requeueLocked(std::size_t id) {
  item& it = items_[id];
  if (it.done || it.queued) return;
  it.queued = true;
  queue_.push_back(id);
}

void GIndividualBroker::completeLocked(std::size_t id) {
  item& it = items_[id];
  it.done = true;
  if (it.handedOut) {
    const double rt = std::chrono::duration<double>(clock::now() - it.handOutTime).count();
    if (rt > maxRoundTrip_) maxRoundTrip_ = rt;
  }
  --remaining_;
  if (remaining_ == 0) done_.notify_all();
}

void GIndividualBroker::evaluate(const std::vector<boost::shared_ptr<GIndividual> >& batch,
                                 const brokerSettings& settings) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!runBegun_) throw geneva_error_condition("GIndividualBroker::evaluate(): no run has begun");
  ++generation_;
  items_.clear();
  queue_.clear();
  for (const auto& ind : batch) {
    if (!ind->isDirty()) continue;
    item it;
    it.individual = ind;
    it.queued = true;
    queue_.push_back(items_.size());
    items_.push_back(it);
  }
  remaining_ = items_.size();
  if (remaining_ == 0) return;
  maxFailures_ = settings.maxFailures == 0 ? 1 : settings.maxFailures;
  active_ = true;
  const std::uint64_t generation = generation_;
  lock.unlock();
  notifyConsumers();

  bool loggedWait = false;
  clock::time_point lastWaitLog;
  lock.lock();
  while (remaining_ > 0) {
    done_.wait_for(lock, std::chrono::milliseconds(20));
    if (remaining_ == 0) break;
    const clock::time_point now = clock::now();

    // Individuals whose holder takes too long go to another client.
    bool requeued = false;
    if (settings.waitFactor > 0 && maxRoundTrip_ > 0.) {
      const double timeout = std::max(std::chrono::duration<double>(settings.minTimeout).count(),
                                      settings.waitFactor * maxRoundTrip_);
      for (std::size_t i = 0; i < items_.size(); ++i) {
        item& it = items_[i];
        if (it.done || it.queued || !it.handedOut) continue;
        if (std::chrono::duration<double>(now - it.handOutTime).count() < timeout) continue;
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
  active_ = false;
  items_.clear();
  queue_.clear();
}

bool GIndividualBroker::take(const serializationMode& mode, workTicket& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (active_ && !queue_.empty()) {
    const std::size_t id = queue_.front();
    queue_.pop_front();
    item& it = items_[id];
    it.queued = false;
    if (it.done) continue;
    try {
      out.ownPart = it.individual->ownPartToArchive(mode);
    } catch (const std::exception& e) {
      // A fault of the individual's archive code: no client could use it.
      Gem::Util::glogWarn(std::string("individual cannot be archived, ranked worst: ") + e.what());
      it.individual->adoptFitness(std::numeric_limits<double>::quiet_NaN());
      ++stats_.failures;
      completeLocked(id);
      continue;
    }
    it.handedOut = true;
    it.handOutTime = clock::now();
    out.generation = generation_;
    out.id = id;
    ++stats_.handedOut;
    return true;
  }
  return false;
}

GIndividualBroker::item* GIndividualBroker::findOutstandingLocked(std::uint64_t generation, std::uint64_t id) {
  if (!active_ || generation != generation_ || id >= items_.size() || items_[id].done) return nullptr;
  return &items_[id];
}

bool GIndividualBroker::isOutstanding(std::uint64_t generation, std::uint64_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return const_cast<GIndividualBroker*>(this)->findOutstandingLocked(generation, id) != nullptr;
}

GIndividualBroker::delivery GIndividualBroker::deliverResult(std::uint64_t generation, std::uint64_t id,
                                                             const char* ownPart, std::size_t size,
                                                             const serializationMode& mode, std::string& reason) {
  bool requeued = false;
  delivery d = delivery::ACCEPTED;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    item* it = findOutstandingLocked(generation, id);
    if (!it) {
      ++stats_.discarded;
      return delivery::DISCARDED;
    }
    try {
      it->individual->ownPartFromArchive(ownPart, size, mode);
      if (it->individual->isDirty()) {
        reason = "result without a computed fitness";
        d = delivery::MALFORMED;
      }
    } catch (const std::exception& e) {
      reason = std::string("result archive does not decode: ") + e.what();
      d = delivery::MALFORMED;
    }
    if (d == delivery::MALFORMED) {
      requeueLocked(id);
      requeued = true;
    } else {
      ++stats_.accepted;
      completeLocked(id);
    }
  }
  if (requeued) notifyConsumers();
  return d;
}

bool GIndividualBroker::deliverFitness(std::uint64_t generation, std::uint64_t id, double fitness) {
  std::lock_guard<std::mutex> lock(mutex_);
  item* it = findOutstandingLocked(generation, id);
  if (!it) {
    ++stats_.discarded;
    return false;
  }
  it->individual->adoptFitness(fitness);
  ++stats_.accepted;
  completeLocked(id);
  return true;
}

void GIndividualBroker::reportFailure(std::uint64_t generation, std::uint64_t id, const std::string& reason) {
  bool requeued = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    item* it = findOutstandingLocked(generation, id);
    if (!it) return;
    ++stats_.failures;
    if (++it->failures >= maxFailures_) {
      std::ostringstream msg;
      msg << "individual " << id << " of generation " << generation << " failed on " << it->failures
          << " client(s) and is ranked worst; last reason: " << reason;
      Gem::Util::glogWarn(msg.str());
      it->individual->adoptFitness(std::numeric_limits<double>::quiet_NaN());
      it->handedOut = false;  // a failure is no round trip of an evaluation
      completeLocked(id);
    } else {
      requeueLocked(id);
      requeued = true;
    }
  }
  if (requeued) notifyConsumers();
}

void GIndividualBroker::giveBack(std::uint64_t generation, std::uint64_t id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    item* it = findOutstandingLocked(generation, id);
    if (!it || it->queued) return;
    requeueLocked(id);
    ++stats_.requeuedLost;
  }
  notifyConsumers();
}

brokerStatistics GIndividualBroker::getStatistics() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

} // namespace GenEvA
} // namespace Gem
