// Cost of one likelihood call: the literal per-event sums against the
// precomputed amplitude basis, and the memory the event records take; and
// the calls with the gradient and with gradient and exact Hessian.
//
//   OmegaPiLhBench --benchmark_filter=Fast
//   OmegaPiLhBench --benchmark_filter='Fast/3/|Gradient|Hessian'   (value, gradient, Hessian side by side)
#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <tuple>

using namespace omegapi_test;

namespace {

// The first two fields of statm are the total and the resident size in pages, so the second is
// scaled by the page size. If the file cannot be read, the result is 0.
long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

struct Sample {
  boost::shared_ptr<OmegaPiLh> lh;
  OmegaPiData::fitParamVal params;
  double bytesPerRecord = 0.;  // records of both samples, basis included
};

// Samples are built once per configuration and kept for all benchmarks.
Sample& sample(unsigned jmax, size_t nData, size_t nMc) {
  // The map owns the samples through pointers and nothing is erased, so returned references stay
  // valid until the program ends. The price is that the memory of all configurations used so far
  // is held at once.
  static std::map<std::tuple<unsigned, size_t, size_t>, std::unique_ptr<Sample>> cache;
  auto key = std::make_tuple(jmax, nData, nMc);
  auto it = cache.find(key);
  if (it != cache.end()) return *it->second;
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  std::unique_ptr<Sample> s(new Sample);
  EventList data, mc;
  // Different seeds keep the data and MC samples from being the same events.
  fillPhaseSpace(data, nData, 600., 1);
  fillPhaseSpace(mc, nMc, 600., 2);
  // Taken after the input lists are filled, so the difference covers the event records, the states
  // and the likelihood with its basis, but not the lists, which are freed on return. It is a
  // figure for the whole process, so heap pages reused from earlier work do not show up in it.
  const long before = residentBytes();
  boost::shared_ptr<const OmegaPiEventList> events(new OmegaPiEventList(data, mc, jmax, 600));
  auto states = omegaPiStates(jmax);
  s->lh.reset(new OmegaPiLh(events, states));
  s->bytesPerRecord = double(residentBytes() - before) / double(nData + nMc);
  std::mt19937_64 rng(3);
  s->params = randomParams(*states, rng);
  return *cache.emplace(key, std::move(s)).first->second;
}

void report(benchmark::State& state, const Sample& s, size_t nData) {
  // The library divides the value by the elapsed seconds and then inverts it, which gives
  // nanoseconds per data event. For 10000 events, 100 iterations and 1 s, the value is 0.001 and
  // the counter shows 1000 ns.
  state.counters["ns_per_data_event"] = benchmark::Counter(
      double(nData) * double(state.iterations()) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_record"] = s.bytesPerRecord;
}

// The arguments are jmax, data events and MC events, in this order for all benchmarks here. The
// first use of a configuration builds its sample, which happens before the timed loop.
void BM_Fast(benchmark::State& state) {
  const unsigned jmax = unsigned(state.range(0));
  const size_t nData = size_t(state.range(1)), nMc = size_t(state.range(2));
  Sample& s = sample(jmax, nData, nMc);
  for (auto _ : state) benchmark::DoNotOptimize(s.lh->calcLogLh(s.params));
  report(state, s, nData);
}

// Uses the same cached sample and parameters as BM_Fast, so the two differ only in the method
// called.
void BM_Literal(benchmark::State& state) {
  const unsigned jmax = unsigned(state.range(0));
  const size_t nData = size_t(state.range(1)), nMc = size_t(state.range(2));
  Sample& s = sample(jmax, nData, nMc);
  for (auto _ : state) benchmark::DoNotOptimize(s.lh->calcLogLhLiteral(s.params));
  report(state, s, nData);
}

// The data part alone, and the MC part alone: the latter must not grow with
// the MC sample.
void BM_DataPart(benchmark::State& state) {
  Sample& s = sample(unsigned(state.range(0)), size_t(state.range(1)), size_t(state.range(2)));
  CouplingVector c;
  // The couplings are converted once, outside the loop, so that only the sum over events is timed.
  s.lh->basis()->couplings(s.params, c);
  for (auto _ : state) benchmark::DoNotOptimize(s.lh->dataLog10Sum(c, 0, size_t(state.range(1))));
  report(state, s, size_t(state.range(1)));
}

// Reports no counter per data event, because the data events play no part in this sum.
void BM_McPart(benchmark::State& state) {
  Sample& s = sample(unsigned(state.range(0)), size_t(state.range(1)), size_t(state.range(2)));
  CouplingVector c;
  s.lh->basis()->couplings(s.params, c);
  for (auto _ : state) benchmark::DoNotOptimize(s.lh->mcIntensitySum(c));
}

// Value and gradient, and value, gradient and Hessian, of the fit parameters.
void BM_Gradient(benchmark::State& state) {
  Sample& s = sample(unsigned(state.range(0)), size_t(state.range(1)), size_t(state.range(2)));
  // The layout comes from the likelihood's own states, so the order of the parameter vector
  // matches the couplings it is used with.
  const FitParameterLayout layout(*s.lh->omegaPi0States());
  const std::vector<double> par = layout.toVector(s.params);
  std::vector<double> gradient;
  for (auto _ : state) benchmark::DoNotOptimize(s.lh->calcLogLhAndGradient(layout, par, gradient));
  report(state, s, size_t(state.range(1)));
}

void BM_Hessian(benchmark::State& state) {
  Sample& s = sample(unsigned(state.range(0)), size_t(state.range(1)), size_t(state.range(2)));
  const FitParameterLayout layout(*s.lh->omegaPi0States());
  const std::vector<double> par = layout.toVector(s.params);
  double value = 0.;
  std::vector<double> gradient, hessian;
  for (auto _ : state) {
    s.lh->calcLogLhGradientAndHessian(layout, par, value, gradient, hessian);
    // The results come back through reference arguments, so the Hessian's buffer is handed over to
    // keep the call from being optimized away.
    benchmark::DoNotOptimize(hessian.data());
  }
  report(state, s, size_t(state.range(1)));
}

// Only the number of data events varies, so the growth of the cost with the data can be read off
// directly. BM_Fast is registered with these sizes too, as the baseline for the derivatives.
void derivativeConfigurations(benchmark::internal::Benchmark* b) {
  for (long nData : {10000, 100000, 1000000}) b->Args({3, nData, 100000});
  b->Unit(benchmark::kMicrosecond);
}

void configurations(benchmark::internal::Benchmark* b) {
  for (long jmax : {3, 5}) {
    b->Args({jmax, 10000, 100000});
    b->Args({jmax, 100000, 1000000});
  }
  b->Args({3, 1000000, 100000});
  b->Unit(benchmark::kMicrosecond);
}

void literalConfigurations(benchmark::internal::Benchmark* b) {
  for (long jmax : {3, 5}) {
    b->Args({jmax, 10000, 100000});
    b->Args({jmax, 100000, 1000000});
  }
  // The fixed count stops the library from repeating these slow calls until its minimum time is
  // reached.
  b->Unit(benchmark::kMillisecond)->Iterations(2);
}

}  // namespace

BENCHMARK(BM_Fast)->Apply(configurations);
BENCHMARK(BM_DataPart)->Apply(configurations);
BENCHMARK(BM_McPart)->Apply(configurations);
BENCHMARK(BM_Literal)->Apply(literalConfigurations);
BENCHMARK(BM_Fast)->Apply(derivativeConfigurations);
BENCHMARK(BM_Gradient)->Apply(derivativeConfigurations);
BENCHMARK(BM_Hessian)->Apply(derivativeConfigurations);

BENCHMARK_MAIN();
