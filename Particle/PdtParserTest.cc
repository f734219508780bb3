/*
 * Tests the reading of particle tables on two levels: single lines handed to the parser, and whole
 * files loaded into a table. The line tests run a text through one helper that captures the log
 * along with the result, and compare it with lists of accepted and rejected lines; a test on
 * random text follows. The file tests give the parser missing, unsuitable, mixed and overlong
 * files and check what reaches the table and what reaches the log. Last, the table from the source
 * tree is loaded once and queried for known particles.
 */
#include "Particle/ParticleGrammar.hh"
#include "Particle/PdtParser.hh"

#include "ErrLogger/testing/LogCapture.hh"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {


// What one parsed line gave. When accepted is false, data may hold the fields read before the
// failure and should not be relied on.
struct LineResult {
  bool accepted = false;
  ParticleData data;
  std::string log;
};

// Parses a single line with a fresh parser while standard output is captured, so that the result,
// the record and the log text can be checked together.
LineResult parseLine(const std::string& line) {
  LineResult r;
  PdtParser parser;
  r.log = capturedStdout([&] { r.accepted = parser.parse(line.cbegin(), line.cend(), r.data); });
  return r;
}

// The remainder of the single ERROR message in `log`, or "<no message>".
std::string errorRemainder(const std::string& log) {
  const std::string marker = "failed parsing at: ";
  const size_t at = log.find(marker);
  // The log has to begin with the grammar's ERROR prefix (rfind with position 0 tests only the
  // start) and end with a newline. Anything else yields the placeholder, which equals none of the
  // expected remainders.
  if (log.rfind("ERROR: /ParticleGrammar.hh:", 0) != 0 || at == std::string::npos || log.back() != '\n')
    return "<no message>";
  // Cuts out what lies between the marker and the final newline: "failed parsing at: Meson" plus
  // newline gives "Meson". A second message would stay in the result and make the comparison fail.
  return log.substr(at + marker.size(), log.size() - at - marker.size() - 1);
}

// Test names from the case descriptions.
template <class Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
  std::string name;
  // googletest allows only letters, digits and underscores here, so "no name" becomes "no_name".
  // Two descriptions must not map to the same name, as names within a suite have to be unique. The
  // cast is needed because isalnum is undefined for negative char values.
  for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

// ---------------------------------------------------------------- accepted

struct Accepted {
  const char* what;
  // The input text; the members after it are the values expected in the record, with the lower
  // errors already made positive.
  std::string line;
  ParticleType type;
  std::string name, texName;
  int charge, twoJ, iso, isoThree, strange, charm;
  double mass, massPlus, massMinus, width, widthPlus, widthMinus;
  DynFunctionType shape;
};

// googletest finds this function by overload and prints the description for a parameter instead of
// a dump of its bytes.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.what; }

