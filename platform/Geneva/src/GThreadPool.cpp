#include "GThreadPool.hpp"

#include <sched.h>

#include <algorithm>
#include <chrono>

namespace Gem {
namespace Util {

namespace {
// How long an idle helper polls for the next batch before it blocks.
const std::chrono::microseconds kPollTime(2000);
} // namespace

std::size_t usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

GThreadPool::GThreadPool(std::size_t nThreads)
    : task_(nullptr), n_(0), next_(0), busy_(0), batch_(0), stop_(false) {
  if (nThreads == 0) nThreads = 1;
  threads_.reserve(nThreads - 1);
  for (std::size_t i = 1; i < nThreads; ++i) threads_.emplace_back(&GThreadPool::worker, this);
}

GThreadPool::~GThreadPool() {
  {
    std::lock_guard<std::mutex> lk(mutex_);
    stop_ = true;
    batch_.fetch_add(1);
  }
  startCv_.notify_all();
  for (auto& t : threads_) t.join();
}

void GThreadPool::work(const std::function<void(std::size_t)>& task, std::size_t n) {
  for (std::size_t i = next_.fetch_add(1); i < n; i = next_.fetch_add(1)) {
    try {
      task(i);
    } catch (...) {
      std::lock_guard<std::mutex> g(mutex_);
      if (!error_) error_ = std::current_exception();
    }
  }
}

void GThreadPool::run(std::size_t n, const std::function<void(std::size_t)>& task) {
  if (n == 0) return;
  {
    // Everything a helper reads is written before the batch number changes.
    std::lock_guard<std::mutex> lk(mutex_);
    task_ = &task;
    n_ = n;
    next_.store(0);
    busy_.store(threads_.size());
    error_ = nullptr;
    batch_.fetch_add(1);
  }
  startCv_.notify_all();
  work(task, n);
  // The helpers finish their last tasks at about the same time as this
  // thread: wait for them actively first, block only if that takes long.
  const auto pollEnd = std::chrono::steady_clock::now() + kPollTime;
  while (busy_.load() != 0 && std::chrono::steady_clock::now() < pollEnd) std::this_thread::yield();
  std::unique_lock<std::mutex> lk(mutex_);
  doneCv_.wait(lk, [this] { return busy_ == 0; });
  task_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

void GThreadPool::worker() {
  boost::uint64_t seen = 0;
  for (;;) {
    // Poll first: the next batch usually follows within microseconds.
    const auto pollEnd = std::chrono::steady_clock::now() + kPollTime;
    while (batch_.load() == seen && std::chrono::steady_clock::now() < pollEnd) std::this_thread::yield();
    if (batch_.load() == seen) {
      std::unique_lock<std::mutex> lk(mutex_);
      startCv_.wait(lk, [&] { return batch_.load() != seen; });
    }
    if (stop_.load()) return;
    seen = batch_.load();
    work(*task_, n_);
    if (busy_.fetch_sub(1) == 1) {
      std::lock_guard<std::mutex> lk(mutex_);
      doneCv_.notify_one();
    }
  }
}

} // namespace Util
} // namespace Gem
