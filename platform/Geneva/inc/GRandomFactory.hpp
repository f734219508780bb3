// The process-wide source of uniform random numbers.
//
// The factory hands out arrays of uniform doubles in [0,1).  Array number k
// of a stream is a pure function of (seed, k, array size), so the sequence
// a consumer sees does not depend on how many producer threads run or on
// their timing: producers fill arrays ahead of demand, and arrays are
// delivered strictly in index order.  setSeed restarts the stream; every
// GRandom notices the restart and drops what it had cached.
#ifndef GRANDOMFACTORY_HPP_
#define GRANDOMFACTORY_HPP_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/cstdint.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "GEnums.hpp"
#include "GSingletonT.hpp"

namespace Gem {
namespace Util {

class GRandomFactory : private boost::noncopyable {
 public:
  typedef boost::shared_ptr<const std::vector<double> > array_ptr;

  /// Seeded from std::random_device; call setSeed for reproducible runs.
  GRandomFactory();
  ~GRandomFactory();

  /// Number of threads that fill arrays in advance (0: arrays are made on
  /// demand by the consumer).  Does not change the numbers produced.
  void setNProducerThreads(const boost::uint16_t& nThreads);
  boost::uint16_t getNProducerThreads() const;

  /// Length of each array.  Changing it restarts the stream.
  void setArraySize(const std::size_t& arraySize);
  std::size_t getArraySize() const;

  /// How many arrays may be produced ahead of demand.
  void setBufferSize(const std::size_t& nArrays);
  std::size_t getBufferSize() const;

  /// Restarts the stream from array 0 with the given seed.
  void setSeed(const boost::uint64_t& seed);
  boost::uint64_t getSeed() const;

  /// Changes whenever the stream restarts.
  boost::uint64_t epoch() const { return epoch_.load(std::memory_order_acquire); }

  /// The next array of the stream; epochOut receives the stream's epoch.
  array_ptr new01Container(boost::uint64_t& epochOut);

  /// Array number index of the stream (seed, arraySize): the reference for
  /// what the producers deliver.
  static std::vector<double> makeArray(boost::uint64_t seed, boost::uint64_t index, std::size_t arraySize);

 private:
  void restartLocked();
  void startProducersLocked();
  void stopProducers();
  void producerLoop();

  mutable std::mutex mutex_;
  std::mutex adminMutex_;
  std::condition_variable producerCv_;
  std::condition_variable consumerCv_;

  boost::uint64_t seed_;
  std::atomic<boost::uint64_t> epoch_;
  std::size_t arraySize_;
  std::size_t bufferSize_;
  boost::uint16_t nProducerThreads_;
  boost::uint64_t nextToProduce_;
  boost::uint64_t nextToDeliver_;
  std::map<boost::uint64_t, array_ptr> ready_;

  std::vector<std::thread> producers_;
  bool started_;
  bool stop_;
};

} // namespace Util

namespace GenEvA {
using Gem::Util::GRandomFactory;
}
} // namespace Gem

/// The process-wide random factory, e.g. GRANDOMFACTORY->setNProducerThreads(4).
#define GRANDOMFACTORY Gem::Util::GSingletonT<Gem::Util::GRandomFactory>::Instance()

#endif
