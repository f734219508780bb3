#include "Event/KelvoxReader.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Event/EventList.hh"
#include "Event/TextNumberScanner.hh"

#include <cstdlib>
#include <filesystem>

namespace {

constexpr double mevToGev = 0.001;
constexpr int numbersPerGroup = 4;  // E, px, py, pz

// Why the numbers of one event, or of its skipped groups, could not be read.
enum class Gap { none, endOfFile, notANumber };

// Reads `count` numbers into `values`; `got` tells how many were read.
Gap readNumbers(TextNumberScanner& scanner, double* values, int count, int& got) {
  for (got = 0; got < count; ++got) {
    switch (scanner.next(values[got])) {
      case TextNumberScanner::number:
        break;
      case TextNumberScanner::endOfInput:
        return Gap::endOfFile;
      case TextNumberScanner::notANumber:
        return Gap::notANumber;
    }
  }
  return Gap::none;
}

}  // namespace

KelvoxReader::KelvoxReader(const std::vector<std::string>& files, int particles, int skip)
    : fileNames(files), currentFile(0), numParticles(particles), linesToSkip(skip) {
  if (fileNames.empty()) {
    LogAlert << "empty list of event files" << endmsg;
    exit(1);
  }
  // An event without particles would consume no input and never end a file.
  if (numParticles < 1) {
    LogAlert << "an event needs at least one particle, not " << numParticles << endmsg;
    exit(1);
  }
}

bool KelvoxReader::fillAll(EventList& evtList) {
  while (currentFile < fileNames.size()) {
    readFile(fileNames[currentFile], evtList);
    ++currentFile;
  }
  evtList.rewind();
  return true;
}

void KelvoxReader::readFile(const std::string& fileName, EventList& evtList) {
  std::error_code ignored;
  if (!std::filesystem::is_directory(fileName, ignored)) currentStream.open(fileName, std::ios::binary);
  if (!currentStream.is_open()) {
    LogAlert << "can not open " << fileName << endmsg;
    exit(1);
  }

  TextNumberScanner scanner(currentStream);
  const int eventNumbers = numbersPerGroup * numParticles;
  const int skipNumbers = numbersPerGroup * (linesToSkip > 0 ? linesToSkip : 0);
  std::vector<double> values(std::size_t(eventNumbers > skipNumbers ? eventNumbers : skipNumbers));
  int eventsRead = 0;
  std::string stopReason;

  for (;;) {
    int got = 0;
    Gap gap = readNumbers(scanner, values.data(), eventNumbers, got);
    if (gap == Gap::endOfFile && got == 0) break;  // the file ends between events
    if (gap == Gap::endOfFile) {
      LogWarn << "event file " << fileName << " ends inside an event (" << got << " of " << eventNumbers
              << " numbers), dropped; " << eventsRead << " events read from it" << endmsg;
      stopReason = "ends inside an event";
      break;
    }
    if (gap == Gap::notANumber) {
      LogWarn << "event file " << fileName << ": not a number \"" << scanner.offendingText() << "\" at byte "
              << scanner.tokenOffset() << ", reading of the file stopped, the event in progress dropped; "
              << eventsRead << " events read from it" << endmsg;
      stopReason = "not a number at byte " + std::to_string(scanner.tokenOffset());
      break;
    }

    Event* event = new Event;
    event->reserve(unsigned(numParticles));
    for (int i = 0; i < eventNumbers; i += numbersPerGroup)
      event->addParticle(values[i] * mevToGev, values[i + 1] * mevToGev, values[i + 2] * mevToGev,
                         values[i + 3] * mevToGev);
    evtList.add(event);
    ++eventsRead;

    gap = readNumbers(scanner, values.data(), skipNumbers, got);
    if (gap == Gap::endOfFile && got > 0) {
      LogWarn << "event file " << fileName << " ends inside the skipped groups of its last event (" << got
              << " of " << skipNumbers << " numbers); " << eventsRead << " events read from it" << endmsg;
      stopReason = "ends inside the skipped groups of its last event";
      break;
    }
    if (gap == Gap::endOfFile) break;
    if (gap == Gap::notANumber) {
      LogWarn << "event file " << fileName << ": not a number \"" << scanner.offendingText() << "\" at byte "
              << scanner.tokenOffset() << " in skipped groups, reading of the file stopped; " << eventsRead
              << " events read from it" << endmsg;
      stopReason = "not a number at byte " + std::to_string(scanner.tokenOffset());
      break;
    }
  }
  currentStream.close();
  currentStream.clear();
  _filesRead.push_back(FileRead{fileName, eventsRead, !stopReason.empty(), stopReason});
}
