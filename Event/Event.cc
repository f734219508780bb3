/*
 * Keeps each particle as a heap object that owns a heap four-vector, and frees both when the event
 * goes. The accessors return pointers into that storage, so callers can change the values but must
 * not use them after the event is destroyed.
 */
#include "Event/Event.hh"

#include "ErrLogger/ErrLogger.hh"

#include <cstdlib>

EvtPartData::EvtPartData(double e, double px, double py, double pz)
    : vector4(new Vector4<float>(float(e), float(px), float(py), float(pz))), pidVector{} {}

EvtPartData::~EvtPartData() { delete vector4; }

Event::~Event() {
  for (EvtPartData* particle : particles) delete particle;
}

void Event::addParticle(double e, double px, double py, double pz) {
  particles.push_back(new EvtPartData(e, px, py, pz));
}

// The index is unsigned, so -1 arrives as a huge value and fails the range check.
Vector4<float>* Event::p4(unsigned int i) {
  if (i >= particles.size()) {
    LogAlert << "accessing " << i << "th of " << particles.size() << " particles" << endmsg;
    exit(1);
  }
  return particles[i]->vector4;
}

float* Event::pid(unsigned int i) {
  if (i >= particles.size()) {
    LogAlert << "accessing pid of " << i << "th of " << particles.size() << " particles" << endmsg;
    exit(1);
  }
  return particles[i]->pidVector;
}
