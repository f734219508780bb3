// A fixed set of threads that run batches of independent tasks.
#ifndef GTHREADPOOL_HPP_
#define GTHREADPOOL_HPP_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/cstdint.hpp>
#include <boost/noncopyable.hpp>

namespace Gem {
namespace Util {

/// The cores this process may run on (its CPU affinity, e.g. under taskset),
/// at least 1: more threads than these only take turns on them.
std::size_t usableCores();

/// The calling thread of run() takes part in the work, so a pool of n
/// threads starts n-1 helpers.  A batch costs one wake-up: the helpers take
/// indices from a shared atomic counter, and neither tasks nor batches
/// allocate.  Helpers poll briefly for the next batch before they block,
/// and the caller polls briefly for their end, which saves the wake-up
/// latencies between the batches of consecutive iterations.
class GThreadPool : private boost::noncopyable {
 public:
  explicit GThreadPool(std::size_t nThreads);
  ~GThreadPool();

  /// Runs task(i) for every i in [0, n) on the pool's threads, each index
  /// exactly once, and returns when all have finished.  The first exception
  /// a task throws is rethrown here.
  void run(std::size_t n, const std::function<void(std::size_t)>& task);
  std::size_t nThreads() const { return threads_.size() + 1; }

 private:
  void worker();
  void work(const std::function<void(std::size_t)>& task, std::size_t n);

  std::mutex mutex_;
  std::condition_variable startCv_;
  std::condition_variable doneCv_;
  std::vector<std::thread> threads_;
  const std::function<void(std::size_t)>* task_;
  std::size_t n_;
  std::atomic<std::size_t> next_;
  std::atomic<std::size_t> busy_;
  std::atomic<boost::uint64_t> batch_;
  std::atomic<bool> stop_;
  std::exception_ptr error_;
};

} // namespace Util
} // namespace Gem

#endif
