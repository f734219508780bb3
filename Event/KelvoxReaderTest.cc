/*
 * Checks the reader's event counts, units, log messages and process exits on small text files,
 * some of them damaged on purpose. Each file test writes its content into a temporary directory,
 * runs a reader over the paths with standard output captured, and compares events and log with
 * what it expects. The expectations come from three sources: counts worked out by hand, plain
 * stream extraction of the same bytes, and the reader's own result with default sizes on one
 * thread.
 */
#include "Event/KelvoxReader.hh"

#include "Event/EventList.hh"

#include "ErrLogger/testing/LogCapture.hh"
#include "Utils/ThreadPool.hh"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Event files for one test, in a directory of their own.
class EventFiles : public testing::Test {
protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/KelvoxReaderTest.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so the files go first. A name written several times
    // is listed several times; the repeated unlink fails and its result is ignored.
    for (const std::string& f : written) unlink(f.c_str());
    rmdir(dir.c_str());
  }

  std::string write(const std::string& name, const std::string& content) {
    const std::string path = dir + "/" + name;
    // Binary mode keeps "\r\n" and arbitrary bytes as given. The stream is a temporary that closes
    // at the end of this statement, so the whole content is in the file before a reader opens it;
    // writing the same name again replaces the old content.
    std::ofstream(path, std::ios::binary) << content;
    written.push_back(path);
    return path;
  }

  // Reads the files, returning the log written meanwhile.
  static std::string fill(KelvoxReader& reader, EventList& list) {
    testing::internal::CaptureStdout();
    // A non-fatal check, so that the capture is ended on the next line even when fillAll returns
    // false.
    EXPECT_TRUE(reader.fillAll(list));
    return testing::internal::GetCapturedStdout();
  }

  std::string dir;
  std::vector<std::string> written;
};

// `count` numbers 1, 2, 3, ... separated as given.
std::string numbers(int count, const std::string& separator = " ") {
  std::string text;
  // Every fourth number ends its line whatever the separator: a count of 6 with blanks gives "1 2
  // 3 4\n5 6 ", so one group of four fills one line.
  for (int i = 1; i <= count; ++i) text += std::to_string(i) + (i % 4 == 0 ? "\n" : separator);
  return text;
}

