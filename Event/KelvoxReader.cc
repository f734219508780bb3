#include "Event/KelvoxReader.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Event/EventList.hh"
#include "Event/TextNumberScanner.hh"
#include "Utils/ThreadPool.hh"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr double mevToGev = 0.001;
constexpr int numbersPerGroup = 4;  // E, px, py, pz

// The white space of the "C" locale, which separates the numbers.
inline bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Turns the numbers of one file, in reading order, into events: per event
// eventNumbers numbers, stored in GeV, then skipNumbers numbers thrown away.
class EventAssembler {
public:
  EventAssembler(int eventNumbers, int skipNumbers, std::vector<float>& out)
      : _eventNumbers(eventNumbers), _skipNumbers(skipNumbers), _event(std::size_t(eventNumbers)), _out(out) {}

  void add(const double* values, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (_inEvent) {
        _event[std::size_t(_got++)] = values[i];
        if (_got < _eventNumbers) continue;
        for (double v : _event) _out.push_back(float(v * mevToGev));
        ++_events;
        _got = 0;
        _inEvent = _skipNumbers == 0;
      } else if (++_got == _skipNumbers) {
        _got = 0;
        _inEvent = true;
      }
    }
  }

  // Whether the next number belongs to an event (else to skipped groups),
  // and how many numbers of that event or of those groups were read.
  bool inEvent() const { return _inEvent; }
  int got() const { return _got; }
  int events() const { return _events; }

private:
  int _eventNumbers, _skipNumbers;
  std::vector<double> _event;
  std::vector<float>& _out;
  bool _inEvent = true;
  int _got = 0;
  int _events = 0;
};

}  // namespace

KelvoxReader::KelvoxReader(const std::vector<std::string>& files, int particles, int skip)
    : fileNames(files), currentFile(0), numParticles(particles), linesToSkip(skip) {
  if (fileNames.empty()) {
    LogAlert << "empty list of event files" << endmsg;
    exitAfterAlert();
  }
  // An event without particles would consume no input and never end a file.
  if (numParticles < 1) {
    LogAlert << "an event needs at least one particle, not " << numParticles << endmsg;
    exitAfterAlert();
  }
}

void KelvoxReader::setSegmentBytes(std::size_t segment, std::size_t slice) {
  segmentBytes = std::max<std::size_t>(segment, 2);
  sliceBytes = std::max<std::size_t>(slice, 1);
}

bool KelvoxReader::fillAll(FourVectorTable& table) {
  if (currentFile < fileNames.size()) table.particles = numParticles;
  while (currentFile < fileNames.size()) {
    readFile(fileNames[currentFile], table);
    ++currentFile;
  }
  return true;
}

bool KelvoxReader::fillAll(EventList& evtList) {
  FourVectorTable table;
  fillAll(table);
  // The events are made on the thread pool, each task its own slots, and
  // added in reading order.
  const std::size_t n = table.size();
  std::vector<Event*> events(n);
  const std::size_t taskEvents = 4096;
  ThreadPool::instance().parallelFor((n + taskEvents - 1) / taskEvents, [&](std::size_t task) {
    const std::size_t last = std::min(n, (task + 1) * taskEvents);
    for (std::size_t i = task * taskEvents; i < last; ++i) {
      const float* v = table.event(i);
      Event* event = new Event;
      event->reserve(unsigned(numParticles));
      for (int p = 0; p < numParticles; ++p, v += numbersPerGroup) event->addParticle(v[0], v[1], v[2], v[3]);
      events[i] = event;
    }
  });
  for (Event* event : events) evtList.add(event);
  evtList.rewind();
  return true;
}

namespace {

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

// The WARN of a file that ends inside an event (inEvent) or inside the
// skipped groups after one, with `got` of `wanted` numbers read; the reason
// recorded for the file.
std::string endInsideEvent(const std::string& fileName, bool inEvent, int got, int wanted, int eventsRead) {
  if (inEvent) {
    LogWarn << "event file " << fileName << " ends inside an event (" << got << " of " << wanted
            << " numbers), dropped; " << eventsRead << " events read from it" << endmsg;
    return "ends inside an event";
  }
  LogWarn << "event file " << fileName << " ends inside the skipped groups of its last event (" << got << " of "
          << wanted << " numbers); " << eventsRead << " events read from it" << endmsg;
  return "ends inside the skipped groups of its last event";
}

}  // namespace

