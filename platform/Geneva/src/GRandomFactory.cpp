/*
 * Produces numbered arrays of uniform random numbers and hands them out strictly in index order.
 * Producer threads fill a bounded store ahead of demand; with zero threads the caller computes its
 * own array. As an array depends only on seed, index and size, the sequence is the same for any
 * number of threads. Changing the seed or array size restarts the numbering under a new epoch,
 * which tells producers and consumers to drop older arrays. mutex_ guards the settings and
 * counters.
 */
#include "GRandomFactory.hpp"

#include <random>

#include "GRandomBits.hpp"
#include "GenevaExceptions.hpp"

namespace Gem {
namespace Util {

namespace {

using bits::splitmix64;

// xoshiro256** (Blackman and Vigna), seeded through splitmix64.
struct Xoshiro256 {
  boost::uint64_t s[4];
  explicit Xoshiro256(boost::uint64_t seed) { bits::xoshiro256Seed(s, seed); }
  boost::uint64_t next() { return bits::xoshiro256Next(s); }
};

boost::uint64_t randomDeviceSeed() {
  std::random_device rd;
  return (static_cast<boost::uint64_t>(rd()) << 32) ^ rd();
}

} // namespace

GRandomFactory::GRandomFactory()
    : seed_(randomDeviceSeed()), epoch_(0), arraySize_(DEFAULTARRAYSIZE),
      bufferSize_(DEFAULTFACTORYBUFFERSIZE), nProducerThreads_(DEFAULTNPRODUCERTHREADS),
      nextToProduce_(0), nextToDeliver_(0), started_(false), stop_(false) {}

GRandomFactory::~GRandomFactory() { stopProducers(); }

// Touches no members, so it can run on many threads without the lock.
std::vector<double> GRandomFactory::makeArray(boost::uint64_t seed, boost::uint64_t index, std::size_t arraySize) {
  // Each array has a generator of its own, derived from (seed, index).
  boost::uint64_t mix = seed;
  const boost::uint64_t a = splitmix64(mix);
  mix = a ^ (index * 0xD1B54A32D192ED03ULL);
  Xoshiro256 gen(splitmix64(mix));
  std::vector<double> values(arraySize);
  for (auto& v : values) v = static_cast<double>(gen.next() >> 11) * 0x1.0p-53;
  return values;
}

// stopProducers() locks mutex_ itself, so mutex_ may be taken only after it returns. adminMutex_
// keeps two such changes apart meanwhile. New threads start with the next request for an array.
void GRandomFactory::setNProducerThreads(const boost::uint16_t& nThreads) {
  std::lock_guard<std::mutex> admin(adminMutex_);
  stopProducers();
  std::lock_guard<std::mutex> lk(mutex_);
  nProducerThreads_ = nThreads;
}

boost::uint16_t GRandomFactory::getNProducerThreads() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return nProducerThreads_;
}

void GRandomFactory::setArraySize(const std::size_t& arraySize) {
  if (arraySize == 0) throw Gem::GenEvA::geneva_error_condition("GRandomFactory::setArraySize(): size must be > 0");
  std::lock_guard<std::mutex> lk(mutex_);
  // An unchanged size returns early, because a restart would begin the sequence again at index 0.
  if (arraySize == arraySize_) return;
  arraySize_ = arraySize;
  restartLocked();
}

std::size_t GRandomFactory::getArraySize() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return arraySize_;
}

void GRandomFactory::setBufferSize(const std::size_t& nArrays) {
  if (nArrays == 0) throw Gem::GenEvA::geneva_error_condition("GRandomFactory::setBufferSize(): size must be > 0");
  std::lock_guard<std::mutex> lk(mutex_);
  // The buffer size does not affect the values, so no restart is needed. Producers are woken
  // because a larger limit may let them continue.
  bufferSize_ = nArrays;
  producerCv_.notify_all();
}

std::size_t GRandomFactory::getBufferSize() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return bufferSize_;
}

void GRandomFactory::setSeed(const boost::uint64_t& seed) {
  std::lock_guard<std::mutex> lk(mutex_);
  seed_ = seed;
  restartLocked();
}

