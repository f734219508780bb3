/*
 * Times the construction of whole d and D tables and of single d values. The map recursion in
 * WignerReference is timed on the same angles as the table form, giving a baseline for it. Each
 * table loop starts from an empty map, so allocating and freeing the nodes is part of the measured
 * time.
 */
#include "qft/relativistic-quantum-mechanics/WignerFunctions.hh"
#include "qft/relativistic-quantum-mechanics/WignerFunctionsReference.hh"

#include <benchmark/benchmark.h>

// Tables are built once per event while the event records are made; the
// argument is 2 jmax.

static void BM_WignerDTable(benchmark::State& state) {
  const Spin jmax(state.range(0) / 2.);
  double beta = 0.1;
  for (auto _ : state) {
    WignerDTable D;
    Wigner_D(jmax, 0.3, beta, -0.2, D);
    benchmark::DoNotOptimize(D);
    // Shifts the angle so that every iteration computes a new table, not a repeat of the last.
    beta += 1e-6;
  }
}
BENCHMARK(BM_WignerDTable)->Arg(2)->Arg(3)->Arg(4)->Arg(8)->Arg(10)->Arg(11);

static void BM_WignerDTableMapRecursion(benchmark::State& state) {
  const Spin jmax(state.range(0) / 2.);
  double beta = 0.1;
  for (auto _ : state) {
    WignerDTable D;
    WignerReference::Wigner_D(jmax, 0.3, beta, -0.2, D);
    benchmark::DoNotOptimize(D);
    beta += 1e-6;
  }
}
// These arguments also appear in the list above, so the timings compare directly.
BENCHMARK(BM_WignerDTableMapRecursion)->Arg(2)->Arg(4)->Arg(10);

static void BM_WignerdTable(benchmark::State& state) {
  const Spin jmax(state.range(0) / 2.);
  double beta = 0.1;
  for (auto _ : state) {
    WignerdTable d;
    Wigner_d(jmax, beta, d);
    benchmark::DoNotOptimize(d);
    beta += 1e-6;
  }
}
BENCHMARK(BM_WignerdTable)->Arg(2)->Arg(10);

// The single values the event records use for higher spins, |m|, |n| <= 1.
static void BM_WignerdSingleSpinFive(benchmark::State& state) {
  double beta = 0.1;
  for (auto _ : state) {
    double sum = 0.;
    for (int m = -1; m <= 1; ++m)
      for (int n = -1; n <= 1; ++n) sum += Wigner_d(5, m, n, beta);
    benchmark::DoNotOptimize(sum);
    beta += 1e-6;
  }
}
BENCHMARK(BM_WignerdSingleSpinFive);

BENCHMARK_MAIN();
