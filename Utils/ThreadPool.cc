#include "Utils/ThreadPool.hh"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {
thread_local int serialDepth = 0;  // > 0 inside a task or a SerialScope
}

struct ThreadPool::Impl {
  std::mutex mutex;
  std::condition_variable wake, done;
  std::vector<std::thread> workers;
  // The current job: tasks [0, n), handed out through next.
  const std::function<void(size_t)>* task = nullptr;
  size_t n = 0;
  std::atomic<size_t> next{0};
  size_t running = 0;           // workers still inside the current job
  unsigned long generation = 0; // counts jobs, so a worker joins each once
  bool stopping = false;
  std::exception_ptr error;
  std::mutex callMutex;  // one parallelFor at a time from outside the pool

  void runTasks() {
    ++serialDepth;
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= n) break;
      try {
        (*task)(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!error) error = std::current_exception();
      }
    }
    --serialDepth;
  }

  void workerLoop() {
    unsigned long seen = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || generation != seen; });
      if (stopping) return;
      seen = generation;
      lock.unlock();
      runTasks();
      lock.lock();
      if (--running == 0) done.notify_all();
    }
  }

  void stopWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : workers) t.join();
    workers.clear();
    stopping = false;
  }

  void startWorkers(unsigned int nWorkers) {
    for (unsigned int i = 0; i < nWorkers; ++i) workers.emplace_back([this] { workerLoop(); });
  }
};

ThreadPool& ThreadPool::instance() {
  // Never destroyed: workers must not be joined during static destruction.
  static ThreadPool* pool = new ThreadPool();
  return *pool;
}

ThreadPool::ThreadPool() : _impl(new Impl) {}

ThreadPool::~ThreadPool() {
  _impl->stopWorkers();
  delete _impl;
}

void ThreadPool::setThreads(unsigned int n) {
  if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
  std::lock_guard<std::mutex> call(_impl->callMutex);
  if (n == _impl->workers.size() + 1) return;
  _impl->stopWorkers();
  _impl->startWorkers(n - 1);
}

unsigned int ThreadPool::threads() const { return static_cast<unsigned int>(_impl->workers.size()) + 1; }

void ThreadPool::parallelFor(size_t n, const std::function<void(size_t)>& task) {
  if (n == 0) return;
  if (serialDepth > 0 || _impl->workers.empty() || n == 1) {
    ++serialDepth;
    try {
      for (size_t i = 0; i < n; ++i) task(i);
    } catch (...) {
      --serialDepth;
      throw;
    }
    --serialDepth;
    return;
  }
  std::lock_guard<std::mutex> call(_impl->callMutex);
  {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->task = &task;
    _impl->n = n;
    _impl->next = 0;
    _impl->error = nullptr;
    _impl->running = _impl->workers.size();
    ++_impl->generation;
  }
  _impl->wake.notify_all();
  _impl->runTasks();
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(_impl->mutex);
    _impl->done.wait(lock, [&] { return _impl->running == 0; });
    _impl->task = nullptr;
    error = _impl->error;
  }
  if (error) std::rethrow_exception(error);
}

ThreadPool::SerialScope::SerialScope() { ++serialDepth; }
ThreadPool::SerialScope::~SerialScope() { --serialDepth; }
