// Reading speed of the event files: 10^6 omega-pi0 events (3 particles, 12
// numbers each, about 150 MB of text) as the fits read them at start-up.
//
//   ./EventReaderBench [--benchmark_filter=...]
//
// The file is generated once in /tmp (EVENT_BENCH_FILE overrides the path).

#include "Event/EventList.hh"
#include "Event/KelvoxReader.hh"
#include "Event/TextNumberScanner.hh"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <random>
#include <string>

namespace {

constexpr int benchEvents = 1000000;
constexpr int particlesPerEvent = 3;

std::string benchFile() {
  const char* path = std::getenv("EVENT_BENCH_FILE");
  return path != nullptr ? path : "/tmp/EventReaderBench_1e6_events.dat";
}

// Four-vectors in MeV with the spread of real events, 6 decimals: about 12.5
// characters a number.
const std::string& eventFile() {
  static const std::string path = [] {
    const std::string name = benchFile();
    struct stat info;
    if (stat(name.c_str(), &info) == 0 && info.st_size > 100000000) return name;
    std::FILE* out = std::fopen(name.c_str(), "w");
    if (out == nullptr) {
      std::fprintf(stderr, "can not write %s\n", name.c_str());
      std::exit(1);
    }
    std::mt19937 random(1940u);
    std::uniform_real_distribution<double> momentum(-900.0, 900.0);
    const double masses[particlesPerEvent] = {782.65, 134.9768, 134.9768};
    for (int e = 0; e < benchEvents; ++e) {
      for (double m : masses) {
        const double px = momentum(random), py = momentum(random), pz = momentum(random);
        std::fprintf(out, "%.6f %.6f %.6f %.6f\n", std::sqrt(m * m + px * px + py * py + pz * pz), px, py, pz);
      }
    }
    std::fclose(out);
    return name;
  }();
  return path;
}

double fileBytes(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 ? double(info.st_size) : 0.0;
}

// The reader as the programs use it: one file, 3 particles, no skipped groups.
void BM_KelvoxReaderFillAll(benchmark::State& state) {
  const std::string& file = eventFile();
  double bytesPerEvent = 0;
  for (auto _ : state) {
    const std::size_t heapBefore = mallinfo2().uordblks;
    EventList* list = new EventList;
    KelvoxReader reader({file}, particlesPerEvent, 0);
    reader.fillAll(*list);
    state.PauseTiming();
    if (list->size() != benchEvents) state.SkipWithError("wrong number of events read");
    bytesPerEvent = double(mallinfo2().uordblks - heapBefore) / list->size();
    delete list;
    state.ResumeTiming();
  }
  state.counters["events/s"] = benchmark::Counter(double(benchEvents), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["heap bytes/event"] = bytesPerEvent;
  state.SetBytesProcessed(int64_t(state.iterations() * fileBytes(file)));
}
BENCHMARK(BM_KelvoxReaderFillAll)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The number scanner alone: the share of parsing in the reading time.
void BM_TextNumberScanner(benchmark::State& state) {
  const std::string& file = eventFile();
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    TextNumberScanner scanner(in);
    double value, sum = 0;
    while (scanner.next(value) == TextNumberScanner::number) sum += value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * fileBytes(file)));
}
BENCHMARK(BM_TextNumberScanner)->Unit(benchmark::kMillisecond);

// Formatted stream extraction of the same file, for comparison.
void BM_StreamExtraction(benchmark::State& state) {
  const std::string& file = eventFile();
  for (auto _ : state) {
    std::ifstream in(file);
    in.imbue(std::locale::classic());
    double value, sum = 0;
    while (in >> value) sum += value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * fileBytes(file)));
}
BENCHMARK(BM_StreamExtraction)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
