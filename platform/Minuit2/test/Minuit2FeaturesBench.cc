// What a user gradient saves and what MINOS costs.
//
//  BM_MigradBounded40/s/g   the 40-parameter bounded fit at strategy s, with
//                           numerical derivatives (g = 0) or the exact
//                           gradient (g = 1); counters: function and
//                           gradient calls
//  BM_MinosGaussianNll/s    MINOS of both parameters of the Gaussian
//                           likelihood after a fit at strategy s; counter:
//                           function calls of the MINOS part

#include "TestFunctions.h"
#include "TestGradients.h"

#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MinosError.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnMinos.h"
#include "Minuit2/MnStrategy.h"

#include <benchmark/benchmark.h>

using namespace ROOT::Minuit2;
using namespace minuit2test;

namespace {

void BM_MigradBounded40(benchmark::State& state)
{
   const Problem& p = ReferenceProblem("bounded40");
   const MnUserParameters upar = UserParameters(p);
   const MnStrategy strategy(static_cast<unsigned int>(state.range(0)));
   const bool withGradient = state.range(1) != 0;
   int calls = 0, gradients = 0;
   for (auto _ : state) {
      GradientFcn fcn(p.f, ReferenceGradient(p.name), p.errorDef);
      const FunctionMinimum min = withGradient ? MnMigrad(fcn, upar, strategy)(0, 0.1)
                                               : MnMigrad(static_cast<const FCNBase&>(fcn), upar, strategy)(0, 0.1);
      benchmark::DoNotOptimize(min.Fval());
      calls = min.NFcn();
      gradients = fcn.GradientCalls();
   }
   state.counters["calls"] = calls;
   state.counters["gradient_calls"] = gradients;
}
BENCHMARK(BM_MigradBounded40)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_MinosGaussianNll(benchmark::State& state)
{
   const Problem& p = ReferenceProblem("gaussian_nll");
   const unsigned int strategy = static_cast<unsigned int>(state.range(0));
   FunctionFcn fcn(p.f, p.errorDef);
   const FunctionMinimum min = MnMigrad(fcn, UserParameters(p), MnStrategy(strategy))(0, 0.1);
   unsigned int calls = 0;
   for (auto _ : state) {
      const MnMinos minos(fcn, min, strategy);
      calls = 0;
      for (unsigned int par = 0; par < 2; ++par) {
         const MinosError me = minos.Minos(par);
         benchmark::DoNotOptimize(me.Upper());
         calls += me.NFcn();
      }
   }
   state.counters["calls"] = calls;
}
BENCHMARK(BM_MinosGaussianNll)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
