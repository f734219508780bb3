// Parallel efficiency of the multi-threaded evolution strategy for an
// expensive fitness (1 ms of busy work per evaluation): the evofit
// population (100 individuals, 5 parents, 95 evaluations per iteration).
//
// efficiency(T) = t_serial / (T * t_T), with t_serial the time of the serial
// algorithm for the same run; counters report T, the core count and the
// efficiency.  Run: GenevaEABench --benchmark_min_time=1x (or more repetitions).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "GEvolutionaryAlgorithm.hpp"
#include "GMultiThreadedEA.hpp"
#include "GRandomFactory.hpp"
#include "GTestFunctionIndividual.hpp"

using namespace Gem::GenEvA;
using namespace GenevaTest;

namespace {

const boost::uint32_t kIterations = 20;

double timedRun(GEvolutionaryAlgorithm& ea) {
  GRANDOMFACTORY->setSeed(1);
  for (int i = 0; i < 5; ++i)
    ea.push_back(boost::shared_ptr<GTestFunctionIndividual>(
        new GTestFunctionIndividual(BUSYSPHERE, 20, -1., 1., AdaptorSettings(), 1.0)));
  ea.setPopulationSize(100, 5);
  ea.setMaxIteration(kIterations);
  ea.setReportIteration(0);
  const auto t0 = std::chrono::steady_clock::now();
  ea.optimize(0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double serialSeconds() {
  static const double t = [] {
    GEvolutionaryAlgorithm ea;
    return timedRun(ea);
  }();
  return t;
}

void BM_SerialEA(benchmark::State& state) {
  for (auto _ : state) {
    GEvolutionaryAlgorithm ea;
    state.SetIterationTime(timedRun(ea));
  }
  state.counters["evaluations"] = 5 + 95. * kIterations;
}

void BM_MultiThreadedEA(benchmark::State& state) {
  const int nThreads = static_cast<int>(state.range(0));
  const double serial = serialSeconds();
  double sum = 0.;
  for (auto _ : state) {
    GMultiThreadedEA ea;
    ea.setNThreads(static_cast<boost::uint8_t>(nThreads));
    const double t = timedRun(ea);
    sum += t;
    state.SetIterationTime(t);
  }
  const double mean = sum / static_cast<double>(state.iterations());
  state.counters["threads"] = nThreads;
  state.counters["cores"] = std::thread::hardware_concurrency();
  state.counters["speedup"] = serial / mean;
  state.counters["efficiency"] = serial / (nThreads * mean);
}

void threadCounts(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int t = 1; t <= cores; ++t) b->Arg(t);
}

} // namespace

BENCHMARK(BM_SerialEA)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MultiThreadedEA)->Apply(threadCounts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
