// Throughput of the networked evolution strategy on loopback: evaluations
// per second with 1, 2, 4 and 8 client processes against the serial
// algorithm, for a fitness that keeps a core busy for 1 ms (the evofit
// population: 100 individuals, 5 parents, 95 evaluations per generation).
// Each case starts GenevaNetNode processes (a server and its clients); the
// time is the server's own measurement of optimize().
//
// speedup = serial time / networked time; efficiency = speedup / clients.
// The machine may be shared, and clients beyond the free cores compete
// with each other; the server's breeding and the generation barrier
// (95 evaluations in ceil(95/N) rounds) bound the efficiency as well.
//
// Run: GenevaNetBench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <memory>

#include "GNetTestProcess.hpp"

using namespace GenevaTest;

namespace {

const int kIterations = 10;
const double kEvaluations = 5 + 95. * kIterations;

std::vector<std::string> runSettings() {
  return {"--function", "4", "--busy", "1", "--population", "100", "--parents", "5", "--dim", "20",
          "--iterations", std::to_string(kIterations), "--seed", "1", "--mode", "2"};
}

double seconds(const std::string& out) { return number(fields(out, "RESULT"), "seconds"); }

double serialSeconds() {
  static double s = [] {
    std::vector<std::string> a{"serial"};
    for (const auto& x : runSettings()) a.push_back(x);
    process p(a);
    p.wait(std::chrono::seconds(120));
    return seconds(p.out());
  }();
  return s;
}

void BM_SerialEA(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(serialSeconds());
  state.counters["evalsPerSecond"] = kEvaluations / serialSeconds();
}
BENCHMARK(BM_SerialEA)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_NetworkedEA(benchmark::State& state) {
  const int nClients = static_cast<int>(state.range(0));
  double t = 0.;
  for (auto _ : state) {
    std::vector<std::string> a{"server", "--expect-clients", std::to_string(nClients)};
    for (const auto& x : runSettings()) a.push_back(x);
    process server(a);
    const unsigned short port = server.port();
    std::vector<std::unique_ptr<process> > clients;
    for (int i = 0; i < nClients; ++i)
      clients.emplace_back(new process({"client", "--port", std::to_string(port)}));
    if (!server.wait(std::chrono::seconds(120))) {
      state.SkipWithError("server did not finish");
      return;
    }
    t = seconds(server.out());
    state.SetIterationTime(t);
    for (auto& c : clients) c->wait(std::chrono::seconds(10));
  }
  const double serial = serialSeconds();
  state.counters["evalsPerSecond"] = kEvaluations / t;
  state.counters["speedup"] = serial / t;
  state.counters["efficiency"] = serial / t / nClients;
}
BENCHMARK(BM_NetworkedEA)->ArgName("clients")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
