#ifndef EVENT_FOURVECTORTABLE_HH
#define EVENT_FOURVECTORTABLE_HH

#include <cstddef>
#include <vector>

// The four-vectors of a sample's events in one flat array, in reading order:
// per event `particles` groups (E, px, py, pz) in GeV, as the particles of an
// Event hold them (float).  A compact form for large samples: no object per
// event or particle.
struct FourVectorTable {
  int particles = 0;
  std::vector<float> values;

  std::size_t size() const { return particles > 0 ? values.size() / (4 * std::size_t(particles)) : 0; }
  // The 4 * particles values of event i.
  const float* event(std::size_t i) const { return values.data() + 4 * std::size_t(particles) * i; }
};

#endif
