// libFuzzer target for the event file reader (clang only, not run by ctest):
// arbitrary bytes as an event file must neither crash nor hang the reader,
// and the number scanner must agree with formatted extraction of doubles.
// The first input byte picks particles per event (1-3) and skipped groups
// (0-1); the rest is the file.
//
// With CMake (instruments every library of the build):
//   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
//         -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" -DPWA_BUILD_FUZZERS=ON
//   cmake --build build-fuzz --target KelvoxReaderFuzz
//   build-fuzz/Event/KelvoxReaderFuzz -max_total_time=60 -max_len=4096
// or directly, from the source root:
//   clang++ -std=c++17 -O1 -g -I. -fsanitize=fuzzer,address,undefined Event/fuzz/KelvoxReaderFuzz.cc \
//     Event/Event.cc Event/EventList.cc Event/KelvoxReader.cc Event/TextNumberScanner.cc \
//     ErrLogger/ErrLogger.cc qft/tensor/Tensor.cc qft/tensor/TensorGuard.cc Particle/ParticleTable.cc \
//     Particle/Particle.cc Utils/ErrValue.cc $(pkg-config --cflags --libs log4cpp) -o KelvoxReaderFuzz

#include "ErrLogger/ErrLogger.hh"
#include "Event/EventList.hh"
#include "Event/KelvoxReader.hh"
#include "Event/TextNumberScanner.hh"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Numbers up to the first failure, as formatted extraction reads them.
int extractedNumbers(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  int n = 0;
  double v;
  for (;;) {
    in >> std::ws;
    if (in.eof() || !(in >> v)) return n;
    ++n;
  }
}

const std::string& fuzzFile() {
  static const std::string name = [] {
    std::atexit([] { unlink(fuzzFile().c_str()); });
    return "/tmp/KelvoxReaderFuzz." + std::to_string(getpid()) + ".dat";
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = [] {
    ErrLogger::instance()->setLevel(log4cpp::Priority::ALERT);  // no WARN per input
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  const int particles = 1 + data[0] % 3;
  const int skip = (data[0] / 3) % 2;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  // The scanner against formatted extraction, with a small block so that
  // numbers are cut by block ends.
  std::istringstream in(text);
  TextNumberScanner scanner(in, 64);
  std::vector<double> values;
  double v;
  while (scanner.next(v) == TextNumberScanner::number) values.push_back(v);
  bool longToken = false;  // numbers longer than a block are refused on purpose
  for (std::size_t i = 0, run = 0; i < text.size(); ++i) {
    run = std::strchr(" \t\n\r\v\f", text[i]) != nullptr && text[i] != '\0' ? 0 : run + 1;
    longToken = longToken || run >= 64;
  }
  if (!longToken && int(values.size()) != extractedNumbers(text)) std::abort();

  // The reader on the same bytes as a file.
  std::FILE* out = std::fopen(fuzzFile().c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  KelvoxReader reader({fuzzFile()}, particles, skip);
  EventList list;
  reader.fillAll(list);
  for (Event* e = list.nextEvent(); e != nullptr; e = list.nextEvent())
    if (e->size() != particles) std::abort();
  return 0;
}
