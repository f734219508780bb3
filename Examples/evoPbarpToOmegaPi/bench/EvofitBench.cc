// Speed of evofit at the size of the example data (10^4 data, 10^5 MC
// events, jmax 3): likelihood evaluations per second of the evolution,
// serial and on several evaluation threads, and the size and the write and
// read times of one individual's archive of each kind, and the archive work
// of one networked hand-over.
#include "Examples/evoPbarpToOmegaPi/testing/EvoOmegaPiTestSupport.hh"
#include "Examples/evoPbarpToOmegaPi/GOmegaPiIndividual.hh"

#include "ErrLogger/ErrLogger.hh"
#include "GEvolutionaryAlgorithm.hpp"
#include "GMultiThreadedEA.hpp"
#include "GRandomFactory.hpp"

#include <benchmark/benchmark.h>

#include <thread>

using namespace Gem::GenEvA;

namespace {

struct Sample {
  boost::shared_ptr<const OmegaPiEventList> events;
  boost::shared_ptr<const pbarpToOmegaPi0States> states;
  boost::shared_ptr<GOmegaPiIndividual> individual;
};

const Sample& sample() {
  static const Sample s = [] {
    ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
    Sample r;
    r.events = omegapi_test::phaseSpaceEvents(10000, 100000, 3, 1);
    r.states = omegapi_test::omegaPiStates(3);
    r.individual.reset(new GOmegaPiIndividual(r.events, r.states));
    return r;
  }();
  return s;
}

// Argument: 0 for the serial algorithm, otherwise the evaluation threads.
void BM_EvolutionEvaluations(benchmark::State& state) {
  const Sample& s = sample();
  const int threads = static_cast<int>(state.range(0));
  GRANDOMFACTORY->setSeed(1);
  unsigned long long evaluations = 0;
  for (auto _ : state) {
    boost::shared_ptr<GEvolutionaryAlgorithm> ea = evofit_test::evolution(threads);
    for (int p = 0; p < 5; ++p)
      ea->push_back(boost::shared_ptr<GOmegaPiIndividual>(new GOmegaPiIndividual(s.individual->getOmegaPiLhPtr())));
    ea->setPopulationSize(100, 5);
    ea->setMaxIteration(3);
    const unsigned long long before = GOmegaPiIndividual::evaluationCount();
    ea->optimize(0);
    evaluations += GOmegaPiIndividual::evaluationCount() - before;
  }
  GOmegaPiIndividual::setSerialLikelihood(false);
  state.counters["evaluations/s"] = benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EvolutionEvaluations)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(static_cast<int>(std::thread::hardware_concurrency()))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ArchiveWrite(benchmark::State& state) {
  const serializationMode kind = static_cast<serializationMode>(state.range(0));
  const boost::shared_ptr<GIndividual> individual = sample().individual;
  size_t bytes = 0;
  for (auto _ : state) bytes = evofit_test::writeArchive(kind, "individual", individual).size();
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(evofit_test::kindName(kind));
}
BENCHMARK(BM_ArchiveWrite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ArchiveRead(benchmark::State& state) {
  const serializationMode kind = static_cast<serializationMode>(state.range(0));
  const boost::shared_ptr<GIndividual> individual = sample().individual;
  const std::string text = evofit_test::writeArchive(kind, "individual", individual);
  for (auto _ : state) {
    boost::shared_ptr<GIndividual> loaded;
    evofit_test::readArchive(kind, "individual", text, loaded);
    benchmark::DoNotOptimize(loaded.get());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.SetLabel(evofit_test::kindName(kind));
}
BENCHMARK(BM_ArchiveRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);

// One hand-over of the networked mode besides the evaluation: the server
// writes the own part, the client loads it into its copy and writes it back.
void BM_OwnPartRoundTrip(benchmark::State& state) {
  const serializationMode kind = static_cast<serializationMode>(state.range(0));
  const boost::shared_ptr<GOmegaPiIndividual> source = sample().individual;
  const boost::shared_ptr<GOmegaPiIndividual> work = source->clone<GOmegaPiIndividual>();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string own = source->ownPartToArchive(kind);
    work->ownPartFromArchive(own.data(), own.size(), kind);
    bytes = work->ownPartToArchive(kind).size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(evofit_test::kindName(kind));
}
BENCHMARK(BM_OwnPartRoundTrip)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
