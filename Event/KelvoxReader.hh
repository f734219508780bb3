#ifndef EVENT_KELVOXREADER_HH
#define EVENT_KELVOXREADER_HH

#include "Event/EventReader.hh"
#include "Event/FourVectorTable.hh"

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
//
// A file is read in large segments whose text is converted in slices on the
// program's thread pool; the numbers, events and messages are those of a
// reading from the first byte to the last, on any number of threads.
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
  // The same into the compact form: appends the events of every file not
  // read yet; table.particles must be 0 or the reader's particles.
  bool fillAll(FourVectorTable& table);

  // What each file read so far gave, in reading order.
  struct FileRead {
    std::string fileName;
    int events = 0;             // events taken from the file
    bool stoppedEarly = false;  // reading ended before the end of the file
    std::string reason;         // why, when it stopped early
  };
  const std::vector<FileRead>& filesRead() const { return _filesRead; }

  // Bytes of text per segment and per slice of a segment; what is read does
  // not depend on them.
  void setSegmentBytes(std::size_t segment, std::size_t slice);

private:
  void readFile(const std::string& fileName, FourVectorTable& table);
  // The fast reading of the open file; false, with nothing recorded, where
  // only readSequentially can read it as it must be read.
  bool readInSegments(const std::string& fileName, FourVectorTable& table);
  // The reference: one number after the other from the first byte.
  void readSequentially(const std::string& fileName, FourVectorTable& table);

  std::vector<std::string> fileNames;
  std::size_t currentFile = 0;  // index of the next file to read
  std::ifstream currentStream;
  int numParticles = 0;
  int linesToSkip = 0;
  std::vector<FileRead> _filesRead;
  std::size_t segmentBytes = std::size_t(32) << 20;
  std::size_t sliceBytes = std::size_t(512) << 10;
};

#endif
