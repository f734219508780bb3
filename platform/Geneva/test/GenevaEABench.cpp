// Parallel efficiency of the multi-threaded evolution strategy for an
// expensive fitness (1 ms per evaluation): the evofit population (100
// individuals, 5 parents, 95 evaluations per iteration).
//
// Three kinds of 1 ms fitness (see GTestFunctionIndividual.hpp):
//   busy - a busy loop bound to 1 ms of wall time;
//   work - a fixed amount of arithmetic, 1 ms on an idle core;
//   wait - a 1 ms sleep: no work, so what is lost is the library's overhead.
// efficiency(T) = t_serial / (T * t_T), with t_serial the time of the serial
// algorithm for the same run and fitness kind.
//
// BM_PlainThreads is the hardware's own scaling: T plain std::threads, each
// running the same 1 ms loops kHardwareUnits times, no library involved;
// efficiency(T) = t_1 / t_T.  It is the ceiling for the library with that
// fitness (cores that share execution units or a busy machine lower it).
//
// Run: GenevaEABench (counters: threads, cores, speedup, efficiency).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "GEvolutionaryAlgorithm.hpp"
#include "GMultiThreadedEA.hpp"
#include "GRandomFactory.hpp"
#include "GTestFunctionIndividual.hpp"

using namespace Gem::GenEvA;
using namespace GenevaTest;

namespace {

const boost::uint32_t kIterations = 20;
const int kHardwareUnits = 40;
const TestFunction kKinds[] = {BUSYSPHERE, WORKSPHERE, WAITSPHERE};
const char* const kKindNames[] = {"busy", "work", "wait"};

double timedRun(GEvolutionaryAlgorithm& ea, TestFunction kind) {
  loopsPerMillisecond();  // calibrated before any timing
  GRANDOMFACTORY->setSeed(1);
  for (int i = 0; i < 5; ++i)
    ea.push_back(boost::shared_ptr<GTestFunctionIndividual>(
        new GTestFunctionIndividual(kind, 20, -1., 1., AdaptorSettings(), 1.0)));
  ea.setPopulationSize(100, 5);
  ea.setMaxIteration(kIterations);
  ea.setReportIteration(0);
  const auto t0 = std::chrono::steady_clock::now();
  ea.optimize(0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of two serial runs per fitness kind: the reference of the efficiencies.
double serialSeconds(TestFunction kind) {
  static std::map<TestFunction, double> cache;
  auto it = cache.find(kind);
  if (it != cache.end()) return it->second;
  double best = 1e300;
  for (int r = 0; r < 2; ++r) {
    GEvolutionaryAlgorithm ea;
    best = std::min(best, timedRun(ea, kind));
  }
  return cache[kind] = best;
}

int coreCount() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

void BM_SerialEA(benchmark::State& state) {
  const TestFunction kind = kKinds[state.range(0)];
  for (auto _ : state) {
    GEvolutionaryAlgorithm ea;
    state.SetIterationTime(timedRun(ea, kind));
  }
  state.SetLabel(kKindNames[state.range(0)]);
  state.counters["evaluations"] = 5 + 95. * kIterations;
}

void BM_MultiThreadedEA(benchmark::State& state) {
  const TestFunction kind = kKinds[state.range(0)];
  const int nThreads = static_cast<int>(state.range(1));
  const double serial = serialSeconds(kind);
  double sum = 0.;
  for (auto _ : state) {
    GMultiThreadedEA ea;
    ea.setNThreads(static_cast<boost::uint8_t>(nThreads));
    const double t = timedRun(ea, kind);
    sum += t;
    state.SetIterationTime(t);
  }
  const double mean = sum / static_cast<double>(state.iterations());
  state.SetLabel(kKindNames[state.range(0)]);
  state.counters["threads"] = nThreads;
  state.counters["cores"] = coreCount();
  state.counters["speedup"] = serial / mean;
  state.counters["efficiency"] = serial / (nThreads * mean);
}

// T threads, each running kHardwareUnits loops of 1 ms; seconds until all end.
double plainThreadsSeconds(int nThreads, TestFunction kind) {
  loopsPerMillisecond();
  std::atomic<int> ready(0);
  std::atomic<bool> go(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < nThreads; ++t)
    threads.emplace_back([&] {
      ++ready;
      while (!go.load()) std::this_thread::yield();
      for (int u = 0; u < kHardwareUnits; ++u) kind == WORKSPHERE ? workFor(1.) : busyFor(1.);
    });
  while (ready.load() < nThreads) std::this_thread::yield();
  const auto t0 = std::chrono::steady_clock::now();
  go = true;
  for (auto& t : threads) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PlainThreads(benchmark::State& state) {
  const TestFunction kind = kKinds[state.range(0)];
  const int nThreads = static_cast<int>(state.range(1));
  static std::map<TestFunction, double> single;
  if (!single.count(kind)) single[kind] = std::min(plainThreadsSeconds(1, kind), plainThreadsSeconds(1, kind));
  double sum = 0.;
  for (auto _ : state) {
    const double t = plainThreadsSeconds(nThreads, kind);
    sum += t;
    state.SetIterationTime(t);
  }
  const double mean = sum / static_cast<double>(state.iterations());
  state.SetLabel(kKindNames[state.range(0)]);
  state.counters["threads"] = nThreads;
  state.counters["cores"] = coreCount();
  state.counters["efficiency"] = single[kind] / mean;
}

void kindsAndThreadCounts(benchmark::internal::Benchmark* b, std::vector<int> kinds) {
  for (int k : kinds)
    for (int t = 1; t <= coreCount(); ++t) b->Args({k, t});
}

} // namespace

BENCHMARK(BM_SerialEA)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MultiThreadedEA)
    ->Apply([](benchmark::internal::Benchmark* b) { kindsAndThreadCounts(b, {0, 1, 2}); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PlainThreads)
    ->Apply([](benchmark::internal::Benchmark* b) { kindsAndThreadCounts(b, {0, 1}); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