void KelvoxReader::readFile(const std::string& fileName, FourVectorTable& table) {
  std::error_code ignored;
  if (!std::filesystem::is_directory(fileName, ignored)) currentStream.open(fileName, std::ios::binary);
  if (!currentStream.is_open()) {
    LogAlert << "can not open " << fileName << endmsg;
    exitAfterAlert();
  }
  const std::size_t tableSize = table.values.size();
  if (!readInSegments(fileName, table)) {
    // A token that is not a number, or text without white space for a whole
    // segment: the file is read again from its first byte, number by number,
    // which also words the message.
    table.values.resize(tableSize);
    currentStream.clear();
    currentStream.seekg(0);
    readSequentially(fileName, table);
  }
  currentStream.close();
  currentStream.clear();
}

bool KelvoxReader::readInSegments(const std::string& fileName, FourVectorTable& table) {
  const int eventNumbers = numbersPerGroup * numParticles;
  const int skipNumbers = numbersPerGroup * (linesToSkip > 0 ? linesToSkip : 0);
  EventAssembler assembler(eventNumbers, skipNumbers, table.values);
  std::streambuf* source = currentStream.rdbuf();

  // Segments of text cut at their last white space; the rest is kept for
  // the next one.  Each segment is cut into slices at white space, scanned
  // in parallel, and its numbers handed on in order.
  std::vector<char> buffer(segmentBytes + 1);
  std::vector<std::vector<double>> sliceValues;
  std::size_t kept = 0;
  for (bool endOfFile = false; !endOfFile;) {
    const std::streamsize wanted = std::streamsize(segmentBytes - kept);
    const std::streamsize got = source == nullptr ? 0 : source->sgetn(buffer.data() + kept, wanted);
    const std::size_t filled = kept + std::size_t(got > 0 ? got : 0);
    endOfFile = got < wanted;
    buffer[filled] = '\0';  // stops the scan of the last number
    std::size_t textEnd = filled;
    if (!endOfFile) {
      while (textEnd > 0 && !isBlank(buffer[textEnd - 1])) --textEnd;
      if (textEnd == 0) return false;
      --textEnd;  // the blank stops the last number
    }

    std::vector<std::size_t> bounds{0};
    for (std::size_t at = sliceBytes; at < textEnd; at += sliceBytes) {
      std::size_t b = std::max(at, bounds.back());
      while (b < textEnd && !isBlank(buffer[b])) ++b;
      if (b < textEnd) bounds.push_back(b);
    }
    bounds.push_back(textEnd);
    const std::size_t nSlices = bounds.size() - 1;
    sliceValues.resize(nSlices);
    std::vector<char> sliceFailed(nSlices, 0);
    ThreadPool::instance().parallelFor(nSlices, [&](std::size_t s) {
      sliceValues[s].clear();
      std::size_t stop = 0;
      sliceFailed[s] = TextNumberScanner::scanText(buffer.data() + bounds[s], bounds[s + 1] - bounds[s],
                                                   sliceValues[s], stop) == TextNumberScanner::notANumber;
    });
    for (std::size_t s = 0; s < nSlices; ++s) {
      if (sliceFailed[s]) return false;
      assembler.add(sliceValues[s].data(), sliceValues[s].size());
    }
    kept = filled - textEnd;
    std::memmove(buffer.data(), buffer.data() + textEnd, kept);
  }

  std::string stopReason;
  if (assembler.got() > 0)
    stopReason = endInsideEvent(fileName, assembler.inEvent(), assembler.got(),
                                assembler.inEvent() ? eventNumbers : skipNumbers, assembler.events());
  _filesRead.push_back(FileRead{fileName, assembler.events(), !stopReason.empty(), stopReason});
  return true;
}

void KelvoxReader::readSequentially(const std::string& fileName, FourVectorTable& table) {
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
      stopReason = endInsideEvent(fileName, true, got, eventNumbers, eventsRead);
      break;
    }
    if (gap == Gap::notANumber) {
      LogWarn << "event file " << fileName << ": not a number \"" << scanner.offendingText() << "\" at byte "
              << scanner.tokenOffset() << ", reading of the file stopped, the event in progress dropped; "
              << eventsRead << " events read from it" << endmsg;
      stopReason = "not a number at byte " + std::to_string(scanner.tokenOffset());
      break;
    }

    for (int i = 0; i < eventNumbers; ++i) table.values.push_back(float(values[std::size_t(i)] * mevToGev));
    ++eventsRead;

    gap = readNumbers(scanner, values.data(), skipNumbers, got);
    if (gap == Gap::endOfFile && got > 0) {
      stopReason = endInsideEvent(fileName, false, got, skipNumbers, eventsRead);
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
  _filesRead.push_back(FileRead{fileName, eventsRead, !stopReason.empty(), stopReason});
}
