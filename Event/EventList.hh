#ifndef EVENT_EVENTLIST_HH
#define EVENT_EVENTLIST_HH

#include "Event/Event.hh"

#include <cstddef>
#include <vector>

class Particle;
class ParticleTable;

// The events of one sample, in reading order, owned, handed out through a
// cursor.  Adding events leaves the cursor where it is; call rewind() before
// going through the list.
class EventList {
public:
  EventList() {}
  ~EventList();

  EventList(const EventList&) = delete;  // owns its events
  EventList& operator=(const EventList&) = delete;

  // Takes ownership; a null pointer: ALERT and exit status 1.
  void add(Event* newEvent);
  // The event under the cursor, moving it on; null at the end of the list.
  Event* nextEvent();
  void rewind() { currentEvent = 0; }
  int size() const { return int(eventList.size()); }

  // Appends to particleRefs the table particle of each final-state position,
  // found by the invariant mass in the first event (the cursor is not moved).
  // WARN for every position without a match; true when all were found.
  // An empty list: ALERT and exit status 1.
  bool findParticleTypes(ParticleTable& pdtTable);
  // Entry num of particleRefs, or null past its end.
  Particle* particle(unsigned int num) const;
  // Replaces entry num of particleRefs; num beyond the entries: ALERT and
  // exit status 1.
  void setParticleType(int num, Particle* partRef);

private:
  std::vector<Event*> eventList;
  std::size_t currentEvent = 0;  // index into eventList, size() at the end
  std::vector<Particle*> particleRefs;  // not owned: they belong to the table
};

#endif