const Accepted acceptedLines[] = {
    {"full line with both error groups",
     "Meson omega \\omega 0 2 -1 -1 -1 0 0 0 0 0.78266 (0.00013 -0.00012) 0.00868 (0.00014 -0.00015) BW BR=8%",
     meson, "omega", "\\omega", 0, 2, 0, 0, 0, 0, 0.78266, 0.00013, 0.00012, 0.00868, 0.00014, 0.00015, BW},
    {"no error groups give zero errors",
     "Meson pi0 \\pi^{0} 0 0 -1 1 -1 2 0 0 0 0.1349768 7.81e-09 undefined -", meson, "pi0", "\\pi^{0}", 0, 0, 2, 0,
     0, 0, 0.1349768, 0, 0, 7.81e-09, 0, 0, undefined},
    {"mass group only, positive minus error kept",
     "Baryon p p 3 1 1 0 0 1 1 0 0 0.938 (1e-3 2e-3) 0 undefined stable", baryon, "p", "p", 3, 1, 1, 1, 0, 0,
     0.938, 1e-3, 2e-3, 0, 0, 0, undefined},
    {"width group only",
     "Lepton mu- \\mu^{-} -3 1 1 0 0 0 0 0 0 0.10566 3e-19 (3e-25 -4e-25) undefined x", lepton, "mu-", "\\mu^{-}",
     -3, 1, 0, 0, 0, 0, 0.10566, 0, 0, 3e-19, 3e-25, 4e-25, undefined},
    {"blanks around and inside groups, tabs, CR at the end",
     " \t Baryon\tDelta++ \\Delta^{++}  6 3 1 0 0 3 3 0 0 1.232 ( 0.002\t-0.002 ) 0.117 (0.003 -0.003 )relBW - \r",
     baryon, "Delta++", "\\Delta^{++}", 6, 3, 3, 3, 0, 0, 1.232, 0.002, 0.002, 0.117, 0.003, 0.003, relBW},
    {"keyword glued to the name", "Mesonpi0 \\pi^{0} 0 0 -1 1 -1 2 0 0 0 0.135 0 undefined -", meson, "pi0",
     "\\pi^{0}", 0, 0, 2, 0, 0, 0, 0.135, 0, 0, 0, 0, 0, undefined},
    {"all real forms", "Special x x 0 0 0 0 0 0 0 0 0 .5 (5. +1e-3) 2.5E+2 (-0.5 1E2) BW r", special, "x", "x", 0, 0,
     0, 0, 0, 0, 0.5, 5., 1e-3, 250., -0.5, 100., BW},
    {"longest line-shape keyword, remark glued to it",
     "Meson f f 0 4 1 1 1 0 0 0 0 1.27 0.18 relBWBlattWKremark", meson, "f", "f", 0, 4, 0, 0, 0, 0, 1.27, 0, 0, 0.18,
     0, 0, relBWBlattWK},
    {"shorter keyword when the longer one is incomplete", "Meson f f 0 4 1 1 1 0 0 0 0 1.27 0.18 relBWBlatt",
     meson, "f", "f", 0, 4, 0, 0, 0, 0, 1.27, 0, 0, 0.18, 0, 0, relBW},
    {"remark with blanks inside", "Parton g g 0 2 0 0 0 0 0 0 0 0 0 BW a remark with  blanks", parton, "g", "g", 0, 2,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, BW},
    {"range ends of both names", "Nucleus !z !} 0 0 0 0 0 0 0 0 0 1 1 undefined x", nucleus, "!z", "!}", 0, 0, 0, 0,
     0, 0, 1, 0, 0, 1, 0, 0, undefined},
    {"name ends at '{', which may open the TeX name", "Boson a{b} 0 0 0 0 0 0 0 0 0 1 1 undefined x", boson, "a",
     "{b}", 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, undefined},
    {"32-bit integer limits", "Meson m m 2147483647 -2147483648 0 0 0 1 -1 -3 4 1 1 BW x", meson, "m", "m",
     2147483647, -2147483648, 1, -1, -3, 4, 1, 0, 0, 1, 0, 0, BW},
};

class AcceptedLine : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedLine, StoresEveryField) {
  const Accepted& c = GetParam();
  const LineResult r = parseLine(c.line);
  // Stops here on a rejected line, since the fields of a partly filled record would only produce
  // misleading follow-up failures.
  ASSERT_TRUE(r.accepted) << c.what;
  EXPECT_EQ(r.log, "");
  const ParticleData& d = r.data;
  EXPECT_EQ(d.type, c.type);
  EXPECT_EQ(d.name, c.name);
  EXPECT_EQ(d.texName, c.texName);
  EXPECT_EQ(d.charge, c.charge);
  EXPECT_EQ(d.twoJ, c.twoJ);
  EXPECT_EQ(d.iso, c.iso);
  EXPECT_EQ(d.isoThree, c.isoThree);
  EXPECT_EQ(d.strange, c.strange);
  EXPECT_EQ(d.charm, c.charm);
  // The reals are compared with a tolerance of a few units in the last place, because text
  // conversion in the parser and in the compiler may round differently.
  EXPECT_DOUBLE_EQ(d.mass.mean(), c.mass);
  EXPECT_DOUBLE_EQ(d.mass.plusErr(), c.massPlus);
  EXPECT_DOUBLE_EQ(d.mass.minusErr(), c.massMinus);
  EXPECT_DOUBLE_EQ(d.width.mean(), c.width);
  EXPECT_DOUBLE_EQ(d.width.plusErr(), c.widthPlus);
  EXPECT_DOUBLE_EQ(d.width.minusErr(), c.widthMinus);
  EXPECT_EQ(d.dynamicFunction, c.shape);
  // Fields 6 to 8 are checked but never stored.
  EXPECT_EQ(d.parity.parity(), -2);
  EXPECT_EQ(d.chargeParity.parity(), -2);
  EXPECT_EQ(d.gParity.parity(), -2);
}

