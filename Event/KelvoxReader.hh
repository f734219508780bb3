#ifndef EVENT_KELVOXREADER_HH
#define EVENT_KELVOXREADER_HH

#include "Event/EventReader.hh"

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

class EventList;

// Reads text files of four-vectors: per event `particles` groups (E, px, py,
// pz) in MeV, stored in GeV, then `skip` groups that are thrown away.  Line
// breaks carry no meaning.
//
// Files that end inside an event, or hold a token that is not a number, are
// read up to that point: the unfinished event is dropped and a WARN names the
// file and the number of events taken from it.
class KelvoxReader : public EventReader {
public:
  KelvoxReader() {}  // no files: fillAll adds nothing
  // No file is opened yet.  An empty list of files, or fewer than one
  // particle per event: ALERT and exit status 1.
  KelvoxReader(const std::vector<std::string>& files, int particles, int skip);
  ~KelvoxReader() override {}

  // Reads every file not read yet, in order, then rewinds evtList; true.
  // A file that cannot be opened: ALERT and exit status 1.
  bool fillAll(EventList& evtList) override;

  // What each file read so far gave, in reading order.
  struct FileRead {
    std::string fileName;
    int events = 0;             // events taken from the file
    bool stoppedEarly = false;  // reading ended before the end of the file
    std::string reason;         // why, when it stopped early
  };
  const std::vector<FileRead>& filesRead() const { return _filesRead; }

private:
  void readFile(const std::string& fileName, EventList& evtList);

  std::vector<std::string> fileNames;
  std::size_t currentFile = 0;  // index of the next file to read
  std::ifstream currentStream;
  int numParticles = 0;
  int linesToSkip = 0;
  std::vector<FileRead> _filesRead;
};

#endif
