// The likelihood over MPI ranks: time per call of the value and of value +
// gradient, rank 0 asking, every rank summing its block.  Each rank makes
// only its own block of phase-space events.
//
//   mpirun -n 4 GradfitMpiBench --threads 1 --ndata 1000000 --nmc 1000000
//   GradfitMpiBench --threads 4 ...      (one process, for comparison)
//   mpirun -n 2 GradfitMpiBench --ndata 0 --nmc 8192   (the combine alone)
#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/mpi/MpiLikelihood.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Utils/ThreadPool.hh"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace omegapi_test;

namespace {

// Sizes are totals over all ranks, not per rank: main cuts each rank's share from them. A switch
// that is not given keeps the value set here.
struct Options {
  unsigned int threads = 1;
  size_t nData = 1000000;
  size_t nMc = 1000000;
  unsigned int jmax = 3;
};

// Takes this program's switches out of argv, leaving the benchmark's.
Options takeOptions(int& argc, char** argv) {
  // Compacts argv in place. With the arguments prog --ndata 0 --benchmark_filter=Value, the pair
  // is consumed, the filter moves to index 1 and argc becomes 2. The program name at index 0 stays
  // put because kept starts at 1.
  Options o;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A switch counts only when a value follows it, so a trailing --ndata stays in argv for the
    // benchmark library.
    if (i + 1 < argc && (arg == "--threads" || arg == "--ndata" || arg == "--nmc" || arg == "--jmax")) {
      const unsigned long value = std::strtoul(argv[++i], nullptr, 10);
      if (arg == "--threads") o.threads = static_cast<unsigned int>(value);
      if (arg == "--ndata") o.nData = value;
      if (arg == "--nmc") o.nMc = value;
      if (arg == "--jmax") o.jmax = static_cast<unsigned int>(value);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // A null result means a run without MPI, which is treated below as rank 0 of 1.
  std::unique_ptr<MpiRun> mpi = MpiRun::start(argc, argv);
  const Options o = takeOptions(argc, argv);
  const int rank = mpi ? mpi->rank() : 0;
  const int size = mpi ? mpi->size() : 1;
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  ThreadPool::instance().setThreads(o.threads);

  const EventBlock data = taskAlignedBlock(o.nData, OmegaPiAmplitudeBasis::taskEvents, rank, size);
  const EventBlock mc = taskAlignedBlock(o.nMc, OmegaPiAmplitudeBasis::mcTaskEvents, rank, size);
  const boost::shared_ptr<const pbarpToOmegaPi0States> states = omegaPiStates(o.jmax);
  // Only the lengths of the blocks matter here, since events are generated and not read from a
  // file. The seed differs per rank (1, 7920, 15839 for ranks 0, 1, 2), so that ranks do not all
  // generate the same events.
  const boost::shared_ptr<const OmegaPiEventList> events =
      phaseSpaceEvents(data.end - data.begin, mc.end - mc.begin, o.jmax, 1 + 7919 * static_cast<unsigned long>(rank));
  // The event list holds just this rank's block, so the data total over all ranks is passed
  // separately.
  const boost::shared_ptr<OmegaPiLh> lh =
      mpi ? mpi->blockLikelihood(events, *events, states, o.nData)
          : boost::shared_ptr<OmegaPiLh>(new OmegaPiLh(events, states));
  // Ranks other than 0 go no further. This has to follow the building of the likelihood, which
  // needs every rank's block, and precede the benchmarks, which rank 0 alone registers and runs.
  if (mpi && !mpi->isRoot()) return mpi->serve();

  const FitParameterLayout layout(*states);
  std::mt19937_64 rng(3);
  // The fixed seed gives the same parameter point in each run. The two benchmarks use that point
  // in two forms, as a record for the value and as a vector for the gradient.
  const std::vector<double> par = layout.toVector(randomParams(*states, rng));
  const OmegaPiData::fitParamVal values = layout.toFitParamVal(par);
  const std::string label = (mpi ? std::to_string(size) + " ranks x " : std::string("one process, ")) +
                            std::to_string(o.threads) + " threads, " +
                            std::to_string(o.nData) + " data, " + std::to_string(o.nMc) + " MC";
  // The lambdas capture locals of main by reference, which holds because they run before main
  // returns. Real time is reported because pool threads and other ranks do part of the work, which
  // the calling thread's CPU time would miss.
  benchmark::RegisterBenchmark("Value", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(lh->calcLogLh(values));
    state.SetLabel(label);
  })->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("ValueAndGradient", [&](benchmark::State& state) {
    std::vector<double> gradient;
    for (auto _ : state) benchmark::DoNotOptimize(lh->calcLogLhAndGradient(layout, par, gradient));
    state.SetLabel(label);
  })->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