// Runs the test once for each entry of the list, under the name made from its description.
INSTANTIATE_TEST_SUITE_P(Grammar, AcceptedLine, testing::ValuesIn(acceptedLines), caseName<Accepted>);

TEST(Grammar, EveryTypeKeyword) {
  const std::pair<const char*, ParticleType> keywords[] = {{"Parton", parton}, {"Lepton", lepton},
                                                           {"Boson", boson},   {"Meson", meson},
                                                           {"Baryon", baryon}, {"Nucleus", nucleus},
                                                           {"Special", special}};
  for (const auto& k : keywords) {
    // The rest of the line is valid and the same for every keyword, so a failure can only come
    // from the type.
    const LineResult r = parseLine(std::string(k.first) + " x x 0 0 0 0 0 0 0 0 0 1 1 BW r");
    ASSERT_TRUE(r.accepted) << k.first;
    EXPECT_EQ(r.data.type, k.second);
  }
}

// ---------------------------------------------------------------- comments

TEST(Grammar, CommentLinesAddNothingAndSayNothing) {
  // Comments and bad lines both return false; the empty log is what tells them apart. The last
  // text is a complete particle line behind "#", which shows that the marker decides before any
  // field is read.
  for (const std::string line : {"#", "*", "# type name ...", "  \t* Meson pi0", "#Meson pi0 \\pi^{0} 0 0 -1 1 -1 2 0 0 0 0.135 0 BW x"}) {
    const LineResult r = parseLine(line);
    EXPECT_FALSE(r.accepted) << line;
    EXPECT_EQ(r.log, "") << line;
  }
}

// ---------------------------------------------------------------- rejected

struct Rejected {
  const char* what;
  std::string line;
  // The text echoed in the message. It starts where the failed part of the line starts, not at the
  // character that did not fit.
  std::string remainder;
};

void PrintTo(const Rejected& c, std::ostream* os) { *os << c.what; }

