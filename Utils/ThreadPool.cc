#include "Utils/ThreadPool.hh"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {
thread_local int serialDepth = 0;  // > 0 inside a task or a SerialScope
thread_local unsigned int threadLimit = 0;  // of a ThreadLimit; 0: none

// A likelihood call of a fit takes some ten to a few hundred microseconds and
// the next one follows at once, so workers and caller wait this long by
// spinning before they sleep: waking a sleeping thread costs about as much as
// such a call.
const std::chrono::microseconds spinTime(200);

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until ready() or the spin time is over; true when ready.
template <class Ready>
bool spinFor(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + spinTime;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      cpuRelax();
    }
    if (std::chrono::steady_clock::now() > until) return ready();
    // On a machine shared with other work, let a runnable thread (perhaps
    // one holding a task of this call) have the core.
    std::this_thread::yield();
  }
}
}  // namespace

// One parallelFor call.  Workers hold it through a shared pointer, so one that
// wakes late finds its tasks all taken and touches nothing else; the caller
// waits for its tasks to be done, not for every worker to look in.
struct Job {
  const std::function<void(size_t)>* task = nullptr;
  size_t n = 0;
  // Workers that may take part (a ThreadLimit's) and those that have.
  size_t maxHelpers = static_cast<size_t>(-1);
  std::atomic<size_t> helpers{0};
  std::atomic<size_t> next{0};
  std::atomic<size_t> finished{0};
  std::mutex errorMutex;
  std::exception_ptr error;
};

struct ThreadPool::Impl {
  std::mutex mutex;
  std::condition_variable wake, done;
  std::vector<std::thread> workers;
  std::shared_ptr<Job> current;              // the latest job, under mutex
  std::atomic<unsigned long> generation{0};  // counts jobs
  std::atomic<bool> stopping{false};
  std::mutex callMutex;  // one parallelFor at a time from outside the pool
  // Workers to start at the next parallelFor: those of the parent in a
  // child process made by fork (which copies no thread).
  unsigned int workersAfterFork = 0;

  // Runs tasks of job until none is left.
  void runTasks(Job& job) {
    ++serialDepth;
    for (;;) {
      const size_t i = job.next.fetch_add(1);
      if (i >= job.n) break;
      try {
        (*job.task)(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(job.errorMutex);
        if (!job.error) job.error = std::current_exception();
      }
      if (job.finished.fetch_add(1) + 1 == job.n) {
        // Taking the mutex orders this with the caller's check before it sleeps.
        std::lock_guard<std::mutex> lock(mutex);
        done.notify_all();
      }
    }
    --serialDepth;
  }

  void workerLoop() {
    unsigned long seen = 0;
    // A worker a ThreadLimit left out sleeps at once: spinning through the
    // back-to-back calls it takes no part in would only burn a core.
    bool spin = true;
    for (;;) {
      auto news = [&] { return stopping.load() || generation.load() != seen; };
      if (!(spin && spinFor(news))) {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, news);
      }
      if (stopping.load()) return;
      std::shared_ptr<Job> job;
      {
        std::lock_guard<std::mutex> lock(mutex);
        job = current;
        seen = generation.load();
      }
      spin = !job || job->helpers.fetch_add(1) < job->maxHelpers;
      if (job && spin) runTasks(*job);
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

ThreadPool::ThreadPool() : _impl(new Impl) {
  // A forked child (a multiprocessing worker of a Python session) has none
  // of the workers and may find a mutex locked by one of them: it gets a
  // fresh pool of the same size, started when it is first used.  The old
  // one is left alone, as its threads cannot be joined there.
  pthread_atfork(nullptr, nullptr, [] {
    ThreadPool& pool = instance();
    const unsigned int workers = pool.threads() - 1;
    pool._impl = new Impl;
    pool._impl->workersAfterFork = workers;
  });
}

ThreadPool::~ThreadPool() {
  _impl->stopWorkers();
  delete _impl;
}

void ThreadPool::setThreads(unsigned int n) {
  if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
  std::lock_guard<std::mutex> call(_impl->callMutex);
  _impl->workersAfterFork = 0;
  if (n == _impl->workers.size() + 1) return;
  _impl->stopWorkers();
  _impl->startWorkers(n - 1);
}

unsigned int ThreadPool::threads() const {
  return static_cast<unsigned int>(_impl->workers.size()) + _impl->workersAfterFork + 1;
}

void ThreadPool::parallelFor(size_t n, const std::function<void(size_t)>& task) {
  if (n == 0) return;
  if (_impl->workersAfterFork > 0 && serialDepth == 0 && n > 1 && threadLimit != 1) {
    std::lock_guard<std::mutex> call(_impl->callMutex);
    if (_impl->workersAfterFork > 0) _impl->startWorkers(_impl->workersAfterFork);
    _impl->workersAfterFork = 0;
  }
  if (serialDepth > 0 || _impl->workers.empty() || n == 1 || threadLimit == 1) {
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
  const std::shared_ptr<Job> job = std::make_shared<Job>();
  job->task = &task;
  job->n = n;
  if (threadLimit > 1) job->maxHelpers = threadLimit - 1;
  {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    _impl->current = job;
    ++_impl->generation;
  }
  if (threadLimit > 1) {
    for (unsigned int i = 1; i < threadLimit; ++i) _impl->wake.notify_one();
  } else {
    _impl->wake.notify_all();
  }
  _impl->runTasks(*job);
  auto allDone = [&] { return job->finished.load() == n; };
  if (!spinFor(allDone)) {
    std::unique_lock<std::mutex> lock(_impl->mutex);
    _impl->done.wait(lock, allDone);
  }
  {
    // Late workers may still hold the job, but no longer the task.
    std::lock_guard<std::mutex> lock(_impl->mutex);
    if (_impl->current == job) _impl->current.reset();
  }
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(job->errorMutex);
    error = job->error;
  }
  if (error) std::rethrow_exception(error);
}

ThreadPool::ThreadLimit::ThreadLimit(unsigned int n) : _saved(threadLimit) { threadLimit = n; }
ThreadPool::ThreadLimit::~ThreadLimit() { threadLimit = _saved; }

ThreadPool::SerialScope::SerialScope() { ++serialDepth; }
ThreadPool::SerialScope::~SerialScope() { --serialDepth; }