int countLines(const std::string& log, const std::string& prefix) {
  int n = 0;
  std::istringstream lines(log);
  // A search backwards from position 0 can match only at position 0, which makes this a test for
  // lines that begin with the prefix.
  for (std::string line; std::getline(lines, line);) n += line.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace

// An event takes 4 * (particles + skip) numbers, but is complete once its particles are read. With
// 3 particles and 1 skipped group that is 16: 48 numbers give 3 events, 44 still give 3 since only
// the skipped group is absent, and 46 give 3 plus a warning for the half-read group. Byte 63 in
// the garbage case is the length of numbers(24): 9 one-digit and 15 two-digit numbers make 39
// digits, plus 24 separators.
TEST_F(EventFiles, EventCountsFromNumbersWhateverTheLayout) {
  struct Case {
    const char* what;
    std::string content;
    int particles, skip;
    int events;
    const char* warning;  // part of the one WARN expected, or null for none
  };
  std::string oneLine = numbers(24);
  // numbers() breaks the line after every fourth number for any separator, so the breaks are
  // replaced here to get a true single line.
  for (char& c : oneLine) c = c == '\n' ? ' ' : c;
  const std::vector<Case> cases = {
      {"24 numbers, groups on lines", numbers(24), 3, 0, 2, nullptr},
      {"24 numbers on one line", oneLine, 3, 0, 2, nullptr},
      {"24 numbers, one per line, tabs and CRLF", numbers(24, "\r\n\t"), 3, 0, 2, nullptr},
      {"no newline at the end", "1 2 3 4 5 6 7 8 9 10 11 12", 3, 0, 1, nullptr},
      {"30 numbers: last event incomplete", numbers(30), 3, 0, 2, "ends inside an event (6 of 12 numbers)"},
      {"empty file", "", 3, 0, 0, nullptr},
      {"white space only", " \n\n\t ", 3, 0, 0, nullptr},
      {"one skipped group per event", numbers(48), 3, 1, 3, nullptr},
      {"file ends before the skipped group", numbers(44), 3, 1, 3, nullptr},
      {"file ends inside the skipped group", numbers(46), 3, 1, 3, "ends inside the skipped groups"},
      {"one particle per event", numbers(8), 1, 0, 2, nullptr},
      {"garbage token after two events", numbers(24) + "abc " + numbers(12), 3, 0, 2,
       ": not a number \"abc\" at byte 63, reading of the file stopped, the event in progress dropped; "
       "2 events read from it"},
      {"garbage inside the second event", numbers(12) + "1 2 3 4 1.0x 5 6", 3, 0, 1,
       "not a number \"x\" at byte"},
      {"garbage in the skipped group", numbers(12) + "1 2 nan 4" + numbers(12), 3, 1, 1,
       "in skipped groups, reading of the file stopped; 1 events read from it"},
      {"binary junk", std::string("\x01\x02\x7f", 3), 3, 0, 0, "not a number \"???\" at byte 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("case.dat", c.content);
    KelvoxReader reader({path}, c.particles, c.skip);
    EventList list;
    const std::string log = fill(reader, list);
    EXPECT_EQ(list.size(), c.events);
    // fillAll leaves the list rewound, so this walk starts at the first event without a further
    // call.
    for (Event* e = list.nextEvent(); e != nullptr; e = list.nextEvent()) EXPECT_EQ(e->size(), c.particles);
    if (c.warning == nullptr) {
      EXPECT_EQ(log, "");
    } else {
      // Exactly one line: a bad token also leaves an event unfinished, and that must not be
      // reported a second time.
      EXPECT_EQ(countLines(log, "WARN: /KelvoxReader.cc:"), 1) << log;
      EXPECT_NE(log.find("event file " + path), std::string::npos) << log;
      EXPECT_NE(log.find(c.warning), std::string::npos) << log;
      EXPECT_NE(log.find(std::to_string(c.events) + " events read from it"), std::string::npos) << log;
    }
  }
}

// The input also covers the accepted spellings of a number: exponent, leading plus, no digit
// before the point and none after it.
TEST_F(EventFiles, StoresFourVectorsInGeVInFileOrder) {
  // The third group of each event is skipped; it must not leak into the next.
  const std::string path = write("units.dat",
                                 "1000 0 0 0\n"
                                 "782.65 -120.5 33.25 1.5e2\n"
                                 "99 99 99 99\n"
                                 "134.9768 +0.5 -.25 2.\n"
                                 "-1 -2 -3 -4\n"
                                 "77 77 77 77\n");
  KelvoxReader reader({path}, 2, 1);
  EventList list;
  EXPECT_EQ(fill(reader, list), "");
  ASSERT_EQ(list.size(), 2);
  Event* first = list.nextEvent();
  Event* second = list.nextEvent();
  auto expectVector = [](Event* e, unsigned i, double E, double px, double py, double pz) {
    const Vector4<float>& v = *e->p4(i);
    // Exact comparison: the expected value is scaled in double and narrowed to float once, so a
    // reader that rounds in another order can fail here.
    EXPECT_EQ(v(0), float(E * 0.001)) << "particle " << i;
    EXPECT_EQ(v.Px(), float(px * 0.001)) << "particle " << i;
    EXPECT_EQ(v.Py(), float(py * 0.001)) << "particle " << i;
    EXPECT_EQ(v.Pz(), float(pz * 0.001)) << "particle " << i;
  };
  expectVector(first, 0, 1000, 0, 0, 0);
  // Fixes the scale by a literal, independent of the factor used in expectVector: 1000 MeV is 1
  // GeV.
  EXPECT_EQ((*first->p4(0))(0), 1.0f);
  expectVector(first, 1, 782.65, -120.5, 33.25, 150);
  expectVector(second, 0, 134.9768, 0.5, -0.25, 2);
  expectVector(second, 1, -1, -2, -3, -4);
}

TEST_F(EventFiles, SeveralFilesFollowEachOtherAndTheListIsRewound) {
  const std::string a = write("a.dat", "1000 0 0 0\n2000 0 0 0\n");
  const std::string b = write("b.dat", "3000 0 0 0\n4000 0 0 0 5000");  // incomplete last event
  const std::string c = write("c.dat", "6000 0 0 0\n");
  KelvoxReader reader({a, b, c}, 1, 0);
  EventList list;
  list.add(new Event);  // already in the list: the new events follow it
  const std::string log = fill(reader, list);
  // One event from before, two from a, two from b and one from c. The lone 5000 is one number of
  // the four an event needs, so no energy of 5 appears below and c starts with a fresh event.
  ASSERT_EQ(list.size(), 6);
  EXPECT_EQ(list.nextEvent()->size(), 0);  // rewound to the very first
  for (float energy : {1.0f, 2.0f, 3.0f, 4.0f, 6.0f}) EXPECT_EQ((*list.nextEvent()->p4(0))(0), energy);
  EXPECT_EQ(list.nextEvent(), nullptr);
  EXPECT_EQ(countLines(log, "WARN: "), 1) << log;
  EXPECT_NE(log.find("event file " + b + " ends inside an event (1 of 4 numbers), dropped; 2 events read from it"),
            std::string::npos)
      << log;

  // Nothing left to read: a second call only rewinds.
  list.nextEvent();
  // The empty log shows that the warning about b belongs to the reading of that file and is not
  // repeated.
  EXPECT_EQ(fill(reader, list), "");
  EXPECT_EQ(list.size(), 6);
  EXPECT_EQ(list.nextEvent()->size(), 0);
}

TEST_F(EventFiles, ReaderWithoutFilesAddsNothing) {
  KelvoxReader reader;
  EventList list;
  EXPECT_EQ(fill(reader, list), "");
  EXPECT_EQ(list.size(), 0);
}

// The constructor opens nothing, so both exits have to come from fillAll. In the first case a
// readable file precedes the missing one.
TEST_F(EventFiles, FileThatCannotBeOpenedEndsTheProcess) {
  const std::string missing = dir + "/missing.dat";
  EXPECT_ALERT_EXIT(
      {
        KelvoxReader reader({write("good.dat", "1 2 3 4\n"), missing}, 1, 0);
        EventList list;
        reader.fillAll(list);
      },
      "ALERT: /KelvoxReader.cc:[0-9]+: can not open " + missing);
  // On POSIX systems opening a directory for reading can succeed and only the reads fail, so this
  // is a different case from a missing path.
  EXPECT_ALERT_EXIT(
      {
        KelvoxReader reader({dir}, 1, 0);  // a directory is no event file
        EventList list;
        reader.fillAll(list);
      },
      "can not open " + dir);
}

TEST(KelvoxReaderDeathTest, RefusesAnEmptyListOfFilesAndEventsWithoutParticles) {
  EXPECT_ALERT_EXIT(KelvoxReader({}, 3, 0), "ALERT: /KelvoxReader.cc:[0-9]+: empty list of event files");
  // The file x.dat need not exist: the particle count is refused before any file is opened.
  EXPECT_ALERT_EXIT(KelvoxReader({"x.dat"}, 0, 0), "ALERT: /KelvoxReader.cc:[0-9]+: an event needs at least one particle");
}

// Seeded random files, from plausible event files with damage to arbitrary
// bytes: the reader must return, and keep exactly the complete events before
// the first token that is not a number, with at most one WARN.
TEST_F(EventFiles, SurvivesRandomBytes) {
  // A fixed seed repeats the same files on every run with the same standard library, so the round
  // number in a failure message is enough to find the input again.
  std::mt19937 random(7u);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> count(0, 80);
  const std::string alphabet = "0123456789+-.eE \n\t";
  // The bounds of the distribution are inclusive, hence the -1: 18 characters are picked by 0 to
  // 17.
  std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
  for (int round = 0; round < 600; ++round) {
    const int kind = round % 3;
    std::string content;
    if (kind == 0) {  // arbitrary bytes
      content.resize(std::size_t(count(random) * 10));
      for (char& c : content) c = char(byte(random));
    } else if (kind == 1) {  // characters of numbers only
      content.resize(std::size_t(count(random) * 10));
      for (char& c : content) c = alphabet[std::size_t(pick(random))];
    } else {  // a good file with a few bytes replaced
      content = numbers(count(random) * 4);
      // The test for empty content guards the modulo below, since count may return 0.
      for (int k = 0; k < 3 && !content.empty(); ++k)
        content[std::size_t(random() % content.size())] = char(byte(random));
    }
    // Particles and kind both follow round % 3, so each kind of content has its own particle
    // count: 1, 2 and 3. The parity of the round adds the skipped group, which makes six
    // combinations of 100 rounds each.
    const int particles = 1 + round % 3;
    const int skip = round % 2;

    // What formatted extraction makes of it: numbers up to the first failure.
    std::istringstream in(content);
    std::vector<double> values;
    double v;
    bool failed = false;
    // White space is skipped before the test for the end, so that trailing blanks end the loop
    // normally. Without that step the extraction would fail on them and count as a bad token.
    for (;;) {
      in >> std::ws;
      if (in.eof()) break;
      if (!(in >> v)) {
        failed = true;
        break;
      }
      values.push_back(v);
    }
    const int perEvent = 4 * (particles + skip);
    int expected = int(values.size()) / perEvent;
    // Round 5 has 3 particles and 1 skipped group, so 16 numbers per event: 46 values would give
    // 46 / 16 = 2 with 14 left over, and 14 >= 12 completes a third event. Without skipped groups
    // the remainder stays below 4 * particles and nothing is added.
    if (int(values.size()) % perEvent >= 4 * particles) ++expected;  // skipped groups cut short

    const std::string path = write("random.dat", content);
    KelvoxReader reader({path}, particles, skip);
    EventList list;
    const std::string log = fill(reader, list);
    ASSERT_EQ(list.size(), expected) << "round " << round;
    EXPECT_LE(countLines(log, "WARN: "), 1) << log;
    // Checked in one direction only, as a file of good numbers may still warn about an incomplete
    // event.
    if (failed) {
      EXPECT_NE(log.find("not a number"), std::string::npos) << "round " << round << ": " << log;
    }
    for (Event* e = list.nextEvent(); e != nullptr; e = list.nextEvent()) ASSERT_EQ(e->size(), particles);
  }
}

// The file is read in segments cut into slices that are scanned on the
// thread pool: the four-vectors, the record of each file and the messages
// must be those of the default reading for any segment and slice size and
// any number of threads, for good files, files cut short and files with a
// token that is not a number.
TEST_F(EventFiles, SameReadingForAnySegmentsSlicesAndThreads) {
  std::mt19937 random(11u);
  std::uniform_real_distribution<double> value(-2000., 2000.);
  std::uniform_int_distribution<int> separator(0, 5);
  const char* separators[] = {" ", "\n", "\t", "  ", "\r\n", " \n "};
  struct Reading {
    std::vector<float> values;
    std::vector<KelvoxReader::FileRead> files;
    std::string log;
  };
  // A segment of 0 keeps the reader's default sizes. The results are copied out because the reader
  // and the table end with this call.
  auto read = [&](const std::vector<std::string>& paths, int particles, int skip, std::size_t segment,
                  std::size_t slice) {
    KelvoxReader reader(paths, particles, skip);
    if (segment > 0) reader.setSegmentBytes(segment, slice);
    FourVectorTable table;
    testing::internal::CaptureStdout();
    reader.fillAll(table);
    // Braced initializers are evaluated from left to right; the captured log is fetched last,
    // after the reading is finished.
    Reading r{table.values, reader.filesRead(), testing::internal::GetCapturedStdout()};
    return r;
  };
  for (int round = 0; round < 24; ++round) {
    std::string content;
    const int nNumbers = 200 + round * 37;
    for (int i = 0; i < nNumbers; ++i) {
      char number[64];
      std::snprintf(number, sizeof number, round % 4 == 1 ? "%.3e" : "%.6f", value(random));
      content += number;
      content += separators[separator(random)];
    }
    // The 12 still counts as a number and the x stops the reading, at the latest about two thirds
    // into the file. Text behind it, which other segments or slices may hold, must add nothing.
    if (round % 3 == 1) content.insert(content.size() * 2 / 3, " 12x4 ");  // not a number
    if (round % 5 == 2) content += "1.5-2.5";                            // two numbers, no blank at the end
    const std::string path = write("sample" + std::to_string(round) + ".dat", content);
    // A second, intact file shows that an early stop in the first one does not carry over.
    const std::string other = write("other" + std::to_string(round) + ".dat", numbers(48));
    const int particles = 1 + round % 3;
    const int skip = round % 4 == 3 ? 1 : 0;
    ThreadPool::instance().setThreads(1);
    // The samples hold at most 1051 short numbers, far less than the default slice of 512 KiB, so
    // the reference reading has no cuts inside a file.
    const Reading expected = read({path, other}, particles, skip, 0, 0);
    // A slice size of 7 is shorter than a number such as "-1234.567890", so cuts fall inside
    // numbers; 4096 for both sizes asks for one slice per segment.
    for (unsigned threads : {1u, 4u})
      for (const auto& sizes : std::vector<std::pair<std::size_t, std::size_t>>{{64, 7}, {97, 13}, {700, 100},
                                                                                {4096, 4096}}) {
        ThreadPool::instance().setThreads(threads);
        const Reading got = read({path, other}, particles, skip, sizes.first, sizes.second);
        ASSERT_EQ(got.values, expected.values) << "round " << round << ", segment " << sizes.first;
        ASSERT_EQ(got.log, expected.log) << "round " << round << ", segment " << sizes.first;
        // Fatal on a mismatch, because the loop below indexes both vectors with the same f.
        ASSERT_EQ(got.files.size(), expected.files.size());
        for (std::size_t f = 0; f < got.files.size(); ++f) {
          EXPECT_EQ(got.files[f].events, expected.files[f].events);
          EXPECT_EQ(got.files[f].stoppedEarly, expected.files[f].stoppedEarly);
          EXPECT_EQ(got.files[f].reason, expected.files[f].reason);
        }
      }
  }
  // The pool is one instance for the whole program, so its thread count would otherwise outlast
  // this test.
  ThreadPool::instance().setThreads(1);
}
