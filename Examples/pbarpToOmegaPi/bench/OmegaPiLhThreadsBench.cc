// The likelihood on the program's thread pool: value and value + gradient per
// call against the number of threads, the set-up of the event records and
// the amplitude basis, and what one data event costs on one core.
//
//   OmegaPiLhThreadsBench --benchmark_filter=Value
//
// The counters give the parallel efficiency against the one-thread time of
// the same configuration (run that one first), and per data event the bytes
// read and the multiply-adds of the value kernel.
#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Utils/ThreadPool.hh"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

using namespace omegapi_test;

namespace {

struct Sample {
  boost::shared_ptr<const pbarpToOmegaPi0States> states;
  boost::shared_ptr<OmegaPiLh> lh;
  std::unique_ptr<FitParameterLayout> layout;
  std::vector<double> par;
};

// One sample at a time: a million records of each kind take gigabytes.
Sample& sample(unsigned jmax, size_t nData, size_t nMc) {
  static std::tuple<unsigned, size_t, size_t> key;
  static std::unique_ptr<Sample> cached;
  if (cached && key == std::make_tuple(jmax, nData, nMc)) return *cached;
  cached.reset();
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  ThreadPool::instance().setThreads(0);
  std::unique_ptr<Sample> s(new Sample);
  s->states = omegaPiStates(jmax);
  s->lh.reset(new OmegaPiLh(phaseSpaceEvents(nData, nMc, jmax, 1), s->states));
  s->layout.reset(new FitParameterLayout(*s->states));
  std::mt19937_64 rng(3);
  s->par = s->layout->toVector(randomParams(*s->states, rng));
  key = std::make_tuple(jmax, nData, nMc);
  cached = std::move(s);
  return *cached;
}

unsigned threadsOf(long n) { return n == 0 ? std::max(1u, std::thread::hardware_concurrency()) : unsigned(n); }

// Seconds per call of the one-thread run of each configuration, for the
// efficiency counter.
std::map<std::tuple<int, long, long, long>, double>& oneThreadTimes() {
  static std::map<std::tuple<int, long, long, long>, double> times;
  return times;
}

void report(benchmark::State& state, int kind, double seconds, unsigned threads) {
  const size_t nData = size_t(state.range(2));
  const auto key = std::make_tuple(kind, state.range(1), state.range(2), state.range(3));
  const double perCall = seconds / double(state.iterations());
  if (threads == 1) oneThreadTimes()[key] = perCall;
  state.counters["threads"] = threads;
  state.counters["ns_per_data_event"] = 1e9 * perCall / double(nData);
  const auto one = oneThreadTimes().find(key);
  if (one != oneThreadTimes().end()) state.counters["efficiency"] = one->second / (perCall * threads);
}

// Args: threads (0 = all), jmax, data events, MC events.
void BM_Value(benchmark::State& state) {
  const unsigned threads = threadsOf(state.range(0));
  Sample& s = sample(unsigned(state.range(1)), size_t(state.range(2)), size_t(state.range(3)));
  ThreadPool::instance().setThreads(threads);
  const OmegaPiData::fitParamVal params = s.layout->toFitParamVal(s.par);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(s.lh->calcLogLh(params));
  report(state, 0, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), threads);
}

void BM_ValueAndGradient(benchmark::State& state) {
  const unsigned threads = threadsOf(state.range(0));
  Sample& s = sample(unsigned(state.range(1)), size_t(state.range(2)), size_t(state.range(3)));
  ThreadPool::instance().setThreads(threads);
  std::vector<double> gradient;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(s.lh->calcLogLhAndGradient(*s.layout, s.par, gradient));
  report(state, 1, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), threads);
}

// The value kernel on one core over a sample that fits the caches or not,
// with what it reads and computes per event: per stored component (real and
// imaginary part of one basis amplitude) 16 bytes and 4 multiply-adds.
void BM_OneCoreKernel(benchmark::State& state) {
  Sample& s = sample(unsigned(state.range(1)), size_t(state.range(2)), size_t(state.range(3)));
  ThreadPool::instance().setThreads(1);
  CouplingVector c;
  s.lh->basis()->couplings(s.layout->toFitParamVal(s.par), c);
  const size_t nData = size_t(state.range(2));
  for (auto _ : state) benchmark::DoNotOptimize(s.lh->basis()->dataLog10Sum(c));
  const double components = double(s.lh->basis()->bytesPerDataEvent()) / 16.;
  state.counters["ns_per_data_event"] = benchmark::Counter(
      double(nData) * double(state.iterations()) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_event"] = 16. * components;
  state.counters["fma_per_event"] = 4. * components;
}

// The same with the gradient: the cost of a gradient against a value.
void BM_OneCoreKernelAndGradient(benchmark::State& state) {
  Sample& s = sample(unsigned(state.range(1)), size_t(state.range(2)), size_t(state.range(3)));
  ThreadPool::instance().setThreads(1);
  CouplingVector c, gradient;
  s.lh->basis()->couplings(s.layout->toFitParamVal(s.par), c);
  const size_t nData = size_t(state.range(2));
  for (auto _ : state) benchmark::DoNotOptimize(s.lh->basis()->dataLog10SumAndGradient(c, gradient));
  state.counters["ns_per_data_event"] = benchmark::Counter(
      double(nData) * double(state.iterations()) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Records and basis of nData + nMc events from event lists already in
// memory, on all cores (args: threads, jmax, data, MC).
void BM_SetUp(benchmark::State& state) {
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  const unsigned threads = threadsOf(state.range(0));
  const unsigned jmax = unsigned(state.range(1));
  EventList data, mc;
  fillPhaseSpace(data, size_t(state.range(2)), 600., 1);
  fillPhaseSpace(mc, size_t(state.range(3)), 600., 2);
  const auto states = omegaPiStates(jmax);
  ThreadPool::instance().setThreads(threads);
  double recordSeconds = 0., basisSeconds = 0.;
  for (auto _ : state) {
    data.rewind();
    mc.rewind();
    const auto start = std::chrono::steady_clock::now();
    boost::shared_ptr<const OmegaPiEventList> events(new OmegaPiEventList(data, mc, jmax, 600));
    const auto recordsDone = std::chrono::steady_clock::now();
    OmegaPiLh lh(events, states);
    const auto basisDone = std::chrono::steady_clock::now();
    recordSeconds += std::chrono::duration<double>(recordsDone - start).count();
    basisSeconds += std::chrono::duration<double>(basisDone - recordsDone).count();
    benchmark::DoNotOptimize(lh.basis()->nData());
  }
  state.counters["threads"] = threads;
  // Kinematic records and D tables, then the amplitude basis and MC sums.
  state.counters["records_s"] = recordSeconds / double(state.iterations());
  state.counters["basis_s"] = basisSeconds / double(state.iterations());
}

void threadConfigurations(benchmark::internal::Benchmark* b) {
  for (long nData : {100000L, 1000000L})
    for (long threads : {1L, 2L, 4L, 8L, 0L}) b->Args({threads, 3, nData, 1000000});
  b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_OneCoreKernel)->Args({1, 3, 10000, 100000})->Args({1, 5, 10000, 100000})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneCoreKernelAndGradient)->Args({1, 3, 10000, 100000})->Args({1, 5, 10000, 100000})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Value)->Apply(threadConfigurations);
BENCHMARK(BM_ValueAndGradient)->Apply(threadConfigurations);
BENCHMARK(BM_SetUp)->Args({0, 3, 1000000, 1000000})->Args({1, 3, 1000000, 1000000})->Unit(benchmark::kSecond)
    ->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
