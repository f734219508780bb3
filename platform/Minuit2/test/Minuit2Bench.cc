// The minimiser's own work beside the function: a 50-parameter fit with
// all parameters bounded (magnitudes in [0,1], phases in [-pi,pi]).
//
//  BM_Function/...        one call of the function alone
//  BM_Migrad50Cheap/s     the fit of a cheap function: its time minus the
//                         calls is the minimiser's work ("overhead_ns"); the
//                         counter "share_at_1us" is that work against a fit
//                         whose function costs 1 us per call
//  BM_Migrad50Spin1us/s   the same fit with the function padded to 1 us per
//                         call; "minimiser_share" = 1 - calls * 1 us / time

#include "TestFunctions.h"

#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnStrategy.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

using namespace ROOT::Minuit2;
using namespace minuit2test;

namespace {

constexpr unsigned int kN = 50;

// cheap: quadratic pulls and a neighbour coupling, no transcendental calls
double Cheap(const std::vector<double>& x)
{
   double s = 0.;
   for (unsigned int i = 0; i < kN; ++i) {
      const double target = (i % 2 == 0) ? 0.05 + 0.9 * i / kN : -2.5 + 5. * i / kN;
      const double d = (x[i] - target) / (i % 2 == 0 ? 0.1 : 0.5);
      s += 0.5 * d * d;
      if (i + 1 < kN) s += 0.3 * (x[i] - 0.2) * (x[i + 1] - 0.1);
   }
   return s;
}

double Spin1us(const std::vector<double>& x)
{
   const auto t0 = std::chrono::steady_clock::now();
   const double f = Cheap(x);
   while (std::chrono::steady_clock::now() - t0 < std::chrono::microseconds(1)) {
   }
   return f;
}

Problem BenchProblem(double (*f)(const std::vector<double>&))
{
   Problem p = BoundedManyParameters(kN);
   p.f = f;
   return p;
}

double TimePerCall(double (*f)(const std::vector<double>&))
{
   std::vector<double> x(kN, 0.3);
   const int n = 20000;
   volatile double sink = 0.;
   const auto t0 = std::chrono::steady_clock::now();
   for (int i = 0; i < n; ++i) {
      x[i % kN] += 1e-9;
      sink = sink + f(x);
   }
   return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
}

void BM_Function(benchmark::State& state)
{
   auto f = state.range(0) == 0 ? Cheap : Spin1us;
   std::vector<double> x(kN, 0.3);
   for (auto _ : state) benchmark::DoNotOptimize(f(x));
}
BENCHMARK(BM_Function)->Arg(0)->Arg(1);

void RunFit(benchmark::State& state, double (*f)(const std::vector<double>&), bool spin)
{
   const Problem p = BenchProblem(f);
   const MnUserParameters upar = UserParameters(p);
   const double tCall = TimePerCall(f);
   double seconds = 0.;
   long fits = 0;
   int calls = 0;
   bool valid = true;
   for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      FunctionFcn fcn(p.f, p.errorDef);
      MnMigrad migrad(fcn, upar, MnStrategy(static_cast<unsigned int>(state.range(0))));
      const FunctionMinimum min = migrad(0, 0.1);
      benchmark::DoNotOptimize(min.Fval());
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      ++fits;
      calls = min.NFcn();
      valid = valid && min.IsValid();
   }
   const double fit = seconds / static_cast<double>(fits);
   const double own = fit - calls * tCall; // the minimiser's work per fit
   state.counters["calls"] = calls;
   state.counters["valid"] = valid;
   state.counters["fcn_ns"] = tCall * 1e9;
   state.counters["own_us"] = own * 1e6;
   state.counters["own_ns_per_call"] = own / calls * 1e9;
   if (spin)
      state.counters["minimiser_share"] = own / fit;
   else
      state.counters["share_at_1us"] = own / (own + calls * 1e-6);
}

void BM_Migrad50Cheap(benchmark::State& state) { RunFit(state, Cheap, false); }
void BM_Migrad50Spin1us(benchmark::State& state) { RunFit(state, Spin1us, true); }

BENCHMARK(BM_Migrad50Cheap)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Migrad50Spin1us)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
