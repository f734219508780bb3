// Speed of the example-data generator: phase-space MC events through the
// detector model and the reconstruction, the model intensity of an event,
// and the text output.

#include "Examples/pbarpToOmegaPi/toymc/OmegaPiGenerator.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"

#include <benchmark/benchmark.h>

namespace {

// The source is built once outside the loop and keeps advancing, so each iteration times a fresh
// event. The benchmark argument goes in as the source's first parameter.
void BM_McEventThroughDetector(benchmark::State& state) {
  OmegaPiEventSource source(static_cast<double>(state.range(0)), DetectorModel(), 17);
  for (auto _ : state) benchmark::DoNotOptimize(source.next());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_McEventThroughDetector)->Arg(600)->Arg(1940);

// A thousand events are generated before timing starts, so the loop measures the model alone.
// Source seed and settings match those of the other intensity benchmark, which makes the two times
// comparable.
void BM_IntensityOfWrittenEvent(benchmark::State& state) {
  auto states = omegapi_test::omegaPiStates(3);
  OmegaPiEventSource source(600., DetectorModel(), 17);
  std::vector<GeneratedEvent> events;
  for (int i = 0; i < 1000; ++i) events.push_back(source.next());
  OmegaPiTruthModel model(3, 600., states, defaultTruth(*states, 600., 1));
  size_t i = 0;
  // The index wraps around, so iteration 1000 uses event 0 again and the number of iterations is
  // not tied to the sample size.
  for (auto _ : state) benchmark::DoNotOptimize(model.intensityOfWritten(events[i++ % events.size()]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntensityOfWrittenEvent);

// Same set-up as for the written event, but the model is given the event's truth member.
void BM_IntensityOfTruth(benchmark::State& state) {
  auto states = omegapi_test::omegaPiStates(3);
  OmegaPiEventSource source(600., DetectorModel(), 17);
  std::vector<GeneratedEvent> events;
  for (int i = 0; i < 1000; ++i) events.push_back(source.next());
  OmegaPiTruthModel model(3, 600., states, defaultTruth(*states, 600., 1));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(model.intensityOfTruth(events[i++ % events.size()].truth));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntensityOfTruth);

void BM_FormatEvents(benchmark::State& state) {
  OmegaPiEventSource source(600., DetectorModel(), 17);
  std::vector<GeneratedEvent> events;
  for (int i = 0; i < 1000; ++i) events.push_back(source.next());
  std::string buffer;
  for (auto _ : state) {
    // Clearing normally keeps the string's capacity, so after the first pass the loop times
    // formatting rather than memory growth.
    buffer.clear();
    for (const GeneratedEvent& e : events) appendEvent(buffer, e);
    benchmark::DoNotOptimize(buffer.data());
  }
  // One iteration formats the whole list, hence 1000 items per iteration.
  state.SetItemsProcessed(state.iterations() * events.size());
}
BENCHMARK(BM_FormatEvents);

// Times the complete generation of 1000 data and 10000 MC events, including a new default truth in
// each iteration; only the state lists are shared. The size is read just to keep the result in
// use.
void BM_DefaultSample600(benchmark::State& state) {
  auto states = omegapi_test::omegaPiStates(3);
  SampleSpec spec;
  spec.nData = 1000;
  spec.nMc = 10000;
  for (auto _ : state) benchmark::DoNotOptimize(generateSamples(spec, states, defaultTruth(*states, 600., 1)).data.size());
}
BENCHMARK(BM_DefaultSample600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
