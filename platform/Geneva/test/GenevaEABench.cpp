// Parallel efficiency of the multi-threaded evolution strategy for an
// expensive fitness (1 ms per evaluation): the evofit population (100
// individuals, 5 parents, 95 evaluations per iteration).
//
// Three kinds of 1 ms fitness (see GTestFunctionIndividual.hpp):
//   busy - a busy loop bound to 1 ms of wall time;
//   work - a fixed amount of arithmetic, 1 ms on an idle core;
//   wait - a 1 ms sleep: no work, so what is lost is the library's overhead.
// efficiency(T) = t_serial / (T * t_T), with t_serial the time of the serial
// algorithm for the same run and fitness kind.  The machine may be shared:
// the efficiency counters use the best of the repetitions (what the
// hardware allows), meanEff the mean.
//
// hardwareEff is the hardware's own scaling, measured beside each run: the
// same 1 ms fitness loop in T plain std::threads sharing the run's 1905
// evaluations, no library involved; hardwareEff(T) = t_1 / (T * t_T).  It is
// the ceiling for the library with that fitness (cores that share execution
// units, or other load on the machine, lower it); relative = efficiency /
// hardwareEff.  Unlike the plain threads, the library has a barrier per
// iteration: 95 evaluations on T threads take ceil(95/T) rounds, which caps
// its efficiency at 95 / (T * ceil(95/T)), e.g. 0.905 for T = 15.
//
// Run: GenevaEABench --benchmark_counters_tabular=true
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
const double kEvaluations = 5 + 95. * kIterations;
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

// Best of three serial runs per fitness kind: the reference of the efficiencies.
double serialSeconds(TestFunction kind) {
  static std::map<TestFunction, double> cache;
  auto it = cache.find(kind);
  if (it != cache.end()) return it->second;
  double best = 1e300;
  for (int r = 0; r < 3; ++r) {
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
  state.counters["evaluations"] = kEvaluations;
}

// The same fitness loop in T plain std::threads, no library involved: the
// run's 1905 evaluations split evenly over the threads; seconds until all end.
double plainThreadsSeconds(int nThreads, TestFunction kind) {
  loopsPerMillisecond();
  const int units = static_cast<int>(kEvaluations);
  std::atomic<int> ready(0);
  std::atomic<bool> go(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < nThreads; ++t)
    threads.emplace_back([&, t] {
      const int myUnits = units / nThreads + (t < units % nThreads ? 1 : 0);
      ++ready;
      while (!go.load()) std::this_thread::yield();
      for (int u = 0; u < myUnits; ++u) {
        if (kind == BUSYSPHERE) busyFor(1.);
        if (kind == WORKSPHERE) workFor(1.);
        if (kind == WAITSPHERE) std::this_thread::sleep_for(std::chrono::microseconds(1000));
      }
    });
  while (ready.load() < nThreads) std::this_thread::yield();
  const auto t0 = std::chrono::steady_clock::now();
  go = true;
  for (auto& t : threads) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double plainSingleThreadSeconds(TestFunction kind) {
  static std::map<TestFunction, double> cache;
  auto it = cache.find(kind);
  if (it != cache.end()) return it->second;
  double best = 1e300;
  for (int r = 0; r < 3; ++r) best = std::min(best, plainThreadsSeconds(1, kind));
  return cache[kind] = best;
}

// Each repetition times the library and then the plain threads with the
// same thread count, so that both see the same state of the machine.
void BM_MultiThreadedEA(benchmark::State& state) {
  const TestFunction kind = kKinds[state.range(0)];
  const int nThreads = static_cast<int>(state.range(1));
  const double serial = serialSeconds(kind);
  const double plainSingle = plainSingleThreadSeconds(kind);
  double sum = 0., best = 1e300, bestPlain = 1e300;
  for (auto _ : state) {
    GMultiThreadedEA ea;
    ea.setNThreads(static_cast<boost::uint8_t>(nThreads));
    const double t = timedRun(ea, kind);
    sum += t;
    best = std::min(best, t);
    state.SetIterationTime(t);
    bestPlain = std::min(bestPlain, plainThreadsSeconds(nThreads, kind));
  }
  const double mean = sum / static_cast<double>(state.iterations());
  const double efficiency = serial / (nThreads * best);
  const double hardware = plainSingle / (nThreads * bestPlain);
  state.SetLabel(kKindNames[state.range(0)]);
  state.counters["threads"] = nThreads;
  state.counters["cores"] = coreCount();
  state.counters["speedup"] = serial / best;
  state.counters["efficiency"] = efficiency;
  state.counters["meanEff"] = serial / (nThreads * mean);
  state.counters["hardwareEff"] = hardware;
  state.counters["relative"] = efficiency / hardware;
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
    ->Iterations(4);

BENCHMARK_MAIN();
