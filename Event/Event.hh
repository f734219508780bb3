#ifndef EVENT_EVENT_HH
#define EVENT_EVENT_HH

#include "qft/tensor/Vector4.hh"

#include <vector>

// One final-state particle of an event: its four-vector (GeV), owned.
class EvtPartData {
public:
  // The four-vector (e, px, py, pz), each value converted to float.
  EvtPartData(double e, double px, double py, double pz);
  ~EvtPartData();

  EvtPartData(const EvtPartData&) = delete;  // owns its four-vector
  EvtPartData& operator=(const EvtPartData&) = delete;

  Vector4<float>* vector4;
  float pidVector[7];  // identification values; zero, no reader fills them
};

// The final-state particles of one reaction, in file order, owned.
class Event {
public:
  Event() {}
  ~Event();

  Event(const Event&) = delete;  // owns its particles
  Event& operator=(const Event&) = delete;

  void addParticle(double e, double px, double py, double pz);
  // Room for n particles, so that filling takes a single allocation.
  void reserve(unsigned int n) { particles.reserve(n); }

  // Particle i (from 0); out of range: ALERT and exit status 1.
  Vector4<float>* p4(unsigned int i);
  float* pid(unsigned int i);

  int size() const { return int(particles.size()); }

  std::vector<EvtPartData*> particles;
  double weight = 1.0;  // not used by the analysis
};

#endif
