// libFuzzer target for the particle-table line grammar (built with clang by
// the PdtParserFuzz target, not part of the test suite):
//   PdtParserFuzz -max_len=512 -close_fd_mask=1 [corpus]
#include "Particle/ParticleGrammar.hh"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  ParticleData record;
  if (particleGrammar::parse_particle(line.cbegin(), line.cend(), record)) {
    // An accepted line has names within their ranges and non-negative lower errors.
    if (record.name.empty() || record.texName.empty()) __builtin_trap();
    for (char c : record.name)
      if (c < '!' || c > 'z') __builtin_trap();
    for (char c : record.texName)
      if (c < '!' || c > '}') __builtin_trap();
    if (record.mass.minusErr() < 0. || record.width.minusErr() < 0.) __builtin_trap();
  }
  return 0;
}