// Fields 9 onwards of a valid line: I, I3, S, charm, mass, width, line shape and remark. It has to
// be defined before the list below, whose strings are built from it at program start in the order
// of definition.
const std::string tailOk = "2 0 0 0 0.135 0 undefined x";
// The grammar reads a line in two parts, and the expected remainder shows which of them failed. A
// fault in the first eight fields echoes the whole line without its leading blanks: for the charge
// "0.5" the integer 0 is read and ".5" then fails as 2J. A later fault echoes from field 9 on: for
// the isospin "1.5" the text starts again at "1.5", although the 1 had been read. When the line
// ends after field 8, nothing is left to echo, trailing blanks included.
const Rejected rejectedLines[] = {
    {"empty line", "", ""},
    {"blank line", " \t \r", ""},
    {"starts with field 9", "  " + tailOk, tailOk},
    {"no name", "Meson", "Meson"},
    {"keyword in lower case", "meson pi0 \\pi^{0} 0 0 -1 1 -1 " + tailOk, "meson pi0 \\pi^{0} 0 0 -1 1 -1 " + tailOk},
    {"name with '~' leaves a TeX name starting with '~'", " Meson pi~0 \\pi 0 0 -1 1 -1 " + tailOk,
     "Meson pi~0 \\pi 0 0 -1 1 -1 " + tailOk},
    {"name with a byte above 0x7F", "Meson pi\xb0 x 0 0 -1 1 -1 " + tailOk, "Meson pi\xb0 x 0 0 -1 1 -1 " + tailOk},
    {"TeX name with a control character", "Meson pi \x01pi 0 0 -1 1 -1 " + tailOk,
     "Meson pi \x01pi 0 0 -1 1 -1 " + tailOk},
    {"charge not an integer", "Meson pi0 p 0.5 0 -1 1 -1 " + tailOk, "Meson pi0 p 0.5 0 -1 1 -1 " + tailOk},
    {"G-parity missing", "Meson pi0 p 0 0 -1 1", "Meson pi0 p 0 0 -1 1"},
    {"integer beyond 32 bits", "Meson pi0 p 2147483648 0 -1 1 -1 " + tailOk,
     "Meson pi0 p 2147483648 0 -1 1 -1 " + tailOk},
    {"line ends after field 8", "Meson pi0 p 0 0 -1 1 -1", ""},
    {"line ends after field 8, trailing blanks", "Meson pi0 p 0 0 -1 1 -1  \t", ""},
    {"line ends after the line shape (no remark)", "Meson pi0 p 0 0 -1 1 -1 2 0 0 0 0.135 0 undefined",
     "2 0 0 0 0.135 0 undefined"},
    {"no remark, trailing blanks", "Meson pi0 p 0 0 -1 1 -1 2 0 0 0 0.135 0 BW  ", "2 0 0 0 0.135 0 BW  "},
    {"unknown line shape", "Meson pi0 p 0 0 -1 1 -1 2 0 0 0 0.135 0 Flatte x", "2 0 0 0 0.135 0 Flatte x"},
    {"error group with one real", "Meson pi0 p 0 0 -1 1 -1 2 0 0 0 0.135 (0.1) 0 BW x",
     "2 0 0 0 0.135 (0.1) 0 BW x"},
    {"error group not closed", "Meson pi0 p 0 0 -1 1 -1 2 0 0 0 0.135 (0.1 0.1 0 BW x",
     "2 0 0 0 0.135 (0.1 0.1 0 BW x"},
    {"isospin not an integer", "Meson pi0 p 0 0 -1 1 -1 1.5 0 0 0 0.135 0 BW x", "1.5 0 0 0 0.135 0 BW x"},
    {"width missing", "Meson pi0 p 0 0 -1 1 -1 2 0 0 0 0.135 BW x", "2 0 0 0 0.135 BW x"},
    {"mass written as nan", "Meson pi0 p 0 0 -1 1 -1 2 0 0 0 nan 0 BW x", "2 0 0 0 nan 0 BW x"},
    {"width written as inf", "Meson pi0 p 0 0 -1 1 -1 2 0 0 0 0.135 inf BW x", "2 0 0 0 0.135 inf BW x"},
    {"exponent without digits", "Meson pi0 p 0 0 -1 1 -1 2 0 0 0 0.135e 0 BW x", "2 0 0 0 0.135e 0 BW x"},
    {"real beyond the double range", "Meson pi0 p 0 0 -1 1 -1 2 0 0 0 1e400 0 BW x", "2 0 0 0 1e400 0 BW x"},
    {"a lone point is no real", "Meson pi0 p 0 0 -1 1 -1 2 0 0 0 . 0 BW x", "2 0 0 0 . 0 BW x"},
};

class RejectedLine : public testing::TestWithParam<Rejected> {};

TEST_P(RejectedLine, WritesTheUnparsedRemainder) {
  const Rejected& c = GetParam();
  const LineResult r = parseLine(c.line);
  EXPECT_FALSE(r.accepted) << c.what;
  // Comparing the extracted text also checks that a message was written at all, since the
  // placeholder for a missing one never matches.
  EXPECT_EQ(errorRemainder(r.log), c.remainder) << c.what << "\nlog: " << r.log;
}

