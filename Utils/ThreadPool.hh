#ifndef UTILS_THREADPOOL_HH
#define UTILS_THREADPOOL_HH

// The one pool of worker threads of a program.  It lives as long as the
// program, so a likelihood evaluated thousands of times starts no threads.
//
// parallelFor(n, task) runs task(0) ... task(n-1) on the workers and the
// calling thread and returns when all have finished.  Which thread runs
// which index is not fixed, so a task writes only its own slot and the
// caller combines the slots in index order: results then do not depend on
// the number of threads.  Called from inside a task, or from a thread that
// holds a SerialScope (the evaluation threads of an outer parallel level),
// it runs the tasks in order on the calling thread, so that two levels of
// parallelism never oversubscribe the cores.  Between calls the workers
// spin for a fraction of a millisecond before they sleep, so that a fit's
// back-to-back likelihood calls do not pay for waking them.

#include <cstddef>
#include <functional>

class ThreadPool {
public:
  static ThreadPool& instance();

  // Number of threads taking part in parallelFor, the caller included:
  // 0 means the machine's hardware threads, 1 runs everything on the caller.
  void setThreads(unsigned int n);
  unsigned int threads() const;

  void parallelFor(size_t n, const std::function<void(size_t)>& task);

  // While one exists on a thread, parallelFor on that thread is serial.
  class SerialScope {
  public:
    SerialScope();
    ~SerialScope();
    SerialScope(const SerialScope&) = delete;
    SerialScope& operator=(const SerialScope&) = delete;
  };

  // While one exists on a thread, parallelFor on that thread runs on at
  // most n threads, the caller included (0: no limit), whatever the pool's
  // size: objects that each keep their own number of threads (an analysis
  // of a Python session) share the one pool without changing it for the
  // others.  The tasks are the same, so the results are too.
  class ThreadLimit {
  public:
    explicit ThreadLimit(unsigned int n);
    ~ThreadLimit();
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

  private:
    unsigned int _saved;
  };

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

private:
  ThreadPool();
  ~ThreadPool();
  struct Impl;
  Impl* _impl;
};

#endif
