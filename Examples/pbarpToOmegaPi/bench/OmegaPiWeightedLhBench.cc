// Cost of a likelihood call with weighted events against the same call
// without weights, side by side: value, value with gradient, and value with
// gradient and exact Hessian, on one thread.
//
//   taskset -c 2 OmegaPiWeightedLhBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <tuple>

#include "ErrLogger/ErrLogger.hh"
#include "Event/EventList.hh"
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Utils/ThreadPool.hh"

using namespace omegapi_test;

namespace {

struct Sample {
  boost::shared_ptr<OmegaPiLh> lh;
  std::unique_ptr<FitParameterLayout> layout;
  std::vector<double> par;
};

// weighted 1: sideband-like weights, a third of the events at -0.8, the
// rest at 1 (two values); 2: weights of a value per event, as sWeights.
Sample& sample(unsigned jmax, size_t nData, int weighted) {
  static std::map<std::tuple<unsigned, size_t, int>, std::unique_ptr<Sample>> cache;
  const auto key = std::make_tuple(jmax, nData, weighted);
  auto it = cache.find(key);
  if (it != cache.end()) return *it->second;
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  ThreadPool::instance().setThreads(1);
  std::unique_ptr<Sample> s(new Sample);
  EventList data, mc;
  fillPhaseSpace(data, nData, 600., 1);
  fillPhaseSpace(mc, 2000, 600., 2);
  boost::shared_ptr<OmegaPiEventList> events(new OmegaPiEventList(data, mc, jmax, 600));
  if (weighted) {
    std::vector<double> w(nData, 1.);
    for (size_t i = 0; i < nData; i += 3) w[i] = -0.8;
    if (weighted == 2)
      for (size_t i = 0; i < nData; ++i) w[i] = 1.1 - 0.5 * double(i % 997) / 997.;
    events->setWeights(w, {});
  }
  auto states = omegaPiStates(jmax);
  s->lh.reset(new OmegaPiLh(events, states));
  s->layout.reset(new FitParameterLayout(*states));
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0.1, 0.9);
  for (const FitParameter& p : s->layout->parameters()) s->par.push_back(p.isPhase ? 2. * u(rng) - 1. : u(rng));
  return *cache.emplace(key, std::move(s)).first->second;
}

void perEvent(benchmark::State& state, size_t nData) {
  state.counters["ns_per_data_event"] = benchmark::Counter(double(nData) * double(state.iterations()) * 1e-9,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Value(benchmark::State& state) {
  const size_t nData = size_t(state.range(1));
  Sample& s = sample(unsigned(state.range(0)), nData, int(state.range(2)));
  const CouplingVector c = s.layout->toCouplings(s.par);
  for (auto _ : state) benchmark::DoNotOptimize(s.lh->calcLogLh(c));
  perEvent(state, nData);
}

void BM_Gradient(benchmark::State& state) {
  const size_t nData = size_t(state.range(1));
  Sample& s = sample(unsigned(state.range(0)), nData, int(state.range(2)));
  std::vector<double> g;
  for (auto _ : state) benchmark::DoNotOptimize(s.lh->calcLogLhAndGradient(*s.layout, s.par, g));
  perEvent(state, nData);
}

void BM_Hessian(benchmark::State& state) {
  const size_t nData = size_t(state.range(1));
  Sample& s = sample(unsigned(state.range(0)), nData, int(state.range(2)));
  double v = 0.;
  std::vector<double> g, h;
  for (auto _ : state) {
    s.lh->calcLogLhGradientAndHessian(*s.layout, s.par, v, g, h);
    benchmark::DoNotOptimize(v);
  }
  perEvent(state, nData);
}

// (jmax, data events, weighted): each configuration without weights, with
// weights of two values and with a weight per event.
void configurations(benchmark::internal::Benchmark* b) {
  for (int jmax : {3, 5})
    for (int weighted : {0, 1, 2}) b->Args({jmax, 20000, weighted});
}

}  // namespace

BENCHMARK(BM_Value)->Apply(configurations);
BENCHMARK(BM_Gradient)->Apply(configurations);
BENCHMARK(BM_Hessian)->Apply(configurations);

BENCHMARK_MAIN();
