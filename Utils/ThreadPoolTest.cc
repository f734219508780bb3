/*
 * Drives the one process-wide pool through parallelFor at several sizes and checks which indices
 * run, on which threads, and how errors come back. The tests share that pool, so each sets the
 * size it needs before its first call and returns to one thread at the end. Thread ids collected
 * inside the tasks show who took part, and per-index counters show lost or repeated work. The last
 * case repeats this in a forked child, which reports through its exit status.
 */
#include "Utils/ThreadPool.hh"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class ThreadPoolTest : public ::testing::TestWithParam<unsigned int> {
protected:
  // Runs even when a failed ASSERT leaves the test body early, so the next test still starts from
  // one thread.
  void TearDown() override { ThreadPool::instance().setThreads(1); }
};

TEST_P(ThreadPoolTest, RunsEveryIndexOnceAndReturnsAfterAll) {
  ThreadPool& pool = ThreadPool::instance();
  pool.setThreads(GetParam());
  EXPECT_EQ(pool.threads(), GetParam());
  for (size_t n : {size_t(1), size_t(2), size_t(7), size_t(1000)}) {
    // Atomic, so an index handed to two threads would count 2 instead of being a data race.
    std::vector<std::atomic<int>> hits(n);
    pool.parallelFor(n, [&](size_t i) { hits[i].fetch_add(1); });
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << "n = " << n << ", i = " << i;
  }
}

TEST_P(ThreadPoolTest, NestedCallsRunOnTheCallingTask) {
  ThreadPool& pool = ThreadPool::instance();
  pool.setThreads(GetParam());
  // int rather than bool: vector<bool> packs its elements into shared words, so tasks writing
  // neighbouring slots would race.
  std::vector<int> sameThread(8, 1);
  pool.parallelFor(8, [&](size_t i) {
    const std::thread::id outer = std::this_thread::get_id();
    // The outer call holds the pool's call mutex until its tasks end, so the inner one must take
    // the serial path before reaching that lock or it would deadlock.
    pool.parallelFor(4, [&](size_t) {
      if (std::this_thread::get_id() != outer) sameThread[i] = 0;
    });
  });
  for (int s : sameThread) EXPECT_EQ(s, 1);
}

TEST_P(ThreadPoolTest, ExceptionOfATaskReachesTheCaller) {
  ThreadPool& pool = ThreadPool::instance();
  pool.setThreads(GetParam());
  // With one thread the loop stops at index 37; with workers the exception is stored, the other
  // indices still run, and the caller rethrows it at the end.
  EXPECT_THROW(pool.parallelFor(100, [](size_t i) {
    if (i == 37) throw std::runtime_error("task 37");
  }), std::runtime_error);
  // The pool is still usable afterwards.
  std::atomic<size_t> sum{0};
  pool.parallelFor(10, [&](size_t i) { sum += i; });
  EXPECT_EQ(sum.load(), 45u);
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadPoolTest, ::testing::Values(1u, 2u, 3u, 8u),
                         [](const ::testing::TestParamInfo<unsigned int>& info) {
                           return "t" + std::to_string(info.param);
                         });

TEST(ThreadPoolSerialScope, KeepsTheWorkOnItsThread) {
  ThreadPool& pool = ThreadPool::instance();
  pool.setThreads(4);
  const std::thread::id me = std::this_thread::get_id();
  bool allHere = true;
  {
    ThreadPool::SerialScope serial;
    pool.parallelFor(50, [&](size_t) {
      if (std::this_thread::get_id() != me) allHere = false;
    });
  }
  EXPECT_TRUE(allHere);
  pool.setThreads(1);
}

// Under a limit at most that many threads run the tasks, however large the
// pool, and every task still runs once.
TEST(ThreadPoolThreadLimit, CapsTheThreadsOfItsCallsOnly) {
  ThreadPool& pool = ThreadPool::instance();
  pool.setThreads(8);
  for (unsigned int limit : {1u, 2u, 3u}) {
    std::mutex mutex;
    std::set<std::thread::id> ids;
    std::vector<std::atomic<int>> hits(64);
    {
      ThreadPool::ThreadLimit capped(limit);
      pool.parallelFor(64, [&](size_t i) {
        hits[i].fetch_add(1);
        // Sleeping outside the lock lets tasks overlap and gives helpers time to join before the
        // caller has taken all 64.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard<std::mutex> lock(mutex);
        ids.insert(std::this_thread::get_id());
      });
    }
    // An upper bound only, since a helper may wake after the tasks are gone.
    EXPECT_LE(ids.size(), limit) << "limit " << limit;
    for (const auto& h : hits) EXPECT_EQ(h.load(), 1);
  }
  // Outside the scope the whole pool takes part again (200 ms of tasks:
  // time for a worker to be scheduled on a busy machine).
  std::mutex mutex;
  std::set<std::thread::id> ids;
  pool.parallelFor(200, [&](size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(mutex);
    ids.insert(std::this_thread::get_id());
  });
  EXPECT_GT(ids.size(), 1u);
  EXPECT_EQ(pool.threads(), 8u);
  pool.setThreads(1);
}

// A forked child has none of the parent's workers: its pool starts its own,
// as many, and runs every task (a worker's mutex copied locked would hang it).
TEST(ThreadPoolFork, TheChildGetsAPoolOfItsOwn) {
  ThreadPool& pool = ThreadPool::instance();
  pool.setThreads(4);
  std::atomic<size_t> warm{0};
  pool.parallelFor(100, [&](size_t i) { warm += i; });
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::mutex mutex;
    std::set<std::thread::id> ids;
    std::vector<std::atomic<int>> hits(200);
    pool.parallelFor(200, [&](size_t i) {
      hits[i].fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard<std::mutex> lock(mutex);
      ids.insert(std::this_thread::get_id());
    });
    bool all = true;
    for (const auto& h : hits) all = all && h.load() == 1;
    // _exit keeps the child from running the parent's remaining tests and exit handlers.
    _exit(all && pool.threads() == 4 && ids.size() > 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  pool.setThreads(1);
}

}  // namespace
