#ifndef EVENT_EVENTREADER_HH
#define EVENT_EVENTREADER_HH

class EventList;

// A source of events that fills an event list.
class EventReader {
public:
  virtual ~EventReader() {}
  // Adds all events of the source to evtList and rewinds it.
  virtual bool fillAll(EventList& evtList) = 0;
};

#endif