INSTANTIATE_TEST_SUITE_P(Grammar, RejectedLine, testing::ValuesIn(rejectedLines), caseName<Rejected>);

// ---------------------------------------------------------------- robustness

// Lines of random bytes, and mutations of a valid line: the parser must return
// (no crash, no hang), write at most one message, and whatever it accepts
// must carry names within their character ranges.
TEST(Grammar, ArbitraryBytesNeverBreakTheParser) {
  // A fixed seed gives the same lines on every run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 rng(20240531);
  const std::string valid =
      "Meson omega \\omega 0 2 -1 -1 -1 0 0 0 0 0.78266 (0.00013 -0.00013) 0.00868 (0.00013 -0.00013) BW x";
  // Made of blanks, digits, signs, brackets, comment marks and the letters of some keywords, so
  // that this noise gets further into the grammar than raw bytes do. "~" lies outside the ranges
  // of both names, while "{" and "}" are allowed only in the TeX name.
  const std::string alphabet = " \t()+-.0123456789eE#*MesonBWrelundefinedBlattWK\\{}~";
  int accepted = 0, comments = 0, rejected = 0;
  ErrLogger::instance()->setLevel(log4cpp::Priority::ALERT);  // keep the output short; the text is checked above
  // The remainder of i by 3 picks the kind of line, which gives 20000 lines of each.
  for (int i = 0; i < 60000; ++i) {
    std::string line;
    switch (i % 3) {
      case 0: {  // raw bytes
        // Both bounds are included, so empty lines occur as well.
        const int n = std::uniform_int_distribution<int>(0, 200)(rng);
        // The distribution is not defined for char types; it therefore draws an int from 0 to 255,
        // which is then cast to a byte.
        for (int k = 0; k < n; ++k) line += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
        break;
      }
      case 1: {  // grammar-shaped noise
        const int n = std::uniform_int_distribution<int>(0, 150)(rng);
        // The upper bound is itself a possible result, hence size() - 1.
        for (int k = 0; k < n; ++k) line += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
        break;
      }
      default: {  // a valid line with a few bytes replaced, inserted or cut
        line = valid;
        const int edits = std::uniform_int_distribution<int>(1, 4)(rng);
        // The check for an empty line protects the next statement, where size() - 1 would wrap
        // around to the largest size_t.
        for (int e = 0; e < edits && !line.empty(); ++e) {
          const size_t pos = std::uniform_int_distribution<size_t>(0, line.size() - 1)(rng);
          const char byte = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
          switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
            case 0: line[pos] = byte; break;
            case 1: line.insert(pos, 1, byte); break;
            // Erasing stops at the end of the line, so a count of up to 10 is valid at any
            // position.
            default: line.erase(pos, std::uniform_int_distribution<size_t>(1, 10)(rng)); break;
          }
        }
      }
    }
    // A new record for each line: the grammar appends to the two names character by character, so
    // a reused record would carry the names of earlier lines along.
    ParticleData d;
    PdtParser parser;
    if (parser.parse(line.cbegin(), line.cend(), d)) {
      ++accepted;
      ASSERT_FALSE(d.name.empty());
      ASSERT_FALSE(d.texName.empty());
      for (char ch : d.name) ASSERT_TRUE(ch >= '!' && ch <= 'z') << line;
      for (char ch : d.texName) ASSERT_TRUE(ch >= '!' && ch <= '}') << line;
      ASSERT_GE(d.mass.minusErr(), 0.);
      ASSERT_GE(d.width.minusErr(), 0.);
      // One of the two conditions holds for every double except NaN.
      ASSERT_TRUE(std::isfinite(d.mass.mean()) || std::isinf(d.mass.mean()));  // no NaN from text
    } else {
      // These are the blanks that the grammar skips, so the first other character decides, as it
      // does there, whether a line that returned false was a comment.
      const size_t first = line.find_first_not_of(" \t\n\v\f\r");
      (first != std::string::npos && (line[first] == '#' || line[first] == '*')) ? ++comments : ++rejected;
    }
  }
  // The file tests below look for ERROR messages in the captured log, which would be missing if
  // the level stayed at ALERT.
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  // The counts go into the test report, where a shift in the mix of outcomes can be seen even
  // while the limits below still hold.
  RecordProperty("accepted", accepted);
  RecordProperty("comments", comments);
  RecordProperty("rejected", rejected);
  // Each kind of outcome was reached, so the mutations exercised the grammar.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(comments, 100);
  EXPECT_GT(rejected, 20000);
}