boost::uint64_t GRandomFactory::getSeed() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return seed_;
}

// The caller must hold mutex_. Raising the epoch invalidates arrays still being computed outside
// the lock, which clearing ready_ cannot reach.
void GRandomFactory::restartLocked() {
  epoch_.fetch_add(1, std::memory_order_acq_rel);
  ready_.clear();
  nextToProduce_ = 0;
  nextToDeliver_ = 0;
  producerCv_.notify_all();
}

GRandomFactory::array_ptr GRandomFactory::new01Container(boost::uint64_t& epochOut) {
  std::unique_lock<std::mutex> lk(mutex_);
  if (nProducerThreads_ == 0) {
    const boost::uint64_t index = nextToDeliver_++;
    // Keeps production level with delivery, so that threads enabled later continue the sequence
    // without repeating or skipping an index.
    nextToProduce_ = nextToDeliver_;
    const boost::uint64_t seed = seed_;
    const std::size_t size = arraySize_;
    epochOut = epoch_.load(std::memory_order_acquire);
    lk.unlock();
    return array_ptr(new std::vector<double>(makeArray(seed, index, size)));
  }
  if (!started_) startProducersLocked();
  for (;;) {
    // Producers may finish out of order: if array 5 is ready but 4 is not, the caller waits for 4.
    // The index is looked up afresh on each pass, since another consumer or a restart may have
    // moved it.
    auto it = ready_.find(nextToDeliver_);
    if (it != ready_.end()) {
      array_ptr result = it->second;
      ready_.erase(it);
      ++nextToDeliver_;
      epochOut = epoch_.load(std::memory_order_acquire);
      producerCv_.notify_one();
      return result;
    }
    consumerCv_.wait(lk);
  }
}

void GRandomFactory::startProducersLocked() {
  stop_ = false;
  for (boost::uint16_t i = 0; i < nProducerThreads_; ++i)
    producers_.emplace_back(&GRandomFactory::producerLoop, this);
  started_ = true;
}

void GRandomFactory::stopProducers() {
  {
    std::lock_guard<std::mutex> lk(mutex_);
    stop_ = true;
    producerCv_.notify_all();
  }
  // Joined without holding mutex_, which a producer needs to finish its array and see stop_.
  for (auto& t : producers_)
    if (t.joinable()) t.join();
  std::lock_guard<std::mutex> lk(mutex_);
  producers_.clear();
  started_ = false;
  stop_ = false;
  // Arrays claimed by a stopped producer but never delivered are made again.
  for (boost::uint64_t k = nextToDeliver_; k < nextToProduce_; ++k)
    if (!ready_.count(k)) {
      // With delivery at 4, production at 8 and arrays 4, 5 and 7 ready, production resumes at 6.
      // The loop below then drops 7, which will be made again in its turn.
      nextToProduce_ = k;
      break;
    }
  for (auto it = ready_.lower_bound(nextToProduce_); it != ready_.end();) it = ready_.erase(it);
}

void GRandomFactory::producerLoop() {
  std::unique_lock<std::mutex> lk(mutex_);
  for (;;) {
    // The difference counts arrays in progress as well as finished ones, so several producers
    // together stay within bufferSize_.
    producerCv_.wait(lk, [this] { return stop_ || nextToProduce_ - nextToDeliver_ < bufferSize_; });
    if (stop_) return;
    // Index, epoch, seed and size are read under one lock and so belong together; the costly
    // computation then runs unlocked.
    const boost::uint64_t index = nextToProduce_++;
    const boost::uint64_t epoch = epoch_.load(std::memory_order_acquire);
    const boost::uint64_t seed = seed_;
    const std::size_t size = arraySize_;
    lk.unlock();
    array_ptr values(new std::vector<double>(makeArray(seed, index, size)));
    lk.lock();
    // After a restart this index belongs to the old numbering, and storing the array would put a
    // stale one into the new sequence.
    if (epoch == epoch_.load(std::memory_order_acquire)) {
      ready_[index] = values;
      consumerCv_.notify_all();
    }
  }
}

} // namespace Util
} // namespace Gem
