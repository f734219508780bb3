/*
 * Stores the events of a sample and frees them at the end, while the particle references are only
 * borrowed from the table. Those references exist only after findParticleTypes has run, and
 * particle and setParticleType work on them.
 */
#include "Event/EventList.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Particle/ParticleTable.hh"

#include <cstdlib>

EventList::~EventList() {
  for (Event* event : eventList) delete event;
}

void EventList::add(Event* newEvent) {
  if (newEvent == nullptr) {
    LogAlert << "can not add 0 pointer to event list" << endmsg;
    exit(1);
  }
  eventList.push_back(newEvent);
}

Event* EventList::nextEvent() {
  // The cursor stops at the size, so further calls keep returning null until a rewind or another
  // add.
  if (currentEvent >= eventList.size()) return nullptr;
  return eventList[currentEvent++];
}

bool EventList::findParticleTypes(ParticleTable& pdtTable) {
  if (eventList.empty()) {
    LogAlert << "eventList is empty" << endmsg;
    exitAfterAlert();
  }
  Event* first = eventList.front();
  bool allFound = true;
  for (int i = 0; i < first->size(); ++i) {
    const float mass = first->p4(i)->Mass();
    Particle* found = pdtTable.particle(double(mass));
    // A null is stored as well, so that later positions keep their index: with no match at
    // position 1, position 2 is still entry 2.
    particleRefs.push_back(found);
    if (found == nullptr) {
      LogWarn << "did not find a particle with mass " << mass << endmsg;
      allFound = false;
    }
  }
  return allFound;
}

Particle* EventList::particle(unsigned int num) const {
  return num < particleRefs.size() ? particleRefs[num] : nullptr;
}

void EventList::setParticleType(int num, Particle* partRef) {
  if (num < 0 || std::size_t(num) >= particleRefs.size()) {
    LogAlert << "setting particle type of position " << num << " of " << particleRefs.size() << " positions"
             << endmsg;
    exit(1);
  }
  particleRefs[num] = partRef;
}
