// The broker's side of the check of the clients' claims: who returned which
// result of the last generation, the clients it drops, and the results of
// dropped clients handed out again.
#include <algorithm>
#include <sstream>

#include "GIndividualBroker.hpp"
#include "GLogHook.hpp"

namespace Gem {
namespace GenEvA {

// Keeps the items and parents of the last generation so that results can still be traced to their
// deliverers once the children are loaded. The queries and updates find an item by comparing the
// individual's pointer and work on lastItems_ without taking mutex_, which here guards the
// counters, the drop list and the running items. Dropping a client marks it under the lock and
// then tells the consumers. redoResultsOf ties it together: it drops the refuted clients, sends
// their doubtful items through begin and await again, loads the new results and writes them back
// into lastItems_.
void GIndividualBroker::keepForChecks(std::vector<item> items, std::vector<boost::shared_ptr<GIndividual> > parents) {
  lastItems_ = std::move(items);
  lastParents_ = std::move(parents);
}

// A null return has two meanings: the individual is not among the kept items, or its result
// carries no open claim.
const void* GIndividualBroker::claimedBy(const GIndividual* ind) const {
  for (const item& it : lastItems_)
    if (it.individual.get() == ind) return it.claim ? it.deliveredBy : nullptr;
  return nullptr;
}

// Clearing the claim makes claimedBy return null from now on, and redoResultsOf then takes the
// item again only if its result is UNCHANGED or PARAMETERS.
void GIndividualBroker::confirmed(const GIndividual* ind, double seconds) {
  for (item& it : lastItems_)
    if (it.individual.get() == ind) it.claim = false;
  std::lock_guard<std::mutex> lock(mutex_);
  ++stats_.confirmed;
  stats_.confirmSeconds += seconds;
}

std::vector<GIndividualBroker::failedIndividual> GIndividualBroker::failedIndividuals() const {
  std::vector<failedIndividual> failed;
  for (const item& it : lastItems_)
    if (it.result == outcome::FAILED) failed.push_back(failedIndividual{it.individual, it.failedOn});
  return failed;
}

void GIndividualBroker::settledHere(const GIndividual* ind) {
  for (item& it : lastItems_)
    if (it.individual.get() == ind) it.result = outcome::NONE;  // the server's value: nothing to redo
  std::lock_guard<std::mutex> lock(mutex_);
  ++stats_.settledHere;
}

// The caller must already hold mutex_; locking it again here would deadlock, as std::mutex is not
// recursive.
bool GIndividualBroker::isDroppedLocked(const void* taker) const {
  return taker != nullptr && std::find(dropped_.begin(), dropped_.end(), taker) != dropped_.end();
}

// Call with mutex_ held, once taker has delivered a good result for an item that others failed. If
// failedOn holds A and B and the taker is B, A's count alone rises. Clients that reach the limit
// are returned rather than dropped, because dropClients takes mutex_ itself.
std::vector<std::pair<const void*, std::string> > GIndividualBroker::countFailuresOthersSucceededLocked(
    const item& it, const void* taker) {
  std::vector<std::pair<const void*, std::string> > reached;
  for (const void* f : it.failedOn) {
    if (f == nullptr || f == taker || isDroppedLocked(f)) continue;
    auto counted = std::find_if(failedWhereOthersSucceeded_.begin(), failedWhereOthersSucceeded_.end(),
                                [f](const std::pair<const void*, std::uint32_t>& c) { return c.first == f; });
    if (counted == failedWhereOthersSucceeded_.end())
      counted = failedWhereOthersSucceeded_.insert(failedWhereOthersSucceeded_.end(), std::make_pair(f, 0u));
    // Testing for equality reports a client once, at the moment it reaches the limit; later
    // failures pass it by until forgetClient erases its count.
    if (++counted->second == FAILURESBEFOREDROP) {
      std::ostringstream why;
      why << "its evaluation failed or was not a finite number for " << counted->second
          << " individuals that other clients evaluated";
      reached.emplace_back(f, why.str());
    }
  }
  return reached;
}

void GIndividualBroker::dropClients(const std::vector<std::pair<const void*, std::string> >& clients) {
  {
    // The lock ends with this block because forgetClient, called further down, takes the same
    // mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& c : clients) {
      // Clients added earlier in this loop are found too, so a duplicate in the list is counted
      // once.
      if (c.first == nullptr || isDroppedLocked(c.first)) continue;
      dropped_.push_back(c.first);
      ++stats_.droppedClients;
    }
  }
  for (const auto& c : clients) {
    if (c.first == nullptr) continue;
    bool connected = false;
    // dropClient stands left of the || so that it runs for every consumer, even after one has
    // reported the client as connected.
    for (const auto& consumer : consumersCopy()) connected = consumer->dropClient(c.first, c.second) || connected;
    // Already gone: its taker may name a new client soon.
    if (!connected) forgetClient(c.first);
  }
}

void GIndividualBroker::forgetClient(const void* taker) {
  std::lock_guard<std::mutex> lock(mutex_);
  dropped_.erase(std::remove(dropped_.begin(), dropped_.end(), taker), dropped_.end());
  failedWhereOthersSucceeded_.erase(
      std::remove_if(failedWhereOthersSucceeded_.begin(), failedWhereOthersSucceeded_.end(),
                     [taker](const std::pair<const void*, std::uint32_t>& c) { return c.first == taker; }),
      failedWhereOthersSucceeded_.end());
  // Its failures no longer count towards ranking an individual worst: a
  // client that reconnects again and again would otherwise fail it alone.
  for (item& it : items_) {
    const auto gone = std::remove(it.failedOn.begin(), it.failedOn.end(), taker);
    if (gone == it.failedOn.end()) continue;
    it.failedOn.erase(gone, it.failedOn.end());
    // The guard keeps the count from passing below zero.
    if (it.failures > 0) --it.failures;
  }
}

void GIndividualBroker::redoResultsOf(const std::vector<std::pair<const void*, std::string> >& refuted) {
  dropClients(refuted);
  auto byRefuted = [&refuted](const void* taker) {
    return taker != nullptr && std::any_of(refuted.begin(), refuted.end(),
                                           [taker](const std::pair<const void*, std::string>& r) { return r.first == taker; });
  };
  // Their results that nobody confirmed, children they said they could not
  // improve, and the parameters they found: the server confirmed their
  // fitness, but not that an honest search finds them.
  std::vector<item> again;
  // Maps a position in again to one in lastItems_: if items 1 and 3 are redone, origin is {1, 3}
  // and the second new result belongs to item 3.
  std::vector<std::size_t> origin;
  for (std::size_t i = 0; i < lastItems_.size(); ++i) {
    const item& old = lastItems_[i];
    if (!byRefuted(old.deliveredBy) ||
        !(old.claim || old.result == outcome::UNCHANGED || old.result == outcome::PARAMETERS))
      continue;
    // A fresh item takes over just the individual and its work, so the old failures, deliverer and
    // claim do not follow it.
    item it;
    it.individual = old.individual;
    it.work = old.work;
    // The size before the push is the item's own index, so ids run from 0 without gaps.
    it.work.id = again.size();
    again.push_back(std::move(it));
    origin.push_back(i);
  }
  brokerSettings settings;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stats_.refuted += refuted.size();
    stats_.redone += again.size();
    // The clients stay dropped and the counters stay raised even when nothing is sent out again.
    if (again.empty() || !lastInfo_) return;
    parents_ = lastParents_;
    settings = settings_;
  }
  std::ostringstream msg;
  msg << again.size() << " result(s) of the dropped client(s) go to the other clients";
  Gem::Util::glogWarn(msg.str());
  auto info = std::make_shared<generationInfo>();
  info->parents = lastInfo_->parents;
  // Runs without the lock, on the settings copied above; await must return before items_ is taken
  // over.
  begin(std::move(again), info, settings);
  await();
  std::vector<item> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done.swap(items_);
    parents_.clear();
  }
  // The children keep their numbers of the generation for the algorithm.
  const std::function<void(std::size_t)> beforeLoading = beforeLoading_;
  applyResults(done, lastParents_, [&beforeLoading, &origin](std::size_t k) {
    if (beforeLoading) beforeLoading(origin[k]);
  });
  // From here claimedBy names the new deliverer, so a redone result can itself be checked and
  // refuted.
  for (std::size_t k = 0; k < done.size(); ++k) {
    item& kept = lastItems_[origin[k]];
    kept.result = done[k].result;
    kept.deliveredBy = done[k].deliveredBy;
    kept.claim = done[k].claim;
  }
}

} // namespace GenEvA
} // namespace Gem