// ---------------------------------------------------------------- files

std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = std::string(PWA_BINARY_DIR) + "/" + name;
  // Binary mode writes the bytes exactly as given. The stream is a temporary that closes at the
  // end of this statement, so the file is complete before its path is returned; an existing file
  // is overwritten.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(PdtFile, UnopenableFileGivesFalseAndNoMessage) {
  ParticleTable table;
  PdtParser parser;
  bool ok = true;
  const std::string log = capturedStdout([&] { ok = parser.parse(std::string("/nonexistent/pdt.table"), table); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(log, "");
}

// Only a regular file is read: a folder, a device or a file beyond the size
// cap gives false with the reason, and writes nothing.
TEST(PdtFile, WhatIsNoRegularTableFileIsNotRead) {
  const std::string folder = std::string(PWA_BINARY_DIR) + "/pdt_folder.table";
  // Clears what an earlier run may have left under this name, so that mkdir can create the folder.
  std::remove(folder.c_str());
  mkdir(folder.c_str(), 0700);
  const std::string big = writeFile("pdt_big.table", "");
  // Grows the empty file to 16 MiB + 1 = 16777217 bytes without writing any data. One byte above
  // the cap is the smallest size refused, as a file of exactly maxFileSize is still read.
  ASSERT_EQ(truncate(big.c_str(), PdtParser::maxFileSize + 1), 0);
  const struct {
    const char* name;
    std::string path, reason;
  } cases[] = {
      {"missing", "/nonexistent/pdt.table", "No such file or directory"},
      {"folder", folder, "not a regular file"},
      {"devZero", "/dev/zero", "not a regular file"},
      {"beyondTheCap", big, "larger than 16 MiB (16777217 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParticleTable table;
    PdtParser parser;
    bool ok = true;
    const std::string log = capturedStdout([&] { ok = parser.parse(c.path, table); });
    EXPECT_FALSE(ok);
    // The reason is available only through readError(), since the parser itself logs nothing in
    // these cases.
    EXPECT_EQ(parser.readError(), c.reason);
    EXPECT_EQ(log, "");
  }
  rmdir(folder.c_str());
  std::remove(big.c_str());
}

TEST(PdtFile, ReadsEveryLineIncludingALastOneWithoutNewline) {
  // Holds one line of each kind: a comment, an empty line, a particle, a second particle of the
  // same name, an incomplete line, and a last one without newline. The duplicate differs in mass
  // (2.0 against 1.0), which shows below which of the two was kept.
  const std::string path = writeFile("pdt_mixed.table",
                                     "# comment\n"
                                     "\n"
                                     "Meson a a 0 0 0 0 0 0 0 0 0 1.0 0 BW first\n"
                                     "Meson a a 0 0 0 0 0 0 0 0 0 2.0 0 BW duplicate\n"
                                     "Meson bad\n"
                                     "Meson b b 0 0 0 0 0 0 0 0 0 1.5 0 BW last, no newline");
  ParticleTable table;
  PdtParser parser;
  bool ok = false;
  const std::string log = capturedStdout([&] { ok = parser.parse(path, table); });
  EXPECT_TRUE(ok);
  ASSERT_NE(table.particle(std::string("a")), nullptr);
  EXPECT_DOUBLE_EQ(table.particle(std::string("a"))->mass(), 1.0);  // the first of a name stays
  ASSERT_NE(table.particle(std::string("b")), nullptr);
  EXPECT_DOUBLE_EQ(table.particle(std::string("b"))->mass(), 1.5);
  // The blank line and the broken line each give one message.
  const std::string prefix = "ERROR: /ParticleGrammar.hh:";
  size_t count = 0;
  // Counts the messages by searching again from one character after each match until none is left.
  for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << log;
  // The empty line leaves no remainder, so the newline follows the marker directly. The comment
  // and the duplicate are dropped without a message, which is why the count is two.
  EXPECT_NE(log.find("failed parsing at: \n"), std::string::npos);
  EXPECT_NE(log.find("failed parsing at: Meson bad\n"), std::string::npos);
}

TEST(PdtFile, FinalNewlineAddsNoEmptyLine) {
  const std::string path = writeFile("pdt_final_newline.table", "Meson a a 0 0 0 0 0 0 0 0 0 1.0 0 BW x\n");
  ParticleTable table;
  PdtParser parser;
  const std::string log = capturedStdout([&] { parser.parse(path, table); });
  // After the final newline the reader finds no character and stops. Parsing that as a line would
  // log an error with an empty remainder.
  EXPECT_EQ(log, "");
  EXPECT_NE(table.particle(std::string("a")), nullptr);
}

// A file that is no table (here 3 MB of zero bytes, as a sparse file reads,
// and a long line of text) is stepped through: each bad line gives one short
// message, and the lines after it are still read.
TEST(PdtFile, LongBadLinesAreEchoedShortAndSkipped) {
  // Placed after the bad line, so finding "a" shows that reading went on at the right place.
  const std::string valid = "Meson a a 0 0 0 0 0 0 0 0 0 1.0 0 BW after\n";
  struct Case {
    const char* what;
    std::string badLine;
    const char* echoEnd;
  };
  // The two lines take different routes. The 5000 characters are below the limit of 1048576, so
  // the grammar rejects the line and reports 5000 - 200 = 4800 characters as left out. The 3145728
  // zero bytes exceed the limit, so the file reader skips them without calling the grammar and
  // writes its own message.
  const Case cases[] = {
      {"longText", std::string(5000, 'x'), " ... (4800 more characters)\n"},
      {"zeroBytesBeyondTheLineLimit", std::string(3 << 20, '\0'), "characters, skipped)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = writeFile("pdt_long_line.table", c.badLine + "\n" + valid);
    ParticleTable table;
    PdtParser parser;
    const std::string log = capturedStdout([&] { parser.parse(path, table); });
    EXPECT_NE(table.particle(std::string("a")), nullptr);
    // Leaves room for the 200 echoed characters and the text around them, but not for an echo of
    // the whole line.
    EXPECT_LT(log.size(), 400u);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    // Both routes echo exactly the first 200 characters. Strings with a length are used
    // throughout, so zero bytes in the echo do not end the comparison early.
    EXPECT_NE(log.find("failed parsing at: " + c.badLine.substr(0, 200) + " ... ("), std::string::npos);
    // Compares the last characters of the log, as many as echoEnd has, to see which of the two
    // messages was written.
    EXPECT_EQ(log.substr(log.size() - std::string(c.echoEnd).size()), c.echoEnd) << log;
    std::remove(path.c_str());
  }
}

// ---------------------------------------------------------------- the shipped table

class ShippedTable : public testing::Test {
protected:
  // googletest calls this once before the first test of the suite, so the file is read a single
  // time. The table is shared by all tests below, which must therefore only read it.
  static void SetUpTestSuite() {
    PdtParser parser;
    log = capturedStdout([&] { opened = parser.parse(std::string(PWA_SOURCE_DIR) + "/Particle/pdt.table", table); });
  }
  static ParticleTable table;
  static std::string log;
  static bool opened;
};
ParticleTable ShippedTable::table;
std::string ShippedTable::log;
bool ShippedTable::opened = false;

TEST_F(ShippedTable, ParsesCleanly) {
  EXPECT_TRUE(opened);
  EXPECT_EQ(log, "");
  std::ifstream in(std::string(PWA_SOURCE_DIR) + "/Particle/pdt.table");
  int particleLines = 0;
  // Counts lines that are not empty and do not start with "#". A comment that is indented or
  // starts with "*" would be counted as a particle and break the comparison at the end, so the
  // table file has to use "#" in the first column.
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') ++particleLines;
  EXPECT_GE(particleLines, 41);
  std::ostringstream printed;
  table.print(printed);
  const std::string text = printed.str();
  // A repeated name is dropped without a message, so the empty log alone would not reveal it; the
  // printed table would then be one line short.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), particleLines);  // every line, names unique
}

TEST_F(ShippedTable, HoldsTheReactionParticlesWithPdgValues) {
  Particle* omega = table.particle(std::string("omega"));
  ASSERT_NE(omega, nullptr);
  EXPECT_DOUBLE_EQ(omega->mass(), 0.78266);
  EXPECT_DOUBLE_EQ(omega->massErr().plusErr(), 0.00013);
  // The lower error comes out positive, whatever sign it has in the file.
  EXPECT_DOUBLE_EQ(omega->massErr().minusErr(), 0.00013);
  EXPECT_DOUBLE_EQ(omega->width(), 0.00868);
  EXPECT_EQ(omega->twoJ(), 2);
  EXPECT_EQ(omega->dynFctType(), BW);
  // Parities stay undefined for particles read from a file, because the grammar reads these fields
  // and discards them.
  EXPECT_EQ(omega->parity().parity(), -2);

  Particle* pi0 = table.particle(std::string("pi0"));
  ASSERT_NE(pi0, nullptr);
  EXPECT_DOUBLE_EQ(pi0->mass(), 0.1349768);
  EXPECT_EQ(pi0->iso(), 2);  // twice the isospin
  EXPECT_EQ(pi0->charge(), 0);

  Particle* pbar = table.particle(std::string("pbar"));
  ASSERT_NE(pbar, nullptr);
  // Charges are stored times three, so -3 stands for a charge of -1.
  EXPECT_EQ(pbar->charge(), -3);
  EXPECT_EQ(pbar->iso3(), -1);
  EXPECT_EQ(table.particle(std::string("gamma"))->mass(), 0.);
}

// Event masses are float invariant masses; the omega candidates lie within
// 0.01 GeV of 0.78195 and the pi0 within 0.01 GeV of 0.13497.
TEST_F(ShippedTable, MassLookupIdentifiesOmegaAndPi0OfAnEvent) {
  // Covers the omega range in steps of 0.001. At the lower end the distance from 0.78266 is
  // 0.01066, or 1.4 % of 0.772, and at the upper end 1.2 % of 0.792, both within the 2 % of the
  // lookup.
  for (float m = 0.772f; m <= 0.792f; m += 0.001f) {
    Particle* p = table.particle(static_cast<double>(m));
    ASSERT_NE(p, nullptr) << m;
    EXPECT_EQ(p->name(), "omega") << m;  // rho candidates sort after omega
  }
  // The outer values 0.1333 and 0.1365 lie about 1.3 % and 1.1 % from the pi0 mass, still inside
  // the tolerance.
  for (float m : {0.1349768f, 0.13497f, 0.1333f, 0.1365f}) {
    Particle* p = table.particle(static_cast<double>(m));
    ASSERT_NE(p, nullptr) << m;
    EXPECT_EQ(p->name(), "pi0") << m;
  }
  // The table does hold gamma with mass 0, but its ratio is 0/0, a NaN that fails the comparison,
  // so a massless particle can be found only by name.
  EXPECT_EQ(table.particle(0.0), nullptr);  // the photon
}

}  // namespace
